// Command line and configuration file: the settings globals with their
// built-in defaults, and the key table that the file parser walks. Called by
// the daemon entry before it detaches and by the supervisor on SIGHUP.
#include "envutil.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "box_places.h"
#include "memory.h"

std::string ghvra_owner = "hvrasrv";
std::string ghvra_group = "mvxusers";
std::string ghvra_pid_file = "/var/run/hvrad.pid";
std::string ghvra_tmp_dir = HVRA_RAMDISK_DIR;
std::string ghvra_database_file = HVRA_CONF_DIR "/" HVRA_MAIN_DB_NAME;
std::string ghvra_database_qeg_file = HVRA_CONF_DIR "/" HVRA_QEG_DB_NAME;
std::string ghvra_database_trk_file = HVRA_CONF_DIR "/" HVRA_TRACK_DB_NAME;
int ghvra_watchdog_timer = 300;
int ghvra_database_service_timeout = 5;
std::string ghvra_database_config_table = "HVRA_FSM_CONFIGURATION";
std::string ghvra_database_fifo = HVRA_DBMANAGER_FIFO;
std::string ghvra_database_qeg_fifo = HVRA_DBMANAGER_QEG_FIFO;
std::string ghvra_database_trk_fifo = HVRA_DBMANAGER_TRK_FIFO;
std::string ghvra_database_socket_file = HVRA_DBMANAGER_SOCKET;
std::string ghvra_database_qeg_socket_file = HVRA_DBMANAGER_QEG_SOCKET;
std::string ghvra_database_trk_socket_file = HVRA_DBMANAGER_TRK_SOCKET;
int ghvra_database_internet_port = 45168;
int ghvra_database_qeg_internet_port = 45169;
int ghvra_database_trk_internet_port = 45167;
std::string ghvra_machine_ethernet_interface = "eth0";
std::string ghvra_cron_install_script = "/usr/local/bin/hvracron.sh";
std::string ghvra_mail_send_script = "/usr/local/bin/hvrasendemail.sh";
std::string ghvra_database_type = "standard";
std::string ghvra_database_host = "127.0.0.1";
std::string ghvra_database_user = "hvrasrv";
std::string ghvra_database_pass = "bqtem!";
std::string ghvra_database_name = "Halvora";
std::string ghvra_database_mysql_socket_file = "var/lib/mysql/mysql.sock";
int ghvra_database_port = 0;
int ghvra_database_flags = 0;
std::string ghvra_swap_database_script = "/usr/local/bin/hvraswapdatabase.sh";
std::string ghvra_swap_configuration_script = "/usr/local/bin/hvraswapconfiguration.sh";
std::string ghvra_set_source_address_script = "/usr/local/bin/hvrasetsourceaddress.sh";

std::string ghvra_config_file_path;

