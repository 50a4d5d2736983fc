#include "ClassOpenWebNet_Gateway.h"

#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "Tarsel02.h"
#include "box_places.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "process_kit.h"
#include "request_codec.h"
#include "scs_message_codec.h"
#include "self_pipe.h"

using SCSClasses::SCSObjectNode;
using SCSClasses::WhoRegistry;

namespace {

ClassOpenWebNet_Gateway* g_gateway = nullptr;

constexpr const char* kNotPrinted = "Not-Printed";
constexpr const char* kFrameChars = "0123456789#*";

std::string upper(std::string text) {
    for (char& ch : text) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return text;
}

bool is_password_key(const std::string& key) { return upper(key) == "PASSOWN"; }

// A setting's value as a log line may show it: a password, or an EXTRA
// that carries one, is never shown.
const char* shown(const std::string& key, const std::string& value) {
    if (is_password_key(key)) return kNotPrinted;
    if (upper(key) == "EXTRA" && upper(value).find("PASSOWN") != std::string::npos) return kNotPrinted;
    return value.c_str();
}

// A column of a row by its name, compared without regard to case: SQLite
// names a column as the statement wrote it.
std::string column(libenvdb::db_request& request, libenvdb::AssociativeArray<char*>& row, const char* name) {
    for (const auto& [index, header] : request.selectresultheaders) {
        if (strcasecmp(header.c_str(), name) != 0) continue;
        const char* value = row[header];
        return value != nullptr ? value : "";
    }
    return "";
}

void discard(std::unique_ptr<libenvdb::db_request>& request) {
    request.reset();
    syslog(LOG_DEBUG, "Query deleting: success");
}

// 'KEY=VALUE' items separated by "|"; a stretch in single quotes is not
// split and loses its quotes. Pairs of the first two parts; an item without
// "=" is left out.
std::vector<std::pair<std::string, std::string>> optional_items(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const std::string& item : Tarsel02::Explode(text, "|", "'", 0)) {
        const Tarsel02::StringList parts = Tarsel02::Explode(item, "=", "'", 1);
        if (parts.size() < 2) continue;
        items.emplace_back(parts[0], parts[1]);
    }
    return items;
}

// ---- Signals --------------------------------------------------------------------------------

struct SignalName {
    int signo;
    const char* name;
};
// The signals the daemon catches with CATCHSIGNAL on (SIGKILL and SIGSTOP
// cannot be caught); SIGIO goes by its other name.
constexpr SignalName kCaught[] = {
    {SIGABRT, "SIGABRT"}, {SIGALRM, "SIGALRM"},     {SIGBUS, "SIGBUS"},   {SIGCHLD, "SIGCHLD"}, {SIGCONT, "SIGCONT"},
    {SIGFPE, "SIGFPE"},   {SIGHUP, "SIGHUP"},       {SIGILL, "SIGILL"},   {SIGINT, "SIGINT"},   {SIGPIPE, "SIGPIPE"},
    {SIGQUIT, "SIGQUIT"}, {SIGSEGV, "SIGSEGV"},     {SIGTERM, "SIGTERM"}, {SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"},
    {SIGTTOU, "SIGTTOU"}, {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"}, {SIGIO, "SIGPOLL"},   {SIGPROF, "SIGPROF"},
    {SIGSYS, "SIGSYS"},   {SIGTRAP, "SIGTRAP"},     {SIGURG, "SIGURG"},   {SIGVTALRM, "SIGVTALRM"},
    {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
};
constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* signal_name(int signo) {
    for (const auto& row : kCaught)
        if (row.signo == signo) return row.name;
    return "UNKNOWN";
}

bool is_fatal(int signo) {
    for (const int fatal : kFatal)
        if (fatal == signo) return true;
    return false;
}

// Only a wake-up of the loop: the reports it leads to call the core, and a
// handler that did so could interrupt an allocation or a log write.
void gatewaySignalHandler(int signo) { SelfPipe::wake(signo); }

bool serve_caught_signal(int signo) {
    if (signo == SIGCHLD) return true;
    if (g_gateway == nullptr) return false;
    g_gateway->ReportSignal(signo);
    prockit::end_process(1);
}

// The fatal signals' reports, made while the process was sound: a fatal
// handler may only connect and write them (see prockit::on_fatal).
std::vector<std::string> g_fatal_reports;
std::string g_fatal_segv_report;

void send_prepared(const std::string& text) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    static constexpr char kPath[] = HVRA_FSMCORE_SOCKET;
    static_assert(sizeof kPath <= sizeof address.sun_path);
    for (size_t i = 0; i < sizeof kPath; ++i) address.sun_path[i] = kPath[i];
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const char* at = text.data();
        size_t left = text.size();
        while (left > 0) {
            const ssize_t n = write(fd, at, left);
            if (n <= 0) break;
            at += n;
            left -= static_cast<size_t>(n);
        }
    }
    close(fd);
}

int g_fatal_signo = 0;

void fatal_reports() {
    for (const std::string& text : g_fatal_reports) send_prepared(text);
    if (g_fatal_signo == SIGSEGV && !g_fatal_segv_report.empty()) send_prepared(g_fatal_segv_report);
}

void gatewayFatalHandler(int signo) {
    g_fatal_signo = signo;
    prockit::fatal_signal(signo);
}

std::string report_text(const SCSObjectNode* element, const char* value) {
    if (element == nullptr || element->Id < 1) return "";
    const std::string id = std::to_string(element->Id);
    return fsmcodec::plain_request(fsmreq::SERVICE_RUNONELEMENT,
                                   {id, "SETVALUE", value, "NO-OPTIONALS", "NO-HASHCODE", "0"}, FSMCORE_WAITTIME);
}

}  // namespace

