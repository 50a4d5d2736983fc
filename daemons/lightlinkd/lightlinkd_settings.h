// lightlinkd's runner settings: the values its runner object's OPTIONALP
// sets (keys in any case, values trimmed of blanks and quotes), the
// sub-options of EXTRA, the syslog level a setting may ask for, the
// configuration report and the protocol generation the link is made with.
//
// Pure: texts in, settings out. The daemon's entry logs each pair and
// applies the level a pair asks for before it reads the next one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LightlinkdSettings {
    int32_t PollingTimemS = 500;
    std::string Parameter_TTY_Port = "/dev/mvxRS485";
    int32_t Parameter_TTY_Speed = 57600;  // reported only: the line runs at 57600
    bool Parameter_TTY_485 = false;
    std::string Parameter_ProtocolVersion = "MK2";
    // Whether a PROTOCOL key or sub-option named the generation: without
    // one the link is made for MK3 whatever the reported default says.
    bool ProtocolGiven = false;
    uint32_t Parameter_MasterAddress = 1;
    int32_t Parameter_TTY_485_RTSMode = 1;
    int32_t Parameter_TTY_485_RTSONDelay = 1;
    int32_t Parameter_TTY_485_RTSOFFDelay = 1;
    int32_t StartUp = 0;       // read, no further effect
    std::string Interpreter;   // read, no further effect
    std::string Extra;
};

// Reported as they stand: nothing changes them.
inline constexpr int kParameterCommunicationType = 0;
inline constexpr const char* kParameterIPAddress = "0.0.0.0";
inline constexpr int kParameterIPPort = 502;
inline constexpr int kParameterTTYNByte = 8;
inline constexpr int kParameterTTYNStop = 1;
inline constexpr int kParameterTTYParity = 0;

// What one pair changed beside the settings.
struct SettingEffect {
    std::optional<int> log_level;  // 0 to 7: the syslog mask goes up to it
};

// One OPTIONALP pair; `value` as the runner reader left it. Unknown keys
// change nothing.
SettingEffect apply_runner_option(LightlinkdSettings& settings, const std::string& key, const std::string& value);

// A level text (loglevel on the command line, LOGLEVEL in EXTRA) read as an
// integer: the level when it lies from 0 to 7.
std::optional<int> log_level_of(const std::string& text);

// The protocol code the link object is made with: 2 for an explicit MK2,
// else 3.
int protocol_code(const LightlinkdSettings& settings);

// The report's setting lines, in order, after its heading.
std::vector<std::string> settings_report(const LightlinkdSettings& settings);
