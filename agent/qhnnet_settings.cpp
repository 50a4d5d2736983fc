#include "qhnnet_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "json_text.h"
#include "unique_fd.h"

const std::vector<OptionRow> kOptionRows = {
    {"net", "Activate[0] and disable[1] qhnNetwork feature", &Settings::net},
    {"hrb", "Milliseconds interval for heartbeat", &Settings::hrb},
    {"dsn", "Device serial", &Settings::dsn},
    {"dmd", "Device model", &Settings::dmd},
    {"dbg", "Debug mode", &Settings::dbg},
    {"cfg", "Json config path", &Settings::cfg},
    {"dwr", "Web path", &Settings::dwr},
    {"wtd", "Watch dog to process_live qhnnet", &Settings::wtd},
    {"ovpn", "Web path", &Settings::ovpn},
    {"ldev", "Local network interface", &Settings::ldev},
    {"odev", "OpenVpn network interface", &Settings::odev},
    {"wrke", "Work environment", &Settings::wrke},
    {"qhc", "Main config path", &Settings::qhc},
    {"tmp", "Tmp config path", &Settings::tmp},
};

namespace {

std::string_view trimmed(std::string_view text) {
    const char* blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

const char* default_of(const OptionRow& row) { return row.field == &Settings::qhc ? "" : "self"; }

void print_usage() {
    std::string usage = "Usage of qhnnet:\n";
    std::vector<const OptionRow*> sorted;
    for (const auto& row : kOptionRows) sorted.push_back(&row);
    std::sort(sorted.begin(), sorted.end(),
              [](const OptionRow* a, const OptionRow* b) { return std::strcmp(a->name, b->name) < 0; });
    for (const OptionRow* row : sorted) {
        usage += std::string("  -") + row->name + " string\n    \t" + row->help;
        if (*default_of(*row) != '\0') usage += std::string(" (default \"") + default_of(*row) + "\")";
        usage += "\n";
    }
    std::fputs(usage.c_str(), stderr);
}

}  // namespace

Config parseConfig(std::string_view text) {
    Config config{{"net", "0"}, {"hrb", "2s"}, {"dsn", "self"}, {"dmd", "self"}};
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        if (key.empty()) continue;
        config[std::string(key)] = std::string(trimmed(line.substr(equals + 1)));
    }
    return config;
}

std::optional<Config> readConfig(const std::string& file_name, std::string& error) {
    std::ifstream file(file_name, std::ios::binary);
    if (!file) {
        error = "open " + file_name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        error = "read " + file_name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return parseConfig(text.str());
}

OptionsRead parseOptions(const std::vector<std::string>& args) {
    OptionsRead read;
    for (const auto& row : kOptionRows) read.settings.*row.field = default_of(row);
    const auto refuse = [&](const std::string& why) {
        if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
        print_usage();
        read.exit_status = 2;
        return read;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // The first argument that is no option ends the options, as "--" does.
        if (arg.size() < 2 || arg[0] != '-') break;
        arg.remove_prefix(1);
        if (arg[0] == '-') {
            arg.remove_prefix(1);
            if (arg.empty()) break;
        }
        if (arg[0] == '-' || arg[0] == '=') return refuse("bad flag syntax: " + args[i]);
        const size_t equals = arg.find('=');
        const std::string name(arg.substr(0, equals));
        const OptionRow* row = nullptr;
        for (const auto& candidate : kOptionRows) {
            if (name == candidate.name) row = &candidate;
        }
        if (name == "h" || name == "help") return refuse("");
        if (row == nullptr) return refuse("flag provided but not defined: -" + name);
        if (equals != std::string_view::npos) {
            read.settings.*row->field = std::string(arg.substr(equals + 1));
        } else if (i + 1 < args.size()) {
            read.settings.*row->field = args[++i];
        } else {
            return refuse("flag needs an argument: -" + name);
        }
    }
    return read;
}

void applyConfig(Settings& settings, const Config& config) {
    for (const auto& row : kOptionRows) {
        if (row.field == &Settings::qhc) continue;
        std::string& value = settings.*row.field;
        if (value != "self") continue;
        const auto it = config.find(row.name);
        value = it == config.end() ? std::string() : it->second;
    }
}

AgentSecrets secretsFrom(const Config& config) {
    const auto value = [&](const char* key) {
        const auto it = config.find(key);
        return it == config.end() ? std::string() : it->second;
    };
    return AgentSecrets{value("dvl_host"),    value("stg_host"),    value("prd_host"), value("key_const"),
                        value("salt1_const"), value("salt2_const"), value("base_key"), value("db_password")};
}

Environment chooseEnvironment(const std::string& wrke, const AgentSecrets& secrets) {
    // The development service speaks plain http: that is how it is reached.
    if (wrke == "DVL") return Environment{"http", secrets.dvl_host, 8223, "dvl-"};
    if (wrke == "STG") return Environment{"https", secrets.stg_host, 44318, "stg-"};
    return Environment{"https", secrets.prd_host, 443, ""};
}

std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text == "0") return std::chrono::nanoseconds(0);
    if (text.empty()) return std::nullopt;
    static const struct {
        std::string_view unit;
        double nanoseconds;
    } units[] = {{"ns", 1},         {"us", 1e3},  {"\xc2\xb5s", 1e3}, {"\xce\xbcs", 1e3},
                 {"ms", 1e6},       {"s", 1e9},   {"m", 60e9},        {"h", 3600e9}};
    double total = 0;
    while (!text.empty()) {
        size_t digits = 0;
        while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
            ++digits;
        const std::string number(text.substr(0, digits));
        if (number.empty() || number == "." || number.find('.') != number.rfind('.')) return std::nullopt;
        text.remove_prefix(digits);
        size_t unit_length = 0;
        while (unit_length < text.size() && text[unit_length] != '.' &&
               !std::isdigit(static_cast<unsigned char>(text[unit_length])))
            ++unit_length;
        const std::string_view unit = text.substr(0, unit_length);
        text.remove_prefix(unit_length);
        const auto* row = std::find_if(std::begin(units), std::end(units), [&](const auto& r) { return r.unit == unit; });
        if (row == std::end(units)) return std::nullopt;
        total += std::strtod(number.c_str(), nullptr) * row->nanoseconds;
        // Beyond about 292 years the count no longer fits.
        if (total > 9.2e18) return std::nullopt;
    }
    const auto count = static_cast<std::int64_t>(total);
    return std::chrono::nanoseconds(negative ? -count : count);
}

std::optional<std::string> jsonTextMember(std::string_view json, const char* name) {
    const auto value = JsonValue::parse(json);
    if (!value || !value->is_object()) return std::nullopt;
    const auto member = value->member(name);
    return member ? member->string() : std::nullopt;
}

bool writeIdentityFile(const std::string& path, const std::string& serial, std::string& error) {
    const UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) {
        error = "open " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = JsonValue::object().set("dvsn", serial).set("fw", kAgentVersion).compact_text();
    // A failed write is not reported: the front end reads the file as it is.
    [[maybe_unused]] const ssize_t written = write(fd.get(), text.data(), text.size());
    return true;
}