ClassOpenWebNet_Gateway* OwngwdGateway() { return g_gateway; }
void SetOwngwdGateway(ClassOpenWebNet_Gateway* gateway) { g_gateway = gateway; }

// ---- Settings -------------------------------------------------------------------------------

namespace {

using Gateway = ClassOpenWebNet_Gateway;

struct SettingRow {
    const char* key;
    void (*apply)(Gateway& g, const std::string& key, const std::string& value);
    bool found_line = true;  // the debug "Found ..." line before applying
};

const char* enabled(bool on) { return on ? "Enabled" : "Disabled"; }

void read_flag(bool& flag, const char* name, const std::string& value) {
    flag = Tarsel02::StringToInteger(value) != 0;
    syslog(LOG_DEBUG, "Set %s To %s", name, enabled(flag));
}

void read_port(int& port, const char* updated, const std::string& value) {
    const int number = Tarsel02::StringToInteger(value);
    if (number > 0) {
        port = number;
        syslog(LOG_DEBUG, updated, number);
    } else {
        syslog(LOG_ERR, "Wanted Parameter Port (%s) is Invalid, keep Default (%d)", value.c_str(), port);
    }
}

const SettingRow kSettings[] = {
    {"PASSOWN",
     [](Gateway& g, const std::string&, const std::string& value) {
         // Read as a number: leading zeros go, and so does anything after
         // the digits; what is left must still be five digits long.
         const bool digits = SCSClasses::ContainsOnlyChars(value, "0123456789");
         const std::string number = Tarsel02::UnsignedIntegerToString(Tarsel02::StringToUnsignedInteger(value));
         if (digits && number.size() >= 5) {
             g.OwnPassword = number;
             syslog(LOG_DEBUG, "OpenWebNet password set");
         } else {
             syslog(LOG_ERR, "Wrong Password [only numbers and MIN 5 of length]");
             g.OwnPassword = "61937";
         }
     },
     false},
    {"CATCHSIGNAL", [](Gateway& g, const std::string&, const std::string& v) { read_flag(g.CatchSignal, "CatchSignal", v); }},
    {"READW1", [](Gateway& g, const std::string&, const std::string& v) { read_flag(g.ReadWho1, "ReadWho1", v); }},
    {"READW2", [](Gateway& g, const std::string&, const std::string& v) { read_flag(g.ReadWho2, "ReadWho2", v); }},
    {"READW4", [](Gateway& g, const std::string&, const std::string& v) { read_flag(g.ReadWho4, "ReadWho4", v); }},
    {"READW25", [](Gateway& g, const std::string&, const std::string& v) { read_flag(g.ReadWho25, "ReadWho25", v); }},
    {"LOGLEVEL",
     [](Gateway&, const std::string&, const std::string& value) {
         const int level = Tarsel02::StringToInteger(value);
         if (level < 0 || level > 7) {
             syslog(LOG_ERR, "Wanted (%d) LOG level is out of range [0..7]", level);
             return;
         }
         setlogmask(LOG_UPTO(level));
         syslog(LOG_DEBUG, "Log Level Moved To %d", level);
     }},
    {"GTWTIMEOUT",
     [](Gateway& g, const std::string&, const std::string& value) {
         const int seconds = Tarsel02::StringToInteger(value);
         if (seconds < 1 || seconds > 3599) {
             syslog(LOG_ERR, "Wanted (%d) Gateway's Timeout is out of range [%d..%d]", seconds, 0, 3600);
             return;
         }
         g.GatewayTimeout = static_cast<unsigned>(seconds);
         syslog(LOG_DEBUG, "Gateway's Timeout set to %d", seconds);
     }},
    {"SCSOFFLINE",
     [](Gateway& g, const std::string& key, const std::string&) {
         g.Line.ScsOffline = true;
         syslog(LOG_DEBUG, "Found %s parameter: Force to StayOffline with SCS", key.c_str());
     },
     false},
    {"IP_ADDRESS", [](Gateway& g, const std::string&, const std::string& v) { g.IPAddress = v; }},
    {"F459_ADDRESS", [](Gateway& g, const std::string&, const std::string& v) { g.F459Address = v; }},
    {"IP_PORT",
     [](Gateway& g, const std::string&, const std::string& v) {
         read_port(g.IPPort, "Updated IP Port of SCS Gateway connection to %d", v);
     }},
    {"F459_PORT",
     [](Gateway& g, const std::string&, const std::string& v) {
         read_port(g.F459Port, "Updated IP Port of F459 Gateway connection to %d", v);
     }},
    {"WRAPPED_ID",
     [](Gateway& g, const std::string&, const std::string& value) {
         const int id = Tarsel02::StringToInteger(value);
         if (id < -1) {
             syslog(LOG_ERR, "Wanted Parameter ID (%s) is Invalid, keep Default (%d)", value.c_str(), g.WrappedId);
             return;
         }
         g.WrappedId = id;
         syslog(LOG_DEBUG, "Updated ID of SCS Gateway over F459 Gateway to %d", id);
     }},
    {"SERIAL_PORT",
     [](Gateway& g, const std::string&, const std::string& value) {
         if (value.rfind("/dev/", 0) != 0) {
             syslog(LOG_ERR, "Wanted Parameter Port (%s) is Invalid, keep Default (%s)", value.c_str(),
                    g.SerialPort.c_str());
             return;
         }
         g.SerialPort = value;
         syslog(LOG_NOTICE, "Updated TTY Port of SCS Gateway connection to %s", value.c_str());
     }},
    {"GATEWAYPORT",
     [](Gateway& g, const std::string&, const std::string& value) {
         const int port = Tarsel02::StringToInteger(value);
         if (port <= 0) {
             syslog(LOG_ERR, "Wanted Parameter Port (%s) is Invalid, keep previous (%d)", value.c_str(), g.GatewayPort);
             return;
         }
         g.GatewayPort = port;
         syslog(LOG_NOTICE, "Updated IP Port of SCS Gateway connection to %d", port);
     }},
    {"COMMUNICATION",
     [](Gateway& g, const std::string&, const std::string& value) {
         static constexpr const char* kNames[] = {"TTY", "IP", "WRAPPED"};
         const int type = Tarsel02::StringToInteger(value);
         if (type < 1 || type > 3) {
             syslog(LOG_DEBUG, "Undefined Connection Type");
             return;
         }
         g.CommunicationType = type;
         syslog(LOG_DEBUG, "Set Connection Type to %s", kNames[type - 1]);
     }},
    {"EXTRA",
     [](Gateway& g, const std::string& key, const std::string& value) {
         syslog(LOG_NOTICE, "Found %s parameter: value =\"%s\"", key.c_str(), shown(key, value));
         for (const std::string& item : Tarsel02::Tokenize(value, "{", "}", "#", 1)) {
             const Tarsel02::StringList parts = Tarsel02::Tokenize(item, "{", "}", "= ", 1);
             if (parts.empty()) continue;
             const std::string sub_value = parts.size() > 1 ? parts[1] : std::string();
             syslog(LOG_NOTICE, "Parsing SubExtra Parameter %s, with value %s", parts[0].c_str(),
                    shown(parts[0], sub_value));
             g.SetParameter(parts[0], sub_value);
         }
     },
     false},
};

}  // namespace

