#include "master.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Cstylecode.h"
#include "db_request.h"
#include "OmniLinkDll.h"
#include "Tarsel02.h"
#include "cmdline.h"
#include "fsmcore_requests.h"
#include "logmessage.h"
#include "master_firstrun.h"
#include "framework_editions.h"
#include "self_pipe.h"

namespace {
constexpr long kBusmonitorPeriodUs = 50000;
constexpr long kKeepalivePeriodUs = 1000000;
constexpr int kSessionWaitSeconds = 15;

[[noreturn]] void fail_line(int code) {
    printf("%d, -1\n", code);
    fflush(stdout);
    exit(1);
}

// SIGTERM, the one signal the process catches, ends the loop; the stop, the
// joins and the frees follow outside it. The handler's wait ends at once.
bool g_terminated = false;
bool end_on_sigterm(int signo) {
    if (signo == SIGTERM) {
        g_terminated = true;
        gtwHandlerEndWait();
    }
    return true;  // none of the handler's own signal lines: it installed none
}

// Sleeps in steps so that a stop is seen within one step.
void sleep_watching(const std::atomic<int>& stop, long microseconds) {
    constexpr long kStep = 50000;
    while (microseconds > 0 && !stop) {
        const long now = std::min(microseconds, kStep);
        usleep(static_cast<useconds_t>(now));
        microseconds -= now;
    }
}
}  // namespace

busmonitor::busmonitor(int sessionindex, long period_us, UniqueFd notify)
    : dllref(sessionindex), notifyhandle(std::move(notify)) {
    setWorkTimerValue(period_us);
}

// The stop flag starts cleared (its member's initializer) and is never
// cleared here: a stop asked before the thread got to run would be undone,
// and its join would wait for ever.
void busmonitor::instancerun() {
    while (threadstop != 1) {
        uint8_t type = 0;
        std::array<uint8_t, 255> data{};
        uint16_t length = 0;
        // One write per message: the main thread reads length, type and data
        // in one go, so nothing can come between them.
        // Receive gives the data length: a message without data (an
        // acknowledgement) is not forwarded.
        const auto session = static_cast<uint16_t>(dllref);
        if (Receive(session, type, data, length) > 0 && length > 0) {
            std::array<uint8_t, 257> out{};
            out[0] = static_cast<uint8_t>(length);
            out[1] = type;
            memcpy(out.data() + 2, data.data(), length);
            size_t left = length + 2u;
            const uint8_t* p = out.data();
            while (left > 0) {
                const ssize_t n = ::write(notifyhandle.get(), p, left);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                p += n;
                left -= static_cast<size_t>(n);
            }
            // The next message, if one is queued, goes at once.
            continue;
        }
        // Nothing taken: wait on the queue, which the link's reader fills
        // from the panel's socket, for at most a period (the stop is looked
        // at each period). A link that is not up hands out nothing even
        // with messages queued: then the period is slept, not waited on a
        // queue that is ready all along.
        if (GetState(session) == eOL_ST_UP)
            WaitReceive(session, wtimer);
        else
            sleep_watching(threadstop, wtimer);
    }
}

keepalive::keepalive(int sessionindex, long period_us, UniqueFd notify)
    : dllref(sessionindex), notifyhandle(std::move(notify)) {
    setWorkTimerValue(period_us);
}

void keepalive::instancerun() {
    RecalcFromNow();
    sleep_watching(threadstop, wtimer);
    while (threadstop != 1) {
        const long idle_us = static_cast<long>(time(nullptr) - time_lastmessage.load()) * 1000000L;
        // At five periods exactly it sends: waiting "the rest" would be a
        // wait of nothing, turned again and again for that whole second.
        if (idle_us >= 5 * wtimer) {
            Send(static_cast<uint16_t>(dllref), kKeepAliveMessage, {});
            sleep_watching(threadstop, wtimer);
        } else {
            sleep_watching(threadstop, 5 * wtimer - idle_us);
        }
    }
}

