// What the WHO libraries that load objects from the database share: the
// object's row as AddObject's query finds it, the checks every such library
// makes before it reads an address (required columns, no containers, the four
// WHERE tags of OPTIONALP), the interface level, and the seams through which a
// library reports to the core, puts frames on the link and reads the time, so
// that tests and the fuzz targets can stand in for the core, the link and the
// clock.
//
// Runs on the daemon's main thread. The query goes through RunSQLTemplate,
// whose fatal cases are its own (scs_whos.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scs_whos.h"

namespace SCSClasses {

using ScsRow = std::map<std::string, std::string>;  // column name in upper case to value
using ScsTags = std::map<std::string, std::string>;

// Where a report goes: the core in the daemon (ReportRunOnElement).
using ScsReportSink = std::function<void(int32_t objectId, const std::string& value, int callerRunnerId)>;
// Where a frame goes: the link's command queue, or its polling queue.
using ScsFrameSink = std::function<void(const std::string& frame, bool polling)>;
using ScsClock = std::function<int64_t()>;

// The first row of " select * from hvrad_object where id like XXX;" for
// `id`; nothing when the manager refused the statement or found no row.
std::optional<ScsRow> ScsObjectRow(int32_t id);

// The object's tags when the row has the six columns every library needs and
// `extraColumns`, is no container and names the four WHERE tags; nothing
// (with the line that says why) otherwise. Keys and values in upper case.
std::optional<ScsTags> ScsObjectTags(const ScsRow& row, const std::vector<const char*>& extraColumns = {});

// The LEVEL tag as written when it reads 1 to 15, else empty.
std::string ScsObjectLevel(const ScsTags& tags);

// true for a text of decimal digits only. The address texts are copied into
// frames as written: anything else could close the frame and open another.
bool ScsDigits(const std::string& text);
// ScsDigits, and a number from `low` to `high`.
bool ScsDigitsWithin(const std::string& text, int32_t low, int32_t high);

// ScsObjectLevel, emptied unless digits only: the level lands in frames.
std::string ScsFrameLevel(const ScsTags& tags);
// A command frame's part for a stored level: "#4#" and the level in at least
// two digits, or empty for none (a level that reads 0 or less).
std::string ScsLevelSuffix(const std::string& level);
// A bus frame's WHAT without the "1000#" that a translated frame carries.
std::string ScsWithoutTranslation(std::string what);

// Sends through the library's link as it is at the time of sending (null
// while offline: the frame is dropped).
ScsFrameSink ScsLinkSender(const SCSWhos& library);

// Seconds since the epoch, the libraries' clock in the daemon.
int64_t ScsWallSeconds();

// The notices of a row library: Init's, AddObject's for a null node, and
// the one for each object kept.
void ScsInitNotice(int who);
void ScsNullObjectNotice(int who);
void ScsKeptNotice(int who, int32_t id);

// A library whose objects are single rows of the object table, kept by id.
// AddObject runs the row query for an id not loaded yet and hands the row to
// LoadRow, which checks it and gives it to the library's Load; Init keeps the
// runner and gives the notice. The seams start on the core, the link and the
// wall clock; a library or a test replaces them.
template <class NodeT>
class ScsRowLibrary : public SCSWhos {
public:
    void Init(int runnerId) override {
        RunnerId = runnerId;
        ScsInitNotice(WhoNumber);
    }
    void AddObject(SCSObjectNode* node) override {
        if (node == nullptr) {
            if (load_notices_) ScsNullObjectNotice(WhoNumber);
            return;
        }
        if (Objects.count(node->Id) != 0) return;
        if (const auto row = ScsObjectRow(node->Id)) LoadRow(*row);
    }
    // One object's row, checked and loaded as AddObject does after its
    // query; false when refused.
    bool LoadRow(const ScsRow& row) {
        const auto tags = ScsObjectTags(row, extra_columns_);
        return tags && Load(row, *tags);
    }

    std::map<int32_t, std::unique_ptr<NodeT>> Objects;
    int RunnerId = 0;  // the runner of Init, for the reports of the library's own timers

    ScsReportSink Report = ReportRunOnElement;
    ScsFrameSink Send = ScsLinkSender(*this);
    ScsClock Now = ScsWallSeconds;

protected:
    ScsRowLibrary(int who, std::string name, std::string version)
        : SCSWhos(who, std::move(name), std::move(version)) {}

    bool stopped() const { return StopFlag != nullptr && *StopFlag == 1; }
    // The library's part of LoadRow, on a row whose columns and WHERE tags
    // are there and which is no container.
    virtual bool Load(const ScsRow& row, const ScsTags& tags) = 0;
    // Load's last step: false when the id is taken already.
    bool keep(std::unique_ptr<NodeT> node) {
        const int32_t id = node->Id;
        if (!Objects.emplace(id, std::move(node)).second) return false;
        if (load_notices_) ScsKeptNotice(WhoNumber, id);
        return true;
    }

    std::vector<const char*> extra_columns_;  // required besides the six of every library
    bool load_notices_ = true;                // the null node's and the kept objects'
};

}  // namespace SCSClasses