namespace {

// How a key's accepted line is echoed with -v.
enum class Echo {
    Text,         // "[hvrad] KEY = '%s'"
    Secret,       // the key only: the value never reaches the console
    Long,         // "[hvrad] KEY = %ld"
    NumberText,   // "[hvrad] KEY = '%s'" with the number as written
    Int,          // "[hvrad] KEY = %d"
};

struct ConfKey {
    const char* key;
    std::string* text;  // set for text settings
    int* number;        // set for numeric settings
    long low;           // accepted range of a numeric setting
    long high;
    Echo echo;
};

constexpr long kAny = 0;  // placeholder bound of text keys

// In the order the parser tests them; no key is the beginning of another, so
// the order never decides which key takes a line.
const ConfKey kKeys[] = {
    {"HVRA_OWNER", &ghvra_owner, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_GROUP", &ghvra_group, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_LOG_LEVEL", nullptr, &ghvra_log_level, 0, 3, Echo::Long},
    {"HVRA_PID_FILE", &ghvra_pid_file, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_TMP_DIR", &ghvra_tmp_dir, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_FILE", &ghvra_database_file, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_QEG_FILE", &ghvra_database_qeg_file, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_TRK_FILE", &ghvra_database_trk_file, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_WATCHDOG_TIMER", nullptr, &ghvra_watchdog_timer, 1, INT_MAX, Echo::NumberText},
    {"HVRA_DATABASE_SERVICE_TIMEOUT", nullptr, &ghvra_database_service_timeout, 1, INT_MAX, Echo::Int},
    {"HVRA_DATABASE_CONFIG_TABLE", &ghvra_database_config_table, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_FIFO", &ghvra_database_fifo, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_QEG_FIFO", &ghvra_database_qeg_fifo, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_TRK_FIFO", &ghvra_database_trk_fifo, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_SOCKET_FILE", &ghvra_database_socket_file, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_QEG_SOCKET_FILE", &ghvra_database_qeg_socket_file, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_TRK_SOCKET_FILE", &ghvra_database_trk_socket_file, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_INTERNET_PORT", nullptr, &ghvra_database_internet_port, 1025, INT_MAX, Echo::Int},
    {"HVRA_DATABASE_QEG_INTERNET_PORT", nullptr, &ghvra_database_qeg_internet_port, 1025, INT_MAX, Echo::Int},
    {"HVRA_DATABASE_TRK_INTERNET_PORT", nullptr, &ghvra_database_trk_internet_port, 1025, INT_MAX, Echo::Int},
    {"HVRA_MACHINE_ETHERNET_INTERFACE", &ghvra_machine_ethernet_interface, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_CRON_INSTALL_SCRIPT", &ghvra_cron_install_script, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_MAIL_SEND_SCRIPT", &ghvra_mail_send_script, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_TYPE", &ghvra_database_type, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_HOST", &ghvra_database_host, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_USER", &ghvra_database_user, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_PASS", &ghvra_database_pass, nullptr, kAny, kAny, Echo::Secret},
    {"HVRA_DATABASE_NAME", &ghvra_database_name, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_MYSQL_SOCKET_FILE", &ghvra_database_mysql_socket_file, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_DATABASE_PORT", nullptr, &ghvra_database_port, INT_MIN, INT_MAX, Echo::Int},
    {"HVRA_DATABASE_FLAGS", nullptr, &ghvra_database_flags, INT_MIN, INT_MAX, Echo::Int},
    {"HVRA_SWAP_DATABASE_SCRIPT", &ghvra_swap_database_script, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_SWAP_CONFIGURATION_SCRIPT", &ghvra_swap_configuration_script, nullptr, kAny, kAny, Echo::Text},
    {"HVRA_SET_SOURCE_ADDRESS_SCRIPT", &ghvra_set_source_address_script, nullptr, kAny, kAny, Echo::Text},
};

// A number is the whole value in base 10 and within the key's range. Text
// without any digit is refused too: strtol reads it as 0, which would turn
// "HVRA_LOG_LEVEL" alone into a silent level 0 rather than an error.
std::optional<int> read_number(const std::string& text, const ConfKey& k) {
    const NumberRead n = whole_number(text, NumberRule::Strtol32NotEmpty);
    if (!n || n.value < k.low || n.value > k.high) return std::nullopt;
    return static_cast<int>(n.value);
}

}  // namespace

std::optional<std::string> parse_cmd_line(int argc, char** argv) {
    std::optional<std::string> path;
    optind = 0;  // glibc: a full rescan, so the supervisor's tests may call this twice
    int c;
    while ((c = getopt(argc, argv, "vf:h?")) != -1) {
        switch (c) {
            case 'v':
                gverbose = 1;
                break;
            case 'f':
                if (optarg != nullptr && optarg[0] != '\0') {
                    path = optarg;
                } else {
                    usage(argv[0]);
                    path.reset();
                }
                break;
            default:
                error("envutil->parse_cmd_line error: cannot recognize command line tag '%c'", c);
                usage(argv[0]);
                exit(1);
        }
    }
    return path;
}

std::optional<std::string> config_read_line(FILE* configfile) {
    char buffer[1024] = {};
    if (fgets(buffer, sizeof(buffer), configfile) == nullptr) return std::nullopt;
    std::string line(buffer);
    // A "#" starts a comment wherever it stands, inside a value too.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    if (const auto newline = line.find('\n'); newline != std::string::npos) line.resize(newline);
    const size_t first = line.find_first_not_of(" \t");
    line.erase(0, first == std::string::npos ? line.size() : first);
    return line;
}

ConfLineResult parse_conf_line(const std::string& line) {
    if (line.empty()) return ConfLineResult::Ignored;
    for (const ConfKey& k : kKeys) {
        const size_t len = strlen(k.key);
        if (line.size() < len || strncasecmp(line.c_str(), k.key, len) != 0) continue;
        std::string value = line;
        cutparamto(value, len);
        if (k.text != nullptr) {
            *k.text = value;
            if (k.echo == Echo::Secret)
                verbose_info("[hvrad] %s", k.key);
            else
                verbose_info("[hvrad] %s = '%s'", k.key, value.c_str());
            return ConfLineResult::Set;
        }
        const std::optional<int> number = read_number(value, k);
        if (!number) {
            // Forced to 1 so that the reason for the exit is written even
            // when the file asked for level 0.
            ghvra_log_level = 1;
            error("parse_conf_file->error: Invalid %s value '%s'", k.key, value.c_str());
            return ConfLineResult::BadValue;
        }
        *k.number = *number;
        switch (k.echo) {
            case Echo::Long: verbose_info("[hvrad] %s = %ld", k.key, static_cast<long>(*number)); break;
            case Echo::NumberText: verbose_info("[hvrad] %s = '%s'", k.key, value.c_str()); break;
            default: verbose_info("[hvrad] %s = %d", k.key, *number); break;
        }
        return ConfLineResult::Set;
    }
    // Misspelt keys and keys of other programs are ignored without a word.
    return ConfLineResult::Ignored;
}

void parse_conf_file(const std::string& pathname) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(pathname.c_str(), "re"), fclose);
    if (!file) {
        error("envutil->parse_conf_file error: unable to open configuration file '%s'", pathname.c_str());
        exit(1);
    }
    while (const std::optional<std::string> line = config_read_line(file.get())) {
        if (parse_conf_line(*line) == ConfLineResult::BadValue) exit(1);
    }
}