master::master(int, long timer, long runnerid, long, const std::string&)
    : runnerobjectid(runnerid), cycletimer(timer < kMinimumCycleMs ? kMinimumCycleMs : timer) {
    int port = 0;
    const int fd = make_internet_socket_randomport(&port, 16);
    if (fd < 0 || port <= 0) {
        if (fd >= 0) close(fd);
        fail_line(kNoEndpoint);
    }
    corefd.reset(fd);
    coreport = port;

    const std::string query =
        "SELECT ID,NAME,MSP,OPTIONALP FROM HVRAD_OBJECT WHERE ID='" + Tarsel02::LongToString(runnerid) + "';";
    libenvdb::db_request request(kHaiMainDatabase, query.c_str());
    if (request.get_rows_num() != 1 || request.get_fields_num() != 4) fail_line(kNoRunnerRow);
    const char* optionalp = request.mapselectresults.begin()->second["OPTIONALP"];

    // The core takes the port from this line; it comes before any setting is
    // looked at and before the panel is reached.
    printf("%d, %d\n", 0, coreport);
    fflush(stdout);
    settings = read_hai_settings(optionalp ? optionalp : "");
}

master::~master() { stop(); }


void master::log(const char* format, ...) {
    if (!debug) return;
    char line[1023];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    debug->debug("%s", line);
}

bool master::connectpanel() {
    lastconnect = std::chrono::steady_clock::now();
    if (!settings.haiaddressvalid) return true;  // logged at the settings; left open
    const auto& address = settings.haiipaddress;
    log("Try to connect to HAI system: host <%d.%d.%d.%d>, port <%d>", address[0], address[1], address[2], address[3],
        settings.haiipport);
    if (Connect(0, settings.haiipaddress, static_cast<uint16_t>(settings.haiipport), settings.haiauthkey, 0) != 0) {
        log("cannot recall Connect method");
        return false;
    }
    return true;
}

// A dropped session is asked for again at a bounded pace; the panel may be
// away for long and each attempt costs a TCP connect. The change of state is
// logged, not each attempt.
void master::renewsession() {
    if (!settings.haiaddressvalid) return;
    const int state = GetState(0);
    if (state == eOL_ST_UP) {
        if (sessionlost) {
            log("HAI session up again");
            sessionlost = false;
            // A panel that was away may have changed: discovery runs again.
            discovery = HaiDiscovery{};
        }
        return;
    }
    if (state != eOL_ST_DOWN) return;
    if (!sessionlost) {
        log("HAI session down, connecting again every %lld s", static_cast<long long>(kReconnectPace.count()));
        sessionlost = true;
    }
    if (std::chrono::steady_clock::now() - lastconnect >= kReconnectPace) connectpanel();
}

