#include "fsmconf.h"

std::string ghvra_fsmcommand_socket_file = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
int ghvra_fsmcore_service_timeout = 5;
int ghvra_fsmchild_to_kill_timeout = 30;
std::string ghvra_eibconf_table = "HVRA_EIB_CONFIGURATION";
std::string ghvra_echobusconf_table = "HVRA_ECHOBUS_CONFIGURATION";
std::string ghvra_fsmcorekeepaliveconf_table = "HVRA_FSMCOREKEEPALIVE_CONFIGURATION";
std::string ghvra_sqliteswapperconf_table = "HVRA_SQLITESWAPPER_CONFIGURATION";
int ghvra_fsmcore_logtable_record_limit = 25000;
int ghvra_fsmcore_remoting_enableflag = 0;
int ghvra_fsmcore_tracktable_record_limit = 250000;
int ghvra_fsmcore_integrators_refresh_timer = 5;
std::string ghvra_abbmacconf_table = "HVRA_ABBMAC_CONFIGURATION";
std::string ghvra_vivaldi_central_firmware_version = "1.8";
int ghvra_vivaldi_prevcmd_cdtrack = 1;
int ghvra_vivaldi_nextcmd_cdtrack = 2;

int ghvra_fsmcorekeepalive_timer = 1;

// The key-by-key reading through the main database manager belongs here; the
// callers already call these at the right moment of their start-up.
void parse_fsmconf_table(const std::string& /*table*/) {}

void parse_fsmcorekeepaliveconf_table(const std::string& /*table*/) {}
