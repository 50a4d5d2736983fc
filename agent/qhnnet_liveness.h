// The liveness stamp that an outside watcher reads: the current time in
// whole seconds since the epoch, written into row 1 of selka.process_live
// (column qhnnet) on the box's MariaDB server, into /tmp/qhnnet.pl, or both.
// Called at the top of every pass and before every try of every request, so
// it stops moving only when the agent hangs or stops. Nothing here is fatal.
#pragma once

#include <string>

inline constexpr const char* kStampPath = "/tmp/qhnnet.pl";

// Mode "D" stamps the table, "F" the file, "DF" both (compared exactly);
// anything else stamps nothing. Each failing step of the database part logs
// one "ERROR: " line through checkErr and ends that part; the file part
// still runs. `db_password` is the password of the database user.
void processlive(const std::string& mode, const std::string& db_password);

// "ERROR: <error>" when `error` holds one; nothing otherwise.
void checkErr(const std::string& error);
