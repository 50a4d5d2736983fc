// The Vantage gateway set: the request counter, the controller's setting,
// the empty suite functions and, outside the x86 build, the placeholder body.
#include "VANTAGEGatewayutil.h"

#include "logging.h"
#include "settings_engine.h"
#include "unsupported_body.h"

long vantagegrequest_number = 0;

std::string ghvra_vantage_controller_address;

namespace {

using namespace dbsettings;

// A box without a Vantage controller has no such row: a warning, not an error.
const Key kVantageKeys[] = {
    text("HVRA_VANTAGE_CONTROLLER_ADDRESS", &ghvra_vantage_controller_address, "").absent_warning(),
};
const Reader kVantageReader{"parse_vantageconf_table", DefaultQuotes::Texts, kVantageKeys};

}  // namespace

void parse_vantageconf_table(const std::string& table) { read_settings(kVantageReader, table); }

#ifndef HVRA_X86
// The x86 build's body is the endpoint loop of src/x86.
void perform_VANTAGEGateway(pid_t /*watchdog_process*/) {
    gwskel::unsupported_in_this_version("VANTAGEGateway->perform_VANTAGEGateway");
}
#endif

// No body loads a section, so no child runs to be checked, ended or killed.
void vantagesuitecheck() {}
void vantagesuiteterminate() {}
void vantagesuitekill() {}

long get_vantage_mondot_request_id() {
    debug("entering VANTAGEGatewayutil->get_vantage_mondot_request_id");
    const long id = vantagegrequest_number;
    debug("exiting VANTAGEGatewayutil->get_vantage_mondot_request_id");
    return id;
}
