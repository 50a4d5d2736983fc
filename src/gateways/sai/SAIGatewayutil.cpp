// The SAI gateway process's settings (see SAIGatewayutil.h).
#include "SAIGatewayutil.h"

#include "dbsettings_gateways.h"
#include "settings_engine.h"

namespace {

using namespace dbsettings;

const Key kSaiKeys[] = {
    number("HVRA_SAILISTENERS_TIMEOUT", &ghvra_sailisteners_timeout, 5, at_least(1)).absent_warning(),
    text("HVRA_SAICOMMAND_SOCKET_FILE", &ghvra_saicommand_socket_file,
         "/tmp/hvra_variables/sockets/hvra_saigateway.socket"),
    text("HVRA_SAIPARTIALIZATIONS_TABLE_NAME", &ghvra_saipartializations_table_name,
         "HVRA_SAIGATEWAY_SAIPARTIALIZATIONS"),
    text("HVRA_SAIZONES_TABLE_NAME", &ghvra_saizones_table_name, "HVRA_SAIGATEWAY_SAIZONES"),
    text("HVRA_SAIDEVICES_TABLE_NAME", &ghvra_saidevices_table_name, "HVRA_SAIGATEWAY_SAIDEVICES"),
    text("HVRA_SAIGROUPADDRESSES_TABLE_NAME", &ghvra_saigroupaddresses_table_name,
         "HVRA_SAIGATEWAY_SAIGROUPADDRESSES"),
    text("HVRA_SAIEMAILNOTIFICATIONS_TABLE_NAME", &ghvra_saiemailnotifications_table_name,
         "HVRA_SAIGATEWAY_SAIEMAILNOTIFICATIONS"),
};

const Reader kSaiReader{"parse_saiconf_table", DefaultQuotes::None, kSaiKeys};

}  // namespace

void parse_saiconf_table(const std::string& table) { read_settings(kSaiReader, table); }
