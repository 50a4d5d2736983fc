// The CEN libraries. WHO 15: buttons of CEN command devices (an area, a
// point, a button). WHO 25: CEN plus buttons (WHERE "2" and an address) and
// dry contacts (WHERE "3" and an address). Button events from the bus are
// reported to the core for every object bound to the button; a call from the
// core on such an object is told to the others bound to it and pressed on
// the bus. A short press that nothing follows goes back to 0 in the database
// only (the core is not told); a CEN plus held press without news for ten
// seconds is reported released.
//
// Runs on the daemon's main thread. A report is one blocking request to the
// core; a core that cannot be reached ends the process with 255
// (ReportRunOnElement).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "scs_who_rows.h"

namespace SCSClasses {
// Where a value written back to the database goes (StoreCurrentValue's
// statement in the daemon).
using ScsStoreSink = std::function<void(int32_t objectId, const std::string& value)>;
}  // namespace SCSClasses

namespace LOCAL_SCSWho15 {

struct CENNode : SCSClasses::SCSObjectNode {
    std::string Area;
    std::string Point;
    std::string Button;
    std::string Level;
    int64_t LastReport = 0;  // 0 = never
    // A value the two-second window held back; it goes out on the first
    // polling turn after the window unless a later report carried it.
    bool HeldBack = false;
    int HeldBackCaller = 0;
};

// Init, AddObject, Objects and the report, frame and clock seams are the row
// library's (scs_who_rows.h).
class LOCAL_SCSWho : public SCSClasses::ScsRowLibrary<CENNode> {
public:
    LOCAL_SCSWho();

    bool CallFromCore(int runnerId, std::string callerId, std::string value, std::string hashCode) override;
    int ParseSCSMessage(int runnerId, SCSClasses::SCSMessage* message) override;
    void Polling() override;

    void ReportToMatchingObjects(int runnerId, int32_t excludeId, const std::string& level, const std::string& area,
                                 const std::string& point, const std::string& button, int32_t value);
    std::string BuildCommandFrame(int32_t objectId);
    void StoreCurrentValue(int32_t objectId, const std::string& value);

    // The database write's seam; the daemon keeps the default.
    SCSClasses::ScsStoreSink Store;

private:
    bool Load(const SCSClasses::ScsRow& row, const SCSClasses::ScsTags& tags) override;
    void report(CENNode& node, int64_t now, int runnerId);
};

}  // namespace LOCAL_SCSWho15

namespace LOCAL_SCSWho25 {

struct CENPlusNode : SCSClasses::SCSObjectNode {
    std::string WhereType = "-1";  // "2" CEN plus, "3" dry contact
    std::string Address;
    std::string Button;  // empty for a dry contact
    std::string Level;
    int WhereTypeNumber = -1;
    int64_t LastEvent = 0;
};

// As WHO 15: the rest is the row library's, RunnerId included (the held
// presses that Polling releases are reported with it).
class LOCAL_SCSWho : public SCSClasses::ScsRowLibrary<CENPlusNode> {
public:
    LOCAL_SCSWho();

    bool CallFromCore(int runnerId, std::string callerId, std::string value, std::string hashCode) override;
    int ParseSCSMessage(int runnerId, SCSClasses::SCSMessage* message) override;
    void Polling() override;

    // A from id of 0: the event came from the bus or the library's timer.
    void ReportToMatchingObjects(int runnerId, int32_t fromId, const std::string& level, const std::string& whereType,
                                 const std::string& address, const std::string& button, const std::string& value);
    std::string BuildCommandFrame(int32_t objectId, const std::string& code);
    void StoreCurrentValue(int32_t objectId, const std::string& value);

    SCSClasses::ScsStoreSink Store;

private:
    bool Load(const SCSClasses::ScsRow& row, const SCSClasses::ScsTags& tags) override;
};

}  // namespace LOCAL_SCSWho25
