#include "alarmbusd_process.h"

#include <arpa/inet.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Class_ElMo_Base.h"
#include "Class_ModBus_Server.h"
#include "Tarsel02.h"
#include "alarmbusd_core_calls.h"
#include "alarmbusd_settings_codec.h"
#include "box_places.h"
#include "core_request.h"
#include "db_request.h"
#include "elmo_tree.h"
#include "gtw_command_port.h"
#include "gtw_tech.h"
#include "logging.h"
#include "modbus_codec.h"
#include "modbus_known_masters.h"
#include "modbus_notify_reader.h"
#include "modbus_password_texts.h"
#include "modbus_password_backoff.h"
#include "report_on_change.h"
#include "self_pipe.h"
#include "syslog_mask.h"

namespace {

constexpr const char* kIdentity = "El.Mo.Daemon for PELLIX";
constexpr const char* kCoreSocket = HVRA_FSMCORE_SOCKET;
constexpr int kDatabasePort = 45168;
constexpr const char* kCaller = "EL.MO.MODULE";

// The one stop flag of the process: the loop, the ModBus server and the
// tree loader read it. Set only on the main thread, by the loop's signal
// work and by fatal loop conditions.
std::atomic<int> g_stop{0};

// The signals the daemon catches, with the names its log line gives them.
// SIGSEGV stays with the process kit (status 1); SIGKILL and SIGSTOP cannot
// be caught.
struct CaughtSignal {
    int signo;
    const char* name;
};
constexpr CaughtSignal kSignals[] = {
    {SIGABRT, "SIGABRT"}, {SIGALRM, "SIGALRM"},     {SIGBUS, "SIGBUS"},   {SIGCHLD, "SIGCHLD"},
    {SIGCONT, "SIGCONT"}, {SIGFPE, "SIGFPE"},       {SIGHUP, "SIGHUP"},   {SIGILL, "SIGILL"},
    {SIGINT, "SIGINT"},   {SIGPIPE, "SIGPIPE"},     {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"},
    {SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"},     {SIGTTOU, "SIGTTOU"}, {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"}, {SIGIO, "SIGPOLL"},       {SIGPROF, "SIGPROF"}, {SIGSYS, "SIGSYS"},
    {SIGTRAP, "SIGTRAP"}, {SIGURG, "SIGURG"},       {SIGVTALRM, "SIGVTALRM"}, {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"},
};

// The loop's work for a signal drained from the self-pipe; the handler
// itself only wrote the pipe, since syslog may not run inside it.
void serve_signal(int signo) {
    const char* name = "UNKNOWN";
    for (const CaughtSignal& s : kSignals)
        if (s.signo == signo) name = s.name;
    syslog(LOG_NOTICE, "Ricevuto il segnale: %s\n", name);
    if (signo != SIGPIPE && signo != SIGCHLD) g_stop.store(1);
}

// The runner's answer to the core (its status line, the version): flushed
// at once; a closed standard output is no reason to stop.
void print_line(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// The daemon's console traces and printed errors: copies of what it does,
// written as the logging family writes its console lines, so that a console
// that takes nothing now never holds up the daemon.
void trace_line(const std::string& text) { console_print("%s", text.c_str()); }

bool stopped() { return g_stop.load() == 1; }

// The password registers of the slave's fixed layout: one character each
// from kPasswordFirst on, then the register whose write sends or resets
// them. A block write of every character and the send register after them
// is one of kPasswordBlock registers.
constexpr int kPasswordFirst = 0xFF01;
constexpr int kPasswordLength = 16;
constexpr int kPasswordSend = kPasswordFirst + kPasswordLength;
constexpr int kPasswordBlock = kPasswordLength + 1;
// The send register's value that sends the characters; any other resets.
constexpr int kSendPassword = 1;

// Which character of the password the register at `address` holds, if any.
std::optional<int> password_character(int address) {
    if (address < kPasswordFirst || address >= kPasswordSend) return std::nullopt;
    return address - kPasswordFirst;
}

class Alarmbusd {
public:
    int Main(int argc, char** argv);

private:
    // Declared before the ModBus server: the map holds the addresses of the
    // tree's cells and of these words, so they go last.
    ElMo_Tree Tree{ElMo_Tree::Options{&g_stop, false, ElMo_DefaultSectorDigest(), 0}};
    ModBus::Cell LinkState{0};
    ModBus::Cell Unlocked{0};
    ModBus::Cell PasswordCells[kPasswordLength]{};
    ModBus::Cell PasswordSend{0};
    ModBus::Cell Reserved{0};
    ModBus::Cell CommandScratch{0};
    // The password text each master is writing, apart from every other's.
    alarmbusd::PasswordTexts Texts;
    int64_t UnlockTime = 0;
    // Wrong passwords in a row, each known master's, the serial line's and
    // the other addresses' together, and when a try that meets each count is
    // taken again. The known masters are kept in KnownMastersFile.
    alarmbusd::PasswordBackoff Tries;
    std::string KnownMastersFile;
    // false while the file does not hold Tries' known masters (a write was
    // refused): the next unlock writes them again, changed or not.
    bool MastersKept = true;
    // A password good for one command: the coil write that spends it locks
    // the commands before it is answered (read by the ModBus threads).
    std::atomic<bool> OneShot{false};

    alarmbusd::Settings Settings = alarmbusd::DefaultSettings();
    bool Verbose = false;
    std::string RunnerId = "0";

    std::unique_ptr<gtw_tech> Gateway;
    std::unique_ptr<Class_ElMo_Base> Link;
    std::unique_ptr<ModBus::Class_ModBus_Server> Server;
    int ModBusNotify = -1;
    int PanelNotify = -1;

    // State reports the core has not taken yet, newest value per object, in
    // the order of their first report; sent again on each pass.
    struct Pending {
        std::string id;
        std::string value;
        gwskel::AnswerLog<std::string> answers;  // the failure's text, logged once per change of it
    };
    std::vector<Pending> Reports;
    // The shutdown's link-closed report goes out although the stop flag is
    // set: the core must not keep "link OK" after a stop.
    bool ShuttingDown = false;
    // Whether this pass read one of the notification pipes.
    bool TechServed = false;

    const alarmbusd::Setting& setting(const char* key) const { return Settings.at(key); }
    bool halted() const { return stopped() && !ShuttingDown; }

    int Startup();
    void ReadRunnerRow();
    void SetUpModBus();
    void SetUpPanel();
    void Loop();
    int Shutdown();

    bool CoreCall(const roe_call& call);
    void ModBusRecords();
    void PanelRecords();
    void ListenerCheck();
    void PasswordLapse();
    void ReadKnownMasters();
    void KeepKnownMasters();
    void TellEndedWaits(std::chrono::steady_clock::time_point now);

    void HandleElMoEvent(int code, int value);
    // `master`: the address of the master that made the request ("0.0.0.0" on the serial line);
    // `written`: the first values of a multiple register write, as its request carried them.
    void HandleModBusEvent(int function, int first, int second, const std::string& master,
                           std::span<const uint16_t> written);
    uint8_t CoilCommandGate(uint16_t address);
    void SendUpdateToPellix(const ElMo_Tree::Changed& objects);
    bool Alarmbusd_SetValue(Pending& report);
    void FlushReports();
    void ReportWarning(int32_t value);
    void Unlock(bool open);
    enum class Verdict { Right, Wrong, HeldOff };
    Verdict CheckPassword(const std::string& master, const std::string& text);
    void WritePasswordCharacter(const std::string& master, int at, uint16_t value) {
        Texts.set(master, static_cast<size_t>(at), static_cast<char>(value & 0xFF), Tries.knows(master));
        syslog(LOG_INFO, "ModBus Call for SET Password[%d]:'%d'", at, 0);
    }
};

int Alarmbusd::Main(int argc, char** argv) {
    openlog(kIdentity, LOG_NDELAY | LOG_CONS | LOG_PID, LOG_LOCAL7);
    daemonlog::set_syslog_mask(LOG_UPTO(LOG_NOTICE));
    syslog(LOG_NOTICE, "Started Module \"%s\", Version: %s", kIdentity, alarmbusd::kVersion);
    Link = std::make_unique<Class_ElMo_Base>();

    const auto closing = [](int status) {
        syslog(LOG_NOTICE, "Closing Module \"%s\"", kIdentity);
        closelog();
        return status;
    };

    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const alarmbusd::CommandLine line = alarmbusd::ReadCommandLine(arguments);
    if (line.outcome == alarmbusd::CommandLine::Outcome::NoArguments) {
        syslog(LOG_ERR, "Commandline parameters are needed");
        print_line("-1, -1\n");
        return closing(1);
    }
    syslog(LOG_DEBUG, "Found #%d Parameters:", argc - 1);
    syslog(LOG_DEBUG, "Binary Filename: \"%s\"", argv[0]);
    for (int i = 1; i < argc; ++i) syslog(LOG_DEBUG, "Cmdline Param N.%d: \"%s\"", i, argv[i]);
    if (line.log_mask) daemonlog::set_syslog_mask(*line.log_mask);
    if (line.outcome == alarmbusd::CommandLine::Outcome::Version) {
        print_line(std::string("Version ") + alarmbusd::kVersion + "\n");
        return closing(0);
    }
    if (line.outcome == alarmbusd::CommandLine::Outcome::BadId) {
        syslog(LOG_ERR, "Expected a number as Pellix's object ID, but Gived:\"%s\"", line.bad_id.c_str());
        return closing(0);
    }
    for (const std::string& refused : line.refused_timers) {
        syslog(LOG_ERR, "Expected a timer value in mS, but Gived:\"%s\"", refused.c_str());
        syslog(LOG_DEBUG, "Using default");
    }
    Verbose = line.verbose;
    RunnerId = line.id;
    if (line.timer) Settings["TIMER"] = {std::to_string(*line.timer), *line.timer};

    const int status = Startup();
    if (status >= 0) return closing(status);
    Loop();
    return Shutdown();
}

// -1: started, the loop follows; else the exit status.
int Alarmbusd::Startup() {
    syslog(LOG_DEBUG, "Trying To Creating New pellix's Library Gateway");
    Gateway = std::make_unique<gtw_tech>(0);
    if (Gateway->get_last_error()) {
        syslog(LOG_CRIT, "Critical Error on creating Pellix's Library Gateway\n%s", Gateway->get_last_error());
        print_line(std::string("-1, -1\n ") + Gateway->get_last_error());
        return 1;
    }
    syslog(LOG_DEBUG, "Trying to initialize a new pellix's Library Gateway...");
    if (Gateway->initialize() != 0) {
        syslog(LOG_CRIT, "Critical Error on Initializing Pellix's Library Gateway");
        print_line("-1, -1\n");
        return 1;
    }
    const int port = Gateway->get_localport();
    // Every signal is recorded on the self-pipe and served by the loop;
    // SA_RESTART keeps the link and ModBus threads' calls whole.
    for (const CaughtSignal& s : kSignals) SelfPipe::catch_signal(s.signo);
    Gateway->signalserver = serve_signal;

    if (RunnerId == "0") {
        syslog(LOG_ERR, "Missing of Pellix's object ID into parameters");
        print_line("-1, -1\nMissing of Pellix's object ID into parameters\n");
        return 0;
    }
    syslog(LOG_NOTICE, "Reporting to PELLIX of opened PORT: %d", port);
    print_line("0, " + std::to_string(port) + "\n");

    Tree.ResetObjectsById(RunnerId);
    ReadRunnerRow();
    syslog(LOG_DEBUG, "Parameters \"EXTRA\": \"%s\"", setting("EXTRA").text.c_str());
    if (setting("MODBUSCOMMUNICATION").number != 0)
        Server = std::make_unique<ModBus::Class_ModBus_Server>(&g_stop);

    const alarmbusd::ExtraOptions extra = alarmbusd::ReadExtraOptions(setting("EXTRA").text);
    if (extra.sector_digest) Tree.Settings().sector_digest = *extra.sector_digest;
    if (extra.partial_off_if_total) Tree.Settings().partial_off_if_total = *extra.partial_off_if_total;
    if (extra.log_mask) daemonlog::set_syslog_mask(*extra.log_mask);
    Tree.Settings().verbose = Verbose;
    syslog(LOG_DEBUG, "Cleaning cache of updated El.Mo. Objects for Pellix");

    SetUpModBus();
    SetUpPanel();

    syslog(LOG_DEBUG, "Creating Tree Structure of El.Mo. Device's Parameters [START]");
    std::unique_ptr<ElMo_MapBindings> bindings;
    if (Server) bindings = std::make_unique<ElMo_MapBindings>(*Server);
    Tree.LoadElMoTree(Tree.Central(), bindings.get());
    syslog(LOG_DEBUG, "Creating Tree Structure of El.Mo. Device's Parameters [DONE]");

    alarmbusd::Setting& timer = Settings["TIMER"];
    if (timer.number < 100) timer = {"100", 100};
    Link->SetTalkerWait(5000, timer.number);
    Gateway->set_selecttimeout_seconds(1);
    Gateway->set_selecttimeout_microseconds(0);
    syslog(LOG_DEBUG, "Start Loop of Poolling");
    return -1;
}

void Alarmbusd::ReadRunnerRow() {
    std::string query = "select o.optionalp from hvrad_object o where o.id=XXX;";
    query.replace(query.find("XXX"), 3, RunnerId);
    syslog(LOG_DEBUG, "Creating PELLIX's Library SQL Query: \"%s\"", query.c_str());
    if (!stopped()) {
        libenvdb::db_request request(kDatabasePort, query.c_str());
        if (request.get_last_error()) {
            syslog(LOG_WARNING, "Errore nella Query: \n%s", request.get_last_error());
        } else {
            for (auto& [index, row] : request.mapselectresults) {
                // The manager names the column as the schema spells it.
                const char* text = row.IsItem("optionalp")   ? row["optionalp"]
                                   : row.IsItem("OPTIONALP") ? row["OPTIONALP"]
                                                             : nullptr;
                const std::string optionalp = text ? text : "";
                if (Verbose) trace_line("SQL Restituisce: " + alarmbusd::MaskedRunnerRow(optionalp) + "\n");
                alarmbusd::ApplyRunnerRow(Settings, optionalp);
            }
        }
    }
    syslog(LOG_DEBUG, "Query deleting: success");
}

void Alarmbusd::SetUpModBus() {
    if (Server) {
        // The fixed command coils, all on one scratch word: a coil write is
        // an order to the panel, its state is not kept.
        const std::pair<uint32_t, uint32_t> coils[] = {
            {256, 256}, {257, 257}, {0x2001, 0x2400}, {0x3001, 0x3020}, {0x3101, 0x3120}, {0x5001, 0x5400}};
        for (const auto& [first, last] : coils)
            for (uint32_t address = first; address <= last && !stopped(); ++address)
                Server->Assign_Coil(3, address, &CommandScratch);
        const std::pair<uint32_t, uint32_t> policies[] = {{1, 9}, {2, 9}, {3, 0}, {4, 9}, {5, 0}, {6, 0}};
        for (const auto& [policy, flags] : policies) Server->SetPolicy(policy, flags);
        Server->Assign_Register(2, 0, &LinkState);
        Server->Assign_Register(4, 0xFF20, &Reserved);
        Server->Assign_Register(4, 0xFF00, &Unlocked);
        for (int i = 0; i < kPasswordLength; ++i) {
            PasswordCells[i] = 0;
            Server->Assign_Register(6, static_cast<uint32_t>(kPasswordFirst + i), &PasswordCells[i]);
        }
        Server->Assign_Register(6, kPasswordSend, &PasswordSend);
        Texts = {};
    }
    const int32_t kind = setting("MODBUSCOMMUNICATION").number;
    syslog(LOG_NOTICE, "ModBus CommunicationType is %d", kind);
    if (!Server) return;
    ReadKnownMasters();
    // The known masters rank first at the slave's full list, then the
    // addresses it served first before this start.
    Server->KeepFirstServed(std::string(kLastingFolder) + "/alarmbusd_" + RunnerId + ".served", Tries.known());
    OneShot = !setting("MODBUSPASSWORD").text.empty() && setting("MODBUSPASSWORDTIMEOUT").number == -1;
    Server->SetCoilGate([this](uint16_t address, uint16_t) { return CoilCommandGate(address); });
    Server->SetModBusAddress(setting("MODBUSADDRESS").number);
    syslog(LOG_NOTICE, "ModBus Address is %d", setting("MODBUSADDRESS").number);
    // Everything a master's first request meets is set before a listener
    // opens: the command policies and the records pipe, or a write in that
    // window is refused, or taken and never told to the loop.
    if (setting("MODBUSENABLECOMMAND").number == 1) {
        Server->SetPolicy(5, 2);
        Server->SetPolicy(6, 6);
        Unlocked = 0;
        if (setting("MODBUSPASSWORD").text.empty()) {
            Server->SetPolicy(3, 2);
            Unlocked = 1;
        }
    }
    ModBusNotify = Server->ActivateNotify();
    // A read's record only makes its info line here: under a mask that drops
    // the line, the master's polls need not wake this thread at all.
    Server->SetNotifyReads(daemonlog::syslog_keeps(LOG_INFO));
    if (kind == 2 || kind == 3) {
        syslog(LOG_NOTICE, "Starting ModBus Slave on IP with parameters %s, %d", "0.0.0.0",
               setting("MODBUSIPPORT").number);
        Server->ConfigureServerIP("0.0.0.0", setting("MODBUSIPPORT").number, 1);
        if (setting("MODBUSIPMODE").number > 0) Server->ConfigureServerIP_Protocol(setting("MODBUSIPMODE").number);
        if (Server->StartListeningIP())
            syslog(LOG_NOTICE, "ModBus Slave Open IP Port Correctly");
        else
            syslog(LOG_ERR, "ModBus Slave Fail to Open IP Port");
    }
    if (kind == 1 || kind == 3) {
        const std::string& tty = setting("MODBUSTTYPORT").text;
        const bool rs485 = tty.find("RS485") != std::string::npos;
        syslog(LOG_NOTICE,
               rs485 ? "Starting ModBus Slave on RS485 Port %s, with speed %d"
                     : "Starting ModBus Slave on Serial Port %s, with speed %d",
               tty.c_str(), setting("MODBUSTTYSPEED").number);
        Server->ConfigureServerTTY(tty.c_str(), static_cast<uint32_t>(setting("MODBUSTTYSPEED").number), rs485);
        if (Server->StartListeningTTY())
            syslog(LOG_NOTICE, "ModBus Slave Open Serial Port Correctly");
        else
            syslog(LOG_ERR, "ModBus Slave Fail to Open Serial Port");
    }
}

void Alarmbusd::SetUpPanel() {
    syslog(LOG_DEBUG, "Setting up parameters to prepare call for El.Mo. Device");
    const int32_t kind = setting("COMMUNICATION").number;
    const alarmbusd::Setting& tty = setting("TTY");
    if (kind == 0) {
        syslog(LOG_NOTICE, "Using Serial Comunication on Central, with Parameters %s, %d", tty.text.c_str(),
               setting("TTY_SPEED").number);
        Link->SetCommunicationToTTY(tty.text.c_str(), setting("TTY_SPEED").number);
    } else if (kind == 2) {
        syslog(LOG_NOTICE, "Using USB Comunication on Central, with Parameter %s", tty.text.c_str());
        Link->SetCommunicationToUSB(tty.text.c_str());
    } else {
        const alarmbusd::Setting& etrlan = setting("ETRLANPASSWORD");
        syslog(LOG_NOTICE, "Using Ethernet Comunication on Central, with Parameters %s, %d",
               setting("IP").text.c_str(), setting("PORT").number);
        Link->SetCommunicationToIP(setting("IP").text.c_str(), setting("PORT").number,
                                   etrlan.number == 1 ? etrlan.text.c_str() : nullptr);
    }
    syslog(LOG_NOTICE, "Setting Password into El.Mo. Device");
    Link->Save_Password(setting("ELMOADDRESS").number, setting("USER").number, setting("PASSWORD").text.c_str());
    syslog(LOG_NOTICE, "Starting Connection Thread [ OK ]");
    PanelNotify = Link->ActivateNotify();
    Link->CreateKeepConnectThread();
    Link->CreateTalkerThread();
    const uint8_t general = '?', exclusions = ',', ready = '^';
    Link->Add_Polling_Request(1, 1, &general, 1);
    Link->Add_Polling_Request(4, 1, &exclusions, 3);
    Link->Add_Polling_Request(2, 1, &ready, 2);
}

void Alarmbusd::Loop() {
    // The gateway loop wants a callback to exist; the calls are read back
    // from its last call instead.
    Gateway->set_coreservicerunonelementcallback([](const roe_call&) { return 0; });
    // The notification pipes are the gateway loop's own descriptors, read in
    // the pass that finds them ready; the ModBus pipe first (PanelRecords).
    const auto reader = [this](void (Alarmbusd::*records)()) {
        return [this, records](int) {
            (this->*records)();
            return gtwport::Watched::Keep;
        };
    };
    gtwport::WatchTable::Watch modbus, panel;
    if (ModBusNotify > 1) modbus = Gateway->watch_readfd(ModBusNotify, reader(&Alarmbusd::ModBusRecords));
    if (PanelNotify > 1) panel = Gateway->watch_readfd(PanelNotify, reader(&Alarmbusd::PanelRecords));
    while (!stopped()) {
        if (Verbose) trace_line("Loop pass\n");
        Gateway->reset_readset();
        TechServed = false;
        KEPT_SYSLOG(LOG_DEBUG, "Prima di RUN");
        const int result = Gateway->run();
        if (Verbose) trace_line("Run returned " + std::to_string(result) + "\n");
        if (result != 0) {
            g_stop.store(1);
            break;
        }
        KEPT_SYSLOG(LOG_DEBUG, "DOPO RUN");
        if (stopped()) break;
        bool restart = false;
        switch (Gateway->runstatus) {
            case gtwhandlernamespace::CORECALL:
                if (Gateway->newcall && Gateway->lastcall) restart = CoreCall(*Gateway->lastcall);
                break;
            case gtwhandlernamespace::TECHCALL:
                // Woken by neither pipe: nothing explains the pass.
                if (!TechServed) {
                    syslog(LOG_ERR, "Some Wrong With Tech Call");
                    g_stop.store(1);
                }
                break;
            case gtwhandlernamespace::TIMEOUT: ListenerCheck(); break;
            default: break;
        }
        PasswordLapse();
        TellEndedWaits(std::chrono::steady_clock::now());
        if (restart) break;
        FlushReports();
    }
}

// True when the call asks for a restart.
bool Alarmbusd::CoreCall(const roe_call& call) {
    if (Verbose)
        trace_line("Core call: object " + std::to_string(call.objectId) + ", action " + call.action + ", value " +
                   call.value + ", optionals " + call.optionals + ", caller " + call.callerId + "\n");
    ElMo_Object* object = Tree.Find(call.callerId);
    if (!object) return false;
    if (Verbose)
        trace_line("Object " + object->PELLIX_ID + " TAG_ID " + std::to_string(object->TAG_ID) + " TAG_TYPE " +
                   std::to_string(object->TAG_TYPE) + " value " + object->value_str + " (" +
                   std::to_string(object->value_int.load()) + ")\n");
    const alarmbusd::CoreCallPlan plan = alarmbusd::PlanCoreCall(*object, call.value, [] { return stopped(); });
    for (const alarmbusd::CoreCallPlan::Step& step : plan.steps) {
        if (!step.log.empty()) syslog(LOG_INFO, "%s", step.log.c_str());
        if (!step.has_command) continue;
        if (Verbose)
            trace_line("Command " + std::to_string(step.command.value) + ", " + std::to_string(step.command.type) +
                       ", " + std::to_string(step.command.number) + "\n");
        Link->SendELMOCommand(step.command.value, step.command.type, step.command.number);
    }
    if (plan.poll) {
        const auto poll = static_cast<uint8_t>(plan.poll);
        Link->AsyncCommand(1, &poll);
    }
    return plan.restart;
}

namespace {

// The records waiting in `fd`, one `record` each, with 1-µs looks between
// them so that a burst is read in one pass: until none is left or the stop
// flag is set; a failed look sets it.
template <typename Record>
void read_records(int fd, Record record) {
    for (;;) {
        record();
        const int ready = gtwport::readable_now(fd);
        if (ready < 0) g_stop.store(1);
        if (ready <= 0 || stopped()) return;
    }
}

}  // namespace

// A pass that a signal stopped reads nothing: the loop ends after it.
void Alarmbusd::ModBusRecords() {
    if (stopped()) return;
    TechServed = true;
    modbus::read_notify_records(
        ModBusNotify,
        [&](const modbus::NotifyRecord& record) {
            const int type = record.type;
            const int first = record.first;
            const int second = record.second;
            const bool secret = type == modbus::kWriteRegister && password_character(first);
            KEPT_SYSLOG(LOG_INFO, "ModBus Event \"%s\", Type %d, Parameter1 %d, Parameter2 %d", record.text.c_str(),
                        type, first, secret ? 0 : second);
            in_addr from{};
            from.s_addr = record.master;
            char master[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &from, master, sizeof master);
            if (record.text.starts_with("ModBus Message"))
                HandleModBusEvent(type, first, second, master, record.values);
        },
        [] { return stopped(); });
}

// One pipe is read per pass: after the ModBus records the panel's wait for
// the next pass, which they make a TECHCALL again.
void Alarmbusd::PanelRecords() {
    if (stopped() || TechServed) return;
    TechServed = true;
    read_records(PanelNotify, [&] {
        uint8_t record[4];
        const ssize_t got = read(PanelNotify, record, sizeof record);
        if (got != static_cast<ssize_t>(sizeof record)) {
            syslog(LOG_ERR, "Errore nel Buffer di comunicazione con El.Mo.");
            return;
        }
        const int code = record[0] | (record[1] << 8);
        const int value = record[2] | (record[3] << 8);
        syslog(LOG_INFO, "El.Mo. Event Type %d, Value %d", code, value);
        HandleElMoEvent(code, value);
    });
}

void Alarmbusd::ListenerCheck() {
    const int32_t kind = setting("MODBUSCOMMUNICATION").number;
    if (!Server || (kind != 2 && kind != 3) || Server->GetCommunicationStatusIP() == 0) return;
    syslog(LOG_NOTICE, "Restarting ModBus Slave on IP with parameters %s, %d", "0.0.0.0",
           setting("MODBUSIPPORT").number);
    Server->StopListeningIP();
    Tarsel02::WaitMilliseconds(100);
    if (Server->StartListeningIP())
        syslog(LOG_NOTICE, "ModBus Slave Open IP Port Correctly");
    else
        syslog(LOG_ERR, "ModBus Slave Fail to Open IP Port");
}

void Alarmbusd::Unlock(bool open) {
    Unlocked = open ? 1 : 0;
    if (Server) Server->SetPolicy(3, open ? 2 : 0);
}

void Alarmbusd::PasswordLapse() {
    const int32_t timeout = setting("MODBUSPASSWORDTIMEOUT").number;
    if (Unlocked != 1 || setting("MODBUSPASSWORD").text.empty() || timeout <= 0) return;
    if (static_cast<int64_t>(std::time(nullptr)) >= UnlockTime + timeout) Unlock(false);
}

// The masters that unlocked before this start, each with a count of its own
// again. Whatever cannot be read means none known: every master meets the
// shared count until it unlocks once more, and that unlock writes a fresh
// file. Losing them is told at error level, which the shipped log mask keeps:
// the admin must learn that the masters were forgotten.
void Alarmbusd::ReadKnownMasters() {
    KnownMastersFile = std::string(kLastingFolder) + "/alarmbusd_" + RunnerId + ".masters";
    const char* path = KnownMastersFile.c_str();
    if (const LastingLeftovers leftovers = remove_cut_writes(KnownMastersFile); leftovers.removed > 0)
        syslog(LOG_NOTICE, "Known ModBus Masters: temporary files of a cut write of %s removed: %zu", path,
               leftovers.removed);
    const alarmbusd::KnownMastersRead read = alarmbusd::load_known_masters(KnownMastersFile);
    using Outcome = alarmbusd::KnownMastersRead::Outcome;
    using Damage = LastingRead::Damage;
    switch (read.outcome) {
        case Outcome::Read:
            syslog(LOG_INFO, "Known ModBus Masters: %zu read from %s", read.masters.size(), path);
            break;
        case Outcome::Missing: syslog(LOG_INFO, "Known ModBus Masters: none kept yet in %s", path); break;
        case Outcome::Damaged:
            if (read.damage == Damage::NotOurs)
                syslog(LOG_ERR, "Known ModBus Masters: %s is damaged, none known (a file of uid %u, not of uid %u)",
                       path, static_cast<unsigned>(read.owner), static_cast<unsigned>(geteuid()));
            else
                syslog(LOG_ERR, "Known ModBus Masters: %s is damaged, none known (%s)", path,
                       read.damage == Damage::NotAFile   ? "not a regular file"
                       : read.damage == Damage::TooLarge ? "too large"
                                                         : "not in its form");
            break;
        case Outcome::Unreadable:
            syslog(LOG_ERR, "Known ModBus Masters: cannot read %s (%s), none known", path, std::strerror(read.error));
            break;
    }
    Tries = alarmbusd::PasswordBackoff(read.masters);
}

// Written whole, so that a cut at any time leaves the old set or the new
// one. A write refused (a full disk, a file at the name that the folder does
// not let this user replace: another user's in a sticky folder) leaves the
// old file; it is told, and tried again at the next unlock.
void Alarmbusd::KeepKnownMasters() {
    const LastingWrite written = alarmbusd::store_known_masters(KnownMastersFile, Tries.known());
    MastersKept = static_cast<bool>(written);
    if (written) return;
    syslog(LOG_ERR, "Known ModBus Masters: cannot write %s (%s), at its %s; tried again at the next unlock",
           KnownMastersFile.c_str(), std::strerror(written.error), lasting_step_text(written.failed));
}

// The count of the tries refused in each wait that is over: one line a
// wait, where each refused try would have flooded the log.
void Alarmbusd::TellEndedWaits(std::chrono::steady_clock::time_point now) {
    for (const alarmbusd::PasswordBackoff::EndedWait& wait : Tries.ended(now))
        syslog(LOG_NOTICE, "ModBus Call for Send Password: %llu REFUSED during a wait of %d s",
               static_cast<unsigned long long>(wait.refused), wait.wait_seconds);
}

void Alarmbusd::ReportWarning(int32_t value) {
    ElMo_Object* warning = Tree.Find(ElMo_Tree::kCommunicationWarning);
    if (!warning || warning->value_int == value) return;
    warning->set_number(value);
    SendUpdateToPellix({warning});
}

void Alarmbusd::HandleElMoEvent(int code, int value) {
    syslog(LOG_DEBUG, "Call to: HandleElMoEvent");
    switch (code) {
        case 1:
            syslog(LOG_INFO, "Elmo Event: Communication Status");
            if (value == 0) {
                LinkState = 1;
                ReportWarning(0);
                syslog(LOG_DEBUG, "Setting ON LED");
            } else if (value == 1) {
                LinkState = 0;
                ReportWarning(1);
                syslog(LOG_DEBUG, "Setting OFF LED");
            } else {
                syslog(LOG_DEBUG, "No change LED status  LED");
            }
            break;
        case 2:
            syslog(LOG_INFO, "Elmo Event: Password Result");
            if (value != 0) {
                syslog(LOG_NOTICE, "Password OK");
            } else if (!setting("PASSWORD").text.empty()) {
                syslog(LOG_ERR, "User and/or Password are Wrong");
                if (LinkState == 1) LinkState = 2;
                ReportWarning(1);
            }
            break;
        case 3:
        case 4:
        case 6:
            syslog(LOG_INFO, "Elmo Event: New Status");
            SendUpdateToPellix(Tree.UpdateStatusFromPanel(*Link));
            SendUpdateToPellix(Tree.CalculateDerivedStatus());
            break;
        case 5: syslog(LOG_WARNING, "A Polling Message is Wrong"); break;
        default: syslog(LOG_INFO, "Elmo Event: UNKNOWN"); break;
    }
}

namespace {

struct CoilRange {
    int first;
    int last;
    int on;
    int off;
    int type;
    int base;  // element number = address - base; -1: number 1
};
constexpr CoilRange kCoils[] = {
    {256, 256, 1, 2, 1, -1},           {257, 257, 24, 25, 1, -1},         {0x2001, 0x2400, 1, 2, 10, 0x2000},
    {0x3001, 0x3020, 1, 2, 9, 0x3000}, {0x3101, 0x3120, 24, 25, 9, 0x3100}, {0x5001, 0x5400, 1, 2, 12, 0x5000},
};

}  // namespace

// The text `master` wrote against MODBUSPASSWORD. Each wrong one in a row holds
// the next try that meets its count off for twice as long as the one before
// (1 s, 2 s, 4 s ... at most 5 min), and such a try inside that wait is
// refused unread, right or not: 200 guesses then take hours, not a minute.
// The right one ends the count. A master whose address has unlocked before
// (also before this start) has a count of its own, so another host's wrong
// tries never hold it off, and so has the serial line; all other addresses
// share one, so a host guessing from many addresses guesses no faster than
// from one. Of the tries refused in a wait the first is logged, and their
// count when the wait is over. Without a password there is nothing to guess
// and no wait.
Alarmbusd::Verdict Alarmbusd::CheckPassword(const std::string& master, const std::string& text) {
    const std::string& password = setting("MODBUSPASSWORD").text;
    if (password.empty()) return text.empty() ? Verdict::Right : Verdict::Wrong;
    const auto now = std::chrono::steady_clock::now();
    TellEndedWaits(now);
    if (const auto left = Tries.wait_left(master, now); left > left.zero()) {
        if (Tries.refused(master))
            syslog(LOG_NOTICE, "ModBus Call for Send Password: REFUSED, next try in %lld s",
                   static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(left).count()));
        return Verdict::HeldOff;
    }
    if (password == text) {
        if (Tries.right(master) || !MastersKept) KeepKnownMasters();
        return Verdict::Right;
    }
    const alarmbusd::PasswordBackoff::Wrong wrong = Tries.wrong(master, now);
    syslog(LOG_NOTICE, "ModBus Password: %d wrong in a row, next try in %d s", wrong.in_a_row, wrong.wait_seconds);
    return Verdict::Wrong;
}

// On a ModBus read thread, before a coil write is answered: whether its
// command goes out. The commands must be open and the panel link
// established (else the command would wait for the link, give up after
// 15 s, and the master would have heard success); a password good for one
// command is spent here, so that a second write racing the first is refused
// rather than answered and dropped. Every command coil write notified is
// then sent by HandleModBusEvent.
uint8_t Alarmbusd::CoilCommandGate(uint16_t address) {
    bool command = false;
    for (const CoilRange& r : kCoils) command = command || (address >= r.first && address <= r.last);
    if (!command) return 0;
    if (Unlocked.load() != 1) return modbus::kIllegalDataAddress;  // as the map refuses a locked coil
    if (LinkState.load() != 1) return modbus::kServerDeviceFailure;
    if (OneShot) {
        int32_t open = 1;
        if (!Unlocked.compare_exchange_strong(open, 0)) return modbus::kIllegalDataAddress;
        Server->SetPolicy(3, 0);
    }
    return 0;
}

void Alarmbusd::HandleModBusEvent(int function, int first, int second, const std::string& master,
                                  std::span<const uint16_t> written) {
    KEPT_SYSLOG(LOG_DEBUG, "Call to: HandleModBusEvent");
    const std::string& password = setting("MODBUSPASSWORD").text;
    if (function == modbus::kWriteCoil) {
        const bool on = second == modbus::kCoilOn;
        syslog(LOG_DEBUG, "Handling Event Write \"%s\" on Single Coil Address %d", on ? "ON" : "off", first);
        // The gate let this write be answered, so the command goes out, also
        // when the commands closed since (a lapse, a reset, a one-shot
        // password it spent itself).
        const CoilRange* range = nullptr;
        for (const CoilRange& r : kCoils)
            if (first >= r.first && first <= r.last) range = &r;
        if (!range) return;
        Link->SendELMOCommand(on ? range->on : range->off, range->type, range->base < 0 ? 1 : first - range->base);
        if (OneShot) syslog(LOG_INFO, "Clearing Password");
    } else if (function == modbus::kWriteRegister) {
        if (const std::optional<int> i = password_character(first)) {
            WritePasswordCharacter(master, *i, static_cast<uint16_t>(second));
        } else if (first == kPasswordSend) {
            const std::optional<std::string> text = Texts.text(master, Tries.knows(master));
            if (second == kSendPassword && !text && !password.empty()) {
                // Its text gave way to other addresses' (or it wrote none): no
                // try of its own, so no wrong one counted against it.
                syslog(LOG_INFO, "ModBus Call for Send Password: REFUSED, no text written");
            } else if (second == kSendPassword) {
                const Verdict verdict = CheckPassword(master, text.value_or(""));
                if (verdict == Verdict::Right) {
                    syslog(LOG_INFO, "ModBus Call for Send Password: SUCCESS");
                    UnlockTime = static_cast<int64_t>(std::time(nullptr));
                    Unlock(true);
                } else if (verdict == Verdict::Wrong) {
                    syslog(LOG_INFO, "ModBus Call for Send Password: FAIL");
                }
            } else if (password.empty()) {
                syslog(LOG_INFO, "ModBus Call for Send Password: RESET FAIL: Password is Empty");
            } else {
                syslog(LOG_INFO, "ModBus Call for Send Password: RESET");
                Unlock(false);
            }
            Texts.clear(master);
        }
    } else if (function == modbus::kWriteRegisters && first == kPasswordFirst) {
        // The text this master's request wrote, not the cells': another
        // master's write may have changed them since, and its text would be
        // judged as this master's password.
        for (int i = 0; i < second && i < kPasswordLength; ++i)
            WritePasswordCharacter(master, i, written[static_cast<size_t>(i)]);
        // A text that differs locks nothing, with a password or without
        // (as a reset without a password locks nothing): without one, the
        // commands are meant to be open.
        if (second == kPasswordBlock) {
            if (CheckPassword(master, Texts.text(master, Tries.knows(master)).value_or("")) == Verdict::Right) {
                UnlockTime = static_cast<int64_t>(std::time(nullptr));
                Unlock(true);
            }
            Texts.clear(master);
        }
    }
}

void Alarmbusd::SendUpdateToPellix(const ElMo_Tree::Changed& objects) {
    syslog(LOG_DEBUG, "Function SendUpdateToPellix()[START]");
    for (ElMo_Object* object : objects) {
        const int32_t kind = object->TAG_TYPE;
        if (kind == Tag_PellixElmo_CMD_Dis_Inserimento || kind == Tag_PellixElmo_CMD_Inc_Escludi ||
            kind == Tag_PellixElmo_CMD_Dis_Ins_MaxSicurezza) {
            const std::string statement = "UPDATE hvrad_object SET current_value=" + object->value_str +
                                          " where ID=" + object->PELLIX_ID + ";";
            syslog(LOG_DEBUG, "Sending Query: %s", statement.c_str());
            if (halted()) return;
            libenvdb::db_request request(kDatabasePort, statement.c_str());
            if (const char* fault = request.get_last_error()) {
                syslog(LOG_DEBUG, "Query Fallita: %s %s", "Errore query in risposta da pellix server:", fault);
                trace_line(std::string("Errore query in risposta da pellix server: ") + fault + "\n");
            }
            continue;
        }
        // The newest value of an object replaces a report still waiting.
        auto waiting = Reports.begin();
        while (waiting != Reports.end() && waiting->id != object->PELLIX_ID) ++waiting;
        if (waiting == Reports.end()) waiting = Reports.insert(Reports.end(), {object->PELLIX_ID, "", {}});
        waiting->value = object->value_str;
        if (Alarmbusd_SetValue(*waiting)) Reports.erase(waiting);
    }
    syslog(LOG_DEBUG, "Function SendUpdateToPellix()[END] ... OK");
}

void Alarmbusd::FlushReports() {
    for (auto report = Reports.begin(); report != Reports.end() && !halted();)
        report = Alarmbusd_SetValue(*report) ? Reports.erase(report) : report + 1;
}

// True once the core answered 0. A refusal is logged and printed once per
// change of its text, not on every pass that sends the report again.
bool Alarmbusd::Alarmbusd_SetValue(Pending& report) {
    const char* id = report.id.c_str();
    const char* value = report.value.c_str();
    syslog(LOG_DEBUG, "Function Alarmbusd_SetValue((string)%s, (string)%s)[START]", id, value);
    syslog(LOG_DEBUG, "Make a Core Connection With PELLIX");
    if (halted()) return false;
    const auto fault = [&](const char* format, const char* text) {
        const std::string line = text ? text : "";
        if (!report.answers.changed(line)) return;
        syslog(LOG_DEBUG, format, line.c_str());
        char printed[512];
        std::snprintf(printed, sizeof printed, format, line.c_str());
        trace_line(std::string(printed) + "\n");
    };
    bool delivered = false;
    {
        libenvcore::core_request request(kCoreSocket, "SERVICE_RUNONELEMENT");
        if (request.get_last_error()) {
            fault("Errore specifico di generazione: %s", request.get_last_error());
        } else {
            syslog(LOG_DEBUG, "Core connection is OK");
            for (const char* parameter : {id, "SETVALUE", value, "NO-OPTIONALS", "NO-HASHCODE", kCaller})
                request.set_coreservicerequestparameter(parameter);
            if (request.run() < 0)
                fault("Errore contattando pellix server: %s", request.get_last_error());
            else
                delivered = true;
        }
        syslog(LOG_DEBUG, "Destroing Core Connection");
    }
    syslog(LOG_DEBUG, "Function Alarmbusd_SetValue((string)%s, (string)%s)[END]: %s", id, value, delivered ? "OK" : "FAILED");
    return delivered;
}

int Alarmbusd::Shutdown() {
    ShuttingDown = true;
    HandleElMoEvent(1, 1);
    syslog(LOG_NOTICE, "Closing ModBus Communication");
    Server.reset();
    syslog(LOG_NOTICE, "Closing El.Mo. Communication");
    Link.reset();
    syslog(LOG_NOTICE, "Closing Gateway Communication");
    Gateway.reset();
    if (Verbose)
        for (const auto& [key, child] : Tree.Central().CHILD) trace_line("Freeing " + key + "\n");
    Tree.ObjectsById().clear();
    Tree.Central().CHILD.clear();
    syslog(LOG_NOTICE, "Closing Module \"%s\"", kIdentity);
    closelog();
    return 0;
}

}  // namespace

int alarmbusd_main(int argc, char** argv) {
    // Static: the tree and the ModBus cells live until the process ends, as
    // the threads that still read them at exit need.
    static Alarmbusd daemon;
    return daemon.Main(argc, argv);
}
