// lightlinkd's process body (see the header).
#include "lightlinkd_process.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <string>

#include "ClassEventWaiter.h"
#include "Tarsel02.h"
#include "VivaldiFreeNET.h"
#include "gtw_command_port.h"
#include "lightlinkd_command_line.h"
#include "lightlinkd_handlers.h"
#include "lightlinkd_objects.h"
#include "lightlinkd_relations.h"
#include "lightlinkd_settings.h"
#include "process_kit.h"

namespace {

constexpr int kLoopWaitMs = 10000;
constexpr size_t kEventBytes = 6;

int not_started() {
    std::printf("%d, %d\n", -1, -1);
    std::fflush(stdout);
    return -1;
}

void apply_log_level(std::optional<int> level) {
    if (level) setlogmask(LOG_UPTO(*level));
}

// Steps 4 and 5 of the run mode: the runner's pairs in key order, each
// logged and applied before the next (LOGLEVEL inside EXTRA changes what the
// later lines show).
bool read_settings(const std::string& runner, LightlinkdSettings& settings) {
    std::map<std::string, std::string> options;
    if (!ReadRunnerOptions(runner, options)) return false;
    for (const auto& [key, value] : options) {
        syslog(LOG_DEBUG, "%s = %s\n", key.c_str(), value.c_str());
        apply_log_level(apply_runner_option(settings, key, value).log_level);
    }
    return true;
}

// The runner's status objects, written link-down at start.
bool find_status_objects(const std::string& runner, LightlinkdState& state) {
    std::list<RowMap> rows;
    if (!GetRelatedChildren(runner, rows, std::string(kRunnerChildRelation))) return false;
    for (const RowMap& row : rows) {
        const std::string description = Tarsel02::ToUpperCase(row.at("DESCRIPTION"));
        StatusObject* object = description == "GATEWAYOK"       ? &state.LinkOk
                               : description == "GATEWAYSTATUS" ? &state.LinkStatus
                                                                : nullptr;
        if (object == nullptr) continue;
        object->Id = row.at("ID");
        object->Last = object == &state.LinkOk ? "0" : "1";
        UpdateCurrentValue(object->Id, object->Last);
    }
    return true;
}

bool find_devices(const std::string& runner, LightlinkdState& state) {
    std::list<RowMap> rows;
    if (!GetRelatedChildren(runner, rows, std::string(kRunnerDeviceRelation))) return false;
    for (const RowMap& row : rows) add_device(state.Devices, row);
    if (state.Devices.empty()) return true;

    std::list<int64_t> parents;
    for (const RunnerDevice& device : state.Devices) parents.push_back(device.Id);
    if (!GetChildrenOfParents(parents, rows, std::string(kDeviceChildRelation))) return false;
    for (const RowMap& row : rows) {
        const auto tag = row.find("TAG_COMPLEX_ELEMENT");
        syslog(LOG_INFO, "CurrentChild ID = %s, VALUE = %s, TAG = %s", row.at("ID").c_str(),
               row.at("CURRENT_VALUE").c_str(), tag == row.end() ? "" : tag->second.c_str());
        add_element(state.Elements, state.Devices, row);
        if (state.Elements.front().Type == DAEMON_COMMAND_TEXT) syslog(LOG_INFO, "TEXT TROVATO");
    }
    return true;
}

void report_configuration(const LightlinkdSettings& settings, const LightlinkdState& state) {
    syslog(LOG_INFO, "Script Runners configuration:\n");
    for (const std::string& line : settings_report(settings)) syslog(LOG_INFO, "%s", line.c_str());
    syslog(LOG_INFO, "Script Runners Collecected Data:\n");
    for (const RunnerDevice& d : state.Devices)
        syslog(LOG_DEBUG, "%p= %d, %d,  %s,  %s", static_cast<const void*>(&d), static_cast<int>(d.Id),
               static_cast<int>(d.Address), d.Name.c_str(), d.Description.c_str());
    for (const DeviceElement& e : state.Elements)
        syslog(LOG_DEBUG, "%p= %ld, %u    , %d=>%d, %s, %s", static_cast<const void*>(&e), static_cast<long>(e.Id),
               static_cast<unsigned>(e.Type), static_cast<int>(e.Address),
               e.Device ? static_cast<int>(e.Device->Address) : -1, e.Device ? e.Device->Name.c_str() : "[null]",
               e.Device ? e.Device->Description.c_str() : "[null]");
}

void start_link(VivaldiFreeNET::FreeNET& link, const LightlinkdSettings& settings, LightlinkdState& state,
                ClassEventWaiter& waiter, int& notify) {
    link.SetPELLIXAddress(static_cast<int>(settings.Parameter_MasterAddress));
    link.SetCommunicationParameters(settings.Parameter_TTY_Port.c_str(), settings.Parameter_TTY_Speed,
                                    settings.Parameter_TTY_485, settings.Parameter_TTY_485_RTSMode,
                                    settings.Parameter_TTY_485_RTSONDelay, settings.Parameter_TTY_485_RTSOFFDelay);
    syslog(LOG_DEBUG, "Configurazione RETE Eseguita");
    waiter.SetTimeout(kLoopWaitMs);
    link.SetPollingTime(settings.PollingTimemS);
    notify = link.EnableNotify();
    waiter.AddFD(notify);
    if (state.Devices.empty()) syslog(LOG_DEBUG, "Elenco Device vuoto");
    for (const RunnerDevice& device : state.Devices) {
        syslog(LOG_DEBUG, "Adding Device ID %d", static_cast<int>(device.Address));
        FreeNETDevice added;
        added.Address = static_cast<uint32_t>(device.Address);
        link.AddDevice(&added);
    }
    link.CreatePollerThread();
    link.StartPollerThread();
}

// Step 1 of a pass: the link's state to the status objects, a closed link
// opened.
void follow_link(VivaldiFreeNET::FreeNET& link, LightlinkdState& state) {
    switch (link.GetCommunicationStatus()) {
        case VivaldiFreeNET::FreeNET::kStatusOff:
            PublishLinkState(state, false);
            // A failed open leaves the link opening for ever, which no pass
            // would touch again: closed, the next pass opens it again.
            if (!link.ConnectionOpen()) link.ConnectionClose();
            break;
        case VivaldiFreeNET::FreeNET::kStatusConfiguring:
        case VivaldiFreeNET::FreeNET::kStatusOpening: break;
        case VivaldiFreeNET::FreeNET::kStatusOn: PublishLinkState(state, true); break;
        default:
            link.ConnectionClose();
            PublishLinkState(state, false);
            break;
    }
}

// Step 4: every event waiting in the pipe, 6 bytes each, read whole. False
// when the pipe failed, which stops the loop.
bool read_events(int notify, LightlinkdState& state, VivaldiFreeNET::FreeNET& link) {
    uint8_t event[kEventBytes];
    size_t have = 0;
    for (;;) {
        syslog(LOG_DEBUG, "Chiamata da FreeNet");
        const ssize_t got = read(notify, event + have, kEventBytes - have);
        if (got <= 0) {
            const int error = errno;
            syslog(LOG_DEBUG, "Failure on receive Freenet Event LEN = %d", static_cast<int>(got));
            syslog(LOG_DEBUG, "Errore errno =%d: \"%s\"", error, strerror(error));
            return false;
        }
        have += static_cast<size_t>(got);
        if (have < kEventBytes) continue;  // the rest of the same event
        const auto word = [&](size_t at) { return static_cast<uint16_t>(event[at] << 8 | event[at + 1]); };
        syslog(LOG_INFO, "Freenet Event %04X, Parameter1 %04X, Parameter2 %04X", word(0), word(2), word(4));
        HandleFreeNetEvent(word(0), word(2), word(4), state, link);
        have = 0;
        const int polled = gtwport::readable_now(notify);
        if (polled < 0) return false;
        if (polled == 0) return true;
    }
}

int run_mode(const Library_CMDLINE::CommandLine& command_line) {
    LightlinkdState state;
    state.RunnerId = static_cast<int32_t>(Tarsel02::StringToLong(command_line.GetValue("id")));
    const std::string runner = std::to_string(state.RunnerId);

    // Alive until the process ends: the stop step ends it without
    // unwinding, as a SIGTERM in the wait does.
    static ClassEventWaiter waiter;
    const char* port_text = command_line.GetValue("gtwport");
    const int32_t port = port_text ? Tarsel02::StringToInteger(port_text) : 0;
    if (!waiter.OpenCoreEndpoint(port > 0 ? port : 0)) return not_started();

    LightlinkdSettings settings;
    if (!read_settings(runner, settings)) return not_started();
    state.MasterAddress = settings.Parameter_MasterAddress;
    if (!find_status_objects(runner, state)) return not_started();
    if (!find_devices(runner, state)) return not_started();
    report_configuration(settings, state);
    std::printf("%d, %d\n", 0, waiter.GetCorePort());
    std::fflush(stdout);

    syslog(LOG_DEBUG, "Configuring Slave Parameters configuration:\n");
    static VivaldiFreeNET::FreeNET link(protocol_code(settings));
    int notify = -1;
    start_link(link, settings, state, waiter, notify);

    bool stop = false;
    while (!stop) {
        // Reports the core has not taken yet, at the pass's pace.
        state.Reports.retry();
        follow_link(link, state);
        if (waiter.RunAndWaitEvent() < 0) {
            syslog(LOG_DEBUG, "Lost Socket With PELLIX");
            break;
        }
        if (waiter.IsCoreCall()) {
            syslog(LOG_DEBUG, "Chiamata da PELLIX");
            if (waiter.NewCoreCall) HandleCoreCall(waiter, state, link);
        }
        if (waiter.IsFDReady(notify) && !read_events(notify, state, link)) stop = true;
    }
    PublishLinkState(state, false);
    prockit::end_process(0);
}

}  // namespace

