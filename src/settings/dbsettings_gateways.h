// The settings of the other gateways and of the schedule manager, each read by
// its process from the main settings table: main-loop timeout, command socket
// (which the senders and the run-on-element actions use), the views and
// tables the gateway loads its objects from, ports and polling times.
// Defined in dbsettings_gateways.cpp, the ECHOBUS and MARTIN values in
// dbsettings_core.cpp. One process-wide variable per key, holding its
// built-in value until the reader of the process that uses it replaces it.
// When a reader runs and what it does with a value it cannot use:
// settings_engine.h.
#pragma once

#include <string>

// ---- ECHOBUS gateway: parse_echobusconf_table (no process runs it) ---------------------
extern int ghvra_echobuslisteners_timeout;
extern std::string ghvra_echobuscommand_socket_file;
extern int ghvra_echobuscommand_internet_port;
extern int ghvra_echobusnotify_internet_port;
extern std::string ghvra_echobuschannels_view_name;
extern std::string ghvra_echobusmodules_view_name;
extern std::string ghvra_echobuszones_view_name;
void parse_echobusconf_table(const std::string& table);

// ---- MARTIN gateway: parse_martinconf_table (no process runs it) -----------------------
extern int ghvra_martinlisteners_timeout;
extern std::string ghvra_martincommand_socket_file;
void parse_martinconf_table(const std::string& table);

// ---- Gateways (main settings table). Timeouts: *LISTENERS_TIMEOUT in seconds, ----------
// ---- *LOOP_TIMEOUT in microseconds.                                             ----------
extern int ghvra_smstoollisteners_timeout;
extern std::string ghvra_smstoolcommand_socket_file;
void parse_smstoolconf_table(const std::string& table);

extern int ghvra_vivaldiloop_timeout;
extern std::string ghvra_vivaldicommand_socket_file;
void parse_vivaldiconf_table(const std::string& table);

extern int ghvra_lintroniclisteners_timeout;
extern std::string ghvra_lintroniccommand_socket_file;
void parse_lintronicconf_table(const std::string& table);

extern int ghvra_elkronloop_timeout;
extern std::string ghvra_elkroncommand_socket_file;
void parse_elkronconf_table(const std::string& table);

extern int ghvra_tecnoutloop_timeout;  // the gateway raises a value below 50000 to 50000
extern std::string ghvra_tecnoutcommand_socket_file;
extern std::string ghvra_tecnoutsupervisorcode_view_name;
extern std::string ghvra_tecnoutzones_view_name;
extern std::string ghvra_tecnoutprograms_view_name;
extern std::string ghvra_tecnoutzonesinfo_view_name;
extern std::string ghvra_tecnoutprogramsinfo_view_name;
extern std::string ghvra_tecnoutoutputs_enable_flag;  // the flag as text, "0" or "1"
extern int ghvra_tecnoutoutputs_enable_flag_num;      // the same flag as a number
extern std::string ghvra_tecnoutoutputs_view_name;
extern std::string ghvra_tecnoutoutputsinfo_view_name;
void parse_tecnoutconf_table(const std::string& table);

// Bentel gateway. Its reader, parse_bentelconf_table, lives with the gateway.
extern int ghvra_bentelloop_timeout;
extern std::string ghvra_bentelcommand_socket_file;
extern std::string ghvra_bentelsupervisorcode_view_name;
extern std::string ghvra_bentelzones_view_name;
extern std::string ghvra_bentelpartitions_view_name;
extern std::string ghvra_bentelzonesinfo_view_name;
extern std::string ghvra_bentelpartitionsinfo_view_name;
extern std::string ghvra_benteloutputs_view_name;
extern std::string ghvra_benteloutputsinfo_view_name;
extern std::string ghvra_bentelcentralwarnings_view_name;
extern std::string ghvra_bentelcentralwarningsinfo_view_name;
extern int ghvra_bentel_zoneexclusion_encodeasspecified;  // 0 or 1

extern int ghvra_ibslisteners_timeout;
extern std::string ghvra_ibscommand_socket_file;
void parse_ibsconf_table(const std::string& table);

extern int ghvra_tutondoloop_timeout;
extern std::string ghvra_tutondocommand_socket_file;
// "MR6005/9005" until the reader runs, "RD561" when the reader finds no value.
extern std::string ghvra_tutondomuteencode_mrrd;
void parse_tutondoconf_table(const std::string& table);

