// alarmbusd's start-up texts, pure: the command line the core starts the
// runner with, the runner row (the object's OPTIONALP) into the twenty
// settings, the EXTRA options, and the runner row as the verbose echo shows
// it. The daemon's entry does the I/O and the logging around them.
//
// Nothing here ends the process or writes anywhere; the daemon maps each
// outcome to its log line and exit status.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace alarmbusd {

inline constexpr const char* kVersion = "0.6.5";

// One setting: only its text and its number are used. A setting created
// with no default has "" and -1.
struct Setting {
    std::string text;
    int32_t number = -1;
};
using Settings = std::map<std::string, Setting>;

// How a runner row key sets its setting.
enum class RowValue {
    None,           // not set from the row (TIMER comes from the command line)
    Text,           // the text only
    TextAndNumber,  // the text, and the number read from it
    TextNumberOne,  // the text, and the number 1 (the passwords)
    UpperText,      // the text in upper case (EXTRA)
};

struct SettingRow {
    const char* key;
    const char* text;
    int32_t number;
    const char* row_key;  // compared exactly; null for None
    RowValue kind;
};

std::span<const SettingRow> SettingRows();
Settings DefaultSettings();

// Splits at `separator` outside single quotes; a quote anywhere toggles the
// quoted state and stays in the text. Empty items count.
std::vector<std::string> SplitQuoted(std::string_view text, char separator);

// One result row of the runner query into the settings; a later item
// overrides an earlier one, unknown keys and items without "=" are left.
void ApplyRunnerRow(Settings& settings, std::string_view row);

// The row as the verbose echo prints it: the values of the secret keys
// (usercode, mbpassword, etrlanpassword) replaced by asterisks, split the
// same way the reader splits, so no quoting hides a secret from the mask.
std::string MaskedRunnerRow(std::string_view row);

// What the EXTRA options ask for; each field set only by a well-formed item
// (the last one wins).
struct ExtraOptions {
    std::optional<std::map<int, int>> sector_digest;
    std::optional<int> partial_off_if_total;
    std::optional<int> log_mask;
};
ExtraOptions ReadExtraOptions(std::string_view extra);

// The log mask of LOGLEVEL n: every level up to n; from 31 upward all. A
// negative level gives none: the mask stays as it was.
std::optional<int> LogMaskUpTo(int level);

// The command line after the program name.
struct CommandLine {
    enum class Outcome {
        Run,
        NoArguments,  // "-1, -1", status 1
        Version,      // "Version 0.6.5", status 0
        BadId,        // the id is no number, status 0
    };
    Outcome outcome = Outcome::Run;
    std::string id = "0";
    std::optional<int32_t> timer;
    std::vector<std::string> refused_timers;  // each logged, TIMER kept
    std::string bad_id;
    bool verbose = false;
    std::optional<int> log_mask;  // "-d" or "-i", the last one given
};
CommandLine ReadCommandLine(std::span<const std::string> arguments);

}  // namespace alarmbusd