int lightlinkd_main(int argc, char** argv) {
    setlogmask(LOG_UPTO(LOG_NOTICE));
    openlog("lightlinkd", LOG_PID | LOG_CONS | LOG_NDELAY, LOG_LOCAL7);
    syslog(LOG_NOTICE, "Started Module \"%s\", Version: %s", kLightlinkdName, kLightlinkdVersion);

    Library_CMDLINE::CommandLine command_line;
    command_line.KeySensitive(false);
    command_line.Flags(true);
    command_line.ParameterName(true);
    command_line.Parse(argc, argv);

    if (const char* level = command_line.GetValue("loglevel")) apply_log_level(log_level_of(level));

    const bool name = command_line.IsSetFlag('n');
    const bool version = command_line.IsSetFlag('v');
    const bool help = command_line.IsSetFlag('h');
    if (name) std::printf("%s\n", kLightlinkdName);
    if (version) std::printf("%s\n", kLightlinkdVersion);
    if (help) std::printf("Program to Work as Daemon on VivaldiFreenet's Devices\n");
    if (name || version || help) {
        std::fflush(stdout);
        return 0;
    }

    if (command_line.Exist_Key("install")) {
        if (const char* id = command_line.GetValue("id")) {
            std::printf("ID1: %s \n", id);
            const int64_t number = Tarsel02::StringToLong(id);
            if (number > 0) {
                std::printf("ID2: %ld \n", static_cast<long>(number));
                std::fflush(stdout);
                InstallRunnerCommand(static_cast<int32_t>(number),
                                     command_line.GetFullPath() ? command_line.GetFullPath() : "");
            }
        }
        std::fflush(stdout);
        return 0;
    }

    if (command_line.Empty_Key("id") || !command_line.Exist_Key("loop")) return not_started();
    return run_mode(command_line);
}
