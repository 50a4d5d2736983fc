// lightlinkd's command and update handlers (see the header).
#include "lightlinkd_handlers.h"

#include <syslog.h>

#include <algorithm>
#include <ctime>

#include "Tarsel02.h"
#include "lightlinkd_objects.h"

namespace {

using VivaldiFreeNET::FreeNET;

// The device level that stands for 100 percent: a call of "40" is sent as level 20.
constexpr int kVolumeFullScale = 50;
// The tone range in dB. On the line a tone counts up from the low end: 75 percent is 5 dB and is
// sent as byte 15.
constexpr int kToneLow = -10, kToneHigh = 10;
constexpr int kInternalUsbChannel = 11;
constexpr size_t kWriteBytes = 33;
constexpr size_t kInternalUsbBytes = 15;

// Positions in the DATA part of a WRITE request, used as indexes into a plan's data. The
// conversion tables below must pair each kind with its own position.
enum DataEntry : size_t {
    kDataOnOff = 0,
    kDataVolume = 1,
    kDataToneHigh = 2,
    kDataToneLow = 3,
    kDataChannel = 4,
    kDataMp3Cd = 7,
    kDataMp3Track = 8,
    kDataRadio = 9,
    kDataToneMid = 10,
};

// The kinds a call writes as one DATA entry of a WRITE request.
struct WriteRow {
    uint32_t kind;
    const char* found;  // logged with the element's address
    bool always;        // sent also when the value is unchanged
    size_t data;
    // A plain function pointer, so the lambdas in the table must not capture anything; that also
    // lets the table be constexpr.
    uint8_t (*convert)(const std::string& value);
};

// The kinds here must not appear in kUsbRows too, since plan_command looks here first and returns
// on a match. Volume is converted with an old byte of 0, which leaves the device's top flag bit
// clear. The channel is not clamped but cut to its low eight bits, so 11 stays 11 and 256 becomes
// 0.
constexpr WriteRow kWriteRows[] = {
    {DAEMON_COMMAND_ONOFF, "Founded DAEMON_COMMAND_ONOFF, Device Address = %d ", false, kDataOnOff,
     [](const std::string& v) { return FreeNET::BoolToBYTEOnOff(v == "1"); }},
    {DAEMON_COMMAND_VOLUME, "Founded DAEMON_COMMAND_VOLUME, Device Address = %d ", false, kDataVolume,
     [](const std::string& v) { return FreeNET::PercentToBYTEVol(Tarsel02::StringToInteger(v), 0, kVolumeFullScale); }},
    {DAEMON_COMMAND_CHANNEL, "Founded DAEMON_COMMAND_CHANNEL, Device Address = %d ", true, kDataChannel,
     [](const std::string& v) { return static_cast<uint8_t>(Tarsel02::StringToInteger(v) & 0xFF); }},
    {DAEMON_COMMAND_LOW, "Founded DAEMON_COMMAND_LOW, Device Address = %d ", false, kDataToneLow,
     [](const std::string& v) { return FreeNET::PercentToBYTETone(Tarsel02::StringToInteger(v), kToneLow, kToneHigh); }},
    {DAEMON_COMMAND_HIGH, "Founded DAEMON_COMMAND_HIGH, Device Address = %d ", false, kDataToneHigh,
     [](const std::string& v) { return FreeNET::PercentToBYTETone(Tarsel02::StringToInteger(v), kToneLow, kToneHigh); }},
    {DAEMON_COMMAND_MID, "Founded DAEMON_COMMAND_MID, Device Address = %d ", false, kDataToneMid,
     [](const std::string& v) { return FreeNET::PercentToBYTETone(Tarsel02::StringToInteger(v), kToneLow, kToneHigh); }},
    {DAEMON_COMMAND_TUNER, "Founded DAEMON_COMMAND_TUNER, Device Address = %d ", false, kDataRadio,
     [](const std::string& v) { return FreeNET::FrequencyToBYTERadio(Tarsel02::StringToFloat(v)); }},
};

// The kinds that act on the device's internal USB source when its channel
// element holds 11, else (CD and track) on the MP3 entries of a WRITE.
struct UsbRow {
    uint32_t kind;
    const char* found;
    std::optional<size_t> fallback;  // none: nothing without the USB source
    bool at_channel;                 // sent to the channel element's address
};

// With the USB source selected, CD goes to the element's own address, while track and play/pause
// go to the address of the channel element.
constexpr UsbRow kUsbRows[] = {
    {DAEMON_COMMAND_CD, "Founded DAEMON_COMMAND_CD, Device Address = %d ", kDataMp3Cd, false},
    {DAEMON_COMMAND_TRACK, "Founded DAEMON_COMMAND_TRACK, Device Address = %d", kDataMp3Track, true},
    {DAEMON_COMMAND_PLAYPAUSE, "Founded DAEMON_COMMAND_PLAYPAUSE, Device Address = %d ", std::nullopt, true},
};

const WriteRow* write_row(uint32_t kind) {
    const auto found = std::find_if(std::begin(kWriteRows), std::end(kWriteRows), [&](const WriteRow& r) { return r.kind == kind; });
    return found == std::end(kWriteRows) ? nullptr : found;
}

const UsbRow* usb_row(uint32_t kind) {
    const auto found = std::find_if(std::begin(kUsbRows), std::end(kUsbRows), [&](const UsbRow& r) { return r.kind == kind; });
    return found == std::end(kUsbRows) ? nullptr : found;
}

// The update rows: the kinds a device change reports, by flag.
struct UpdateRow {
    uint32_t kind;
    uint16_t flag;
    std::string (*text)(const FreeNETDevice& device);
};

// The texts made here are stored as the element's Value and compared with it exactly, so a change
// of format makes the next event count as a change. CD, track and play/pause have no row, so
// device updates do not alter those elements.
constexpr UpdateRow kUpdateRows[] = {
    {DAEMON_COMMAND_ONOFF, VivaldiFreeNET::kChangedPower,
     [](const FreeNETDevice& d) { return Tarsel02::IntegerToString(d.Power ? 1 : 0); }},
    {DAEMON_COMMAND_VOLUME, VivaldiFreeNET::kChangedVolume, [](const FreeNETDevice& d) { return Tarsel02::IntegerToString(d.Volume); }},
    {DAEMON_COMMAND_HIGH, VivaldiFreeNET::kChangedToneHigh, [](const FreeNETDevice& d) { return Tarsel02::IntegerToString(d.ToneHigh); }},
    {DAEMON_COMMAND_MID, VivaldiFreeNET::kChangedToneMid, [](const FreeNETDevice& d) { return Tarsel02::IntegerToString(d.ToneMid); }},
    {DAEMON_COMMAND_LOW, VivaldiFreeNET::kChangedToneLow, [](const FreeNETDevice& d) { return Tarsel02::IntegerToString(d.ToneLow); }},
    {DAEMON_COMMAND_TUNER, VivaldiFreeNET::kChangedRadio, [](const FreeNETDevice& d) { return Tarsel02::FloatToString(d.Radio, 3); }},
    {DAEMON_COMMAND_CHANNEL, VivaldiFreeNET::kChangedChannel,
     [](const FreeNETDevice& d) { return Tarsel02::IntegerToString(d.Channel); }},
};

// The channel element of `element`'s device that selects the internal USB
// source.
const DeviceElement* usb_channel(const DeviceElement& element, const ElementList& elements) {
    // Relies on the last known channel value, which is set at start, by a performed channel
    // command or by a device update. Elements belong together when they point to the same device
    // entry, not when their names or addresses match.
    for (const DeviceElement& e : elements)
        if (e.Type == DAEMON_COMMAND_CHANNEL && e.Device == element.Device &&
            Tarsel02::StringToInteger(e.Value) == kInternalUsbChannel)
            return &e;
    return nullptr;
}

// Builds the request and hands it to the link: true when it was performed.
bool perform(const PlannedRequest& plan, const LightlinkdState& state, FreeNET& link, time_t now) {
    FreeNETRequest request;
    const int master = static_cast<int>(state.MasterAddress);
    bool built = false;
    if (plan.internal_usb) {
        built = link.CreateINTERNALUSBQUEST(request.Request.data(), request.Request.size(), master, plan.address, now,
                                            plan.cd, plan.track, plan.play);
        request.RequestLength = static_cast<int>(kInternalUsbBytes);
    } else {
        built = link.CreateWRITEREQUEST(request.Request.data(), request.Request.size(), master, plan.address, plan.data,
                                        now, 0);
        request.RequestLength = static_cast<int>(kWriteBytes);
    }
    // An answer attached by the exchange goes with the record.
    return built && link.AsyncRequest(&request) == 0;
}

}  // namespace

