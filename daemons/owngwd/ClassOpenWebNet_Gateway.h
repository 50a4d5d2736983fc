// The daemon's one gateway: reads the runner's settings from the database,
// reports its two status objects, opens the command endpoint for the core
// and the OpenWebNet link, hands the WHO libraries their objects, and then
// runs the handler loop: calls from the core go to the libraries (or out as
// raw frames), frames from the bus go to the libraries, link status changes
// go to the status objects. Single-threaded; the link's threads only reach
// it through their notification pipe.
//
// Fatal: see scs_whos.h (core or manager gone). A start-up failure prints
// the failure line for the core and returns -1 (1 for the endpoint).
#pragma once

#include <csignal>
#include <memory>
#include <string>

#include "OpenWebNetClass.h"
#include "gtwbase.h"
#include "gtwhandler.h"
#include "owngwd_command_line.h"
#include "scs_whos.h"

class ClassOpenWebNet_Gateway : public gtwbasenamespace::GtwBaseClass {
public:
    ClassOpenWebNet_Gateway() = default;

    int Execute(int argc, char** argv);
    // One runner setting; a key not known is ignored.
    void SetParameter(std::string key, const std::string& value);
    void Startup();

    int didReceiveCallFromCore(gtwhandlernamespace::GtwHandler* handler,
                               callfromcoreparametersnamespace::CallFromCoreParameters* call) override;
    int didReceiveCustomGatewayData(gtwhandlernamespace::GtwHandler* handler, int fd) override;

    // The link status changed: the status objects follow it.
    void ReportLinkStatus(int status);
    // A status notification of `link` arrived: the status objects follow
    // every status the link took since the last one.
    void FollowLink(OpenWebNetClass& link);
    // A caught signal's report: "0" and "8" (then "5" for SIGSEGV).
    void ReportSignal(int signo);

    // Settings, with their defaults.
    int GatewayPort = -1;
    unsigned int GatewayTimeout = 60;
    std::string IPAddress = "127.0.0.1";
    int IPPort = 20000;
    std::string F459Address = "127.0.0.1";
    int F459Port = 33335;
    int WrappedId = -1;
    std::string SerialPort = "/dev/ttyS4";
    int CommunicationType = 1;
    std::string OwnPassword = "61937";
    bool CatchSignal = false;
    bool ReadWho1 = true;
    bool ReadWho2 = true;
    bool ReadWho4 = true;
    bool ReadWho25 = true;

    owngwd::CommandLine Line;
    bool ConnectedOnce = false;
    // The link went out of status 255 since the loop last looked: the four
    // status requests leave again once it is back, even when it is back
    // before the loop's turn.
    bool LinkLeftOpen = false;
    std::unique_ptr<SCSClasses::SCSObjectNode> GatewayOkElement;
    std::unique_ptr<SCSClasses::SCSObjectNode> GatewayStatusElement;

private:
    std::unique_ptr<gtwhandlernamespace::GtwHandler> handler_;
    std::unique_ptr<OpenWebNetClass> link_;

    bool read_runner_settings();
    bool find_status_element(const char* description, const char* value,
                             std::unique_ptr<SCSClasses::SCSObjectNode>& element);
    void open_link();
    void install_signals();
    void send_raw_command(const std::string& callerId);
};

// The gateway `main` created; null before.
ClassOpenWebNet_Gateway* OwngwdGateway();
void SetOwngwdGateway(ClassOpenWebNet_Gateway* gateway);

// main's body: logging, banner, libraries, the gateway; the program's result.
int owngwd_main(int argc, char** argv);
