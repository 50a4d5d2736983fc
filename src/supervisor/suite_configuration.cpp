// The configuration of the daemon, read at its start and again on SIGHUP
// (see suite_configuration.h).
#include "suite_configuration.h"

#include <string>

#include "envutil.h"
#include "host_identity.h"
#include "logging.h"

// The configuration file, the syslog mask and the interface's identity, in
// the order and with the lines of the start; the reload on SIGHUP repeats it.
void read_configuration(const std::function<void()>& between_steps) {
    info("[hvrad] Parsing configuration file '%s'...", ghvra_config_file_path.c_str());
    parse_conf_file(ghvra_config_file_path);
    between_steps();

    info("[hvrad] Setting system logger mask...");
    ghvra_old_logger_mask = setloggermask(ghvra_log_level, ghvra_current_logger_mask);

    std::string address;
    info("[hvrad] Getting IP address from selected interface...");
    getlocalip(address);
    ghvra_ipaddress = address;
    info("[hvrad] Getting MAC address from selected interface...");
    getlocalmac(address);
    ghvra_macaddress = address;
}
