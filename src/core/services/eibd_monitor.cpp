#include "eibd_monitor.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "EIBDutil.h"
#include "fsmcore_client.h"
#include "Solvoutil.h"
#include "db_select.h"
#include "fsmcore_codes.h"
#include "dbsettings_core.h"
#include "envutil.h"
#include "file_lock.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "host_identity.h"
#include "process_kit.h"
#include "textconv.h"
#include "unique_fd.h"
#include "logging.h"

int32_t geibdmonitor_device_key = -1;

void eibdmonitor_device_reset(eibdmonitor_device* device) {
    if (device == nullptr) return;
    device->IsValid = 0;
    device->Device_Id = -1;
    device->Current_State = -1;
    device->Address = -1;
    device->High_Priority = 0;
}

bool eibdmonitor_device_match(eibdmonitor_device* device) {
    return device != nullptr && device->Device_Id == geibdmonitor_device_key;
}

namespace {

constexpr const char* kDevicesTable = "HVRA_EIBDMONITOR_DEVICES";
constexpr int kProbeGapSeconds = 10;
constexpr int kLowPriorityEvery = 20;
constexpr int kErrorCount = 3;
constexpr int kFailuresBeforeRestart = 3;
constexpr int kAfterRestartSeconds = 15;

// ---- The lists ------------------------------------------------------------------------

bool list_holds(const eibdmonitor_list& list, const linkedlistelement<eibdmonitor_device>* element) {
    for (auto* e = list->Head.get(); e != nullptr; e = e->NextElement.get())
        if (e == element) return true;
    return false;
}

// Copies the device into `to` and removes every record of its id from
// `from`; the copy, which the walk goes on with.
eibdmonitor_device* move_device(const eibdmonitor_device& device, const eibdmonitor_list& from,
                                const eibdmonitor_list& to, bool to_high) {
    auto copy = std::make_unique<eibdmonitor_device>(device);
    copy->IsValid = 1;
    copy->High_Priority = to_high ? 1 : 0;
    eibdmonitor_device* moved = copy.get();
    linkedlist_add(to, std::move(copy), eibdmonitor_device_reset);
    geibdmonitor_device_key = device.Device_Id;
    linkedlist_delete(from, eibdmonitor_device_match);
    geibdmonitor_device_key = -1;
    return moved;
}

// ---- The state rules ----------------------------------------------------------------------

struct PassState {
    int consecutive_failures = 0;
};

// Applies one probe's outcome; the record the walk goes on with (a copy
// after a move).
eibdmonitor_device* apply_probe(eibdmonitor_device* device, bool answered, PassState& pass,
                                const eibdmonitor_list& high, const eibdmonitor_list& low) {
    if (answered) {
        if (device->Current_State != kEibdDeviceReachable) device->Changed = 1;
        device->Current_State = kEibdDeviceReachable;
        device->Error_Count = 0;
        pass.consecutive_failures = 0;
        if (!device->High_Priority) device = move_device(*device, low, high, true);
        return device;
    }
    switch (device->Current_State) {
        case kEibdDeviceReachable:
            device->Current_State = kEibdDeviceFailing;
            device->Error_Count = 1;
            device->Changed = 1;
            ++pass.consecutive_failures;
            info("FSMCoreFunctions->fsm_starteibdmonitor error count %d", pass.consecutive_failures);
            break;
        case kEibdDeviceReset:
        case kEibdDeviceFailing:
            if (device->Error_Count <= kErrorCount - 1) {
                ++device->Error_Count;
                break;
            }
            if (device->Current_State == kEibdDeviceFailing) {
                device->Current_State = kEibdDeviceNotReachable;
                device->Changed = 1;
                error("FSMCoreFunctions->fsm_starteibdmonitor device with address %x NOT REACHABLE",
                      static_cast<unsigned>(device->Address));
            }
            if (device->High_Priority) device = move_device(*device, high, low, false);
            break;
        default: break;  // not reachable already: nothing to learn
    }
    return device;
}

}  // namespace