int master::start() {
    discovery = HaiDiscovery{};
    corecall.reset();
    if (settings.optdebugmode && *settings.optdebugmode == "TO_FILE") {
        setlogmask(LOG_UPTO(LOG_DEBUG));
        debug = std::make_unique<mydebug>(mydebug::kFile, "/var/log/HalvoraScripts_levitonrunnerid_" +
                                                              Tarsel02::LongToString(runnerobjectid) + ".log");
        if (!debug->usable()) {
            debug.reset();
            return -101;
        }
    }
    if (Initialize(1) != 0) {
        log("cannot recall Initialize method");
        return -104;
    }
    haisessionid = 0;
    if (!connectpanel()) return -105;
    if (settings.haiaddressvalid) {
        log("Connection success, get real connection status...");
        for (int cnt = 0; cnt < kSessionWaitSeconds; ++cnt) {
            log("Connection status <%s>", GetStateStr(0));
            if (GetState(0) == eOL_ST_UP) {
                log("Connection established!");
                break;
            }
            // Up to a second, ended the moment the session is up.
            WaitState(0, eOL_ST_UP, 1000);
        }
    }

    int bm[2];
    if (pipe2(bm, O_CLOEXEC) != 0) {
        log("Cannot instance busmonitor ipc endpoint, disconnect and close!");
        Disconnect(0);
        return -111;
    }
    haibusmonitorread.reset(bm[0]);
    haibusmonitor = std::make_unique<busmonitor>(0, kBusmonitorPeriodUs, UniqueFd(bm[1]));
    int ka[2];
    if (pipe2(ka, O_CLOEXEC) != 0) {
        log("Cannot instance keepalive ipc endpoint, disconnect and close!");
        stop();
        return -112;
    }
    haikeepaliveread.reset(ka[0]);
    haikeepalive = std::make_unique<keepalive>(0, kKeepalivePeriodUs, UniqueFd(ka[1]));
    keepalivethread = std::thread(keepalive::run, haikeepalive.get());
    busmonitorthread = std::thread(busmonitor::run, haibusmonitor.get());

    if (load(runnerobjectid) != 0 || !central) {
        log("Cannot recall load method for retrieve object's structure from database, disconnect and close!");
        stop();
        return -113;
    }
    print();
    // The handler has no endpoint of its own: our listener, the receive
    // thread's pipe and the keep-alive thread's pipe are its descriptors, in
    // this order, and SIGTERM reaches its wait through the self-pipe.
    gtw = std::make_unique<gtwhandlernamespace::GtwHandler>();
    const auto each_time = [this](void (master::*work)()) {
        return [this, work](int) {
            (this->*work)();
            return gtwport::Watched::Keep;
        };
    };
    const gtwport::WatchTable::Watch watches[] = {
        gtw->watchDescriptor(corefd.get(), each_time(&master::master_corerequest)),
        gtw->watchDescriptor(haibusmonitorread.get(), each_time(&master::master_busmonitor)),
        gtw->watchDescriptor(haikeepaliveread.get(), each_time(&master::master_keepalive)),
    };
    gtw->setSelectTimeout(static_cast<unsigned>(cycletimer / 1000), static_cast<unsigned>((cycletimer % 1000) * 1000));
    g_terminated = false;
    gtwHandlerSetSignalHook(end_on_sigterm);

    for (;;) {
        gtw->cleanup();
        ret = gtw->run();
        if (g_terminated) return kTerminated;
        if (ret < 0) {
            log("MA(thread %p): select failed with error '%s'", static_cast<void*>(this), strerror(errno));
            continue;
        }
        // Once per cycle, whatever woke it.
        if (corecall) master_corecall();
        if (discovery.firstrun > 0) master_firstrun();
        renewsession();
        eventlogpoll();
    }
}