void ClassOpenWebNet_Gateway::SetParameter(std::string key, const std::string& value) {
    key = upper(std::move(key));
    for (const SettingRow& row : kSettings) {
        if (key != row.key) continue;
        if (row.found_line) syslog(LOG_DEBUG, "Found %s parameter: value =\"%s\"", row.key, value.c_str());
        row.apply(*this, key, value);
        return;
    }
}

// ---- Start-up -------------------------------------------------------------------------------

bool ClassOpenWebNet_Gateway::read_runner_settings() {
    const std::string runner = std::to_string(Line.RunnerId);
    syslog(LOG_NOTICE, " Checking if Daemon have all parameters to start work with PELLIX");
    syslog(LOG_NOTICE, "-- Check if Runner Object is a Real ScriptRunner");
    std::string sql = "select type from hvrad_object where id = XXX;";
    auto request = SCSClasses::RunSQLTemplate(sql, runner);
    if (!request) return false;
    if (request->mapselectresults.empty()) {
        syslog(LOG_ERR, "ID Parameter %d, isn't a Script Runner!!\n", Line.RunnerId);
        discard(request);
        return false;
    }
    discard(request);

    syslog(LOG_NOTICE, "// End of Check of Essential Parameters");
    syslog(LOG_NOTICE, "Check for Extra Parameters in Runner Head from PELLIX's Database");
    sql = "select optionalp from hvrad_object where id = XXX;";
    request = SCSClasses::RunSQLTemplate(sql, runner);
    if (!request) return false;
    if (!request->mapselectresults.empty()) {
        auto& row = request->mapselectresults.begin()->second;
        for (const auto& [key, value] : optional_items(column(*request, row, "OPTIONALP"))) {
            syslog(LOG_DEBUG, "Parsing Parameter %s, with value %s", key.c_str(), shown(key, value));
            SetParameter(key, value);
        }
    }
    discard(request);

    syslog(LOG_NOTICE, "Check for Extra Parameters in Runners Parent's Objects");
    sql = "select o.CURRENT_VALUE,r.optional,r.action_value from hvrad_object o inner join hvrad_object_relation r "
          "on o.id=r.parentobj_id where o.type not like \"GROUP\" and r.ENABLE_FLAG=\"1\" and r.childobj_id=XXX;";
    request = SCSClasses::RunSQLTemplate(sql, runner);
    if (!request) return false;
    for (auto& [index, row] : request->mapselectresults) {
        std::string key;
        for (const auto& [name, value] : optional_items(column(*request, row, "OPTIONAL"))) {
            if (upper(name) != "TAG_COMPLEX_ELEMENT") continue;
            key = upper(value);
            break;
        }
        std::string value = column(*request, row, "ACTION_VALUE");
        if (value == "$VAL") value = column(*request, row, "CURRENT_VALUE");
        syslog(LOG_DEBUG, "Parsing Parameter %s, with value %s", key.c_str(), shown(key, value));
        SetParameter(key, value);
    }
    discard(request);
    return true;
}

