// The Solvo audio gateway's settings reader (see SolvoAUDIOGatewayutil.h).
#include "SolvoAUDIOGatewayutil.h"

#include "dbsettings_gateways.h"
#include "settings_engine.h"

namespace {

using namespace dbsettings;

const Key kSolvoaudioKeys[] = {
    number("HVRA_SOLVOAUDIOLISTENERS_TIMEOUT", &ghvra_solvoaudiolisteners_timeout, 5, at_least(1)).absent_warning(),
    text("HVRA_SOLVOAUDIOCOMMAND_SOCKET_FILE", &ghvra_solvoaudiocommand_socket_file,
         "/tmp/hvra_variables/sockets/hvra_solvoaudiogateway.socket"),
    text("HVRA_SOLVOAUDIOGROUPADDRESSES_TABLE_NAME", &ghvra_solvoaudiogroupaddresses_table_name,
         "HVRAD_SOLVO_GROUPADDRESSES"),
    text("HVRA_SOLVOAUDIOOBJECTS_TABLE_NAME", &ghvra_solvoaudioobjects_table_name, "HVRAD_SOLVO_OBJECTS"),
    text("HVRA_SOLVOAUDIOFIELDOPTIONLABEL_TABLE_NAME", &ghvra_solvoaudiofieldoptionlabel_table_name,
         "HVRAD_SOLVO_FIELD_OPTION_LABEL"),
};

const Reader kSolvoaudioReader{"parse_solvoaudioconf_table", DefaultQuotes::None, kSolvoaudioKeys};

}  // namespace

void parse_solvoaudioconf_table(const std::string& table) { read_settings(kSolvoaudioReader, table); }
