// haipaneld's controller: reads its settings from the runner object's row,
// opens the command endpoint on 127.0.0.1 and announces its port, opens the
// Omni-Link II session, starts the receive and keep-alive threads, loads the
// panel's object tree, then runs the framework handler's cycles: the core's
// calls, the panel's messages and SIGTERM (through the self-pipe) meet in
// its one wait, and the event-log poll and the session's renewal follow
// each cycle, on the main thread.
//
// Fatal: no endpoint, no database request, no runner row (the constructor
// prints its line and ends the process); start's failures return a negative
// code that main turns into exit status 1.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "callfromcoreparameters.h"
#include "gtwhandler.h"
#include "hai_decode_context.h"
#include "hai_settings.h"
#include "master_decode.h"
#include "mydebug.h"
#include "objHAIcentral.h"
#include "omnilink_codec.h"
#include "request_codec.h"
#include "unique_fd.h"

// The receive thread: takes the link's messages and writes each one with
// data into its pipe as length, type and data.
class busmonitor {
public:
    busmonitor(int sessionindex, long period_us, UniqueFd notify);
    virtual ~busmonitor() = default;
    static void run(busmonitor* self) { self->instancerun(); }
    void instancerun();
    int getDLLReferenceValue() const { return dllref; }
    int getThreadStopValue() const { return threadstop; }
    void setThreadStopValue(int stop) { threadstop = stop; }
    long getWorkTimerValue() const { return wtimer; }
    void setWorkTimerValue(long period_us) { wtimer = period_us < 10000 ? 10000 : period_us; }

private:
    int dllref;
    std::atomic<int> threadstop{0};
    long wtimer = 10000;
    UniqueFd notifyhandle;
};

// The keep-alive thread: sends a message of type 22 while the link has been
// idle for five periods. Nothing goes through its pipe.
class keepalive {
public:
    keepalive(int sessionindex, long period_us, UniqueFd notify);
    virtual ~keepalive() = default;
    static void run(keepalive* self) { self->instancerun(); }
    void instancerun();
    void RecalcFromNow() { time_lastmessage = time(nullptr); }
    int getDLLReferenceValue() const { return dllref; }
    int getThreadStopValue() const { return threadstop; }
    void setThreadStopValue(int stop) { threadstop = stop; }
    long getWorkTimerValue() const { return wtimer; }
    void setWorkTimerValue(long period_us) { wtimer = period_us < 10000 ? 10000 : period_us; }

    static constexpr uint8_t kKeepAliveMessage = 22;

private:
    int dllref;
    std::atomic<int> threadstop{0};
    long wtimer = 10000;
    UniqueFd notifyhandle;
    std::atomic<time_t> time_lastmessage{0};
};

// The decoder's context: the controller's discovery state, its last
// event-log record, its tree, its debug log, the link and the main database.
class master : public HaiDecodeContext {
public:
    // The ready line's and the failure lines' codes.
    static constexpr int kNoEndpoint = -4;
    static constexpr int kNoRunnerRow = -6;
    // A start that ended because SIGTERM arrived: main stops and frees.
    static constexpr int kTerminated = 0;
    static constexpr long kMinimumCycleMs = 250;
    static constexpr std::chrono::seconds kReconnectPace{5};
    static constexpr size_t kSlots = 16;
    static constexpr uint8_t kReadEventRecord = 36;

    master(int loop, long timer, long runnerid, long callerid, const std::string& callervalue);
    virtual ~master();
    master(const master&) = delete;
    master& operator=(const master&) = delete;

    // Returns a negative code on a failure, kTerminated after SIGTERM.
    int start();
    int stop();
    int load(long id);
    void print();
    int CoreRequestParse(int coreendpoint, std::string& function, hvrad_fsmparam* params, int& paramscount,
                         std::vector<std::string>* wideparams, int* wideparamscount);
    void master_busmonitor();
    void master_keepalive();
    // One connection on our listener: the request read, answered, kept.
    void master_corerequest();
    void master_corecall();
    void master_firstrun();
    void decode(int length, int type, const uint8_t* data);

    HaiTreeView* tree() override { return view.get(); }
    void line(const std::string& text) override;
    void busy() override;
    int send(uint8_t type, std::span<const uint8_t> data) override;
    int logactivation() override;
    void publish(int level, time_t timestamp, const std::string& text) override;
    std::tm now() const override;

private:
    bool connectpanel();
    void renewsession();
    void eventlogpoll();
    void stopthreads();
    // A line on the controller's debug log, when it has one.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int ret = 0;
    std::array<uint8_t, 1024> bmonbuffer{};
    std::unique_ptr<gtwhandlernamespace::GtwHandler> gtw;
    std::unique_ptr<callfromcoreparametersnamespace::CallFromCoreParameters> corecall;
    long objid = 0;
    long runnerobjectid;
    long cycletimer;
    int coreport = 0;
    UniqueFd corefd;
    std::unique_ptr<mydebug> debug;
    int haisessionid = -1;
    std::unique_ptr<busmonitor> haibusmonitor;
    std::unique_ptr<keepalive> haikeepalive;
    std::thread keepalivethread, busmonitorthread;
    HaiSettings settings;
    UniqueFd haibusmonitorread, haikeepaliveread;
    std::unique_ptr<objHAIcentral> central;
    std::unique_ptr<HaiCentralView> view;
    std::chrono::steady_clock::time_point lastconnect{};
    bool sessionlost = false;  // logged once per loss
};

// The process: command line, syslog, the default debug log, the controller;
// the exit status.
int haipaneld_main(int argc, char** argv);
