// The process records, the conversions of the process table's numbers, and
// the table of process kinds behind every process launcher. The table reads
// like the lists of accepted names and launchers: one row per launcher, with
// the name the process table uses for it, its texts, its body and how the
// watchdog restarts it. A process that is not built yet has no body in its
// row and runs a placeholder (process_placeholders.h).
#include "processes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "DBManagerQuessaEnergyGuard.h"
#include "DBManagerTrack.h"
#include "BENTELGatewayutil.h"
#include "SECURFORCEGatewayutil.h"
#include "HESAEVOGatewayutil.h"
#include "HESANXGatewayutil.h"
#include "TECHNOLIFEsecGatewayutil.h"
#include "BRIDGEGatewayutil.h"
#include "BRIDGEPESSGatewayutil.h"
#include "ELKRONGatewayutil.h"
#include "EDPGatewayutil.h"
#include "PESSGatewayutil.h"
#include "TECNOUTGatewayutil.h"
#include "IBSGatewayutil.h"
#include "LINTRONICGatewayutil.h"
#include "TUTONDOGatewayutil.h"
#include "TUTONDOMondoTGatewayutil.h"
#include "VANTAGEGatewayutil.h"
#include "VIVALDIGatewayutil.h"
#include "TECHNOLIFEdomGatewayutil.h"
#include "SMSTOOLGatewayutil.h"
#include "DBManagerutil.h"
#include "EIBDBusMonitorGatewayutil.h"
#include "EIBDGatewayutil.h"
#include "EIBGatewayutil.h"
#include "FSMCoreKeepAliveutil.h"
#include "FSMCoreutil.h"
#include "FSMCoreTickerutil.h"
#include "ECHOBUSGatewayutil.h"
#include "FSMCoreECHOBUSPollerutil.h"
#include "MARTINGatewayutil.h"
#include "SQLiteSwapperutil.h"
#include "SolvoGatewayutil.h"
#include "SolvoAUDIOGatewayutil.h"
#include "SAIGatewayutil.h"
#include "ScheduleManagerutil.h"
#include "dbmanager_codec.h"
#include "process_placeholders.h"
#include "logging.h"

sigset_t old_mask{};
struct sigaction old_action {};
pid_t sqliteswapper_processid = 0;

// ---- Records ------------------------------------------------------------------------------
std::unique_ptr<hvrad_process> hvrad_processinit() { return std::make_unique<hvrad_process>(); }

int hvrad_processfree(std::unique_ptr<hvrad_process>& record) {
    if (!record) return -1;
    record.reset();
    return 0;
}

std::vector<std::unique_ptr<hvrad_process>> hvrad_processarrayinit(int count) {
    return std::vector<std::unique_ptr<hvrad_process>>(count > 0 ? static_cast<size_t>(count) : 0);
}

int hvrad_processarrayfree(std::vector<std::unique_ptr<hvrad_process>>* array, int /*count*/) {
    if (array == nullptr) return -1;
    array->clear();
    return 0;
}

void hvrad_processstaticinit(int, const char*, const char*, int, int, pid_t) {}

namespace {

// strtol over the whole text. A number beyond int would be cut when stored in
// the record (a huge delay turning negative, say), so it is refused as out of
// range like a number beyond long.
int validate_int(const std::string& text, const char* function, const char* field) {
    const NumberRead n = whole_number(text, NumberRule::Strtol32);
    if (!n) {
        // The line quotes errno as strtol leaves it: set only for a number
        // out of range, still 0 ("Success") when letters follow the digits.
        const int strtol_errno = n.fault == NumberFault::Range ? ERANGE : 0;
        error("processes->%s strtol failed with error '%s' for %s, cannot convert into numeric value '%s'", function,
              strerror(strtol_errno), field, text.c_str());
        return -1;
    }
    return static_cast<int>(n.value);
}

}  // namespace

int validate_hvradprocess_order(const std::string& process_order) {
    return validate_int(process_order, "validate_hvradprocess_order", "ProcessOrder");
}

int validate_hvradprocess_delayonstartup(const std::string& process_delayonstartup) {
    return validate_int(process_delayonstartup, "validate_hvradprocess_delayonstartup", "DelayOnStartup");
}

