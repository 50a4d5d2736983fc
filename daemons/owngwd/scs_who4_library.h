// The thermoregulation library (WHO 4): its tree of central units, zones,
// central zones and slave probes with their data points, loaded from the
// object model at start-up, and the frames from the bus that update the
// data points in the core; the commands from the core (by the class-by-kind
// rows of scs_who4_codec.h), with set-points held back a few seconds so that
// only the last one goes out; the status requests at start and the periodic
// valve and zone polls.
//
// The tree does not change once loaded; only the nodes' CurrentValue texts
// do. Everything runs on the daemon's main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scs_who4_codec.h"
#include "scs_whos.h"

namespace LOCAL_SCSWho4 {

// One container or data point. The base part's Id, Msp and CurrentValue
// are used; its owning Children list stays empty, as the library owns
// every node (ChildNodes lists a container's children in loading order).
struct ThermoNode : SCSClasses::SCSObjectNode {
    std::string Where;
    std::string Probe;
    std::string ActuatorNumber;
    std::string PumpNumber;
    std::string Level;
    std::map<int, ThermoNode*> ChildrenByKind;  // kind codes; a central unit's zones under 7, 8, 9, 16
    ThermoNode* Parent = nullptr;
    int TypeCode = 0;
    int ValuesType = 0;
    std::vector<ThermoNode*> ChildNodes;

    int Class() const { return TypeCode & 0xFF; }
    int Kind() const { return (TypeCode >> 8) & 0xFF; }
    // The child of kind `ordinal`, or null: a missing child means there is none.
    ThermoNode* Child(int ordinal) const;
};

// Rows of one statement as the loader reads them: column names upper-cased
// (SQLite names a column as the statement spelt it), cells by those names.
struct ThermoRows {
    std::vector<std::string> Columns;
    std::vector<std::map<std::string, std::string>> Rows;
    bool Has(const std::string& column) const;
    static ThermoRows From(libenvdb::db_request& request);
};

class LOCAL_SCSWho : public SCSClasses::SCSWhos {
public:
    LOCAL_SCSWho();

    void Init(int runnerId) override;
    // Loads the object with the node's Id (only the Id is read) and, for a
    // container, its children; an id already loaded runs no query.
    void AddObject(SCSClasses::SCSObjectNode* node) override;
    bool CallFromCore(int runnerId, std::string callerId, std::string value, std::string hashCode) override;
    // 0 for a frame of another WHO; -1 for every WHO 4 frame, so that the
    // libraries after this one see it too.
    int ParseSCSMessage(int runnerId, SCSClasses::SCSMessage* message) override;
    // The due set-points (through CallFromCore, with the node's own id as
    // runner), the valve poll every minute and the zone poll every five.
    void Polling() override;

    // Reports one value of one object to the core; the caller decides
    // whether the node's CurrentValue was set first. A core that cannot be
    // reached ends the process with 255.
    void ReportThermoValue(int callerId, int objectId, const std::string& value);

    // The loader's two steps over rows already read: the object's own row
    // (the node, or null when it is not kept or not a container) and a
    // container's children.
    ThermoNode* AddLoadedObject(const ThermoRows& object);
    void AddLoadedChildren(ThermoNode* container, const ThermoRows& children);

    int NextValvePoll = 0;
    int NextZonePoll = 0;
    std::string Spare = "0";
    std::map<int32_t, ThermoNode*> Objects;
    std::map<int32_t, int> PendingSetpoints;

    // Where reports go instead of the core's socket, when set (fuzzing, tests).
    std::function<void(int callerId, int objectId, const std::string& value)> ReportSink;
    // Where frames go: the link's command queue, or its polling queue.
    std::function<void(const std::string& frame, bool polling)> Send;
    // Seconds since the epoch: time() in the daemon.
    std::function<int64_t()> Now;

private:
    std::vector<std::unique_ptr<ThermoNode>> owned_;

    ThermoNode* keep(std::unique_ptr<ThermoNode> node);
    void link_zone(ThermoNode* zone, ThermoNode* unit);
    bool matches(const ThermoFrame& frame, const std::string& level, const ThermoNode& node) const;
    void apply(int runnerId, const ThermoFrame& frame, ThermoNode& node);
    void update(int runnerId, ThermoNode& node, const std::string& value);
    // A call on a loaded node, by the command rows of its class and kind.
    bool command(int runnerId, ThermoNode& node, const std::string& value, const std::string& hashCode);
    bool guard_holds(ThermoGuard guard, const ThermoNode* container) const;
    void send(const std::string& frame, bool polling);
};

}  // namespace LOCAL_SCSWho4