bool ClassOpenWebNet_Gateway::find_status_element(const char* description, const char* value,
                                                  std::unique_ptr<SCSObjectNode>& element) {
    std::string sql = std::string(" select o.id from hvrad_object o inner join hvrad_object_relation r on "
                                  "o.id=r.childobj_id where description like \"") +
                      description + "\" and r.parentobj_id=XXX;";
    auto request = SCSClasses::RunSQLTemplate(sql, std::to_string(Line.RunnerId));
    if (!request) return false;
    if (!request->mapselectresults.empty()) {
        auto& row = request->mapselectresults.begin()->second;
        const std::string id = column(*request, row, "ID");
        syslog(LOG_DEBUG, "From %s, extracted this: %s", "ID", id.c_str());
        element = std::make_unique<SCSObjectNode>();
        element->Id = static_cast<int32_t>(Tarsel02::StringToLong(id));
        element->Msp = value;
    }
    discard(request);
    SCSClasses::ResendElementValue(element.get());
    return true;
}

void ClassOpenWebNet_Gateway::open_link() {
    if (Line.ScsOffline || CommunicationType < 1 || CommunicationType > 3) return;
    link_ = std::make_unique<OpenWebNetClass>(&SCSClasses::ScsStopFlag());
    handler_->addGateway(link_->ActivateNotify(), this);
    if (CommunicationType == 1) {
        link_->SetCommunicationType(OpenWebNetClass::kTTY);
        link_->SetTTYPort(SerialPort);
        link_->SetTTYSpeed(115200);
        link_->EnableWrite(true);
        link_->EnableRedirectWriteBufferToRead(true);
        link_->StartWriteThread();
        if (link_->Open()) {
            SCSClasses::SetElementValue(GatewayOkElement.get(), "0");
            SCSClasses::SetElementValue(GatewayStatusElement.get(), "1");
        }
        link_->StartKeepConnectThread();
        return;
    }
    if (CommunicationType == 2) {
        link_->SetCommunicationType(OpenWebNetClass::kIP);
        link_->SetIPAddress(IPAddress);
        link_->SetIPPort(IPPort);
    } else {
        link_->SetCommunicationType(OpenWebNetClass::kWrapped);
        link_->SetIPAddress(F459Address);
        link_->SetIPPort(F459Port);
        link_->SetyoUUsID(static_cast<uint32_t>(WrappedId));
    }
    link_->SetKeepAliveMsg("*#13**22##");
    link_->SetOWNPassword(OwnPassword);
    link_->ActivateWriteNotify();
    link_->EnableWrite(true);
    link_->EnableRedirectWriteBufferToRead(true);
    link_->StartReadThread();
    link_->StartWriteThread();
    link_->StartKeepAliveThread();
    link_->StartKeepConnectThread();
}

