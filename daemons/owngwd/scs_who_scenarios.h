// The WHO 0 library: a call from the core on a scenario object runs that
// scenario on the bus ('*0*SCENARIO*WHERE##', with an optional interface
// level). It keeps no state from the bus and reports nothing: WHO 0 frames
// from the gateway are taken and dropped.
//
// Runs on the daemon's main thread. The database is read only to load
// objects.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "scs_who_rows.h"

namespace LOCAL_SCSWho0 {

struct ScenarioNode : SCSClasses::SCSObjectNode {
    std::string Where;     // WHERE_N1 then WHERE_N2, or WHERE_N2 alone (F420 module)
    std::string Scenario;  // CURRENT_VALUE when loaded
    std::string Level;
};

class LOCAL_SCSWho : public SCSClasses::SCSWhos {
public:
    LOCAL_SCSWho();

    void Init(int runnerId) override;
    void AddObject(SCSClasses::SCSObjectNode* node) override;
    // Every call runs the scenario, whatever its value.
    bool CallFromCore(int runnerId, std::string callerId, std::string value, std::string hashCode) override;
    int ParseSCSMessage(int runnerId, SCSClasses::SCSMessage* message) override;
    void Polling() override;

    // One object's row, checked and loaded as AddObject does after its
    // query; false when refused.
    bool LoadRow(const SCSClasses::ScsRow& row);
    std::string BuildCommandFrame(int32_t objectId);

    std::map<int32_t, std::unique_ptr<ScenarioNode>> Objects;
    SCSClasses::ScsFrameSink Send;  // the link's queues in the daemon
};

}  // namespace LOCAL_SCSWho0
