// Every process's fatal signals, as a table: each row installed in a forked
// child, its signal raised there; the child must write the process's line as
// critic() would (console and syslog at LOG_CRIT) and end with status 1,
// through the process's own named handler where it has one. A servant's rows
// go over its core's, as a servant installs them (only their texts replaced).
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "DBManagerGeneric.h"
#include "DBManagerQuessaEnergyGuard.h"
#include "DBManagerTrack.h"
#include "DBManagerutil.h"
#include "FSMCoreKeepAliveutil.h"
#include "FSMCoreutil.h"
#include "FSMCoreTickerutil.h"
#include "SQLiteSwapperutil.h"
#include "console_run.h"
#include "process_kit.h"
#include "testsupport.h"
#include "logging.h"

using namespace hvratest;

namespace {

TEST(FatalSignals, EveryProcessWritesItsLineAndEndsWithStatusOne) {
    openlogfile();
    const FSMCoreServantFatalLines servant("SERVICE_TEST", "obj-1");
    const prockit::FatalSignal servant_rows[] = {{SIGSEGV, servant[0]}, {SIGABRT, servant[1]}};
    struct Process {
        const char* name;
        std::span<const prockit::FatalSignal> rows;
        std::span<const prockit::FatalSignal> parent_rows = {};  // installed before, by the forking process
    };
    const Process processes[] = {
        {"DBManager", kDBManagerFatalSignals},
        {"DBManager (GEN)", kDBManagerGenericFatalSignals},
        {"DBManager (QEG)", kDBManagerQuessaEnergyGuardFatalSignals},
        {"DBManager (TRK)", kDBManagerTrackFatalSignals},
        {"DBManager (TRK-privilege)", kDBManagerTrackPrivilegeFatalSignals},
        {"SQLiteSwapper", kSQLiteSwapperFatalSignals},
        {"FSMCore", kFSMCoreFatalSignals},
        {"FSMCore servant", servant_rows, kFSMCoreFatalSignals},
        {"FSMCoreTrash", kFSMCoreTrashFatalSignals},
        {"FSMCoreKeepAlive", kFSMCoreKeepAliveFatalSignals},
        {"FSMCoreTicker", kFSMCoreTickerFatalSignals},
    };
    for (const Process& process : processes) {
        // Both signals of each process, and each of them once: nobody lost a row.
        std::vector<int> signals;
        for (const prockit::FatalSignal& row : process.rows) signals.push_back(row.signo);
        std::sort(signals.begin(), signals.end());
        EXPECT_EQ(signals, (std::vector<int>{SIGABRT, SIGSEGV})) << process.name;

        for (const prockit::FatalSignal& row : process.rows) {
            const std::string line(row.line);
            const ConsoleRun run = run_with_console([&] {
                const bool installed = process.parent_rows.empty()
                                           ? prockit::install_fatal_signals(process.rows)
                                           : prockit::install_fatal_signals(process.parent_rows) &&
                                                 prockit::install_fatal_signals_in_child(process.rows);
                if (!installed) _exit(2);
                raise(row.signo);
            });
            EXPECT_TRUE(exited_with(run.status, 1)) << process.name << ": " << line << " " << run.status;
            EXPECT_TRUE(wait_for_syslog("[hvrad][" + std::to_string(run.pid) + "]: " + line)) << line;
            bool critical = false;
            for (const auto& entry : syslog_entries())
                if (entry.message == line) critical = entry.priority == (LOG_LOCAL0 | LOG_CRIT);
            EXPECT_TRUE(critical) << line;
            EXPECT_EQ(run.console, critic_console_bytes(line, run.pid)) << process.name;
        }
    }
    EXPECT_EQ(servant[0],
              "FSMCore servant has received a 'Segmentation Fault' signal: check code for 'SERVICE_TEST' function, "
              "'obj-1' obj(s)");
    closelogfile();
}

}  // namespace
