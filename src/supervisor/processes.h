// The processes of the suite as the watchdog knows them: the record of one
// started process, the conversions of the process table's numbers, and the
// process launchers with the table that binds each accepted process name to
// its launcher, its body and its restart policy.
//
// Every launcher forks through the one pattern of process_launcher.h and
// returns the child's pid (0 when the fork failed); the child never returns
// into the caller.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "process_launcher.h"

// ---- One process of the suite -----------------------------------------------------------
struct hvrad_process {
    int Id = 0;                       // its row in HVRAD_PROCESS_CONFIGURATION; 0 for the built-in records
    std::string Process_Name;         // decides the launcher
    std::string Process_Description;
    int Process_Order = -1;
    int Process_DelayOnStartup = -1;  // microseconds the new process waits before its body
    pid_t Process_Pid = 0;            // also its process group; 0 when not running
};

std::unique_ptr<hvrad_process> hvrad_processinit();
// -1 for a missing record, else 0 (the record is released).
int hvrad_processfree(std::unique_ptr<hvrad_process>& record);
std::vector<std::unique_ptr<hvrad_process>> hvrad_processarrayinit(int count);
// -1 for a missing array, else 0 (every record and the array are released).
int hvrad_processarrayfree(std::vector<std::unique_ptr<hvrad_process>>* array, int count);
// Called before a built-in record is refilled; keeps nothing.
void hvrad_processstaticinit(int id, const char* name, const char* description, int order, int delay, pid_t pid);

// The whole text as a base-10 number of the int range, or -1 with its error line.
int validate_hvradprocess_order(const std::string& process_order);
int validate_hvradprocess_delayonstartup(const std::string& process_delayonstartup);

// ---- What the watchdog gives every launch ---------------------------------------------------
// The signal mask and SIGALRM's action that the daemon had before the watchdog
// took its signals (prepare_watchdog keeps them); every process launcher gives
// them back to its child. Before the watchdog's preparation: the empty mask
// and the default action.
extern sigset_t old_mask;
extern struct sigaction old_action;
// The swapper's pid, set by the watchdog whenever it starts the swapper. The
// ticker is given the value it has when the ticker is launched and signals
// the swapper by it.
extern pid_t sqliteswapper_processid;

// ---- Process launchers --------------------------------------------------------------------
pid_t start_DBManager(pid_t watchdog_process, int delay);
pid_t start_DBManagerTrack(pid_t watchdog_process, int delay);
pid_t start_DBManagerQuessaEnergyGuard(pid_t watchdog_process, int delay);
pid_t start_SQLiteSwapper(pid_t watchdog_process, int delay);
pid_t start_FSMCore(pid_t watchdog_process, int delay);
pid_t start_FSMCoreKeepAlive(pid_t watchdog_process, int delay);
pid_t start_FSMCoreTicker(pid_t watchdog_process, int delay);
pid_t start_FSMCoreEchobusPoller(pid_t watchdog_process, int delay);
pid_t start_ScheduleManager(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_EIBGateway(pid_t watchdog_process, int delay);
pid_t start_ECHOBUSGateway(pid_t watchdog_process, int delay);
pid_t start_MARTINGateway(pid_t watchdog_process, int delay);
pid_t start_SMSTOOLGateway(pid_t watchdog_process, int delay);
pid_t start_VIVALDIGateway(pid_t watchdog_process, int delay);
pid_t start_LINTRONICGateway(pid_t watchdog_process, int delay);
pid_t start_ELKRONGateway(pid_t watchdog_process, int delay);
pid_t start_TECNOUTGateway(pid_t watchdog_process, int delay);
pid_t start_BENTELGateway(pid_t watchdog_process, int delay);
pid_t start_IBSGateway(pid_t watchdog_process, int delay);
pid_t start_TUTONDOGateway(pid_t watchdog_process, int delay);
pid_t start_TUTONDOMondoTGateway(pid_t watchdog_process, int delay);
pid_t start_VANTAGEGateway(pid_t watchdog_process, int delay);
pid_t start_TECHNOLIFEsecGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_HESANXGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_EIBDGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_SOLVOGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_TECHNOLIFEdomGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_HESAEVOGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_SAIGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_SOLVOAUDIOGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_BRIDGEGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_EDPGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_SECURFORCEGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_EIBDBUSMONITORGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_PESSGateway(pid_t watchdog_process, int delay, int custom_process_id);
pid_t start_BRIDGEPESSGateway(pid_t watchdog_process, int delay, int custom_process_id);

// ---- The table of process kinds -------------------------------------------------------------
// Body of a process: runs in the launched child; its result is the exit status.
using ProcessBody = int (*)(pid_t watchdog_process, int custom_process_id);

// How often the watchdog starts a process of one name in one pass.
enum class RestartLimit {
    None,          // as often as it ends
    FivePerPass,   // five starts in the pass, the first run included
    FiveFirstRun,  // five starts at the first run; restarts are not counted
};

// One kind of process: an accepted name of the process table (or a built-in
// process, whose name is empty), its launcher, its body and its restart policy.
struct ProcessKind {
    std::string_view process_name;
    LauncherRow launcher;
    ProcessBody body;  // nullptr: not built yet, a placeholder runs instead
    RestartLimit limit = RestartLimit::None;
    std::string_view limit_name{};  // the name in the limit message
    int restart_extra_delay = 0;    // microseconds added to the delay of a restart
};

// The kind of an accepted process name (compared without regard to case), or none.
const ProcessKind* find_process_kind(std::string_view process_name);
// Launches a process of `kind`; the launchers above are this call with their row.
pid_t launch_process_kind(const ProcessKind& kind, pid_t watchdog_process, int delay, int custom_process_id);
