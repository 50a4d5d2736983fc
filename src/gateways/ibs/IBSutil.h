// The IBS gateway's sections and their property look-up, the plant table of
// modules and channels loaded from the main database, and the codec's lines
// written to the log (the codec itself is ibs_codec, pure).
//
// Where the plant differs from the table as first described: a module's
// channel lists have the sizes the modules have (9 input or output channels,
// 8 boolean, 1 analog, 1 remote controller); a channel row beyond a full list
// is skipped with a warning rather than written past it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gateway_skeleton.h"
#include "report_on_change.h"
#include "ibs_codec.h"

using t_ibsgateway = gwskel::Section;
using t_ibsgatewaylow = gwskel::SectionLow;

inline constexpr size_t kIbsSections = 5;
inline constexpr std::string_view kIbsCanSerial = "IBSCANSERIAL";
inline constexpr const char* kIbsSerialDevice = "HVRA_IBS_SERIALDEVICE";
inline constexpr const char* kIbsDefaultDevice = "/dev/ttyUSB0";

// Writes the codec's lines at their levels.
void log_notes(const ibs::Notes& notes);

// The sections of type "IBSCANSERIAL" with their properties from `tablename`.
void parse_ibs_table(const std::string& tablename, std::vector<t_ibsgateway>& ibsgateways, int& ibsgatewaysnumber);
// The Value of the first property whose Name begins with `name` (any case); null when none.
const char* get_ibsproperty_byname(const char* name, const t_ibsgateway& gateway);

// ---- The plant --------------------------------------------------------------------------------
struct ibschannel {
    int32_t ChannelNum = 0;
    int64_t ObjectId = 0;
    int32_t DataType = 0;
    int32_t Min = 0;
    int32_t Max = 0;
    std::string CurrentValue;
    int32_t Status = 1;  // 2: the object waits for the effect of a command
    // CurrentValue is the gateway's view of the line; the report holds what
    // the core took, and owes the view to it until the core answered 0.
    gwskel::ReportOnChange<std::string> report{std::chrono::seconds(1)};
};

struct ibsmodule {
    static constexpr size_t kChannels = 9, kDigitalChannels = 8, kAnalogChannels = 1;
    std::string ModuleNum;
    bool Enabled = false;
    std::vector<ibschannel> InputChannels, OutputChannels;
    std::vector<ibschannel> InputDigitalChannels, OutputDigitalChannels;
    std::vector<ibschannel> InputAnalogChannels, OutputAnalogChannels;
    bool RemoteControllerEnabled = false;
    std::vector<ibschannel> RemoteController;  // at most one
};

// 16 branches by 256 nodes.
class ibsplant {
public:
    ibsplant() : modules_(16 * 256) {}
    ibsmodule& at(int32_t branch, int32_t node) { return modules_[static_cast<size_t>(branch * 256 + node)]; }
    const ibsmodule& at(int32_t branch, int32_t node) const {
        return modules_[static_cast<size_t>(branch * 256 + node)];
    }
    std::vector<ibsmodule>& modules() { return modules_; }

private:
    std::vector<ibsmodule> modules_;
};

// The modules of section `section_id` and their channels from the main
// database manager; 0, or -1 when no module could be read.
int load_ibsplant_configuration(int section_id, ibsplant& plant);
