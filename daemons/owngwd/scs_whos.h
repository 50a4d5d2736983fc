// The WHO libraries' common ground: the abstract library SCSClasses::SCSWhos,
// the process-wide registry the gateway class walks, the object node that
// carries one database object into a library, and the routines every
// library uses to report values to the core and to run SQL templates on the
// main database manager. Everything here runs on the daemon's main thread.
//
// Fatal: a core whose socket refuses the connection while a value is being
// reported ends the process with 255; a main manager that cannot be reached
// while a template runs ends it with 1. The daemon cannot do its job
// without either, and the watchdog restarts it.
#pragma once

#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db_request.h"
#include "scs_message_codec.h"

class OpenWebNetClass;

namespace SCSClasses {

// One database object handed to a library, or one of the daemon's two
// status elements (whose Msp holds the value last reported for it).
struct SCSObjectNode {
    int32_t Id = 0;
    std::string Msp;
    std::string Label;
    std::string CurrentValue;
    int Mark = 0;
    std::vector<std::unique_ptr<SCSObjectNode>> Children;
};

class SCSWhos {
public:
    virtual ~SCSWhos() = default;
    SCSWhos(const SCSWhos&) = delete;
    SCSWhos& operator=(const SCSWhos&) = delete;

    virtual void Init(int runnerId) = 0;
    // The node is borrowed: a library copies what it keeps.
    virtual void AddObject(SCSObjectNode* node) = 0;
    // true when the object is this library's and the call was handled.
    virtual bool CallFromCore(int runnerId, std::string callerId, std::string value, std::string hashCode) = 0;
    // Above 0 when the library consumed the message.
    virtual int ParseSCSMessage(int runnerId, SCSMessage* message) = 0;
    virtual void Polling() = 0;

    int GetWho() const { return WhoNumber; }
    void SetStopFlag(volatile sig_atomic_t* flag) { StopFlag = flag; }

    int WhoNumber = 0;
    std::string Name;
    std::string Version;
    std::string VersionCopy;
    volatile sig_atomic_t* StopFlag = nullptr;
    OpenWebNetClass* Link = nullptr;  // not owned; null while offline

protected:
    SCSWhos(int who, std::string name, std::string version)
        : WhoNumber(who), Name(std::move(name)), Version(version), VersionCopy(std::move(version)) {}
};

// WHO number to library, visited in ascending WHO order. Built on first use
// so that no library's static registration can run before it exists.
std::map<int, SCSWhos*>& WhoRegistry();

// Stores `library` under its WHO (replacing what was there) and logs its
// version, as each library does while the program starts.
void RegisterWho(SCSWhos* library);

// The daemon's stop flag, shared by pointer with every library.
volatile sig_atomic_t& ScsStopFlag();

// Reports `value` of object `objectId` to the core: 0 without a report when
// the stop flag is set or the id is below 1, else 1, whatever the core said.
int SendRunOnElement(int32_t objectId, const std::string& value);
// The report of a library's walk: as SendRunOnElement, with the runner as
// caller (so that the core does not call the runner again for it) and no
// test of the stop flag, which the walk makes itself.
void ReportRunOnElement(int32_t objectId, const std::string& value, int callerId);
// Reports only a change, stored before it is sent; 1 for no change, 0 for a
// null element.
int SetElementValue(SCSObjectNode* element, const std::string& value);
int ResendElementValue(SCSObjectNode* element);

// Fills the first "XXX" (and then the first "YYY") of `sql` in place and
// runs it on the main manager: the finished request, or null for a missing
// placeholder, a set stop flag or a statement the manager refused. A value
// placed right after a quote has that quote doubled in it.
std::unique_ptr<libenvdb::db_request> RunSQLTemplate(std::string& sql, const std::string& value);
std::unique_ptr<libenvdb::db_request> RunSQLTemplate2(std::string& sql, const std::string& value,
                                                      const std::string& value2);

}  // namespace SCSClasses
