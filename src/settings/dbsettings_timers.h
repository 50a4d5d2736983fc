// The settings of the core's timer processes, each read by the process itself
// from its own table: the keep-alive, the ticker and the ECHOBUS poller.
// Defined in dbsettings_core.cpp. One process-wide variable per key, holding
// its built-in value until the process's reader replaces it.
// When a reader runs and what it does with a value it cannot use:
// settings_engine.h.
#pragma once

#include <string>

// Built-in names of their settings tables.
inline constexpr const char* HVRA_FSMCOREKEEPALIVE_CONFIGURATION = "HVRA_FSMCOREKEEPALIVE_CONFIGURATION";
inline constexpr const char* HVRA_FSMCORETICKER_CONFIGURATION = "HVRA_FSMCORETICKER_CONFIGURATION";
inline constexpr const char* HVRA_FSMCOREECHOBUSPOLLER_CONFIGURATION = "HVRA_FSMCOREECHOBUSPOLLER_CONFIGURATION";

// ---- Keep-alive process: parse_fsmcorekeepaliveconf_table -------------------------------
extern int ghvra_fsmcorekeepalive_timer;  // HVRA_FSMCOREKEEPALIVE_TIMER, s
void parse_fsmcorekeepaliveconf_table(const std::string& table);

// ---- Ticker process: parse_fsmcoretickerconf_table --------------------------------------
extern int ghvra_fsmcoreticker_timer;               // HVRA_FSMCORETICKER_TIMER, s (one tick)
extern int ghvra_sqliteswapper_swapengine_timer;    // HVRA_SQLITESWAPPER_SWAPENGINE_TIMER, min
extern int ghvra_sqliteswapper_swapforced_timer;    // HVRA_SQLITESWAPPER_SWAPFORCED_TIMER, min
void parse_fsmcoretickerconf_table(const std::string& table);

// ---- ECHOBUS poller: parse_fsmcoreechobuspollerconf_table -------------------------------
extern int ghvra_fsmcoreechobuspoller_timer;          // HVRA_FSMCOREECHOBUSPOLLER_TIMER, s
extern std::string ghvra_echobuspoller_socket_file;   // HVRA_ECHOBUSPOLLER_SOCKET_FILE
void parse_fsmcoreechobuspollerconf_table(const std::string& table);
