// How every process of the suite is started: one launcher pattern, many rows.
// A launcher forks; the child gets back the signal state the daemon had before
// the watchdog took its signals, leads a process group of its own, waits a
// little and runs its body; the caller keeps the pid, which is also the group
// id, and stops and reaps the child through that group.
//
// Callers: the watchdog (database managers, swapper and the process table),
// the core (its trash process) and every gateway process (its bus children).
// They differ only in a row of texts and waits and in the body they run, so
// a launcher is one line: its row and a call of its body.
//
//   pid_t start_EIBListenerABB(int notify_endpoint, t_eibgateway gateway) {
//       return launch_bus_child(bus_child_launcher("start_EIBListenerABB"),
//                               [&] { perform_module_eiblistener_ip_ABB(notify_endpoint, gateway); });
//   }
//
// Children launched inside a launched process (bus children, the trash
// process) end with the process that launched them.
//
// The bodies never return in normal operation; if one does, the child ends
// at once with _exit (no exit handlers, no stdio flush: the buffers are the
// parent's copies).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string_view>

// Saved by the watchdog's preparation before it blocks and handles its own
// signals; every launcher gives them back to its child. In a process that
// never prepared a watchdog they are the empty mask and the default action.
extern sigset_t old_mask;
extern struct sigaction old_action;

// The swapper's pid, set by the watchdog whenever it starts the swapper.
// Processes forked afterwards inherit it; the ticker signals the swapper by it.
extern pid_t sqliteswapper_processid;

enum class LauncherShape {
    Process,        // (watchdog pid, delay): the watchdog's launchers
    ProcessWithId,  // (watchdog pid, delay, process-table row id)
    Trash,          // (core pid): the core's trash process
    BusChild,       // (pipe end, section record[, socket ...]): a gateway's children
};

// The texts and the wait of one launcher.
struct LauncherRow {
    std::string_view name;  // "start_FSMCore": the entering and exiting lines
    LauncherShape shape = LauncherShape::Process;
    // Trash and bus children wait this long; process launchers their delay.
    std::chrono::microseconds wait{0};
    // Name in the fork failure, the caller's pid line and the child's failure
    // lines, when it differs from `name` (some serial launchers drop "SERIAL").
    std::string_view short_name{};
    // What stands before "started with pid"; empty: the short name without "start_".
    std::string_view label{};
    // The caller's started line when it is not "[hvrad] <label> started with pid %i".
    std::string_view caller_started{};
    bool unquoted_fork_error = false;  // "... fork failed with error %s"
    bool entering_with_id = false;     // "(int delay = %d, int custom_pid = %d)"

    constexpr std::string_view function() const { return short_name.empty() ? name : short_name; }
    constexpr std::string_view started_label() const {
        return label.empty() ? function().substr(std::string_view("start_").size()) : label;
    }
};

// The launch itself. `delay` is the wait of a process launcher in
// microseconds (the others wait row.wait); `custom_process_id` is only logged.
// In the child `entry` runs after the wait and its result is the exit status.
// Returns the child's pid, or 0 when the fork failed (logged).
pid_t launch(const LauncherRow& row, int delay, int custom_process_id, const std::function<int()>& entry);

// A bus child: its body returns nothing and the child then ends with status 0.
template <class Body>
pid_t launch_bus_child(const LauncherRow& row, Body&& body) {
    return launch(row, 0, 0, [&body] {
        body();
        return 0;
    });
}

// The trash launcher's row; the core's start_FSMCoreTrash launches with it.
inline constexpr LauncherRow kFSMCoreTrashLauncher{
    .name = "start_FSMCoreTrash", .shape = LauncherShape::Trash, .wait = std::chrono::microseconds(500)};

