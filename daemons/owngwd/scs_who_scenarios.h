// The WHO 0 library: a call from the core on a scenario object runs that
// scenario on the bus ('*0*SCENARIO*WHERE##', with an optional interface
// level). It keeps no state from the bus and reports nothing: WHO 0 frames
// from the gateway are taken and dropped.
//
// Runs on the daemon's main thread. The database is read only to load
// objects.
#pragma once

#include <cstdint>
#include <string>

#include "scs_who_rows.h"

namespace LOCAL_SCSWho0 {

struct ScenarioNode : SCSClasses::SCSObjectNode {
    std::string Where;     // WHERE_N1 then WHERE_N2, or WHERE_N2 alone (F420 module)
    std::string Scenario;  // CURRENT_VALUE when loaded
    std::string Level;
};

// Init, AddObject, Objects and the frame seam (the link's queues in the
// daemon) are the row library's (scs_who_rows.h); nothing is reported.
class LOCAL_SCSWho : public SCSClasses::ScsRowLibrary<ScenarioNode> {
public:
    LOCAL_SCSWho();

    // Every call runs the scenario, whatever its value.
    bool CallFromCore(int runnerId, std::string callerId, std::string value, std::string hashCode) override;
    int ParseSCSMessage(int runnerId, SCSClasses::SCSMessage* message) override;
    void Polling() override;

    std::string BuildCommandFrame(int32_t objectId);

private:
    bool Load(const SCSClasses::ScsRow& row, const SCSClasses::ScsTags& tags) override;
};

}  // namespace LOCAL_SCSWho0