void master::master_corerequest() {
    log("MA(thread %p): Request from HVRAD-CORE", static_cast<void*>(this));
    UniqueFd connection(accept4(corefd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
        log("MA(thread %p): Failed to Accept Socket from HVRAD", static_cast<void*>(this));
        return;
    }
    std::string fnct;
    std::array<hvrad_fsmparam, kSlots> parameters{};
    int count = 0;
    const int bytes = CoreRequestParse(connection.get(), fnct, parameters.data(), count, nullptr, nullptr);
    if (bytes < 0) {
        log("MA(thread %p): Error fetching HVRAD-CORE request %d", static_cast<void*>(this), bytes);
        return;
    }
    if (!fsmcodec::equals_nocase(fnct, fsmreq::SERVICE_RUNONELEMENT)) {
        log("MA(thread %p): Unknowned HVRAD-CORE request", static_cast<void*>(this));
        return;
    }
    gtw->CoreRequestResponse(connection.get(), 0, 0, {});
    shutdown(connection.get(), SHUT_RDWR);
    connection.reset();
    // Read whole: an id beyond 32 bits is refused, never narrowed into another.
    const std::optional<int32_t> id = Tarsel02::StringToObjectId(parameters[0].c_str());
    if (!id || *id < 0) {
        log("Error converting <%s> to long int value", parameters[0].c_str());
        return;
    }
    objid = *id;
    corecall = std::make_unique<callfromcoreparametersnamespace::CallFromCoreParameters>(
        objid, parameters[1].view(), parameters[2].view(), parameters[3].view(), parameters[4].view(),
        parameters[5].view());
    // The hash code is a credential of the caller.
    log("Chiamata da HVRAD %s su %ld con valore %s [%s]<-HASHCODE", corecall->callerId.c_str(), objid,
        corecall->value.c_str(), "Not-Printed");
}

void master::eventlogpoll() {
    const std::array<uint8_t, 4> logmsg{static_cast<uint8_t>(hailogindex >> 8),
                                        static_cast<uint8_t>(hailogindex & 0xFF),
                                        static_cast<uint8_t>(hailogindex != 0 ? 1 : 255), 0};
    if (Send(0, kReadEventRecord, logmsg) == 0)
        log("MA(thread %p): Sending ReadEventRecord message to HAI", static_cast<void*>(this));
}

int master::CoreRequestParse(int coreendpoint, std::string& function, hvrad_fsmparam* params, int& paramscount,
                             std::vector<std::string>*, int*) {
    // The framework's reader, refused beyond our 16 slots rather than cut.
    fsmcodec::Slots all{};
    const int result = gtw->CoreRequestParse(coreendpoint, function, all.data(), paramscount, nullptr, nullptr);
    if (result >= 0 && paramscount > static_cast<int>(kSlots)) {
        if (debug)
            debug->error("GtwHandler::CoreRequestParse error request %s has %d parameters, more than %zu",
                         function.c_str(), paramscount, kSlots);
    } else if (result < 0) {
        if (debug) debug->error("%s", gtw->getLastError() ? gtw->getLastError() : "");
    } else {
        for (size_t i = 0; i < kSlots; ++i) params[i] = all[i];
        return result;
    }
    function = "NO-VALUE";
    paramscount = 0;
    return -1;
}

void master::master_busmonitor() {
    log("Request from BUSMONITOR thread");
    uint8_t head[2];
    size_t got = 0;
    while (got < 2) {
        const ssize_t n = read(haibusmonitorread.get(), head + got, 2 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            log("read failed with error '%s'", strerror(errno));
            return;
        }
        got += static_cast<size_t>(n);
    }
    bmonbuffer.fill(0);
    const size_t length = head[0];
    got = 0;
    while (got < length) {
        const ssize_t n = read(haibusmonitorread.get(), bmonbuffer.data() + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            log("read failed with error '%s'", strerror(errno));
            return;
        }
        got += static_cast<size_t>(n);
    }
    log("HAI telegram read, length %d, type 0x%02X, manage it", head[0], head[1]);
    decode(head[0], head[1], bmonbuffer.data());
    log("HAI telegram managed, continue with next request...");
    discovery_activate(discovery);
}

void master::decode(int length, int type, const uint8_t* data) { hai_decode(*this, length, type, data); }

void master::master_firstrun() { hai_firstrun(*this); }

void master::line(const std::string& text) { log("%s", text.c_str()); }

void master::busy() {
    if (haikeepalive) haikeepalive->RecalcFromNow();
}

int master::send(uint8_t type, std::span<const uint8_t> data) { return Send(0, type, data); }

int master::logactivation() { return LogActivation(0, 1); }

void master::publish(int level, time_t timestamp, const std::string& text) {
    PubblicateMessage(level, timestamp, text);
}

std::tm master::now() const {
    const time_t clock = time(nullptr);
    std::tm local{};
    localtime_r(&clock, &local);
    return local;
}

void master::master_keepalive() { log("Request from KEEPALIVE thread"); }

void master::master_corecall() {
    log("MA(thread %p): Handling a Core Call", static_cast<void*>(this));
    // Read whole: a caller id beyond 32 bits names no element, never another one.
    const std::optional<int32_t> read = Tarsel02::StringToObjectId(corecall->callerId);
    const long caller = read ? *read : 0;
    syslog(LOG_DEBUG, "Corecall...");
    ret = read ? central->RunOnElementHandling(haisessionid, settings.usercode, &caller, corecall->value) : -1;
    if (ret != 0) log("MA(thread %p): Found NONE for %ld", static_cast<void*>(this), caller);
    corecall.reset();
}

int master::load(long id) {
    central = std::make_unique<objHAIcentral>(id);
    view = std::make_unique<HaiCentralView>(*central, debug.get());
    if (settings.serialport) {
        central->knxstat_setserialparameters(settings.serialport->c_str(), -1);
        if (settings.serialspeed != -1)
            central->knxstat_setserialparameters(settings.serialport->c_str(), settings.serialspeed);
    }
    return 0;
}

void master::print() {
    if (!central) return;
    log("HAI Central %p, ID %ld, Name <%s>, AreaCnt %d, ZoneCnt %d", static_cast<void*>(central.get()),
        central->getobjid(), central->getname() ? central->getname() : "(null)", central->getareascount(),
        central->getzonescount());
    central->print(debug.get());
}

void master::stopthreads() {
    if (haikeepalive) haikeepalive->setThreadStopValue(1);
    if (haibusmonitor) haibusmonitor->setThreadStopValue(1);
    if (keepalivethread.joinable()) keepalivethread.join();
    if (busmonitorthread.joinable()) busmonitorthread.join();
    haibusmonitorread.reset();
    haikeepaliveread.reset();
    haikeepalive.reset();
    haibusmonitor.reset();
}

int master::stop() {
    view.reset();
    central.reset();
    stopthreads();
    if (haisessionid == 0) {
        Disconnect(0);
        haisessionid = -1;
    }
    corefd.reset();
    return 0;
}

int haipaneld_main(int argc, char** argv) {
    setlogmask(LOG_UPTO(LOG_NOTICE));
    openlog("HAI", LOG_PID | LOG_CONS | LOG_NDELAY, LOG_LOCAL7);
    pellix::use_edition(pellix::kEdition006);
    auto defdeb = std::make_unique<mydebug>(mydebug::kFile, "/var/log/HalvoraScripts_haipaneld.log");
    if (!defdeb->usable()) {
        printf("%d, -1\n", -8);
        fflush(stdout);
        return 1;
    }
    defdeb->debug("leviton application start, default debug instantiated");
    const cmdline args(std::vector<std::string>(argv + 1, argv + argc));
    if (args.getVersionFlag()) {
        defdeb->debug("simply version request, reply than quit");
        printf("[%s] Version: %s\n", "haipaneld", "0.4.0");
        fflush(stdout);
        return 0;
    }
    if (!SelfPipe::open()) {
        defdeb->error("term signal mask not cleanable, cannot continue");
        printf("%d, -1\n", -2);
        fflush(stdout);
        return 1;
    }
    // The handler only wakes the loop: stopping the threads and freeing the
    // tree are no work for a signal handler.
    if (!SelfPipe::catch_signal(SIGTERM, 0)) {
        defdeb->error("term signal action not associable, cannot continue");
        printf("%d, -1\n", -3);
        fflush(stdout);
        return 1;
    }
    int status = 0;
    if (!args.getLoopValue()) {
        defdeb->debug("starting master communication manager in step mode, unsupported!");
        printf("%d, -1\n", -7);
        fflush(stdout);
    } else {
        defdeb->debug("starting master communication manager in loop mode...");
        auto mc = std::make_unique<master>(args.getLoopValue(), args.getTimerValue(), args.getRunnerIDValue(),
                                           args.getCallerIDValue(), args.getCallerValue());
        defdeb->debug("master instantiation ok, now starting");
        const int result = mc->start();
        if (result == master::kTerminated) {
            defdeb->debug("receiving sigterm, release master communication manager and... ");
            mc->stop();
            mc.reset();
            defdeb->debug("quit!");
            return 0;
        }
        defdeb->debug("master exits with error %d", result);
        status = 1;
    }
    defdeb->debug("leviton application end");
    return status;
}
