// The Vantage set's general-status converter and command queue.
#include "VANTAGEutil.h"

#include "logging.h"
#include "vantage_codec.h"

int vantagemondotqueue_enqueueelement(t_vantagezonequeue& queue, const std::string& command) {
    if (command.size() > kVantageCommandBytes) return -1;
    return queue.push(command) ? 0 : -1;
}

void vantagemondotqueue_dequeueelement(t_vantagezonequeue& /*queue*/) {}

int convertvantagemondotpayloadasgeneralstatus(const std::string& text, int& standby, int& mute, int& sleep, int& loud,
                                               int& volume, int& program, int& balance, int& high, int& low) {
    return read_general_status_into("VANTAGEMondoTutil->convertvantagemondotpayloadasgeneralstatus", text, standby,
                                    mute, sleep, loud, volume, program, balance, high, low);
}

int read_general_status_into(const char* head, const std::string& text, int& standby, int& mute, int& sleep,
                             int& loud, int& volume, int& program, int& balance, int& high, int& low) {
    const vantage::GeneralStatus s = vantage::read_general_status(text);
    const auto take = [](const std::optional<int>& from, int& to) {
        if (from) to = *from;
    };
    take(s.standby, standby);
    take(s.mute, mute);
    take(s.sleep, sleep);
    take(s.loud, loud);
    take(s.volume, volume);
    take(s.program, program);
    take(s.balance, balance);
    take(s.high, high);
    take(s.low, low);
    if (!s.failed) return 0;
    error("%s error: invalid numeric argument for %s parameter '%s'", head, std::string(*s.failed).c_str(),
          s.failed_text.c_str());
    return -1;
}

void parse_vantage_table(const std::string& tablename, std::vector<t_vantagegateway>& vantagegateways,
                         int& numvantagegateways) {
    static const gwskel::SectionQuery kSections{"VANTAGE", "parse_vantage_table", 5, std::nullopt};
    numvantagegateways = gwskel::load_sections(kSections, tablename, vantagegateways);
}

void perform_module_vantagelistener_Net(int /*notify_endpoint*/, const t_vantagegateway& /*gateway*/) {}
void perform_module_vantagespeaker_Net(int /*notify_endpoint*/, const t_vantagegateway& /*gateway*/) {}
