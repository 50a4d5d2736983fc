// The records of the suite's running processes and their stop. The watchdog
// fills the records and starts and reaps their processes; suiteterminate and
// suitekill signal them, from the watchdog's reload and the end of a pass as
// from the daemon's SIGTERM stop (suite_stop.h).
//
// A record whose process was reaped keeps pid 0 until it is started again,
// and a record with pid 0 is never signalled: its group id may since belong
// to some other process.
#pragma once

#include <memory>
#include <vector>

#include "processes.h"

// The built-in records and the records of the process table, in table order.
extern hvrad_process dbmanager;
extern hvrad_process dbmanagertrk;
extern hvrad_process sqliteswapper;
extern std::vector<std::unique_ptr<hvrad_process>> suiteprocesses;

// SIGTERM, respectively SIGKILL, to every process group of the suite: the
// table's processes last to first, then the swapper, the track and the main
// database manager. suitekill also kills what is left alive of the daemon's
// session: children of suite processes in groups of their own that their
// parent did not end in time.
void suiteterminate();
void suitekill();