void ClassOpenWebNet_Gateway::install_signals() {
    if (!CatchSignal) return;
    // The fatal ones' reports are made now; the others reach the loop.
    g_fatal_reports.clear();
    for (const auto& [element, value] : {std::pair{GatewayOkElement.get(), "0"}, {GatewayStatusElement.get(), "8"}}) {
        std::string text = report_text(element, value);
        if (!text.empty()) g_fatal_reports.push_back(std::move(text));
    }
    g_fatal_segv_report = report_text(GatewayStatusElement.get(), "5");
    std::vector<prockit::FatalSignal> rows;
    for (const int signo : kFatal) {
        rows.push_back({signo, "", gatewayFatalHandler, FatalLineLevel::Error});
    }
    prockit::on_fatal(fatal_reports);
    prockit::install_fatal_signals(rows);
    gtwHandlerSetSignalHook(serve_caught_signal);
    for (const auto& row : kCaught)
        if (!is_fatal(row.signo)) prockit::install_handler(row.signo, gatewaySignalHandler, 0);
}

void ClassOpenWebNet_Gateway::Startup() {
    for (auto& [who, library] : WhoRegistry()) {
        if (library == nullptr) continue;
        library->SetStopFlag(&SCSClasses::ScsStopFlag());
        library->Link = link_.get();
        std::string sql =
            " select o.id,o.msp,o.current_value from hvrad_object o inner join hvrad_object_relation r on "
            "o.id=r.parentobj_id where (phpclass like 'hvraScsObject' or phpclass like 'hvraScsContainer%') and MSP "
            "like 'XXX;%' and r.childobj_id=YYY ;";
        auto request = SCSClasses::RunSQLTemplate2(sql, std::to_string(who), std::to_string(Line.RunnerId));
        if (!request) continue;
        for (auto& [index, row] : request->mapselectresults) {
            SCSObjectNode node;
            node.Id = static_cast<int32_t>(Tarsel02::StringToLong(column(*request, row, "ID")));
            node.Msp = column(*request, row, "MSP");
            node.CurrentValue = column(*request, row, "CURRENT_VALUE");
            library->AddObject(&node);
        }
    }
}

