#include "hai_settings.h"

#include <arpa/inet.h>
#include <syslog.h>
#include <termios.h>

#include <cstring>

#include "Tarsel02.h"
#include "optionalp_pairs.h"
#include "serial.h"

namespace {
// The thermostat line's rates, as KNXSTAT_SERIALSPEED spells them (the
// text whole: "09600" is none); their constants are serial.h's.
constexpr long kThermostatRates[] = {110, 150, 200, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
}  // namespace

HaiSettings read_hai_settings(const std::string& text) {
    HaiSettings out;
    const OptionalPairs pairs = read_optional_pairs(text, PairCase::Keys);
    for (const auto& [key, value] : pairs.tags) {
        const bool secret = key == "USERCODE" || key == "AUTH_KEY";
        if (secret)
            syslog(LOG_DEBUG, "OPTIONAL %s = ", key.c_str());
        else
            syslog(LOG_DEBUG, "OPTIONAL %s = %s", key.c_str(), value.c_str());
    }
    auto get = [&](const char* key) -> std::optional<std::string> {
        const auto found = pairs.tags.find(key);
        return found == pairs.tags.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    out.optdebugmode = get("DEBUG_MODE");
    if (out.optdebugmode) out.optdebugmode = Tarsel02::ToUpperCase(*out.optdebugmode);
    out.optmonitor = get("MONITOR");
    if (out.optmonitor) out.optmonitor = Tarsel02::ToUpperCase(*out.optmonitor);
    out.optipaddress = get("IP_ADDRESS");
    out.optipport = get("IP_PORT");
    out.optauthkey = get("AUTH_KEY");
    if (out.optauthkey) out.optauthkey = Tarsel02::ToUpperCase(*out.optauthkey);
    out.optusercode = get("USERCODE");
    out.knxstatport = get("KNXSTAT_SERIALPORT");
    out.knxstatspeed = get("KNXSTAT_SERIALSPEED");

    if (out.optusercode) {
        const int32_t code = Tarsel02::StringToInteger(*out.optusercode);
        out.usercode = code < 1 ? 1 : code > 255 ? 255 : code;
    }
    if (out.optipaddress) {
        in_addr address{};
        out.haiaddressvalid = inet_pton(AF_INET, out.optipaddress->c_str(), &address) == 1;
        if (out.haiaddressvalid)
            memcpy(out.haiipaddress.data(), &address.s_addr, 4);
        else
            syslog(LOG_ERR, "IP_ADDRESS <%s> is no dotted address, no connection to the panel",
                   out.optipaddress->c_str());
    }
    if (out.optipport) {
        const int32_t port = Tarsel02::StringToInteger(*out.optipport);
        out.haiipport = port > 1024 && port <= 65535 ? port : 0;
    }
    if (out.optauthkey && out.optauthkey->size() >= 47) {
        for (size_t n = 0; n < out.haiauthkey.size(); ++n)
            out.haiauthkey[n] = Tarsel02::HexStringToByte(out.optauthkey->substr(3 * n, 2));
    } else {
        // Which key, never a byte of it.
        syslog(LOG_WARNING, "AUTH_KEY missing or short, the default key is used");
    }
    if (out.knxstatport && *out.knxstatport != "NOUSE") {
        // Only a device: the thermostat link opens whatever path it is given.
        if (out.knxstatport->rfind("/dev/", 0) == 0)
            out.serialport = out.knxstatport;
        else
            syslog(LOG_ERR, "KNXSTAT_SERIALPORT <%s> is no device under /dev/, no thermostat port",
                   out.knxstatport->c_str());
    }
    if (out.knxstatspeed) {
        for (const long rate : kThermostatRates)
            if (*out.knxstatspeed == std::to_string(rate)) out.serialspeed = static_cast<int>(*serial_speed(rate));
        if (out.serialspeed == -1)
            syslog(LOG_ERR, "KNXSTAT_SERIALSPEED <%s> is no rate of the thermostat line, its speed stays unset",
                   out.knxstatspeed->c_str());
    }
    return out;
}