// Keeps at most one waiting report for each object, so a newer value replaces an older one. If
// "40" for object 7 was refused and "60" follows, only "60" is sent from then on.
void ValueReports::report(const std::string& caller, int32_t objectId, const std::string& value) {
    auto kept_one = std::find_if(kept.begin(), kept.end(), [&](const Report& r) { return r.objectId == objectId; });
    if (kept_one == kept.end()) {
        kept.push_back({caller, objectId, value, false});
        // The iterator is taken again because push_back may move the entries and leave the old one
        // invalid.
        kept_one = kept.end() - 1;
    } else {
        // The refused mark is left as it was, so a new value for an object already being refused
        // does not log the refusal again.
        kept_one->caller = caller;
        kept_one->value = value;
    }
    if (send(*kept_one)) kept.erase(kept_one);
}

// Sends each waiting report once per pass and removes those the core took; the others stay for the
// next pass.
void ValueReports::retry() {
    std::erase_if(kept, [](Report& r) { return send(r); });
}

bool ValueReports::send(Report& report) {
    const bool taken = Pellix::RunOnElement(report.caller, std::to_string(report.objectId), report.value);
    // Once per change of the core's answer, not at every retry.
    if (!taken && !report.refused)
        syslog(LOG_NOTICE, "SETVALUE %s of object %ld not taken by the core: sent again at the next pass",
               report.value.c_str(), static_cast<long>(report.objectId));
    else if (taken && report.refused)
        syslog(LOG_NOTICE, "SETVALUE %s of object %ld taken by the core", report.value.c_str(),
               static_cast<long>(report.objectId));
    // Holds the last answer for the log test above. Refused, refused, taken gives two log lines,
    // one for the first refusal and one for the success; a report taken at the first try logs
    // nothing.
    report.refused = !taken;
    return taken;
}