// Every bus-child launcher, by gateway; the gateways launch with these rows.
namespace launcher_rows {
using std::chrono::microseconds;
constexpr LauncherRow bus(std::string_view name, microseconds wait = microseconds(500)) {
    return {.name = name, .shape = LauncherShape::BusChild, .wait = wait};
}
// The KNX children wait longer: their bus access needs the gateway's link up first.
constexpr LauncherRow knx(std::string_view name, bool unquoted = false) {
    return {.name = name, .shape = LauncherShape::BusChild, .wait = microseconds(5000), .unquoted_fork_error = unquoted};
}
constexpr LauncherRow without_serial(std::string_view name) {
    return {.name = name,
            .shape = LauncherShape::BusChild,
            .wait = microseconds(500),
            .short_name = name.substr(0, name.size() - std::string_view("SERIAL").size())};
}
}  // namespace launcher_rows

inline constexpr LauncherRow kBusChildLaunchers[] = {
    // EIB gateway
    launcher_rows::knx("start_EIBListenerABB", true),
    launcher_rows::knx("start_EIBSpeakerABB", true),
    launcher_rows::knx("start_EIBListenerTOLMAR", true),
    launcher_rows::knx("start_EIBSpeakerTOLMAR", true),
    launcher_rows::knx("start_EIBListenerSIEMENS"),
    launcher_rows::knx("start_EIBSpeakerSIEMENS"),
    launcher_rows::knx("start_EIBListenerEIBDTPUART"),
    launcher_rows::knx("start_EIBSpeakerEIBDTPUART"),
    // EIBD gateway and EIBD bus monitor
    launcher_rows::knx("start_EIBBusMonitorEIBDTPUART"),
    launcher_rows::bus("start_EIBDBUSMONITORBusmonitorEIBD"),
    // ECHOBUS
    launcher_rows::without_serial("start_ECHOBUSListenerSERIAL"),
    launcher_rows::without_serial("start_ECHOBUSSpeakerSERIAL"),
    // MARTIN, SMSTOOL, VIVALDI, LINTRONIC, ELKRON
    launcher_rows::bus("start_MARTINListenerDEFAULT"),
    launcher_rows::bus("start_MARTINSpeakerDEFAULT"),
    launcher_rows::bus("start_SMSTOOLListenerDEFAULT"),
    launcher_rows::bus("start_SMSTOOLSpeakerDEFAULT"),
    launcher_rows::bus("start_VIVALDIListenerDEFAULT"),
    launcher_rows::bus("start_VIVALDISpeakerDEFAULT"),
    launcher_rows::bus("start_LINTRONICListenerDEFAULT"),
    launcher_rows::bus("start_LINTRONICSpeakerDEFAULT"),
    launcher_rows::bus("start_ELKRONListenerDEFAULT"),
    launcher_rows::bus("start_ELKRONSpeakerDEFAULT"),
    // TECNOUT: serial PROG32, network PROGNET and the encrypted PROGNET2
    launcher_rows::bus("start_TECNOUTListenerPROG32"),
    launcher_rows::bus("start_TECNOUTSpeakerPROG32"),
    launcher_rows::bus("start_TECNOUTListenerPROGNET"),
    launcher_rows::bus("start_TECNOUTSpeakerPROGNET"),
    launcher_rows::bus("start_TECNOUTListenerPROGNET2"),
    launcher_rows::bus("start_TECNOUTSpeakerPROGNET2"),
    // BENTEL, IBS, TUTONDO, TUTONDO MondoT, VANTAGE
    launcher_rows::bus("start_BENTELListenerSERIAL"),
    launcher_rows::bus("start_BENTELSpeakerSERIAL"),
    launcher_rows::bus("start_IBSListenerSERIAL"),
    launcher_rows::bus("start_IBSSpeakerSERIAL"),
    launcher_rows::bus("start_TUTONDOListenerMRSERIAL"),
    launcher_rows::bus("start_TUTONDOSpeakerMRSERIAL"),
    launcher_rows::bus("start_TUTONDOListenerMondoTSERIAL"),
    launcher_rows::bus("start_TUTONDOSpeakerMondoTSERIAL"),
    launcher_rows::bus("start_TUTONDOListenerMondoTNET"),
    launcher_rows::bus("start_TUTONDOSpeakerMondoTNET"),
    launcher_rows::bus("start_VANTAGEListenerNET"),
    launcher_rows::bus("start_VANTAGESpeakerNET"),
    // TECHNOLIFE security, HESA NX
    launcher_rows::bus("start_TECHNOLIFEsecListenerSERIAL"),
    launcher_rows::bus("start_TECHNOLIFEsecSpeakerSERIAL"),
    launcher_rows::bus("start_TECHNOLIFEsecListenerETHERNET"),
    launcher_rows::bus("start_TECHNOLIFEsecSpeakerETHERNET"),
    launcher_rows::bus("start_HESANXListenerSERIAL"),
    launcher_rows::bus("start_HESANXSpeakerSERIAL"),
    launcher_rows::bus("start_HESANXListenerETHERNET"),
    launcher_rows::bus("start_HESANXSpeakerETHERNET"),
    // Solvo bus
    launcher_rows::bus("start_SOLVOListenerEIBD"),
    launcher_rows::bus("start_SOLVOSpeakerEIBD"),
    launcher_rows::bus("start_SOLVOPropertyReadManagerEIBD"),
    launcher_rows::bus("start_SOLVOFunctionPropertyManagerEIBD"),
    // TECHNOLIFE domotics
    launcher_rows::without_serial("start_TECHNOLIFEdomListenerSERIAL"),
    launcher_rows::without_serial("start_TECHNOLIFEdomSpeakerSERIAL"),
    launcher_rows::bus("start_TECHNOLIFEdomListenerETHERNET"),
    launcher_rows::bus("start_TECHNOLIFEdomSpeakerETHERNET"),
    // HESA EVO
    launcher_rows::bus("start_HESAEVOListenerSERIAL"),
    launcher_rows::bus("start_HESAEVOSpeakerSERIAL"),
    // SAI and Solvo audio
    launcher_rows::bus("start_SAIListenerEIBD"),
    launcher_rows::bus("start_SAISpeakerEIBD"),
    launcher_rows::bus("start_SAIPropertyReadManagerEIBD"),
    launcher_rows::bus("start_SAIPropertyWriteManagerEIBD"),
    launcher_rows::bus("start_SAIFunctionPropertyManagerEIBD"),
    launcher_rows::bus("start_SOLVOAUDIOListenerEIBD"),
    launcher_rows::bus("start_SOLVOAUDIOSpeakerEIBD"),
    // BRIDGE, EDP, SECURFORCE
    launcher_rows::bus("start_BRIDGEListenerSERIAL"),
    launcher_rows::bus("start_BRIDGESpeakerSERIAL"),
    launcher_rows::bus("start_BRIDGEListenerETHERNET"),
    launcher_rows::bus("start_BRIDGESpeakerETHERNET"),
    launcher_rows::bus("start_EDPListenerETHERNET"),
    launcher_rows::bus("start_EDPSpeakerETHERNET"),
    launcher_rows::bus("start_SECURFORCEListenerSERIAL"),
    launcher_rows::bus("start_SECURFORCESpeakerSERIAL"),
    launcher_rows::bus("start_SECURFORCEListenerETHERNET"),
    launcher_rows::bus("start_SECURFORCESpeakerETHERNET"),
    // PESS (its BRIDGE children run the Ethernet bodies) and BRIDGEPESS
    launcher_rows::without_serial("start_PESSListenerSERIAL"),
    launcher_rows::without_serial("start_PESSSpeakerSERIAL"),
    launcher_rows::bus("start_PESSListenerETHERNET"),
    launcher_rows::bus("start_PESSSpeakerETHERNET"),
    launcher_rows::bus("start_PESSListenerBRIDGE"),
    launcher_rows::bus("start_PESSSpeakerBRIDGE"),
    launcher_rows::bus("start_BRIDGEPESSListenerSERIAL"),
    launcher_rows::bus("start_BRIDGEPESSSpeakerSERIAL"),
    launcher_rows::bus("start_BRIDGEPESSListenerETHERNET"),
    launcher_rows::bus("start_BRIDGEPESSSpeakerETHERNET"),
};

// The row of a bus-child launcher by its name; a misspelt name does not compile.
consteval const LauncherRow& bus_child_launcher(std::string_view name) {
    for (const LauncherRow& row : kBusChildLaunchers)
        if (row.name == name) return row;
    throw "no bus-child launcher of that name";
}
