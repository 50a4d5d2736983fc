// The SAI gateway as the bus device its configurator programs: the frames
// the listener hands over (physical-address read and write, restart, device-
// descriptor read, the programming property) and the resumption of an
// interrupted configuration at start. Called by the SAI gateway loop of this
// build; the state it moves is kept by save_fsmstate (src/gateways/sai).
//
// The effects (flag, state, answers, address change) come in as a record, so
// that the transitions can be driven without a bus or a core.
//
// Where this differs from the machine as first described:
// - With a configurator address configured, a programming-property frame
//   from any other source is dropped with the warning that names the
//   configurator; before, any bus device could move the gateway into
//   programming or configured.
// Kept: resumption in state 3 answers with property id "1"; the
// authentication steps echo their data; a start-of-programming write sets
// state 3 whatever the programming-enable flag says.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The fields of one listener line that the machine reads.
struct SaiFrame {
    std::string_view source;       // dotted physical address
    std::string_view destination;  // dotted physical address
    std::string_view frame_type;
    std::string_view data_length;  // decimal, right-aligned in four characters
    std::string_view payload;      // hexadecimal text
};

// The gateway's addresses as read at start; -1 when not known.
struct SaiDeviceAddresses {
    int32_t webserver = -1;
    std::string webserver_text;
    int32_t configurator = -1;
    std::string configurator_text;
};

struct SaiProgrammingEffects {
    std::function<int()> read_flag;        // 1 enabled, 0 disabled, -1 unreadable
    std::function<void(int)> write_flag;
    std::function<int()> state;
    std::function<int(int)> save_state;
    std::function<ssize_t()> address_response;
    std::function<ssize_t(std::string_view type, std::string_view destination)> descriptor_response;
    std::function<ssize_t(std::string_view source, std::string_view destination, std::string_view object_index,
                          std::string_view property_id, std::string_view start_index,
                          std::string_view element_count, std::string_view payload)>
        property_response;
    std::function<int(uint16_t)> assign_address;
};

// The running gateway's effects (src/gateways/sai).
const SaiProgrammingEffects& sai_programming_effects();

// The FSM states the machine writes.
inline constexpr int kSaiStateAddressing = 1;
inline constexpr int kSaiStateProgramming = 3;
inline constexpr int kSaiStateConfigured = 4;

// Handles a frame of one of the five types; false for any other type (nothing done).
bool sai_programming_frame(const SaiDeviceAddresses& addresses, const SaiFrame& frame,
                           const SaiProgrammingEffects& effects);

// States 1 and 3 send their last answer again; other states nothing.
void sai_resume_programming(const SaiDeviceAddresses& addresses, const SaiProgrammingEffects& effects);
