// lightlinkd's device and element lists (see the header).
#include "lightlinkd_devices.h"

#include <utility>

#include "Tarsel02.h"

namespace {

// Tags must be written in upper case here, because element_kind folds the asked tag and then
// compares the whole text.
struct KindRow {
    std::string_view tag;
    uint32_t kind;
};

constexpr KindRow kKinds[] = {
    {"ON_OFF", DAEMON_COMMAND_ONOFF},       {"VOLUME", DAEMON_COMMAND_VOLUME}, {"CHANNEL", DAEMON_COMMAND_CHANNEL},
    {"LOW", DAEMON_COMMAND_LOW},            {"HIGH", DAEMON_COMMAND_HIGH},     {"MID", DAEMON_COMMAND_MID},
    {"TUNER", DAEMON_COMMAND_TUNER},        {"CD", DAEMON_COMMAND_CD},         {"TRACK", DAEMON_COMMAND_TRACK},
    {"STRING", DAEMON_COMMAND_TEXT},        {"PLAYPAUSE", DAEMON_COMMAND_PLAYPAUSE},
};

// A column the row lacks reads as an empty text, so optional columns need no test by the callers.
std::string at(const RowMap& row, const char* column) {
    const auto found = row.find(column);
    return found == row.end() ? std::string() : found->second;
}

}  // namespace

uint32_t element_kind(std::string_view tag) {
    const std::string upper = Tarsel02::ToUpperCase(std::string(tag));
    for (const KindRow& row : kKinds)
        if (row.tag == upper) return row.kind;
    return DAEMON_COMMAND_NONE;
}

void add_device(DeviceList& devices, const RowMap& row) {
    RunnerDevice device;
    device.Id = static_cast<int32_t>(Tarsel02::StringToLong(at(row, "ID")));
    device.Name = at(row, "NAME");
    device.Description = at(row, "DESCRIPTION");
    device.Address = Tarsel02::StringToInteger(at(row, "MSP"));
    devices.push_front(std::move(device));
}

// The parent is looked up only here, so device rows must be added before the rows of their
// elements. Otherwise Device stays null and the address fallback does not happen.
void add_element(ElementList& elements, const DeviceList& devices, const RowMap& row) {
    DeviceElement element;
    // Handlers compare this value as exact text, so quotes left around it would make an equal
    // value look changed.
    element.Value = Tarsel02::Trim(at(row, "CURRENT_VALUE"), " \"'");
    element.Id = static_cast<int32_t>(Tarsel02::StringToLong(at(row, "ID")));
    element.Address = Tarsel02::StringToInteger(at(row, "MSP"));
    const int64_t parent = Tarsel02::StringToLong(at(row, "PARENTOBJ_ID"));
    for (const RunnerDevice& device : devices) {
        if (device.Id != parent) continue;
        element.Device = &device;
        // An element with MSP 0 under a device with address 5 gets 5; one with its own MSP 7 keeps
        // 7.
        if (element.Address < 1) element.Address = device.Address;
        break;
    }
    // Without the tag column the kind is NONE, which neither handler acts on.
    element.Type = element_kind(at(row, "TAG_COMPLEX_ELEMENT"));
    elements.push_front(std::move(element));
}
