// The agent's settings and identity: the fourteen options of its command
// line, qhnnet.cfg under them, the device serial and model from sysinfo.txt,
// the service environment, and the identity file the web front end reads.
//
// Start-up failures are fatal (status 1): a configuration file that cannot be
// read, an identity file that cannot be created. A bad option prints the
// option list and ends with status 2.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kAgentVersion = "1.8.16.1904160918";

// Configuration key to text, over the built-in defaults.
using Config = std::map<std::string, std::string>;

// The file's lines over the defaults (net 0, hrb 2s, dsn and dmd self): the
// text before the first "=" is the key, the rest the value, both trimmed; a
// line without "=" or with an empty key counts for nothing.
Config parseConfig(std::string_view text);
// The same from the file `file_name`; none, with the reason in `error`, when
// it cannot be opened or read.
std::optional<Config> readConfig(const std::string& file_name, std::string& error);

struct Settings {
    std::string net, hrb, dsn, dmd, dbg, cfg, dwr, wtd, ovpn, ldev, odev, wrke, qhc, tmp;
};

// One row per option: its name, help text and field. Every default is
// "self" but qhc's, which is empty.
struct OptionRow {
    const char* name;
    const char* help;
    std::string Settings::*field;
};
extern const std::vector<OptionRow> kOptionRows;

// The command line read: the settings, or the status to end with (2) after
// the option list was printed on standard error.
struct OptionsRead {
    Settings settings;
    std::optional<int> exit_status;
};
OptionsRead parseOptions(const std::vector<std::string>& args);

// Every option but qhc that still reads "self" takes the configuration's
// value of its key (empty when the key is absent).
void applyConfig(Settings& settings, const Config& config);

// The keys of qhnnet.cfg that the agent needs and that no option names: the
// three service hosts, the three constants of the key derivation, the base
// key of the signatures and the password of the local database. None has a
// built-in value.
struct AgentSecrets {
    std::string dvl_host, stg_host, prd_host;
    std::string key_const, salt1_const, salt2_const;
    std::string base_key;
    std::string db_password;
};
AgentSecrets secretsFrom(const Config& config);

// The service by `wrke`: DVL and STG (exactly so) are the development and
// staging services, whose serials carry a prefix; anything else production.
struct Environment {
    std::string scheme;
    std::string host;
    int port = 443;
    std::string serial_prefix;

    std::string base_url() const { return scheme + "://" + host + ":" + std::to_string(port); }
};
Environment chooseEnvironment(const std::string& wrke, const AgentSecrets& secrets);

// A duration text as "2s", "500ms", "1m30s", "1.5h" (units ns, us, µs, ms, s,
// m, h; "0" alone); none for anything else, a number without unit included.
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text);

// The member `name` of a JSON object text when it is a text; none otherwise.
std::optional<std::string> jsonTextMember(std::string_view json, const char* name);

// qhnnet.json: {"dvsn":"<serial>","fw":"<version>"} without blanks or line
// break. False with `error` when the file cannot be created.
bool writeIdentityFile(const std::string& path, const std::string& serial, std::string& error);
