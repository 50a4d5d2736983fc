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

// Sends through the library's link as it is at the time of sending (null
// while offline: the frame is dropped).
ScsFrameSink ScsLinkSender(const SCSWhos& library);

// Seconds since the epoch, the libraries' clock in the daemon.
int64_t ScsWallSeconds();

}  // namespace SCSClasses
