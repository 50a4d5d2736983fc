// The settings of the EIB family of gateways: the EIB gateway (its socket and
// ports, which the core and the senders use; its reader lives with the
// gateway), the EIBD gateway and the EIBD bus monitor. Defined in
// dbsettings_core.cpp, the bus monitor's in dbsettings_gateways.cpp. One
// process-wide variable per key, holding its built-in value until the reader
// of the process that uses it replaces it.
// When a reader runs and what it does with a value it cannot use:
// settings_engine.h.
#pragma once

#include <string>

// ---- EIB gateway. Its reader, parse_eibconf_table, lives with the gateway; the ---------
// ---- values stay here, where the core and the clients find the socket's built-in path. --
extern int ghvra_eiblisteners_timeout;          // HVRA_EIBLISTENERS_TIMEOUT, s
extern std::string ghvra_eibcommand_socket_file;  // HVRA_EIBCOMMAND_SOCKET_FILE
extern int ghvra_eibcommand_internet_port;      // HVRA_EIBCOMMAND_INTERNET_PORT
extern int ghvra_eibnotify_internet_port;       // HVRA_EIBNOTIFY_INTERNET_PORT
extern std::string ghvra_eibgroups_view_name;     // HVRA_EIBGROUPS_VIEW_NAME

// ---- EIBD gateway: parse_eibdconf_table -------------------------------------------------
extern int ghvra_eibdlisteners_timeout;     // HVRA_EIBDLISTENERS_TIMEOUT, s
extern int ghvra_eibdnotify_internet_port;  // HVRA_EIBDNOTIFY_INTERNET_PORT (UDP)
void parse_eibdconf_table(const std::string& table);

// ---- EIBD bus monitor: parse_eibdbusmonitorconf_table ---------------------------------
extern int ghvra_eibdbusmonitorlisteners_timeout;
void parse_eibdbusmonitorconf_table(const std::string& table);