extern int ghvra_tutondomondotloop_timeout;
extern std::string ghvra_tutondomondotcommand_socket_file;
void parse_tutondomondotconf_table(const std::string& table);

extern int ghvra_technolifesecloop_timeout;
extern std::string ghvra_technolifeseccommand_socket_file;
void parse_technolifesecconf_table(const std::string& table);

extern int ghvra_hesanxloop_timeout;
extern std::string ghvra_hesanxcommand_socket_file;
void parse_hesanxconf_table(const std::string& table);

// Solvo gateway. Its reader, parse_solvoconf_table, lives with the gateway.
extern int ghvra_solvolisteners_timeout;
extern std::string ghvra_solvocommand_socket_file;
extern std::string ghvra_solvogroupaddresses_table_name;
extern std::string ghvra_solvoobjects_table_name;
extern std::string ghvra_solvofieldoptionlabel_table_name;

extern int ghvra_technolifedomlisteners_timeout;
extern std::string ghvra_technolifedomcommand_socket_file;
extern int ghvra_technolifedomcommand_internet_port;
extern int ghvra_technolifedomnotify_internet_port;
extern std::string ghvra_technolifedomchannels_view_name;
extern std::string ghvra_technolifedomdevices_view_name;
extern std::string ghvra_technolifedomzones_view_name;
extern std::string ghvra_technolifedomproperties_view_name;
void parse_technolifedomconf_table(const std::string& table);

extern int ghvra_hesaevoloop_timeout;
extern std::string ghvra_hesaevocommand_socket_file;
extern std::string ghvra_hesaevozones_view_name;
extern std::string ghvra_hesaevopartitions_view_name;
extern std::string ghvra_hesaevocentralwarnings_view_name;
extern std::string ghvra_hesaevoutilitykeys_view_name;
void parse_hesaevoconf_table(const std::string& table);

// SAI gateway. Its reader, parse_saiconf_table, lives with the gateway.
extern int ghvra_sailisteners_timeout;
extern std::string ghvra_saicommand_socket_file;
extern std::string ghvra_saipartializations_table_name;
extern std::string ghvra_saizones_table_name;
extern std::string ghvra_saidevices_table_name;
extern std::string ghvra_saigroupaddresses_table_name;
extern std::string ghvra_saiemailnotifications_table_name;

// Solvo audio gateway. Its reader, parse_solvoaudioconf_table, lives with the gateway.
extern int ghvra_solvoaudiolisteners_timeout;
extern std::string ghvra_solvoaudiocommand_socket_file;
extern std::string ghvra_solvoaudiogroupaddresses_table_name;
extern std::string ghvra_solvoaudioobjects_table_name;
extern std::string ghvra_solvoaudiofieldoptionlabel_table_name;

extern int ghvra_bridgeloop_timeout;
extern std::string ghvra_bridgecommand_socket_file;
void parse_bridgeconf_table(const std::string& table);

// The schedule manager waits the seconds and the microseconds together.
extern int ghvra_schedulemanagerloop_timeout_sec;
extern int ghvra_schedulemanagerloop_timeout_usec;  // 0 or more
extern std::string ghvra_schedulemanagercommand_socket_file;
void parse_schedulemanagerconf_table(const std::string& table);

extern int ghvra_edploop_timeout;
extern std::string ghvra_edpcommand_socket_file;
void parse_edpconf_table(const std::string& table);

extern int ghvra_securforceloop_timeout;
extern std::string ghvra_securforcecommand_socket_file;
void parse_securforceconf_table(const std::string& table);

extern int ghvra_pessloop_timeout;
extern std::string ghvra_pesscommand_socket_file;
// Polling times in seconds; the panel gets them in tenths of a second.
extern double ghvra_pesspolling_global_timeout;
extern double ghvra_pesspolling_input_timeout;
extern double ghvra_pesspolling_output_timeout;
void parse_pessconf_table(const std::string& table);

extern int ghvra_bridgepessloop_timeout;
extern std::string ghvra_bridgepesscommand_socket_file;
void parse_bridgepessconf_table(const std::string& table);

// ---- Fixed names of section-property tables that the gateways look up by variable -------
extern std::string ghvra_vivaldiconf_table;  // "HVRA_VIVALDI_CONFIGURATION"
extern std::string ghvra_tutondoconf_table;  // "HVRA_TUTONDO_CONFIGURATION" (Tutondo and MondoT)
extern std::string ghvra_bridgeconf_table;   // "HVRA_BRIDGE_CONFIGURATION"