int ClassOpenWebNet_Gateway::Execute(int argc, char** argv) {
    SCSClasses::ScsStopFlag() = 0;
    ConnectedOnce = false;
    const std::vector<std::string> args(argv, argv + argc);
    Line = owngwd::ParseCommandLine(args);
    if (Line.result) {
        fputs(Line.printed.c_str(), stdout);
        fflush(stdout);
        return *Line.result;
    }
    GatewayPort = Line.GatewayPort;
    const auto fail = [] {
        fputs(owngwd::kFailureLine, stdout);
        fflush(stdout);
        return -1;
    };
    if (!read_runner_settings()) return fail();
    syslog(LOG_NOTICE, "Trying to creating new pellix's library gateway");
    if (!find_status_element("gatewayOK", "0", GatewayOkElement)) return fail();
    if (!find_status_element("gatewaySTATUS", "10", GatewayStatusElement)) return fail();
    for (int i = 1; i < argc; ++i) syslog(LOG_DEBUG, "Parameter %d/%d: \"%s\"", i, argc + 1, argv[i]);

    handler_ = std::make_unique<gtwhandlernamespace::GtwHandler>(GatewayPort == -1 ? 0 : GatewayPort, argc, argv);
    if (const char* error = handler_->getLastError()) {
        syslog(LOG_CRIT, "Critical Error on creating Pellix's Library Gateway\n%s", error);
        printf("-1, -1\n %s", error);
        fflush(stdout);
        syslog(LOG_NOTICE, "Going to closing module");
        return 1;
    }
    syslog(LOG_DEBUG, "Trying to initialize a new pellix's Library Gateway...");
    if (handler_->initialize() != 0) {
        syslog(LOG_CRIT, "Critical Error on Initializing Pellix's Library Gateway");
        fail();
        syslog(LOG_NOTICE, "Going to closing module");
        return 1;
    }
    syslog(LOG_NOTICE, "Reporting opened PORT to PELLIX: %d", handler_->getLocalPortWithCore());
    printf("%d, %d\n", 0, handler_->getLocalPortWithCore());
    fflush(stdout);
    SCSClasses::SetElementValue(GatewayOkElement.get(), "0");
    SCSClasses::SetElementValue(GatewayStatusElement.get(), "10");

    open_link();
    install_signals();
    Startup();
    syslog(LOG_NOTICE, "Inizializzazione di %s completata", owngwd::kDaemonName);
    for (auto& [who, library] : WhoRegistry())
        if (library != nullptr) library->Init(Line.RunnerId);
    handler_->setSelectTimeout(GatewayTimeout, 0);

    volatile sig_atomic_t& stop = SCSClasses::ScsStopFlag();
    bool sent = false;
    while (stop == 0) {
        handler_->cleanup();
        if (stop != 0) break;
        handler_->run();
        if (std::exchange(LinkLeftOpen, false)) sent = false;
        if (!link_ || link_->GetStatus() != OpenWebNetClass::kOpen) {
            sent = false;
            continue;
        }
        if (stop != 0) break;
        for (auto& [who, library] : WhoRegistry())
            if (library != nullptr) library->Polling();
        if (stop != 0) break;
        if (!sent && link_->GetStatus() == OpenWebNetClass::kOpen) {
            sent = true;
            if (ReadWho1) link_->OWN_Send("*#1*0##");
            if (ReadWho2) link_->OWN_Send("*#2*0##");
            if (ReadWho4) link_->OWN_Send("*#4*1##");
            if (ReadWho25) link_->OWN_Send("*#25*30##");
        }
    }
    handler_.reset();
    link_.reset();
    return 0;
}

