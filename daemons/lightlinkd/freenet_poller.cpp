// The device list of the FreeNET link and its poller thread: one device per
// cycle under the bus lock (status, then the RDS text or the CD and track
// texts by channel), the device's last values kept in its record, each
// change told to the main thread as an event on the notify pipe.
#include <syslog.h>

#include <algorithm>

#include "Tarsel02.h"
#include "VivaldiFreeNET.h"

namespace VivaldiFreeNET {

namespace {
constexpr int kTunerChannel = 1;
bool is_player(int channel) { return channel == 2 || channel == 8 || channel == 11; }
constexpr int kTextNone = 0, kTextRDS = 1, kTextCD = 2, kTextTrack = 3;
// The poller looks at its exit flag this often while it waits for the bus.
constexpr auto kBusSlice = std::chrono::milliseconds(100);
}  // namespace

// An address already listed counts as success and keeps its old record, last values included.
bool FreeNET::AddDevice(const FreeNETDevice* device) {
    syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::AddDevice()");
    if (device == nullptr) return false;
    const std::lock_guard lock(devices_lock_);
    for (const FreeNETDevice& d : devices_)
        if (d.Address == device->Address) return true;
    devices_.push_front(*device);
    return true;
}

// The lock covers the search alone. The pointer stays good while the record is listed, as
// std::list does not move its nodes, and is dead once RemoveDevice() erases it.
FreeNETDevice* FreeNET::GetDevice(uint32_t address) {
    syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::GetDevice()");
    const std::lock_guard lock(devices_lock_);
    for (FreeNETDevice& d : devices_)
        if (d.Address == address) return &d;
    return nullptr;
}

bool FreeNET::CopyDevice(uint32_t address, FreeNETDevice& copy) {
    const std::lock_guard lock(devices_lock_);
    for (const FreeNETDevice& d : devices_)
        if (d.Address == address) {
            copy = d;
            return true;
        }
    return false;
}

bool FreeNET::RemoveDevice(const FreeNETDevice* device) {
    syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::RemoveDevice()");
    const std::lock_guard lock(devices_lock_);
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        // Compares addresses without reading through the pointer, so null or a pointer to a
        // caller's own copy matches nothing and the result is false.
        if (&*it != device) continue;
        // The poller's place moves on with the record, so it never visits a
        // destroyed one.
        if (has_current_ && current_ == it) {
            current_ = std::next(it);
            has_current_ = current_ != devices_.end();
            failures_ = 0;
        }
        devices_.erase(it);
        return true;
    }
    return false;
}

bool FreeNET::RemoveDevice(uint32_t address) { return RemoveDevice(GetDevice(address)); }

// Changes the record alone: no frame goes out and no event is sent. A later status answer is
// compared with these values, so a field that agrees raises no flag. The call can wait for a whole
// poll cycle, since poll_cycle() holds devices_lock_ across its exchange.
bool FreeNET::SetDeviceValues(uint32_t address, std::optional<bool> power, std::optional<int32_t> volume,
                              std::optional<int32_t> toneHigh, std::optional<int32_t> toneMid,
                              std::optional<int32_t> toneLow, std::optional<float> radio,
                              std::optional<std::string> text) {
    syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::SetDeviceValues()");
    const std::lock_guard lock(devices_lock_);
    for (FreeNETDevice& d : devices_) {
        if (d.Address != address) continue;
        if (power) d.Power = *power;
        if (volume) d.Volume = *volume;
        if (toneHigh) d.ToneHigh = *toneHigh;
        if (toneMid) d.ToneMid = *toneMid;
        if (toneLow) d.ToneLow = *toneLow;
        if (radio) d.Radio = *radio;
        if (text) d.Text = *text;
        return true;
    }
    return false;
}

void FreeNET::SetPollingTime(long milliseconds) { polling_ms_ = std::clamp(milliseconds, 0L, FreeNET::kMaxPollingMs); }

bool FreeNET::CreatePollerThread() {
    syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::CreatePollerThread()");
    if (!poller_.exists()) {
        poller_.clear_exit();
        poller_.create([this] { LocalPollerThread(); }, false);
    }
    return true;
}

// Opens the bus, which lets the waiting poller go on. A repeated start finds bus_open_ set and
// releases nothing.
bool FreeNET::StartPollerThread() {
    syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::StartPollerThread()");
    if (!poller_.exists()) {
        SetError(-1);
        return false;
    }
    {
        const std::lock_guard lock(bus_state_lock_);
        if (!bus_open_) {
            bus_open_ = true;
            bus_.release();
        }
    }
    SetError(0);
    return true;
}

