// lightlinkd's runner settings: keys in any case, quotes dropped, EXTRA's
// sub-options, the level a setting asks for, the protocol the link is made
// with, and the report's lines.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lightlinkd_optionalp_codec.h"
#include "lightlinkd_settings.h"

namespace {

// The OPTIONALP text as the runner reader hands it on, applied in key order.
struct Applied {
    LightlinkdSettings settings;
    std::optional<int> level;
};
Applied apply(const std::string& optionalp) {
    std::map<std::string, std::string> options;
    for (const auto& item : lightlinkd_optionalp::read_runner_options(optionalp).items)
        options[item.key] = item.value.value_or("");
    Applied out;
    for (const auto& [key, value] : options)
        if (const auto level = apply_runner_option(out.settings, key, value).log_level) out.level = level;
    return out;
}

}  // namespace

TEST(LightlinkdSettings, KeysSubOptionsAndProtocol) {
    struct Case {
        const char* optionalp;
        int32_t timer;
        std::string port;
        uint32_t master;
        int32_t rts_mode, rts_on, rts_off;
        bool rs485;
        std::string protocol;
        int code;
        std::optional<int> level;
    } cases[] = {
        {"", 500, "/dev/mvxRS485", 1, 1, 1, 1, false, "MK2", 3, std::nullopt},
        {"timer=250|ttyport='/dev/ttyS1'|Serial_Mode=1", 250, "/dev/ttyS1", 1, 1, 1, 1, true, "MK2", 3, std::nullopt},
        {"SERIAL_MODE=2|TIMER=x", 0, "/dev/mvxRS485", 1, 1, 1, 1, false, "MK2", 3, std::nullopt},
        {"EXTRA='RTSMODE=2 MASTERID=7 LOGLEVEL=7'", 500, "/dev/mvxRS485", 7, 1, 1, 1, false, "MK2", 3, 7},
        {"EXTRA='RTSMODE=0 RTSONDELAY=0 rtsoffdelay=5 LOGLEVEL=9'", 500, "/dev/mvxRS485", 1, 0, 0, 1, false, "MK2", 3,
         std::nullopt},
        // An item that is not exactly a name and a value counts for nothing.
        {"EXTRA='MASTERID MASTERID=4=5 MASTERID=\"6\"'", 500, "/dev/mvxRS485", 6, 1, 1, 1, false, "MK2", 3,
         std::nullopt},
        {"protocol=mk2", 500, "/dev/mvxRS485", 1, 1, 1, 1, false, "MK2", 2, std::nullopt},
        {"PROTOCOL=MK3", 500, "/dev/mvxRS485", 1, 1, 1, 1, false, "MK3", 3, std::nullopt},
        {"EXTRA='PROTOCOL=mk2'", 500, "/dev/mvxRS485", 1, 1, 1, 1, false, "MK2", 2, std::nullopt},
        // Key order: EXTRA before PROTOCOL, the key wins.
        {"PROTOCOL=MK3|EXTRA='PROTOCOL=MK2'", 500, "/dev/mvxRS485", 1, 1, 1, 1, false, "MK3", 3, std::nullopt},
        // A lower-case key sorts after EXTRA's upper case too.
        {"EXTRA='PROTOCOL=MK3'|protocol=mk2", 500, "/dev/mvxRS485", 1, 1, 1, 1, false, "MK2", 2, std::nullopt},
        {"PROTOCOL=MK4", 500, "/dev/mvxRS485", 1, 1, 1, 1, false, "MK4", 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.optionalp);
        const Applied a = apply(c.optionalp);
        EXPECT_EQ(a.settings.PollingTimemS, c.timer);
        EXPECT_EQ(a.settings.Parameter_TTY_Port, c.port);
        EXPECT_EQ(a.settings.Parameter_MasterAddress, c.master);
        EXPECT_EQ(a.settings.Parameter_TTY_485_RTSMode, c.rts_mode);
        EXPECT_EQ(a.settings.Parameter_TTY_485_RTSONDelay, c.rts_on);
        EXPECT_EQ(a.settings.Parameter_TTY_485_RTSOFFDelay, c.rts_off);
        EXPECT_EQ(a.settings.Parameter_TTY_485, c.rs485);
        EXPECT_EQ(a.settings.Parameter_ProtocolVersion, c.protocol);
        EXPECT_EQ(protocol_code(a.settings), c.code);
        EXPECT_EQ(a.level, c.level);
    }
}

TEST(LightlinkdSettings, ReadOnlySettingsAndLevels) {
    const Applied a = apply("STARTUP=3|INTERPRETER='c'|TTYSPEED=9600|EXTRA='A=1'");
    EXPECT_EQ(a.settings.StartUp, 3);
    EXPECT_EQ(a.settings.Interpreter, "c");
    EXPECT_EQ(a.settings.Parameter_TTY_Speed, 9600);
    EXPECT_EQ(a.settings.Extra, "A=1");
    for (const auto& [text, level] : {std::pair<const char*, std::optional<int>>{"0", 0}, {"7", 7}, {"8", std::nullopt},
                                      {"-1", std::nullopt}, {"", 0}, {" 5x", 5}})
        EXPECT_EQ(log_level_of(text), level) << text;
}

TEST(LightlinkdSettings, ReportLines) {
    const Applied a = apply("TIMER=250|SERIAL_MODE=1|TTYPORT=/dev/x|EXTRA='MASTERID=7'");
    const std::vector<std::string> expected = {
        "Parametro Parameter_Communication_Type:  0",
        "Parametro PollingTimemS:                 250",
        "Parametro Parameter_IP_Address:          0.0.0.0",
        "Parametro Parameter_IP_Port:             502",
        "Parametro Parameter_MasterAddress:       7",
        "Parametro Parameter_TTY_485:             Enabled",
        "Parametro Parameter_TTY_485_RTSMode:     1",
        "Parametro Parameter_TTY_485_RTSOFFDelay: 1",
        "Parametro Parameter_TTY_485_RTSONDelay:  1",
        "Parametro Parameter_TTY_NByte:           8",
        "Parametro Parameter_TTY_NStop:           1",
        "Parametro Parameter_TTY_Parity:          0",
        "Parametro Parameter_TTY_Port:            /dev/x",
        "Parametro Parameter_TTY_Speed:           57600",
        "Parametro Parameter_ProtocolVersion:     MK2",
    };
    EXPECT_EQ(settings_report(a.settings), expected);
}
