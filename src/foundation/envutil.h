// Command line and configuration file of hvrad. The daemon entry reads the
// file once before it detaches and the supervisor reads it again on SIGHUP;
// every process forked afterwards inherits the values of that moment. Each
// setting is one process-wide global holding its built-in default until the
// file names its key. A bad command line or a bad value ends the process.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "logging.h"  // ghvra_log_level and gverbose live with the logging family

// Settings of the configuration file, one per key, in the order the parser
// tests the keys. Text settings are std::string, numeric settings int.
extern std::string ghvra_owner;                        // HVRA_OWNER
extern std::string ghvra_group;                        // HVRA_GROUP
// ghvra_log_level (HVRA_LOG_LEVEL) is declared in logging.h.
extern std::string ghvra_pid_file;                     // HVRA_PID_FILE
extern std::string ghvra_tmp_dir;                      // HVRA_TMP_DIR
extern std::string ghvra_database_file;                // HVRA_DATABASE_FILE
extern std::string ghvra_database_qeg_file;            // HVRA_DATABASE_QEG_FILE
extern std::string ghvra_database_trk_file;            // HVRA_DATABASE_TRK_FILE
extern int ghvra_watchdog_timer;                       // HVRA_WATCHDOG_TIMER
extern int ghvra_database_service_timeout;             // HVRA_DATABASE_SERVICE_TIMEOUT
extern std::string ghvra_database_config_table;        // HVRA_DATABASE_CONFIG_TABLE
extern std::string ghvra_database_fifo;                // HVRA_DATABASE_FIFO
extern std::string ghvra_database_qeg_fifo;            // HVRA_DATABASE_QEG_FIFO
extern std::string ghvra_database_trk_fifo;            // HVRA_DATABASE_TRK_FIFO
extern std::string ghvra_database_socket_file;         // HVRA_DATABASE_SOCKET_FILE
extern std::string ghvra_database_qeg_socket_file;     // HVRA_DATABASE_QEG_SOCKET_FILE
extern std::string ghvra_database_trk_socket_file;     // HVRA_DATABASE_TRK_SOCKET_FILE
extern int ghvra_database_internet_port;               // HVRA_DATABASE_INTERNET_PORT
extern int ghvra_database_qeg_internet_port;           // HVRA_DATABASE_QEG_INTERNET_PORT
extern int ghvra_database_trk_internet_port;           // HVRA_DATABASE_TRK_INTERNET_PORT
extern std::string ghvra_machine_ethernet_interface;   // HVRA_MACHINE_ETHERNET_INTERFACE
extern std::string ghvra_cron_install_script;          // HVRA_CRON_INSTALL_SCRIPT
extern std::string ghvra_mail_send_script;             // HVRA_MAIL_SEND_SCRIPT
extern std::string ghvra_database_type;                // HVRA_DATABASE_TYPE
extern std::string ghvra_database_host;                // HVRA_DATABASE_HOST
extern std::string ghvra_database_user;                // HVRA_DATABASE_USER
extern std::string ghvra_database_pass;                // HVRA_DATABASE_PASS (never logged)
extern std::string ghvra_database_name;                // HVRA_DATABASE_NAME
extern std::string ghvra_database_mysql_socket_file;   // HVRA_DATABASE_MYSQL_SOCKET_FILE
extern int ghvra_database_port;                        // HVRA_DATABASE_PORT
extern int ghvra_database_flags;                       // HVRA_DATABASE_FLAGS
extern std::string ghvra_swap_database_script;         // HVRA_SWAP_DATABASE_SCRIPT
extern std::string ghvra_swap_configuration_script;    // HVRA_SWAP_CONFIGURATION_SCRIPT
extern std::string ghvra_set_source_address_script;    // HVRA_SET_SOURCE_ADDRESS_SCRIPT

// The -f path, kept by the daemon entry for the reload on SIGHUP.
extern std::string ghvra_config_file_path;

// Reads -v and -f; the path of the last non-empty -f, or none. Any other
// option prints the usage text and ends the process with status 1.
std::optional<std::string> parse_cmd_line(int argc, char** argv);

// The next line of `configfile` with its comment and newline cut and its
// leading blanks and tabs skipped (possibly empty), or none at the end of the
// file. A physical line longer than 1023 characters comes back in pieces.
std::optional<std::string> config_read_line(FILE* configfile);

// What one prepared configuration line did to the settings.
enum class ConfLineResult { Ignored, Set, BadValue };
// Applies one line from config_read_line; on BadValue the error is logged
// (with the log level forced to 1) and nothing else happens.
ConfLineResult parse_conf_line(const std::string& line);

// Reads the whole file and sets the settings. Returns only on success: an
// unreadable file or a bad value ends the process with status 1.
void parse_conf_file(const std::string& pathname);
