// The panel's Omni-Link II application messages as the decoder takes them:
// a message type and its data bytes in, what to log, whether the link counts
// as busy, which object records to hand to the tree, and the event-log record
// out. Pure: the tree, the discovery counters and the log table are the
// decoder's business (master_decode.h).
//
// Numbers are big-endian. A record may run past the end of the message: its
// missing bytes read as 0, as they did from the controller's cleared buffer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace haimsg {

// Object kinds as the first data byte of object messages: the four the tree
// holds. The discovery walks them in this order.
enum class Kind : uint8_t { Area = 5, Zone = 1, Unit = 2, Thermostat = 6 };
inline constexpr std::array<Kind, 4> kDiscoveryOrder = {Kind::Area, Kind::Zone, Kind::Unit, Kind::Thermostat};
// The kind's place in kDiscoveryOrder; -1 for a code that is none of them.
int kind_index(uint8_t code);

// Message types.
inline constexpr uint8_t kLogActivation = 21;
inline constexpr uint8_t kRequestProperties = 32;
inline constexpr uint8_t kProperties = 33;
inline constexpr uint8_t kReadEventRecord = 36;
inline constexpr uint8_t kEventRecord = 37;
inline constexpr uint8_t kExtendedStatus = 59;

// The properties request for one object: kind, number, 0, 0, filter, 0, 0.
std::array<uint8_t, 8> properties_request(Kind kind, int number);

// One object's status, its fields in the order of its kind's update (zone:
// status, loop reading; unit: status, time; area: mode, alarms, entry
// timer, exit timer; thermostat: the twelve of objHAIthermostat::update).
struct Record {
    Kind kind = Kind::Zone;
    int number = 0;
    std::array<int, 12> fields{};
    bool operator==(const Record&) const = default;
};

// A line to log, then (when present) a record to hand to every object of
// its kind that carries its number.
struct Step {
    std::string line;
    std::optional<Record> record;
    bool operator==(const Step&) const = default;
};

// One record of the panel's event log.
struct Event {
    int month = 0, day = 0, hour = 0, minute = 0;  // as the panel counts them
    int type = 0, parameter1 = 0, parameter2 = 0;
    bool operator==(const Event&) const = default;
};

struct Decoded {
    std::vector<Step> steps;
    bool busy = false;                       // the keep-alive mark
    std::optional<uint8_t> answered;         // a properties answer: its kind byte, whatever its length
    std::optional<uint16_t> logindex;        // an event-log answer: the record's number
    std::optional<Event> event;              // ... and its record, when it has the record's length
};

// Every message with data that the link delivered.
Decoded decode(uint8_t type, std::span<const uint8_t> data);

// The record lengths a kind's messages must have: the whole properties
// message and one record of an extended status.
struct Layout {
    Kind kind;
    const char* name;  // in the refusal texts
    size_t properties_length;
    size_t status_record;
};
const Layout& layout(Kind kind);

}  // namespace haimsg
