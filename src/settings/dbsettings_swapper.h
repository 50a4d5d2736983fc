// The SQLite swapper's settings, read by the swapper from its own table: its
// period, its socket (which the ticker and the core's neighbour services send
// to) and the RAM-disk databases it swaps. Defined in dbsettings_core.cpp.
// One process-wide variable per key, holding its built-in value until the
// swapper's reader replaces it.
// When a reader runs and what it does with a value it cannot use:
// settings_engine.h.
#pragma once

#include <string>

// Built-in name of its settings table.
inline constexpr const char* HVRA_SQLITESWAPPER_CONFIGURATION = "HVRA_SQLITESWAPPER_CONFIGURATION";

// ---- SQLite swapper: parse_sqliteswapperconf_table --------------------------------------
extern int ghvra_sqliteswapper_timer;                     // HVRA_SQLITESWAPPER_TIMER, s
extern std::string ghvra_sqliteswapper_ramdisk_file;      // HVRA_SQLITESWAPPER_RAMDISK_FILE
extern std::string ghvra_sqliteswapper_socket_file;       // HVRA_SQLITESWAPPER_SOCKET_FILE
extern int ghvra_sqliteswapper_periodicswap_flag;         // HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG, 0 or 1
// 1 only when HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG gave a valid value: only
// then does the swapper ask the core to keep the stored flag up to date.
extern int ghvra_sqliteswapper_periodicswap_flag_defined;
extern std::string ghvra_sqliteswapper_ramdisk_trk_file;  // HVRA_SQLITESWAPPER_RAMDISK_TRK_FILE
void parse_sqliteswapperconf_table(const std::string& table);