// ---- The table of process kinds -------------------------------------------------------------
namespace {

// Adapts a process body to ProcessBody: bodies take the watchdog's pid and,
// for the rows that pass it, the process-table row id.
template <auto Perform>
int body(pid_t watchdog_process, int custom_process_id) {
    if constexpr (std::is_invocable_v<decltype(Perform), pid_t, int>) {
        if constexpr (std::is_void_v<std::invoke_result_t<decltype(Perform), pid_t, int>>) {
            Perform(watchdog_process, custom_process_id);
            return 0;
        } else {
            return Perform(watchdog_process, custom_process_id);
        }
    } else if constexpr (std::is_void_v<std::invoke_result_t<decltype(Perform), pid_t>>) {
        Perform(watchdog_process);
        return 0;
    } else {
        return Perform(watchdog_process);
    }
}

constexpr ProcessBody kSaiGatewayBody = &body<perform_SAIGateway>;

// The ticker signals the swapper: it runs with the pid the watchdog recorded
// at the swapper's last start before this launch.
int ticker_body(pid_t watchdog_process, int /*custom_process_id*/) {
    return perform_FSMCoreTicker(watchdog_process, sqliteswapper_processid);
}

constexpr LauncherRow process(std::string_view name, std::string_view label = {}) {
    return {.name = name, .shape = LauncherShape::Process, .label = label};
}
constexpr LauncherRow with_id(std::string_view name) { return {.name = name, .shape = LauncherShape::ProcessWithId}; }

constexpr int kTenSeconds = 10000000;  // microseconds
using enum RestartLimit;

// Built-in processes first (no accepted name), then the accepted names in the
// order in which they are tested.
constexpr ProcessKind kProcessKinds[] = {
    {"", process("start_DBManager"), &body<perform_DBManager>},
    {"", process("start_DBManagerTrack", "DBManager (TRK)"), &body<perform_DBManagerTrack>},
    {"", process("start_DBManagerQuessaEnergyGuard", "DBManager (QEG)"), &body<perform_DBManagerQuessaEnergyGuard>},
    {"", process("start_SQLiteSwapper"), &body<perform_SQLiteSwapper>},

    {"FSMCore", process("start_FSMCore"), &body<perform_FSMCore>, None},
    {"EIBGateway", process("start_EIBGateway"), &body<perform_EIBGateway>, FiveFirstRun, "EIBGateway", kTenSeconds},
    {"MARTINGateway",
     {.name = "start_MARTINGateway", .caller_started = "[hvrad]MARTINGateway started with pid %i"},
     &body<perform_MARTINGateway>,
     FivePerPass,
     "MARTINGateway",
     kTenSeconds},
    {"ECHOBUSGateway",
     {.name = "start_ECHOBUSGateway", .caller_started = "[hvrad]ECHOBUSGateway started with pid %i"},
     &body<perform_ECHOBUSGateway>,
     FivePerPass,
     "ECHOBUGateway",
     kTenSeconds},
    {"SMSTOOLGateway", process("start_SMSTOOLGateway"), &body<perform_SMSTOOLGateway>, FivePerPass, "SMSTOOLGateway"},
    {"LINTRONICGateway", process("start_LINTRONICGateway"), &body<perform_LINTRONICGateway>, FivePerPass, "LINTRONICGateway"},
    {"ELKRONGateway", process("start_ELKRONGateway"), &body<perform_ELKRONGateway>, FivePerPass, "ELKRONGateway"},
    {"TECNOUTGateway", process("start_TECNOUTGateway"), &body<perform_TECNOUTGateway>, None},
    {"VIVALDIGateway", process("start_VIVALDIGateway"), &body<perform_VIVALDIGateway>, FivePerPass, "VIVALDIGateway"},
    {"BENTELGateway", process("start_BENTELGateway"), &body<perform_BENTELGateway>, FivePerPass, "BENTELGateway"},
    {"IBSGateway", process("start_IBSGateway"), &body<perform_IBSGateway>, FivePerPass, "IBSGateway"},
    {"TUTONDOGateway", process("start_TUTONDOGateway"), &body<perform_TUTONDOGateway>, FivePerPass, "TUTONDOGateway"},
    {"TUTONDOMondoTGateway", process("start_TUTONDOMondoTGateway"), &body<perform_TUTONDOMondoTGateway>, FivePerPass,
     "TUTONDOMondoTGateway"},
    {"VANTAGEGateway", process("start_VANTAGEGateway"), &body<perform_VANTAGEGateway>, None},
    {"TECHNOLIFEsecGateway", with_id("start_TECHNOLIFEsecGateway"), &body<perform_TECHNOLIFEsecGateway>, FivePerPass,
     "TECHNOLIFEsecGateway"},
    {"HESANXGateway", with_id("start_HESANXGateway"), &body<perform_HESANXGateway>, FivePerPass, "HESANXGateway"},
    {"EIBDGateway",
     {.name = "start_EIBDGateway", .shape = LauncherShape::ProcessWithId, .entering_with_id = true},
     &body<perform_EIBDGateway>,
     FivePerPass,
     "EIBDGateway",
     kTenSeconds},
    {"SolvoGateway", with_id("start_SOLVOGateway"), &body<perform_SOLVOGateway>, FiveFirstRun, "SOLVOGateway",
     kTenSeconds},
    {"TECHNOLIFEdomGateway", with_id("start_TECHNOLIFEdomGateway"), &body<perform_TECHNOLIFEdomGateway>, FivePerPass,
     "TECHNOLIFEdomGateway"},
    {"HESAEVOGateway", with_id("start_HESAEVOGateway"), &body<perform_HESAEVOGateway>, FivePerPass, "HESAEVOGateway"},
    {"SAIGateway", with_id("start_SAIGateway"), kSaiGatewayBody, FiveFirstRun, "SAIGateway", kTenSeconds},
    {"SOLVOAUDIOGateway", with_id("start_SOLVOAUDIOGateway"), &body<perform_SolvoAUDIOGateway>, FiveFirstRun, "SOLVOAUDIOGateway", kTenSeconds},
    {"BRIDGEGateway", with_id("start_BRIDGEGateway"), &body<perform_BRIDGEGateway>, FivePerPass, "BRIDGEGateway"},
    {"ScheduleManager", with_id("start_ScheduleManager"), &body<perform_ScheduleManager>, FivePerPass, "ScheduleManager"},
    {"EDPGateway", with_id("start_EDPGateway"), &body<perform_EDPGateway>, FivePerPass, "EDPGateway"},
    {"SECURFORCEGateway", with_id("start_SECURFORCEGateway"), &body<perform_SECURFORCEGateway>, FivePerPass,
     "SECURFORCEGateway"},
    {"EIBDBusMonitorGateway",
     with_id("start_EIBDBUSMONITORGateway"),
     &body<perform_EIBDBusMonitorGateway>,
     FivePerPass,
     "EIBDBUSMONITORGateway"},
    {"PESSGateway", with_id("start_PESSGateway"), &body<perform_PESSGateway>, FivePerPass, "PESSGateway"},
    {"BRIDGEPESSGateway", with_id("start_BRIDGEPESSGateway"), &body<perform_BRIDGEPESSGateway>, FivePerPass, "BRIDGEPESSGateway"},
    {"FSMCoreKeepAlive", process("start_FSMCoreKeepAlive"), &body<perform_FSMCoreKeepAlive>, None},
    {"FSMCoreTicker", process("start_FSMCoreTicker"), &ticker_body, None},
    {"FSMCoreEchobusPoller", process("start_FSMCoreEchobusPoller"), &body<perform_FSMCoreEchobusPoller>, None},
};

// The row of a launcher by its name; a misspelt name does not compile.
consteval size_t launcher_kind(std::string_view launcher_name) {
    for (size_t i = 0; i < std::size(kProcessKinds); ++i)
        if (kProcessKinds[i].launcher.name == launcher_name) return i;
    throw "no process launcher of that name";
}

template <size_t Row>
pid_t start(pid_t watchdog_process, int delay, int custom_process_id = 0) {
    return launch_process_kind(kProcessKinds[Row], watchdog_process, delay, custom_process_id);
}

}  // namespace