// ---- Calls and notifications ----------------------------------------------------------------

int ClassOpenWebNet_Gateway::didReceiveCallFromCore(gtwhandlernamespace::GtwHandler*,
                                                    callfromcoreparametersnamespace::CallFromCoreParameters* call) {
    syslog(LOG_DEBUG, "CHIAMATA DA PELLIX");
    syslog(LOG_DEBUG, "-------Object ID: %ld", static_cast<long>(call->objectId));
    syslog(LOG_DEBUG, "--------callerId: %s", call->callerId.c_str());
    syslog(LOG_DEBUG, "-----------value: %s", call->value.c_str());
    syslog(LOG_DEBUG, "-- Check if Runner Object is a Real ScriptRunner");
    for (auto& [who, library] : WhoRegistry())
        if (library != nullptr && library->CallFromCore(Line.RunnerId, call->callerId, call->value, call->hashcode))
            return -1;
    send_raw_command(call->callerId);
    return -1;
}

void ClassOpenWebNet_Gateway::send_raw_command(const std::string& callerId) {
    static constexpr const char* kTemplate = " select msp, phpclass from hvrad_object where id = XXX;";
    std::string sql = kTemplate;
    auto request = SCSClasses::RunSQLTemplate(sql, std::to_string(Tarsel02::StringToInteger(callerId)));
    if (!request) return;
    const auto header = [&](int index) {
        const auto it = request->selectresultheaders.find(index);
        return it == request->selectresultheaders.end() ? std::string() : upper(it->second);
    };
    const std::string first = header(0);
    const std::string second = header(1);
    const bool columns = (first == "MSP" && second == "PHPCLASS") || (first == "PHPCLASS" && second == "MSP");
    if (!columns && !request->mapselectresults.empty()) {
        syslog(LOG_DEBUG, "MSP o PHPCLASS non trovato nel risultato della query \"%s\"", kTemplate);
    } else if (request->mapselectresults.empty()) {
        syslog(LOG_DEBUG, "Oggetto %s non trovato", callerId.c_str());
    } else {
        auto& row = request->mapselectresults.begin()->second;
        const std::string command = column(*request, row, "MSP");
        if (column(*request, row, "PHPCLASS") != "hvraScsCommand") {
            syslog(LOG_DEBUG, "Oggetto %s non e' un comando SCS", callerId.c_str());
        } else if (command.size() < 6) {
            syslog(LOG_WARNING, "Errore nella Stringa SCS \"%s\":Comando troppo corto", command.c_str());
        } else if (command.front() != '*' || command.compare(command.size() - 2, 2, "##") != 0 ||
                   command[command.size() - 3] == '#') {
            syslog(LOG_WARNING,
                   "Errore nella Stringa SCS \"%s\":Intestazione e Coda non validi -> occorrono \"*\" ed \"##\" ",
                   command.c_str());
        } else if (const std::string inner = command.substr(1, command.size() - 3);
                   inner.find("##") != std::string::npos) {
            syslog(LOG_WARNING, "Errore nella Stringa SCS \"%s\":Sono Presenti ripetizioni di \"##\"", command.c_str());
        } else if (!SCSClasses::ContainsOnlyChars(inner, kFrameChars)) {
            syslog(LOG_WARNING, "Errore nella Stringa SCS \"%s\":Sono Presenti Caratteri non Validi", command.c_str());
        } else {
            if (link_) link_->OWN_Send(command);
            syslog(LOG_INFO, "Inviato comando \"%s\" dall'oggetto con ID \"%s\"", command.c_str(), callerId.c_str());
        }
    }
    discard(request);
}