// Stops by taking the bus permit and keeping it: the thread lives on but waits in take_bus() until
// the next start. The attempt does not wait, so while a cycle holds the bus, or when polling is
// already stopped, the result is false and bus_open_ stays as it was.
bool FreeNET::StopPollerThread() {
    syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::StopPollerThread()");
    if (!poller_.exists()) {
        SetError(1);
        SetErrorString("Warning: PollerThreadHandle not exist.");
        return false;
    }
    const std::lock_guard lock(bus_state_lock_);
    if (bus_open_ && bus_.try_acquire()) {
        bus_open_ = false;
        SetError(0);
        return true;
    }
    syslog(LOG_DEBUG, "Exit From ClassEthSocket::StopReadThread() YET Stopped");
    return false;
}

// The bus state is left alone: if the bus is still open, a thread created later polls without
// another start.
bool FreeNET::DestroyPollerThread() {
    syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::DestroyPollerThread()");
    poller_.destroy();
    return true;
}

bool FreeNET::take_bus() {
    // Waits in slices so that an end asked for meanwhile is seen; the
    // rejected form, a plain acquire, would hold the join for ever while the
    // lock is taken away.
    while (!poller_.exit_requested())
        if (bus_.try_acquire_for(kBusSlice)) return true;
    return false;
}

void FreeNET::LocalPollerThread() {
    syslog(LOG_DEBUG, "calling VivaldiFreeNET::FreeNET::PollerThread()");
    // Holds the thread back until the first start. The permit goes straight back, because the loop
    // takes it again and there is just one.
    if (!take_bus()) return;
    bus_.release();
    while (poller_.pass_gate()) {
        if (!take_bus()) return;
        poll_cycle();
        // Released before the pause so that StopPollerThread() can take the permit between cycles.
        // The polling time is read afresh for each pause, so a new setting counts from the next
        // one.
        bus_.release();
        poller_.wait(std::chrono::milliseconds(polling_ms_.load()));
    }
}

// Wraps from the last record to the first; a single device follows itself. has_current_ is tested
// first because without it current_ points to no record, and it ends false for an empty list.
void FreeNET::next_device() {
    if (has_current_) ++current_;
    if (!has_current_ || current_ == devices_.end()) current_ = devices_.begin();
    has_current_ = current_ != devices_.end();
}

// Makes one exchange with one device, holding devices_lock_ throughout so that the record cannot
// be erased while Send() runs. The request follows from TextState as the previous answer left it.
// When the exchanges succeed, a tuner takes two cycles (status, RDS), a player three (status, CD,
// track) and any other device one.
void FreeNET::poll_cycle() {
    FreeNETRequest request;
    const std::lock_guard lock(devices_lock_);
    if (!has_current_) {
        current_ = devices_.begin();
        has_current_ = current_ != devices_.end();
    }
    bool sent = false;
    if (has_current_) {
        FreeNETDevice& device = *current_;
        const int master = gateway_address_.load();
        const int address = static_cast<int>(device.Address);
        uint8_t* buffer = request.Request.data();
        const size_t size = request.Request.size();
        bool built = false;
        // Power off drops a pending text request, so the device is asked for its status instead,
        // which is how its return to power is noticed.
        if (!device.Power) device.TextState = kTextNone;
        if (device.Power && device.TextState == kTextCD) {
            syslog(LOG_INFO, "Quering CD from Device %02d", address);
            built = CreateGETSTRINGREQUEST(buffer, size, master, address, 1);
        } else if (device.Power && device.TextState == kTextTrack) {
            syslog(LOG_INFO, "Quering TRACK from Device %02d", address);
            built = CreateGETSTRINGREQUEST(buffer, size, master, address, 2);
        } else if (device.Power && device.TextState == kTextRDS) {
            syslog(LOG_INFO, "Quering RDS from Device %02d", address);
            built = CreateGETSTRINGREQUEST(buffer, size, master, address, 0);
        } else {
            syslog(LOG_INFO, "Quering INFOs from Device %02d", address);
            built = CreateQUERYREQUEST(buffer, size, master, address, time(nullptr));
        }
        if (built) request.RequestLength = 15;
        sent = built && Send(&request);
    }
    if (!sent) {
        // TextState is kept on a failure, so a later visit takes up the same text request. With
        // failure_limit_ at its initial 0 the first failure moves on; with 2 it would be the
        // third. An empty list also ends up here.
        if (++failures_ > failure_limit_) {
            next_device();
            failures_ = 0;
        }
        return;
    }
    FreeNETDevice& device = *current_;
    switch (DetectAnswer(request.Answer.data(), request.Answer.size())) {
        case 1:
            syslog(LOG_INFO, "Case CMD_QUERY");
            status_update(device, request.Answer);
            break;
        case 3:
            syslog(LOG_INFO, "Case CMD_GETTEXTSTRING");
            text_update(device, request.Answer);
            break;
        // An answer of another kind, or an unusable one, ends the text sequence, so the poller
        // moves on to the next device.
        default: device.TextState = kTextNone; break;
    }
    syslog(LOG_DEBUG, "Erasing Answer");
    request.Answer.clear();
    if (device.TextState != kTextNone) {
        syslog(LOG_INFO, "Repeating Polling on same device to query text");
    } else {
        syslog(LOG_DEBUG, "Finding next device to pool");
        next_device();
        failures_ = 0;
    }
}

