// The MondoT rings, converters and section loader (see TUTONDOMondoTutil.h).
#include "TUTONDOMondoTutil.h"

#include <algorithm>

#include "VANTAGEutil.h"
#include "logging.h"
#include "vantage_codec.h"
#include "whole_number.h"

namespace {

const gwskel::SectionQuery kMondotSections{"TUTONDOMT", "parse_tutondo_mondot_table", kTutondoMondotSections, std::nullopt};

int single(const char* converter, const char* label, const std::string& payload, mondot::Range range, int& out,
           bool program = false) {
    const NumberRead n = whole_number(payload, NumberRule::Strtol32);
    if (!n) {
        error("TUTONDOMondoTutil->%s error: invalid numeric argument for status parameter '%s'", converter,
              payload.c_str());
        return -1;
    }
    const int v = program ? static_cast<int>(n.value & 0x0F) : static_cast<int>(n.value);
    if (v < range.low || v > range.high) {
        error("TUTONDOMondoTutil->%s error: status byte %d out of range for %s [%d..%d]", converter, v, label,
              range.low, range.high);
        return -1;
    }
    out = v;
    return 0;
}

}  // namespace


int tutondomondotqueue_enqueueelement(t_tutondozonequeue& queue, const uint8_t* frame, size_t length) {
    tutondo::Frame slot{};
    std::copy_n(frame, std::min(length, slot.size()), slot.begin());
    return queue.push(slot) ? 0 : -1;
}

int tutondomondotqueue_dequeueelement(t_tutondozonequeue& queue, uint8_t* out, int link_kind) {
    const std::optional<tutondo::Frame> slot = queue.pop();
    if (!slot) return -1;
    std::copy_n(slot->begin(), mondot::frame_bytes(static_cast<mondot::Link>(link_kind)), out);
    return 0;
}

int converttutondomondotpayloadasgeneralstatus(const std::string& payload, int& standby, int& mute, int& sleep,
                                               int& loud, int& volume, int& program, int& balance, int& high,
                                               int& low) {
    // The same fields as the Vantage set's general status, read the same way.
    return read_general_status_into("TUTONDOMondoTutil->converttutondomondotpayloadasgeneralstatus", payload, standby,
                                    mute, sleep, loud, volume, program, balance, high, low);
}

int converttutondomondotpayloadasvolume(const std::string& payload, int& volume) {
    return single("converttutondomondotpayloadasvolume", "Volume", payload, mondot::kVolumeRange, volume);
}
int converttutondomondotpayloadashigh(const std::string& payload, int& high) {
    return single("converttutondomondotpayloadashigh", "High", payload, mondot::kToneRange, high);
}
int converttutondomondotpayloadaslow(const std::string& payload, int& low) {
    return single("converttutondomondotpayloadaslow", "Low", payload, mondot::kToneRange, low);
}
int converttutondomondotpayloadasprogram(const std::string& payload, int& program) {
    return single("converttutondomondotpayloadasprogram", "Program", payload, mondot::kProgramRange, program, true);
}
int converttutondomondotpayloadasbalance(const std::string& payload, int& balance) {
    return single("converttutondomondotpayloadasbalance", "Balance", payload, mondot::kBalanceRange, balance);
}
int converttutondomondotpayloadassupersourcestatus(const std::string& payload, std::string& status) {
    status = payload;
    return 0;
}

void parse_tutondo_mondot_table(const std::string& tablename, std::vector<t_tutondogateway>& gateways, int& count) {
    count = gwskel::load_sections(kMondotSections, tablename, gateways);
}