// Only decides and changes nothing: no result means there is nothing to send. Sending and storing
// the value are left to HandleCoreCall, which stores it only after the link has performed the
// request.
std::optional<PlannedRequest> plan_command(const DeviceElement& element, const ElementList& elements,
                                           const std::string& value) {
    PlannedRequest plan;
    plan.address = element.Address;
    if (const WriteRow* row = write_row(element.Type)) {
        // The comparison is by text, so "040" against a stored "40" is sent. The channel row skips
        // this test and goes out even when unchanged.
        if (!row->always && value == element.Value) return std::nullopt;
        plan.data[row->data] = row->convert(value);
        // Set for the directly written kinds alone. CD, track and play/pause act as commands, so
        // their value is not stored and the same call works again.
        plan.takes_value = true;
        return plan;
    }
    const UsbRow* row = usb_row(element.Type);
    // Display texts and elements of no known kind end here, as they are in neither table.
    if (row == nullptr) return std::nullopt;
    // "1" gives 1 and any other value, an empty one included, gives 2.
    const uint8_t command = value == "1" ? 1 : 2;
    if (const DeviceElement* channel = usb_channel(element, elements)) {
        plan.internal_usb = true;
        if (row->at_channel) plan.address = channel->Address;
        (element.Type == DAEMON_COMMAND_CD ? plan.cd : element.Type == DAEMON_COMMAND_TRACK ? plan.track : plan.play) =
            command;
        return plan;
    }
    // Play/pause has no MP3 entry to fall back on, so without the USB source nothing is sent. CD
    // and track go on to DATA entry 7 or 8.
    if (!row->fallback) return std::nullopt;
    plan.data[*row->fallback] = command;
    return plan;
}

// Works byte by byte and keeps the length. A blank becomes a dot and a letter of two UTF-8 bytes
// becomes two dots: "Radio 1é" turns into "Radio.1..".
std::string SanitizeText(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == ',' || c == '-' || c == '_';
        if (!kept) c = '.';
    }
    return out;
}