void ClassOpenWebNet_Gateway::ReportLinkStatus(int status) {
    SCSObjectNode* ok = GatewayOkElement.get();
    SCSObjectNode* state = GatewayStatusElement.get();
    if (status == OpenWebNetClass::kClosed) {
        SCSClasses::SetElementValue(ok, "0");
        SCSClasses::SetElementValue(state, "7");
    } else if (status == OpenWebNetClass::kOpen) {
        SCSClasses::SetElementValue(ok, "1");
        if (!ConnectedOnce) {
            SCSClasses::SetElementValue(state, "1");
        } else if (state == nullptr || state->Msp != "1") {
            SCSClasses::SetElementValue(state, "2");
        }
        ConnectedOnce = true;
    } else if (!ConnectedOnce) {
        SCSClasses::SetElementValue(ok, "0");
        SCSClasses::SetElementValue(state, "5");
    }
}

// Each status the link went through, in order, not only the one it has
// when the loop gets to the notification: a drop and its reconnect may both
// be over by then, and the status objects would never show the drop. With
// nothing new (an earlier notification's turn took it), the status as it is.
void ClassOpenWebNet_Gateway::FollowLink(OpenWebNetClass& link) {
    std::vector<int> changes = link.TakeStatusChanges();
    if (changes.empty()) changes.push_back(link.GetStatus());
    for (const int status : changes) {
        if (status != OpenWebNetClass::kOpen) LinkLeftOpen = true;
        ReportLinkStatus(status);
    }
}

void ClassOpenWebNet_Gateway::ReportSignal(int signo) {
    syslog(signo == SIGSEGV ? LOG_ERR : LOG_DEBUG, "Ricevuto il segnale: %s", signal_name(signo));
    setlogmask(LOG_UPTO(LOG_DEBUG));
    if (!GatewayOkElement && !GatewayStatusElement) return;
    SCSClasses::SetElementValue(GatewayOkElement.get(), "0");
    SCSClasses::SetElementValue(GatewayStatusElement.get(), "8");
    if (signo == SIGSEGV) SCSClasses::SetElementValue(GatewayStatusElement.get(), "5");
}

int ClassOpenWebNet_Gateway::didReceiveCustomGatewayData(gtwhandlernamespace::GtwHandler*, int fd) {
    unsigned char kind_bytes[2];
    unsigned char value_bytes[2];
    if (read(fd, kind_bytes, 2) < 2) return 0;
    if (read(fd, value_bytes, 2) < 2) return 0;
    const int kind = kind_bytes[0] | (kind_bytes[1] << 8);
    const int value = value_bytes[0] | (value_bytes[1] << 8);
    switch (kind) {
        case 1:
            while (link_) {
                const char* text = link_->OWN_GetRead();
                if (text == nullptr) break;
                if (*text == '\0') continue;
                for (const std::string& body : SCSClasses::SplitSCSFrames(text)) {
                    syslog(LOG_DEBUG, "Parsing the SCS String: \"%s\"", body.c_str());
                    if (SCSClasses::IsSCSAck(body) || SCSClasses::IsSCSNack(body) || SCSClasses::IsSCSReply3(body))
                        continue;
                    SCSClasses::SCSMessage message;
                    message.Parse(body);
                    for (auto& [who, library] : WhoRegistry())
                        if (library != nullptr && library->ParseSCSMessage(Line.RunnerId, &message) > 0) break;
                }
            }
            break;
        case 3:
        case 4:
            syslog(LOG_WARNING, "Gateway Connection on channel %d Change to value %d", kind, value);
            if (link_) FollowLink(*link_);
            break;
        case 5:
        case 6:
        case 7:
            SCSClasses::SetElementValue(GatewayOkElement.get(), "0");
            SCSClasses::SetElementValue(GatewayStatusElement.get(), "5");
            break;
        default: syslog(LOG_WARNING, "Unexpected Message from OWN Class: %d", kind);
    }
    return 0;
}