EibdMonitorEnd run_eibdmonitor_passes(const eibdmonitor_list& high, const eibdmonitor_list& low,
                                      const EibdMonitorPorts& ports, int max_passes) {
    int pass_number = 1;
    // Consecutive failures count across passes: only a device that answers
    // sets them back.
    PassState pass;
    for (int passes = 0; max_passes < 0 || passes < max_passes; ++passes) {
        const eibdmonitor_list* walked = &high;
        if (pass_number % kLowPriorityEvery == 0) {
            info(" --- nessun device in alta priorità, aspetto %d secondi e interrogo quelli in bassa priorità",
                 kProbeGapSeconds);
            ports.sleep(kProbeGapSeconds);
            walked = &low;
            pass_number = 1;
        }
        bool restart = false;
        for (auto* element = (*walked)->Head.get(); element != nullptr;) {
            // The next element is taken first: handling this one may move it
            // to the other list. A next element that a move took away as well
            // (the same device twice) ends the walk instead of being read.
            auto* next = element->NextElement.get();
            eibdmonitor_device* device = element->Element.get();
            device->Changed = 0;
            verbose_info("FSMCoreFunctions->fsm_starteibdmonitor: Sending request to DeviceID %d Address %X",
                         device->Device_Id, static_cast<unsigned>(device->Address));
            const int result = ports.probe(static_cast<uint16_t>(device->Address));
            verbose_info("FSMCoreFunctions->fsm_starteibdmonitor: Sent request, result %d", result);
            if (result < 0)
                warning("FSMCoreFunctions->fsm_starteibdmonitor error processing device with address %x: cannot "
                        "send progmode status request on endpoint %s. The return value is %d",
                        static_cast<unsigned>(device->Address), kKnxdLocalUrl, result);
            device = apply_probe(device, result >= 0, pass, high, low);
            if (result < 0 && pass.consecutive_failures >= kFailuresBeforeRestart) {
                restart = true;
                break;
            }
            if (device->Changed) ports.tell(*device);
            ports.sleep(kProbeGapSeconds);
            element = next != nullptr && list_holds(*walked, next) ? next : nullptr;
        }
        if (restart) {
            info("FSMCoreFunctions->fsm_starteibdmonitor %d devices are unreachable, sending segnal to "
                 "ResourceMonitor to restart eibd daemon",
                 pass.consecutive_failures);
            switch (ports.restart_bus_daemons()) {
                case 1: return EibdMonitorEnd::NoResourceMonitor;
                case 2: return EibdMonitorEnd::SignalFailed;
                default: break;
            }
            ports.sleep(kAfterRestartSeconds);
            return EibdMonitorEnd::Restarted;
        }
        ++pass_number;
    }
    return EibdMonitorEnd::PassesDone;
}

// ---- The servant -------------------------------------------------------------------------

namespace {

void send_failed(const char* function, std::string_view request, int rc) {
    error("%s error: cannot send request '%s' onto fsmcommand socket. The return value is %d", function,
          std::string(request).c_str(), rc);
}

void tell_object(const eibdmonitor_device& device) {
    const std::string id = std::to_string(device.Device_Id);
    fsmcore_logged(fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_RUNONELEMENT,
                                   {id, "SETVALUE", std::to_string(device.Current_State), "NO-OPTIONALS",
                                    "NO-HASHCODE", "SERVICE"},
                                   nullptr, FSMCORE_WAITTIME),
                   "FSMCoreFunctions->fsm_starteibdmonitor error processing object id %d: cannot send request '%s' "
                   "onto fsmcommand socket. The return value is %d",
                   device.Device_Id, fsmreq::SERVICE_RUNONELEMENT.data());
}

// The monitor's lock, held while it lives: the kernel gives it up when the
// servant ends, however it ends. Empty, with the reason logged, when the
// monitor must not start: another monitor holds it; the path holds no lock
// file (someone who may write the folder put something else there, and a
// monitor beside it would run unguarded at that person's choosing); or no
// lock can be had at all, and with it no guard against a second monitor.
UniqueFd take_monitor_lock() {
    const std::string path = ghvra_tmp_dir + "/eibdmonitor.lock";
    LockMiss miss = LockMiss::Failed;
    UniqueFd lock = take_file_lock(path, &miss);
    if (lock) return lock;
    switch (miss) {
        case LockMiss::Held:
            info("[hvrad] EIBD monitor already running, request with PID %d ignored", static_cast<int>(getpid()));
            break;
        case LockMiss::NotAFile:
            error("FSMCoreFunctions->fsm_starteibdmonitor error: the monitor's lock '%s' is not a regular file, the "
                  "monitor is not started",
                  path.c_str());
            break;
        case LockMiss::Failed:
            error("FSMCoreFunctions->fsm_starteibdmonitor error: cannot take the monitor's lock '%s': %s, the monitor "
                  "is not started",
                  path.c_str(), strerror(errno));
            break;
    }
    return lock;
}

