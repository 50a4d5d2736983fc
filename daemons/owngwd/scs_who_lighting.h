// The three WHO libraries that address their objects by area, point, group
// and bus level: lighting (WHO 1), automation (WHO 2) and plain on/off points
// (WHO 14). They share one engine: loading an object's address from its
// OPTIONALP tags, building a command frame's WHERE, finding every object a
// command or a bus frame reaches, and reporting each its value. What differs
// per WHO is a small record of rules (ScsAddressRules): which frames it
// reads, how a value becomes a WHAT and a report, and whether dimmers get
// their timers (WHO 1 only).
//
// Runs on the daemon's main thread. A report is one blocking request to the
// core; a core that cannot be reached ends the process with 255
// (ReportRunOnElement). The database is read only to load objects.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scs_who_rows.h"

namespace SCSClasses {

// WHERE_TYPE tag to address kind; the same numbers name a report walk's
// action, with kPointNoDelay for the OFF that Polling finally reports.
enum ScsWhereType : int {
    kGeneral = 0,
    kPoint = 1,
    kArea = 2,
    kGroup = 3,
    kGeneralOnLevel = 4,
    kPointNoDelay = 11,
};

// One object of these libraries. Each WHO calls it by its own
// name (LightNode, ShutterNode, SwitchNode); WHO 2 and WHO 14 leave the
// dimmer fields unused, and WHO 14 keeps no group.
struct ScsAddressNode : SCSObjectNode {
    std::string Group;
    std::string Area;
    std::string Point;
    std::string Level;       // as written ("01" stays), kept only for 1 to 15
    std::string ValuesType;  // WHO 1 only
    int WhereType = kGeneral;
    bool AwaitingAnswer = false;
    int64_t StatusRequestTime = 0;  // seconds of the library clock; 0 = none
    int64_t OffReportTime = 0;
};

enum class ScsValueRule {
    Lighting,    // WHO 1: value classes by VALUES_TYPE, dimmer timers
    Automation,  // WHO 2: 0 stop, 1 up, 2 down; 3 and more reported in tens
    OnOff,       // WHO 14: "0" is off, anything else on
};

struct ScsAddressRules {
    int who;
    const char* name;
    const char* version;
    ScsValueRule rule;
    std::vector<std::string> whos;  // the message Who texts this library reads
    // A bus WHERE of "#" and a number addresses that group's objects (WHO 1
    // and 2); WHO 14 keeps no groups and reads such a WHERE as a point.
    bool groupFrames;
    // Point below 10 in area 10: "10", "0", point (WHO 1) or "100", point
    // (WHO 2 and 14). The same four digits; they part only outside the
    // accepted areas, which never load.
    bool hundredForArea10;
};

const ScsAddressRules& ScsLightingRules();    // WHO 1
const ScsAddressRules& ScsAutomationRules();  // WHO 2
const ScsAddressRules& ScsOnOffRules();       // WHO 14

// AddObject, Objects, RunnerId (WHO 1's Polling reports with it) and the
// report, frame and clock seams are the row library's; the clock here is a
// steady one.
class ScsAddressLibrary : public ScsRowLibrary<ScsAddressNode> {
public:
    using Node = ScsAddressNode;
    // Where a report goes: the core in the daemon (ReportRunOnElement).
    using ReportSink = ScsReportSink;
    // Where a frame goes: the link's command queue, or its polling queue.
    using FrameSink = ScsFrameSink;
    using Clock = ScsClock;

    explicit ScsAddressLibrary(const ScsAddressRules& rules);

    void Init(int runnerId) override;
    bool CallFromCore(int runnerId, std::string callerId, std::string value, std::string hashCode) override;
    int ParseSCSMessage(int runnerId, SCSMessage* message) override;
    void Polling() override;

    void ReportToMatchingObjects(int callerRunnerId, int32_t excludeId, int action, const std::string& level,
                                 const std::string& area, const std::string& point, int group, std::string value);
    std::string BuildCommandFrame(int32_t objectId, const std::string& what);

private:
    const ScsAddressRules& rules_;

    bool Load(const ScsRow& row, const ScsTags& tags) override;

    // The core value as the WHAT of a command, or empty when none is sent.
    std::string command_what(const Node& node, const std::string& value) const;
    // The value a node of this WHO is told, or nothing when it is skipped.
    bool map_value(Node& node, int32_t excludeId, int action, std::string& value) const;
    bool reaches(const Node& node, int action, const std::string& level, const std::string& area,
                 const std::string& point, int group) const;
};

}  // namespace SCSClasses

namespace LOCAL_SCSWho1 {
using LightNode = SCSClasses::ScsAddressNode;
class LOCAL_SCSWho : public SCSClasses::ScsAddressLibrary {
public:
    LOCAL_SCSWho() : ScsAddressLibrary(SCSClasses::ScsLightingRules()) {}
};
}  // namespace LOCAL_SCSWho1

namespace LOCAL_SCSWho2 {
using ShutterNode = SCSClasses::ScsAddressNode;
class LOCAL_SCSWho : public SCSClasses::ScsAddressLibrary {
public:
    LOCAL_SCSWho() : ScsAddressLibrary(SCSClasses::ScsAutomationRules()) {}
};
}  // namespace LOCAL_SCSWho2

namespace LOCAL_SCSWho14 {
using SwitchNode = SCSClasses::ScsAddressNode;
class LOCAL_SCSWho : public SCSClasses::ScsAddressLibrary {
public:
    LOCAL_SCSWho() : ScsAddressLibrary(SCSClasses::ScsOnOffRules()) {}
};
}  // namespace LOCAL_SCSWho14