const ProcessKind* find_process_kind(std::string_view process_name) {
    if (process_name.empty()) return nullptr;
    for (const ProcessKind& kind : kProcessKinds)
        if (dbmcodec::equals_nocase(kind.process_name, process_name)) return &kind;
    return nullptr;
}

pid_t launch_process_kind(const ProcessKind& kind, pid_t watchdog_process, int delay, int custom_process_id) {
    const SavedSignals restore{old_mask, old_action};
    return launch(kind.launcher, restore, delay, custom_process_id, [&kind, watchdog_process, custom_process_id] {
        if (kind.body != nullptr) return kind.body(watchdog_process, custom_process_id);
        return placeholder_body(kind.launcher.started_label(), custom_process_id);
    });
}

// ---- The launchers --------------------------------------------------------------------------
pid_t start_DBManager(pid_t w, int delay) { return start<launcher_kind("start_DBManager")>(w, delay); }
pid_t start_DBManagerTrack(pid_t w, int delay) { return start<launcher_kind("start_DBManagerTrack")>(w, delay); }
pid_t start_DBManagerQuessaEnergyGuard(pid_t w, int delay) {
    return start<launcher_kind("start_DBManagerQuessaEnergyGuard")>(w, delay);
}
pid_t start_SQLiteSwapper(pid_t w, int delay) { return start<launcher_kind("start_SQLiteSwapper")>(w, delay); }
pid_t start_FSMCore(pid_t w, int delay) { return start<launcher_kind("start_FSMCore")>(w, delay); }
pid_t start_FSMCoreKeepAlive(pid_t w, int delay) { return start<launcher_kind("start_FSMCoreKeepAlive")>(w, delay); }
pid_t start_FSMCoreTicker(pid_t w, int delay) { return start<launcher_kind("start_FSMCoreTicker")>(w, delay); }
pid_t start_FSMCoreEchobusPoller(pid_t w, int delay) {
    return start<launcher_kind("start_FSMCoreEchobusPoller")>(w, delay);
}
pid_t start_ScheduleManager(pid_t w, int delay, int id) {
    return start<launcher_kind("start_ScheduleManager")>(w, delay, id);
}
pid_t start_EIBGateway(pid_t w, int delay) { return start<launcher_kind("start_EIBGateway")>(w, delay); }
pid_t start_ECHOBUSGateway(pid_t w, int delay) { return start<launcher_kind("start_ECHOBUSGateway")>(w, delay); }
pid_t start_MARTINGateway(pid_t w, int delay) { return start<launcher_kind("start_MARTINGateway")>(w, delay); }
pid_t start_SMSTOOLGateway(pid_t w, int delay) { return start<launcher_kind("start_SMSTOOLGateway")>(w, delay); }
pid_t start_VIVALDIGateway(pid_t w, int delay) { return start<launcher_kind("start_VIVALDIGateway")>(w, delay); }
pid_t start_LINTRONICGateway(pid_t w, int delay) { return start<launcher_kind("start_LINTRONICGateway")>(w, delay); }
pid_t start_ELKRONGateway(pid_t w, int delay) { return start<launcher_kind("start_ELKRONGateway")>(w, delay); }
pid_t start_TECNOUTGateway(pid_t w, int delay) { return start<launcher_kind("start_TECNOUTGateway")>(w, delay); }
pid_t start_BENTELGateway(pid_t w, int delay) { return start<launcher_kind("start_BENTELGateway")>(w, delay); }
pid_t start_IBSGateway(pid_t w, int delay) { return start<launcher_kind("start_IBSGateway")>(w, delay); }
pid_t start_TUTONDOGateway(pid_t w, int delay) { return start<launcher_kind("start_TUTONDOGateway")>(w, delay); }
pid_t start_TUTONDOMondoTGateway(pid_t w, int delay) {
    return start<launcher_kind("start_TUTONDOMondoTGateway")>(w, delay);
}
pid_t start_VANTAGEGateway(pid_t w, int delay) { return start<launcher_kind("start_VANTAGEGateway")>(w, delay); }
pid_t start_TECHNOLIFEsecGateway(pid_t w, int delay, int id) {
    return start<launcher_kind("start_TECHNOLIFEsecGateway")>(w, delay, id);
}
pid_t start_HESANXGateway(pid_t w, int delay, int id) {
    return start<launcher_kind("start_HESANXGateway")>(w, delay, id);
}
pid_t start_EIBDGateway(pid_t w, int delay, int id) { return start<launcher_kind("start_EIBDGateway")>(w, delay, id); }
pid_t start_SOLVOGateway(pid_t w, int delay, int id) {
    return start<launcher_kind("start_SOLVOGateway")>(w, delay, id);
}
pid_t start_TECHNOLIFEdomGateway(pid_t w, int delay, int id) {
    return start<launcher_kind("start_TECHNOLIFEdomGateway")>(w, delay, id);
}
pid_t start_HESAEVOGateway(pid_t w, int delay, int id) {
    return start<launcher_kind("start_HESAEVOGateway")>(w, delay, id);
}
pid_t start_SAIGateway(pid_t w, int delay, int id) { return start<launcher_kind("start_SAIGateway")>(w, delay, id); }
pid_t start_SOLVOAUDIOGateway(pid_t w, int delay, int id) {
    return start<launcher_kind("start_SOLVOAUDIOGateway")>(w, delay, id);
}
pid_t start_BRIDGEGateway(pid_t w, int delay, int id) {
    return start<launcher_kind("start_BRIDGEGateway")>(w, delay, id);
}
pid_t start_EDPGateway(pid_t w, int delay, int id) { return start<launcher_kind("start_EDPGateway")>(w, delay, id); }
pid_t start_SECURFORCEGateway(pid_t w, int delay, int id) {
    return start<launcher_kind("start_SECURFORCEGateway")>(w, delay, id);
}
pid_t start_EIBDBUSMONITORGateway(pid_t w, int delay, int id) {
    return start<launcher_kind("start_EIBDBUSMONITORGateway")>(w, delay, id);
}
pid_t start_PESSGateway(pid_t w, int delay, int id) { return start<launcher_kind("start_PESSGateway")>(w, delay, id); }
pid_t start_BRIDGEPESSGateway(pid_t w, int delay, int id) {
    return start<launcher_kind("start_BRIDGEPESSGateway")>(w, delay, id);
}