// The element is chosen by the waiter's CallerID, not its object_id. The loop does not stop at the
// first match, so entries sharing an Id are each handled.
void HandleCoreCall(const ClassEventWaiter& waiter, LightlinkdState& state, FreeNET& link) {
    const time_t now = time(nullptr);
    syslog(LOG_DEBUG, "%ld, %ld, %s ,%s", static_cast<long>(waiter.object_id), static_cast<long>(waiter.CallerID),
           waiter.value.c_str(), waiter.optionals.c_str());
    for (DeviceElement& element : state.Elements) {
        if (element.Id != waiter.CallerID) continue;
        const WriteRow* written = write_row(element.Type);
        const UsbRow* usb = usb_row(element.Type);
        // Must precede the log call, which takes its format from whichever of the two rows was
        // found.
        if (written == nullptr && usb == nullptr) continue;
        syslog(LOG_DEBUG, written ? written->found : usb->found, static_cast<int>(element.Address));
        const auto plan = plan_command(element, state.Elements, waiter.value);
        if (!plan) continue;
        const bool performed = perform(*plan, state, link, now);
        if (element.Type == DAEMON_COMMAND_ONOFF) syslog(LOG_INFO, "Exited from Async");
        // A command the link refused or lost leaves the element as it was:
        // the same call, sent again, must go out again.
        if (performed && plan->takes_value) element.Value = waiter.value;
    }
}

// One event may concern several elements, since those of a device can share its address. Each
// takes from the device copy only the property of its own kind, and only if the flags name it as
// changed.
void HandleFreeNetEvent(uint16_t event, uint16_t address, uint16_t flags, LightlinkdState& state, FreeNET& link) {
    if (event != VivaldiFreeNET::kEventDeviceUpdate) return;
    const std::string caller = std::to_string(state.RunnerId);
    for (DeviceElement& element : state.Elements) {
        if (element.Address != static_cast<int32_t>(address)) continue;
        FreeNETDevice device;
        // Without a copy of the device there is nothing to compare, so the element keeps its
        // value.
        if (!link.CopyDevice(address, device)) continue;
        if (element.Type == DAEMON_COMMAND_TEXT) {
            syslog(LOG_INFO, "Current_Value = \"%s\", DEviceText = \"%s\"", element.Value.c_str(), device.Text.c_str());
            // Compared as received: a text that sanitizing changes is written
            // again at each text event.
            if ((flags & VivaldiFreeNET::kChangedText) != 0 && device.Text != element.Value) {
                element.Value = SanitizeText(device.Text);
                UpdateCurrentValue(std::to_string(element.Id), element.Value);
            }
            // Display texts are passed to UpdateCurrentValue and do not go through Reports like
            // the other kinds.
            continue;
        }
        for (const UpdateRow& row : kUpdateRows) {
            if (row.kind != element.Type || (flags & row.flag) == 0) continue;
            const std::string text = row.text(device);
            // After a performed command the element already holds the value, so a device update
            // that yields the same text is not reported back to the core.
            if (text == element.Value) continue;
            // Stored before the core has answered. If the core refuses, the copy waiting in
            // Reports carries the value, and a repeated equal event adds no second report.
            element.Value = text;
            state.Reports.report(caller, element.Id, text);
        }
    }
}

// The two objects carry opposite values: with the link up, LinkOk gets "1" and LinkStatus "0".
void PublishLinkState(LightlinkdState& state, bool up) {
    const std::pair<StatusObject*, const char*> values[] = {
        {&state.LinkOk, up ? "1" : "0"},
        {&state.LinkStatus, up ? "0" : "1"},
    };
    for (const auto& [object, value] : values) {
        // An object without an Id is left out, and an unchanged state is not sent again, so this
        // may be called repeatedly.
        if (object->Id.empty() || object->Last == value) continue;
        // May be recorded before the core takes the value, because Reports keeps a refused one for
        // its retry.
        object->Last = value;
        state.Reports.report("0", static_cast<int32_t>(Tarsel02::StringToLong(object->Id)), value);
    }
}
