// The WHO 13 library: keeps the SCS gateway's clock in step with the
// controller's. Every ten hours it asks the gateway for its date and time;
// an answer that differs from the local time in anything but the seconds and
// the time zone sets the gateway's time and date from the local clock. It
// checks every such answer, whoever asked: in IP modes the link's keep-alive
// is the same request. It owns no objects, takes no calls, reports nothing.
//
// Runs on the daemon's main thread; the local time is the process's time
// zone applied to the clock it is given.
#pragma once

#include <cstdint>
#include <string>

#include "scs_who_rows.h"

namespace LOCAL_SCSWho13 {

class LOCAL_SCSWho : public SCSClasses::SCSWhos {
public:
    LOCAL_SCSWho();

    void Init(int runnerId) override;
    void AddObject(SCSClasses::SCSObjectNode*) override {}
    bool CallFromCore(int, std::string, std::string, std::string) override { return false; }
    int ParseSCSMessage(int runnerId, SCSClasses::SCSMessage* message) override;
    void Polling() override;

    // The two setting frames, time first, for the local time at `now`.
    static std::string SettingFrames(int64_t now);

    int64_t NextClockCheck = 0;  // seconds since the epoch
    SCSClasses::ScsFrameSink Send;
    SCSClasses::ScsClock Now;
};

}  // namespace LOCAL_SCSWho13
