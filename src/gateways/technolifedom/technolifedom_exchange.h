// What the TECHNOLIFEdom gateway process does with its plant: a command from
// the core resolved into one speaker line (the command resolution table and
// the value encodings), a listener line turned into the object it speaks of
// and reported to the core when its value is news, the dimmer and RGB on/off
// managers, the spreading of an RGB colour over its component channels, the
// remote-control answers and the poll of the whole plant. It reaches the
// speakers and the core only through its ports, so tests and fuzzers drive it
// over a plant of their own.
//
// Used by TECHNOLIFEdomGatewayutil; its log lines carry that file's heads.
// Nothing here is fatal.
//
// Where this differs from the gateway as first described:
// - A value that does not encode (not a number, out of its encoding, a bad
//   colour, a value below 0) is answered TLDG-2104 and nothing is written;
//   the managers of a DIMMERONOFF run only for a value that will be sent.
// - A report counts as delivered once the core answered 0: the same status
//   heard again is reported again until then, and the core's refusal is
//   logged once per change of its answer. A dimmer whose poll answer brings
//   back the level saved at its off is reported with that level (the core had
//   been told "0").
// - Every card that asked for a remote-control answer in one read of a
//   listener pipe gets its answer, not only the last one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report_on_change.h"
#include "technolifedom_plant.h"

namespace tldg {

inline constexpr int kBase = 2100;
inline constexpr int kMalformed = 2104;
inline constexpr int kWordNotServed = 2108;
inline constexpr int kWriteFailed = 2109;
inline constexpr int kNoSection = 2110;

inline constexpr std::string_view kSendWord = "SENDTECHNOLIFEdomDATAGRAM";
// The core has no row for this request: it answers it as unknown.
inline constexpr std::string_view kZoneChange = "RECEIVETECHNOLIFEdomZONECHANGE";

// The values of a command request, in the order of its tag lines.
enum Tag : size_t { kSectionName, kDeviceId, kChannelId, kPropertyId, kCommandType, kValue, kTagCount };

// The seven fields of a listener line.
enum Field : size_t { kRequest, kDeviceType, kDeviceAddress, kReply, kPortNumber, kChannelType, kPayload, kFieldCount };

}  // namespace tldg

class TechnolifedomExchange {
public:
    struct Ports {
        // The running section a command names (none: TLDG-2110).
        std::function<std::optional<size_t>(std::string_view name)> section_named;
        // The running section of a Section_Id (the managers' polls).
        std::function<std::optional<size_t>(int section_id)> section_with_id;
        // One line into a section's speaker: 0, or TLDG-2109 after its line.
        std::function<int(size_t section, std::string_view line)> post;
        // A request to the core: its result code.
        std::function<int(std::string_view request, std::span<const std::string> params)> core;
    };

    TechnolifedomExchange(Ports ports, std::vector<t_technolifedomdevice>& devices, int& devices_count,
                          std::vector<t_technolifedomzone>& zones, int& zones_count);

    // A well-formed SENDTECHNOLIFEdomDATAGRAM request (`values` by tldg::Tag): the code to answer.
    int command(std::string_view word, std::span<const std::string> values);
    // A RECDGRAM line's seven fields (tldg::Field) from the listener of `section`.
    void line(size_t section, std::span<const std::string_view> fields);
    // The remote-control answers noted since the last call, one per card.
    void send_cr_responses();

    float manage_dimmeronoff(int device, int channel, std::string_view value);
    float manage_rgbonoff(int device, int channel, std::string_view value);
    int manage_rgbsetvalue(int device, int channel, uint32_t value);
    void update_status();

private:
    enum class Kind { Channel, Property };

    Ports ports_;
    std::vector<t_technolifedomdevice>& devices_;
    int& devices_count_;
    std::vector<t_technolifedomzone>& zones_;
    int& zones_count_;
    std::map<std::pair<Kind, int32_t>, gwskel::ReportOnChange<float>> reports_;
    std::vector<std::pair<int, size_t>> cr_pending_;  // card number, section

    size_t device_count() const;
    size_t channel_count(const t_technolifedomdevice& device) const;
    int report(Kind kind, int32_t id, float value, const std::string& text, const std::string& failure);
    void post_poll(const t_technolifedomdevice& device, const t_technolifedomchannel& channel, const char* last,
                   const char* head);
    int send_line(std::string_view word, std::string_view section, const std::string& line, bool zone);
    void channel_line(int device, int channel, std::span<const std::string_view> f);
    void property_line(int device, int channel, int property, std::span<const std::string_view> f);
};
