// owngwd's main body: the log, the banner with the WHO libraries, and the
// gateway, whose result is the program's.
#include <syslog.h>

#include <ctime>

#include "ClassOpenWebNet_Gateway.h"
#include "Tarsel02.h"

namespace {
constexpr const char* kIdent = "BTicino SCS Daemon";
}

int owngwd_main(int argc, char** argv) {
    const time_t started = time(nullptr);
    setlogmask(LOG_UPTO(LOG_NOTICE));
    openlog(kIdent, LOG_PID | LOG_CONS | LOG_NDELAY, LOG_LOCAL7);
    syslog(LOG_NOTICE, "Started Module \"%s\", Version: %s", kIdent, owngwd::kDaemonVersion);
    syslog(LOG_NOTICE, "Current Version for Tarsel02' Library of Functions: %s", Tarsel02::version);
    syslog(LOG_NOTICE, "Current Version for Pellix's LibEnvCore %s", "0.0.4 [rev.15464]");
    for (const auto& [who, library] : SCSClasses::WhoRegistry()) {
        if (library == nullptr) continue;
        syslog(LOG_NOTICE, "WHO n\xB0 %d, ID: \"%d\"; Name: \"%s\"; Version: \"%s\"", who, library->GetWho(),
               library->Name.c_str(), library->Version.c_str());
    }
    // Never destroyed: the signal work and the libraries may reach it
    // until the process ends.
    static ClassOpenWebNet_Gateway gateway;
    SetOwngwdGateway(&gateway);
    const int result = gateway.Execute(argc, argv);
    syslog(LOG_NOTICE, "End of Module \"%s\", Return Value: %d (UpTime: %lu sec.)", kIdent, result,
           static_cast<unsigned long>(time(nullptr) - started));
    closelog();
    return result;
}
