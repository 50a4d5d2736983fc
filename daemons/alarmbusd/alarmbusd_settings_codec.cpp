#include "alarmbusd_settings_codec.h"

#include <syslog.h>

#include <array>

#include "Tarsel02.h"
#include "elmo_tree.h"
#include "whole_number.h"

namespace alarmbusd {

namespace {

// The runner row keys are the web front end's, misspellings included.
constexpr std::array<SettingRow, 20> kRows = {{
    {"TIMER", "1000", 1000, nullptr, RowValue::None},
    {"IP", "127.0.0.1", -1, "ipaddress", RowValue::Text},
    {"PORT", "10001", 10001, "ipport", RowValue::TextAndNumber},
    {"USER", "", -1, "username", RowValue::TextAndNumber},
    {"PASSWORD", "", -1, "usercode", RowValue::Text},
    {"ETRLANPASSWORD", "", -1, "etrlanpassword", RowValue::TextNumberOne},
    {"ELMOADDRESS", "0", 0, "elmoaddress", RowValue::TextAndNumber},
    {"EXTRA", "", -1, "extra", RowValue::UpperText},
    {"TTY", "", -1, "ttyport", RowValue::Text},
    {"TTY_SPEED", "", -1, "ttyspeed", RowValue::TextAndNumber},
    {"COMMUNICATION", "", 0, "elmocomunicationtype", RowValue::TextAndNumber},
    {"MODBUSCOMMUNICATION", "", 0, "mbcomunicationtype", RowValue::TextAndNumber},
    {"MODBUSADDRESS", "", 1, "mbaddress", RowValue::TextAndNumber},
    {"MODBUSIPPORT", "", 10502, "mbipport", RowValue::TextAndNumber},
    {"MODBUSIPMODE", "", -1, "mbipmode", RowValue::TextAndNumber},
    {"MODBUSTTYPORT", "/dev/mvxRS485", -1, "mbttyport", RowValue::Text},
    {"MODBUSTTYSPEED", "", 9600, "mbttyspeed", RowValue::TextAndNumber},
    {"MODBUSPASSWORD", "", -1, "mbpassword", RowValue::TextNumberOne},
    {"MODBUSPASSWORDTIMEOUT", "", 0, "mbpwtimeout", RowValue::TextAndNumber},
    {"MODBUSENABLECOMMAND", "", 0, "mbenablecommand", RowValue::TextAndNumber},
}};

constexpr std::array<const char*, 3> kSecretKeys = {"usercode", "mbpassword", "etrlanpassword"};

// The key and value of one item, as the reader sees them: none for an item
// without "=", pieces after the second ignored.
struct Item {
    std::string key;
    std::string value;
};
std::optional<Item> split_item(std::string_view item) {
    std::vector<std::string> pieces = SplitQuoted(item, '=');
    if (pieces.size() < 2) return std::nullopt;
    Item out{std::move(pieces[0]), std::move(pieces[1])};
    if (out.value.size() >= 2 && out.value.front() == '\'' && out.value.back() == '\'')
        out.value = out.value.substr(1, out.value.size() - 2);
    return out;
}

// A number as a text stream reads it: blanks, a sign, the digits up to the
// first other character; no digits give 0.
int32_t stream_number(const std::string& text) { return Tarsel02::StringToInteger(text); }

}  // namespace

std::span<const SettingRow> SettingRows() { return kRows; }

Settings DefaultSettings() {
    Settings settings;
    for (const SettingRow& row : kRows) settings[row.key] = Setting{row.text, row.number};
    return settings;
}

std::vector<std::string> SplitQuoted(std::string_view text, char separator) {
    std::vector<std::string> items(1);
    bool quoted = false;
    for (const char ch : text) {
        if (ch == '\'') quoted = !quoted;
        if (ch == separator && !quoted) {
            items.emplace_back();
            continue;
        }
        items.back() += ch;
    }
    return items;
}

void ApplyRunnerRow(Settings& settings, std::string_view row) {
    for (const std::string& text : SplitQuoted(row, '|')) {
        const std::optional<Item> item = split_item(text);
        if (!item) continue;
        for (const SettingRow& setting : kRows) {
            if (!setting.row_key || item->key != setting.row_key) continue;
            Setting& target = settings[setting.key];
            switch (setting.kind) {
                case RowValue::None: break;
                case RowValue::Text: target.text = item->value; break;
                case RowValue::TextAndNumber:
                    target.text = item->value;
                    target.number = stream_number(item->value);
                    break;
                case RowValue::TextNumberOne:
                    target.text = item->value;
                    target.number = 1;
                    break;
                case RowValue::UpperText: target.text = Tarsel02::ToUpperCase(item->value); break;
            }
        }
    }
}

std::string MaskedRunnerRow(std::string_view row) {
    std::string out;
    bool first = true;
    for (const std::string& text : SplitQuoted(row, '|')) {
        if (!first) out += '|';
        first = false;
        const std::optional<Item> item = split_item(text);
        bool secret = false;
        if (item)
            for (const char* key : kSecretKeys) secret = secret || item->key == key;
        // A fixed run of asterisks: one per character would give the
        // secret's length away.
        out += secret ? item->key + "=********" : text;
    }
    return out;
}

std::optional<int> LogMaskUpTo(int level) {
    if (level < 0) return std::nullopt;
    if (level >= 31) return static_cast<int>(~0u);
    return static_cast<int>((1u << (level + 1)) - 1u);
}

ExtraOptions ReadExtraOptions(std::string_view extra) {
    ExtraOptions options;
    for (const std::string& item : Tarsel02::Split(std::string(extra), "|")) {
        const Tarsel02::StringList pieces = Tarsel02::Split(item, "=\"");
        if (pieces.size() != 2) continue;
        const std::string& name = pieces[0];
        const std::string& value = pieces[1];
        if (name == "SECTORDIGEST") {
            std::vector<int> codes;
            for (const std::string& code : Tarsel02::Split(value, ";")) codes.push_back(stream_number(code));
            options.sector_digest = ElMo_SectorDigestTable(codes);
        } else if (name == "SECTOREXCLUDEDPARTIALOFFIFISTOTAL") {
            const Tarsel02::StringList rule = Tarsel02::Explode(value, ";");
            if (rule.size() == 1) options.partial_off_if_total = stream_number(rule[0]);
        } else if (name == "LOGLEVEL") {
            if (const std::optional<int> mask = LogMaskUpTo(stream_number(value))) options.log_mask = mask;
        }
    }
    return options;
}

CommandLine ReadCommandLine(std::span<const std::string> arguments) {
    CommandLine line;
    if (arguments.empty()) {
        line.outcome = CommandLine::Outcome::NoArguments;
        return line;
    }
    std::string pending;
    for (const std::string& argument : arguments) {
        if (argument == "--id" || argument == "--timer") {
            pending = argument;
            continue;
        }
        if (argument == "-v") {
            line.outcome = CommandLine::Outcome::Version;
            return line;
        }
        if (argument == "-verbose") {
            line.verbose = true;
            continue;
        }
        if (argument == "-d" || argument == "-i") {
            line.log_mask = argument == "-d" ? LOG_UPTO(LOG_DEBUG) : LOG_UPTO(LOG_INFO);
            continue;
        }
        // An empty argument reads as a number here, as the core may hand one.
        // Beyond 32 bits still reads as a number, clamped, as strtol does.
        const NumberRead read = whole_number(argument, NumberRule::Strtol32);
        const bool number = read.ok() || read.fault == NumberFault::Range || argument.empty();
        if (pending == "--id") {
            if (!number) {
                line.outcome = CommandLine::Outcome::BadId;
                line.bad_id = argument;
                return line;
            }
            line.id = argument;
        } else if (pending == "--timer") {
            if (number)
                line.timer = stream_number(argument);
            else
                line.refused_timers.push_back(argument);
        }
        pending.clear();
    }
    return line;
}

}  // namespace alarmbusd