void FreeNET::status_update(FreeNETDevice& device, const std::vector<uint8_t>& answer) {
    std::array<uint8_t, freenet_codec::kDataCount> data{};
    if (!ParseQUERYANSWER(answer.data(), answer.size(), nullptr, nullptr, &data)) return;
    syslog(LOG_INFO, "TEXT: \"%s\"", device.Text.c_str());
    uint16_t flags = 0;
    const int address = static_cast<int>(device.Address);
    auto update = [&](auto& field, auto value, uint16_t flag, const char* format) {
        if (field == value) return;
        field = value;
        syslog(LOG_INFO, format, address, value);
        flags |= flag;
    };
    update(device.Power, BYTEOnOffToBool(data[0]), kChangedPower, "Updated Device %02d, ONOFF   = %04d");
    update(device.Volume, BYTEVolToToPercent(data[1], true, 50), kChangedVolume, "Updated Device %02d, Volume  = %04d");
    update(device.ToneHigh, BYTEToneToPercent(data[2], -10, 10), kChangedToneHigh, "Updated Device %02d, ToneH   = %04d");
    // The middle tone comes from the last data byte, index 10, not from beside the other two.
    update(device.ToneMid, BYTEToneToPercent(data[10], -10, 10), kChangedToneMid, "Updated Device %02d, ToneM   = %04d");
    update(device.ToneLow, BYTEToneToPercent(data[3], -10, 10), kChangedToneLow, "Updated Device %02d, ToneL   = %04d");
    // The frequency is a float and needs %f, so it cannot go through update(), whose formats here
    // print integers.
    const float radio = BYTERadioToFrequency(data[9]);
    if (device.Radio != radio) {
        device.Radio = radio;
        syslog(LOG_INFO, "Updated Device %02d, Radio   = %04f", address, static_cast<double>(radio));
        flags |= kChangedRadio;
    }
    update(device.Channel, BYTEChannelToChannel(data[4]), kChangedChannel, "Updated Device %02d, Channel = %04d");

    // The old texts belong to the former station or source, so they are emptied and kChangedText
    // tells of it before the new text arrives. A switch to channel 1 with nothing else changed
    // gives 0x0040 | 0x0080 = 0x00C0.
    if ((flags & (kChangedChannel | kChangedRadio)) != 0) {
        if (device.Channel == kTunerChannel) {
            device.Text.clear();
            device.RDS.clear();
            device.TextState = kTextRDS;
            flags |= kChangedText;
        } else if (is_player(device.Channel)) {
            device.Text.clear();
            device.CD.clear();
            device.Track.clear();
            device.TextState = kTextCD;
            flags |= kChangedText;
        }
    }
    if (flags != 0) SendEvent(kEventDeviceUpdate, static_cast<uint16_t>(device.Address), flags);
    // Done after each parsed status answer, changed or not, so tuner and player texts are
    // refreshed on every visit. Power is tested last because it overrides the channel.
    if (device.Channel == kTunerChannel) device.TextState = kTextRDS;
    else if (is_player(device.Channel)) device.TextState = kTextCD;
    if (!device.Power) device.TextState = kTextNone;
}

// The parsed answer does not say which text it holds, so TextState, still naming the text just
// asked for, decides where it goes.
void FreeNET::text_update(FreeNETDevice& device, const std::vector<uint8_t>& answer) {
    std::string text;
    if (!ParseGETSTRINGANSWER(answer.data(), answer.size(), nullptr, nullptr, &text, nullptr)) {
        device.TextState = kTextNone;
        return;
    }
    text = Tarsel02::Trim(text, " ");
    uint16_t flags = 0;
    switch (device.TextState) {
        case kTextCD:
            // The comma keeps both assignments under the if. Text is left alone until the track is
            // in, since it is built from both parts.
            if (text != device.CD) device.CD = text, flags |= kChangedCD;
            device.TextState = kTextTrack;
            break;
        case kTextTrack: {
            if (text != device.Track) device.Track = text, flags |= kChangedTrack;
            // A CD of "Hits" and a Track of "Song" give "Hits - Song".
            const std::string shown = Tarsel02::Trim(device.CD + " - " + device.Track, " ");
            if (shown != device.Text) device.Text = shown, flags |= kChangedText;
            device.TextState = kTextNone;
            break;
        }
        case kTextRDS:
            if (text != device.RDS) device.RDS = text, flags |= kChangedRDS;
            // An empty RDS answer leaves the shown Text as it was.
            if (!device.RDS.empty()) device.Text = device.RDS, flags |= kChangedText;
            device.TextState = kTextNone;
            break;
        default:
            syslog(LOG_INFO, "Case default");
            device.TextState = kTextNone;
            return;
    }
    if (flags != 0) SendEvent(kEventDeviceUpdate, static_cast<uint16_t>(device.Address), flags);
}

}  // namespace VivaldiFreeNET