// The device rows, as records in the high-priority list. False when they
// could not be read; `rows_found` tells whether the table had any.
bool load_devices(const eibdmonitor_list& high, bool& rows_found) {
    rows_found = false;
    queryrows rows;
    const std::string query = std::string("SELECT D.DEVICE_ID, D.ADDRESS, D.CURRENT_STATE FROM '") + kDevicesTable +
                              "' D;";
    switch (select_rows_logged(
        query, 3, rows,
        {error_line("FSMCoreFunctions->fsm_starteibdmonitor error: make_DBManager_local_query failed retrieving "
                    "devices"),
         debug_line("FSMCoreFunctions->fsm_starteibdmonitor No devices found"),
         error_line("FSMCoreFunctions->fsm_starteibdmonitor error: dbmanager_parse_query_rows failed")})) {
        case SelectOutcome::QueryFailed:
        case SelectOutcome::SplitFailed: return false;
        case SelectOutcome::NoRows: return true;
        case SelectOutcome::Rows: break;
    }
    rows_found = rows.nrows > 1;
    for (int row = 1; row < rows.nrows; ++row) {
        const std::string id = rows.value(row, 0);
        const std::string address = rows.value(row, 1);
        const std::string state = rows.value(row, 2);
        int64_t id_value = 0;
        int64_t state_value = 0;
        if (id.empty() || strtol_whole(id.c_str(), 10, id_value) != 0 || id_value < INT32_MIN ||
            id_value > INT32_MAX) {
            error("FSMCoreFunctions->fsm_starteibdmonitor error during integer conversion: Device ID %s is not valid",
                  id.c_str());
            continue;
        }
        if (state.empty() || strtol_whole(state.c_str(), 10, state_value) != 0 || state_value < INT32_MIN ||
            state_value > INT32_MAX) {
            error("FSMCoreFunctions->fsm_starteibdmonitor error during integer conversion: Current State %s is not "
                  "valid",
                  state.c_str());
            continue;
        }
        const int32_t physical = convert_hexstringtosolvophysicaladdress(address.c_str());
        if (physical < 0) {
            error("FSMCoreFunctions->fsm_starteibdmonitor error during physical address conversion: Address %s is "
                  "not valid",
                  address.c_str());
            continue;
        }
        auto device = std::make_unique<eibdmonitor_device>();
        device->IsValid = 1;
        device->Device_Id = static_cast<int32_t>(id_value);
        device->Current_State = static_cast<int32_t>(state_value);
        device->Address = physical;
        device->High_Priority = 1;
        linkedlist_add(high, std::move(device), eibdmonitor_device_reset);
    }
    return true;
}

}  // namespace

int fsm_starteibdmonitor(int connection, int /*count*/, const fsmcodec::Slots&) {
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);
    // A second monitor would probe the same devices twice as often and
    // restart the bus daemons twice for one fault.
    UniqueFd lock = take_monitor_lock();
    if (!lock) return sent;
    if (const int rc = fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::RESETEIBDEVICESURRENTSTATE, {}, nullptr,
                                       FSMCORE_WAITTIME);
        rc != 0)
        send_failed("FSMCoreFunctions->fsm_starteibdmon", fsmreq::RESETEIBDEVICESURRENTSTATE, rc);
    info("[hvrad] Starting EIBD monitor with PID %d...", static_cast<int>(getpid()));

    auto high = linkedlist_init<eibdmonitor_device>();
    auto low = linkedlist_init<eibdmonitor_device>();
    bool rows_found = false;
    if (!load_devices(high, rows_found)) return sent;
    if (!rows_found) {
        sleep(kProbeGapSeconds);
        return sent;
    }
    const EibdMonitorPorts ports{
        .probe = [](uint16_t address) { return eibd_tpuart_sendprogmodestatusrequestdatagram(kKnxdLocalUrl, address); },
        .tell = tell_object,
        .sleep = [](int seconds) { sleep(static_cast<unsigned>(seconds)); },
        .restart_bus_daemons =
            [] {
                pid_t monitor = 0;
                if (read_pid_file(ghvra_resource_monitor_pid_file, monitor) != 0) {
                    error("FSMCoreFunctions->fsm_starteibdmonitor error: unable to contact resource monitor "
                          "(read_pid_file fails)");
                    return 1;
                }
                if (monitor <= 0 || killpg(monitor, SIGUSR2) != 0) {
                    critic("FSMCoreFunctions->fsm_starteibdmonitor unable to contact resource monitor (killpg "
                           "fails)");
                    return 2;
                }
                return 0;
            },
    };
    switch (run_eibdmonitor_passes(high, low, ports)) {
        case EibdMonitorEnd::NoResourceMonitor:
            fsmcore_response(connection, 6);
            prockit::end_process(1);
        case EibdMonitorEnd::SignalFailed: prockit::end_process(1);
        default: break;
    }
    high.reset();
    low.reset();
    // The successor takes the lock: given up first.
    lock.reset();
    if (const int rc =
            fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::STARTEIBDMONITOR, {}, nullptr, FSMCORE_WAITTIME);
        rc != 0)
        send_failed("FSMCoreTickerutil->perform_FSMCoreTicker", fsmreq::STARTEIBDMONITOR, rc);
    return sent;
}
