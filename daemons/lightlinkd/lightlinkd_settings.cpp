// lightlinkd's runner settings (see the header).
#include "lightlinkd_settings.h"

#include <cstdio>
#include <string_view>

#include "Tarsel02.h"

namespace {

constexpr const char* kBlanksAndQuotes = " \"'";

using Setter = void (*)(LightlinkdSettings&, const std::string& value, SettingEffect&);

struct SettingRow {
    std::string_view name;  // upper case
    Setter apply;
};

// A flag of the RS485 line: any number but 0 turns it on (RTSMODE=2 is 1).
int32_t flag_of(const std::string& value) { return Tarsel02::StringToInteger(value) != 0 ? 1 : 0; }

void set_protocol(LightlinkdSettings& s, const std::string& value) {
    s.Parameter_ProtocolVersion = Tarsel02::ToUpperCase(value);
    s.ProtocolGiven = true;
}

// EXTRA's sub-options, a name and a value each.
constexpr SettingRow kExtraRows[] = {
    {"LOGLEVEL",
     [](LightlinkdSettings&, const std::string& v, SettingEffect& e) {
         e.log_level = log_level_of(Tarsel02::Trim(v, kBlanksAndQuotes));
     }},
    {"RTSOFFDELAY", [](LightlinkdSettings& s, const std::string& v, SettingEffect&) { s.Parameter_TTY_485_RTSOFFDelay = flag_of(v); }},
    {"RTSONDELAY", [](LightlinkdSettings& s, const std::string& v, SettingEffect&) { s.Parameter_TTY_485_RTSONDelay = flag_of(v); }},
    {"RTSMODE", [](LightlinkdSettings& s, const std::string& v, SettingEffect&) { s.Parameter_TTY_485_RTSMode = flag_of(v); }},
    {"MASTERID",
     [](LightlinkdSettings& s, const std::string& v, SettingEffect&) {
         s.Parameter_MasterAddress = Tarsel02::StringToUnsignedInteger(v);
     }},
    {"PROTOCOL",
     [](LightlinkdSettings& s, const std::string& v, SettingEffect&) { set_protocol(s, Tarsel02::Trim(v, kBlanksAndQuotes)); }},
};

void apply_extra(LightlinkdSettings& s, const std::string& extra, SettingEffect& effect) {
    // Blanks split, quoted text does not, and the quotes go.
    for (const std::string& item : Tarsel02::Explode(extra, " ", "\"'", 1)) {
        const Tarsel02::StringList parts = Tarsel02::Explode(item, "=", "\"'", 1);
        if (parts.size() != 2) continue;
        const std::string name = Tarsel02::ToUpperCase(parts[0]);
        for (const SettingRow& row : kExtraRows)
            if (row.name == name) row.apply(s, parts[1], effect);
    }
}

constexpr SettingRow kKeyRows[] = {
    {"TIMER", [](LightlinkdSettings& s, const std::string& v, SettingEffect&) { s.PollingTimemS = Tarsel02::StringToInteger(v); }},
    {"STARTUP", [](LightlinkdSettings& s, const std::string& v, SettingEffect&) { s.StartUp = Tarsel02::StringToInteger(v); }},
    {"INTERPRETER", [](LightlinkdSettings& s, const std::string& v, SettingEffect&) { s.Interpreter = v; }},
    {"TTYPORT", [](LightlinkdSettings& s, const std::string& v, SettingEffect&) { s.Parameter_TTY_Port = v; }},
    {"TTYSPEED",
     [](LightlinkdSettings& s, const std::string& v, SettingEffect&) {
         s.Parameter_TTY_Speed = static_cast<int32_t>(Tarsel02::StringToLong(v));
     }},
    {"SERIAL_MODE",
     [](LightlinkdSettings& s, const std::string& v, SettingEffect&) { s.Parameter_TTY_485 = Tarsel02::StringToInteger(v) == 1; }},
    {"PROTOCOL", [](LightlinkdSettings& s, const std::string& v, SettingEffect&) { set_protocol(s, v); }},
    {"EXTRA",
     [](LightlinkdSettings& s, const std::string& v, SettingEffect& e) {
         s.Extra = v;
         apply_extra(s, v, e);
     }},
};

std::string line(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

}  // namespace

SettingEffect apply_runner_option(LightlinkdSettings& settings, const std::string& key, const std::string& value) {
    SettingEffect effect;
    const std::string name = Tarsel02::ToUpperCase(key);
    const std::string trimmed = Tarsel02::Trim(value, kBlanksAndQuotes);
    for (const SettingRow& row : kKeyRows)
        if (row.name == name) row.apply(settings, trimmed, effect);
    return effect;
}

std::optional<int> log_level_of(const std::string& text) {
    const int32_t level = Tarsel02::StringToInteger(text);
    if (level < 0 || level > 7) return std::nullopt;
    return level;
}

int protocol_code(const LightlinkdSettings& settings) {
    return settings.ProtocolGiven && settings.Parameter_ProtocolVersion == "MK2" ? 2 : 3;
}

std::vector<std::string> settings_report(const LightlinkdSettings& s) {
    return {
        line("Parametro Parameter_Communication_Type:  %d", kParameterCommunicationType),
        line("Parametro PollingTimemS:                 %d", static_cast<int>(s.PollingTimemS)),
        line("Parametro Parameter_IP_Address:          %s", kParameterIPAddress),
        line("Parametro Parameter_IP_Port:             %d", kParameterIPPort),
        line("Parametro Parameter_MasterAddress:       %d", static_cast<int>(s.Parameter_MasterAddress)),
        line("Parametro Parameter_TTY_485:             %s", s.Parameter_TTY_485 ? "Enabled" : "Disabled"),
        line("Parametro Parameter_TTY_485_RTSMode:     %d", static_cast<int>(s.Parameter_TTY_485_RTSMode)),
        line("Parametro Parameter_TTY_485_RTSOFFDelay: %d", static_cast<int>(s.Parameter_TTY_485_RTSOFFDelay)),
        line("Parametro Parameter_TTY_485_RTSONDelay:  %d", static_cast<int>(s.Parameter_TTY_485_RTSONDelay)),
        line("Parametro Parameter_TTY_NByte:           %d", kParameterTTYNByte),
        line("Parametro Parameter_TTY_NStop:           %d", kParameterTTYNStop),
        line("Parametro Parameter_TTY_Parity:          %d", kParameterTTYParity),
        line("Parametro Parameter_TTY_Port:            %s", s.Parameter_TTY_Port.c_str()),
        line("Parametro Parameter_TTY_Speed:           %d", static_cast<int>(s.Parameter_TTY_Speed)),
        line("Parametro Parameter_ProtocolVersion:     %s", s.Parameter_ProtocolVersion.c_str()),
    };
}
