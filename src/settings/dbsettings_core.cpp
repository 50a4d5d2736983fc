// Settings of the core components: the state-machine core, the EIBD gateway,
// the ECHOBUS and MARTIN gateways (whose readers no process runs),
// the keep-alive, ticker and ECHOBUS poller processes and the SQLite swapper.
// Each reader is a key table in reading order, run by the settings engine.
// The EIB gateway's values are defined here (the core sends to its socket);
// its key table is the gateway's own.
#include <strings.h>

#include "dbsettings_core.h"
#include "box_places.h"
#include "dbsettings_eib.h"
#include "dbsettings_gateways.h"
#include "dbsettings_swapper.h"
#include "dbsettings_timers.h"
#include "settings_engine.h"
#include "logging.h"

using namespace dbsettings;

// Keeps the process-wide settings variables of the core components with their built-in values and
// ties stored keys to them through constant tables. A caller passes the name of a settings table
// to a parse function, which hands its reader to read_settings; the reader leads to the key rows,
// and the rows point back to the variables to fill. The firmware row has a follow-up step that
// derives two track commands from the text read. The variables are plain globals without a lock,
// and code that looks at one before its reader has run sees the built-in value.
std::string ghvra_fsmcommand_socket_file = HVRA_FSMCORE_SOCKET;
// The key rows below repeat the built-in values as their defaults. Change a value in both places,
// or a process will hold one value before reading and be given another as the row's default.
int ghvra_fsmcore_service_timeout = 5;
int ghvra_fsmchild_to_kill_timeout = 30;
// These names are settings too: until parse_fsmconf_table has run they hold the built-in names, so
// code that passes one on as a table name should do so after that call.
std::string ghvra_eibconf_table = "HVRA_EIB_CONFIGURATION";
std::string ghvra_echobusconf_table = "HVRA_ECHOBUS_CONFIGURATION";
std::string ghvra_fsmcorekeepaliveconf_table = "HVRA_FSMCOREKEEPALIVE_CONFIGURATION";
std::string ghvra_sqliteswapperconf_table = "HVRA_SQLITESWAPPER_CONFIGURATION";
// Both record limits start at 1 in their rows, so 0 is not accepted as a way to say "no limit".
int ghvra_fsmcore_logtable_record_limit = 25000;
int ghvra_fsmcore_remoting_enableflag = 0;
int ghvra_fsmcore_tracktable_record_limit = 250000;
int ghvra_fsmcore_integrators_refresh_timer = 5;
std::string ghvra_abbmacconf_table = "HVRA_ABBMAC_CONFIGURATION";
// Must stay equal to kVivaldiDefaultFirmware, and the two track commands below must stay the pair
// that belongs to that firmware.
std::string ghvra_vivaldi_central_firmware_version = "1.8";
// The two track commands have no key of their own. map_vivaldi_firmware sets them as a pair, so a
// value assigned elsewhere is lost when that step runs again.
int ghvra_vivaldi_prevcmd_cdtrack = 1;
int ghvra_vivaldi_nextcmd_cdtrack = 2;

int ghvra_eiblisteners_timeout = 5;
std::string ghvra_eibcommand_socket_file = HVRA_EIBGATEWAY_SOCKET;
// Built-in ports in this file are 45200 and 45201 for EIB, 45202 and 45203 for ECHOBUS and 45221
// for EIBD; a new one has to differ from these if the gateways share a host.
int ghvra_eibcommand_internet_port = 45200;
int ghvra_eibnotify_internet_port = 45201;
std::string ghvra_eibgroups_view_name = "HVRA_EIBGATEWAY_EIBGROUPS";

int ghvra_eibdlisteners_timeout = 5;
int ghvra_eibdnotify_internet_port = 45221;

int ghvra_echobuslisteners_timeout = 5;
std::string ghvra_echobuscommand_socket_file = HVRA_ECHOBUSGATEWAY_SOCKET;
int ghvra_echobuscommand_internet_port = 45202;
int ghvra_echobusnotify_internet_port = 45203;
std::string ghvra_echobuschannels_view_name = "HVRA_ECHOBUSGATEWAY_ECHOBUSCHANNELS";
std::string ghvra_echobusmodules_view_name = "HVRA_ECHOBUSGATEWAY_ECHOBUSMODULES";
std::string ghvra_echobuszones_view_name = "HVRA_ECHOBUSGATEWAY_ECHOBUSZONES";

int ghvra_martinlisteners_timeout = 5;
std::string ghvra_martincommand_socket_file = HVRA_MARTINGATEWAY_SOCKET;

int ghvra_fsmcorekeepalive_timer = 1;

int ghvra_fsmcoreticker_timer = 1;
// Despite their prefix, this timer and the next are filled by the ticker's reader. A process that
// runs just the swapper's reader keeps 5 and 1440.
int ghvra_sqliteswapper_swapengine_timer = 5;
int ghvra_sqliteswapper_swapforced_timer = 1440;

int ghvra_fsmcoreechobuspoller_timer = 1;
std::string ghvra_echobuspoller_socket_file = HVRA_ECHOBUSPOLLER_SOCKET;

int ghvra_sqliteswapper_timer = 30;
std::string ghvra_sqliteswapper_ramdisk_file = HVRA_RAMDISK_MAIN_DB;
std::string ghvra_sqliteswapper_socket_file = HVRA_SWAPPER_SOCKET;
int ghvra_sqliteswapper_periodicswap_flag = 0;
// Tells a stored 0 from a missing key: the flag itself is 0 in both cases, while this one is set
// through marks_present when the key is there.
int ghvra_sqliteswapper_periodicswap_flag_defined = 0;
std::string ghvra_sqliteswapper_ramdisk_trk_file = HVRA_RAMDISK_TRACK_DB;

namespace {

constexpr const char* kVivaldiDefaultFirmware = "1.8";

// The web front end stores the firmware of the Vivaldi central; the track
// commands the run-on-element engine sends depend on it.
void map_vivaldi_firmware() {
    // The whole text has to match, so "1.9" selects 101 and 102 but "1.90" goes on to the check
    // below.
    if (strcasecmp(ghvra_vivaldi_central_firmware_version.c_str(), "1.9") == 0) {
        ghvra_vivaldi_prevcmd_cdtrack = 101;
        ghvra_vivaldi_nextcmd_cdtrack = 102;
        return;
    }
    // Example: "2.0" is neither version, so it is logged, replaced by "1.8" and given commands 1
    // and 2; "1.8" skips this block and gets the same pair silently.
    if (strcasecmp(ghvra_vivaldi_central_firmware_version.c_str(), kVivaldiDefaultFirmware) != 0) {
        warning("HVRA_VIVALDI_CENTRAL_FIRMWARE_VERSION value '%s' unsupported, using default value '%s'",
                ghvra_vivaldi_central_firmware_version.c_str(), kVivaldiDefaultFirmware);
        // Overwritten after the warning, which prints the rejected text. From here on the variable
        // holds a version this function knows.
        ghvra_vivaldi_central_firmware_version = kVivaldiDefaultFirmware;
    }
    // Assigned even though these are the built-in values: a later read that finds "1.8" after an
    // earlier "1.9" must undo 101 and 102.
    ghvra_vivaldi_prevcmd_cdtrack = 1;
    ghvra_vivaldi_nextcmd_cdtrack = 2;
}

// The core writes every invalid line in the short form.
const Key kFsmKeys[] = {
    text("HVRA_FSMCOMMAND_SOCKET_FILE", &ghvra_fsmcommand_socket_file,
         HVRA_FSMCORE_SOCKET),
    number("HVRA_FSMCORE_SERVICE_TIMEOUT", &ghvra_fsmcore_service_timeout, 5, between(1, 3599)).short_invalid_line(),
    number("HVRA_FSMCHILD_TO_KILL_TIMEOUT", &ghvra_fsmchild_to_kill_timeout, 30, nonzero()).short_invalid_line(),
    text("HVRA_EIBCONF_TABLE", &ghvra_eibconf_table, "HVRA_EIB_CONFIGURATION"),
    text("HVRA_ECHOBUSCONF_TABLE", &ghvra_echobusconf_table, "HVRA_ECHOBUS_CONFIGURATION"),
    text("HVRA_FSMCOREKEEPALIVECONF_TABLE", &ghvra_fsmcorekeepaliveconf_table, "HVRA_FSMCOREKEEPALIVE_CONFIGURATION"),
    text("HVRA_SQLITESWAPPERCONF_TABLE", &ghvra_sqliteswapperconf_table, "HVRA_SQLITESWAPPER_CONFIGURATION"),
    number("HVRA_FSMCORE_LOGTABLE_RECORD_LIMIT", &ghvra_fsmcore_logtable_record_limit, 25000, at_least(1))
        .short_invalid_line(),
    number("HVRA_FSMCORE_REMOTING_ENABLEFLAG", &ghvra_fsmcore_remoting_enableflag, 0, flag()).short_invalid_line(),
    number("HVRA_FSMCORE_TRACKTABLE_RECORD_LIMIT", &ghvra_fsmcore_tracktable_record_limit, 250000, at_least(1))
        .short_invalid_line(),
    number("HVRA_FSMCORE_INTEGRATORS_REFRESH_TIMER", &ghvra_fsmcore_integrators_refresh_timer, 5, at_least(1))
        .short_invalid_line(),
    text("HVRA_ABBMACCONF_TABLE", &ghvra_abbmacconf_table, "HVRA_ABBMAC_CONFIGURATION")
        .failure_warning()
        .absent_warning(),
    text("HVRA_VIVALDI_CENTRAL_FIRMWARE_VERSION", &ghvra_vivaldi_central_firmware_version, kVivaldiDefaultFirmware)
        .from_web_configuration("vivaldi_central_firmware_version")
        .absent_warning()
        .then(map_vivaldi_firmware),
};

// Ports start at 1025, which keeps a gateway out of the range that Unix systems reserve for
// privileged processes; 1024 is refused as well.
const Key kEibdKeys[] = {
    number("HVRA_EIBDLISTENERS_TIMEOUT", &ghvra_eibdlisteners_timeout, 5, at_least(1)),
    number("HVRA_EIBDNOTIFY_INTERNET_PORT", &ghvra_eibdnotify_internet_port, 45221, at_least(1025)),
};

const Key kEchobusKeys[] = {
    number("HVRA_ECHOBUSLISTENERS_TIMEOUT", &ghvra_echobuslisteners_timeout, 5, at_least(1)),
    text("HVRA_ECHOBUSCOMMAND_SOCKET_FILE", &ghvra_echobuscommand_socket_file,
         HVRA_ECHOBUSGATEWAY_SOCKET),
    number("HVRA_ECHOBUSCOMMAND_INTERNET_PORT", &ghvra_echobuscommand_internet_port, 45202, at_least(1025)),
    number("HVRA_ECHOBUSNOTIFY_INTERNET_PORT", &ghvra_echobusnotify_internet_port, 45203, at_least(1025)),
    text("HVRA_ECHOBUSCHANNELS_VIEW_NAME", &ghvra_echobuschannels_view_name, "HVRA_ECHOBUSGATEWAY_ECHOBUSCHANNELS"),
    text("HVRA_ECHOBUSMODULES_VIEW_NAME", &ghvra_echobusmodules_view_name, "HVRA_ECHOBUSGATEWAY_ECHOBUSMODULES"),
    text("HVRA_ECHOBUSZONES_VIEW_NAME", &ghvra_echobuszones_view_name, "HVRA_ECHOBUSGATEWAY_ECHOBUSZONES"),
};

const Key kMartinKeys[] = {
    number("HVRA_MARTINLISTENERS_TIMEOUT", &ghvra_martinlisteners_timeout, 5, at_least(1)).short_invalid_line(),
    text("HVRA_MARTINCOMMAND_SOCKET_FILE", &ghvra_martincommand_socket_file,
         HVRA_MARTINGATEWAY_SOCKET),
};

const Key kKeepAliveKeys[] = {
    number("HVRA_FSMCOREKEEPALIVE_TIMER", &ghvra_fsmcorekeepalive_timer, 1, at_least(1)),
};

// The ticker's own timer comes with the two swap timers. The short form of the invalid line is
// asked for on the swap rows, not on the first one.
const Key kTickerKeys[] = {
    number("HVRA_FSMCORETICKER_TIMER", &ghvra_fsmcoreticker_timer, 1, at_least(1)),
    number("HVRA_SQLITESWAPPER_SWAPENGINE_TIMER", &ghvra_sqliteswapper_swapengine_timer, 5, at_least(1))
        .short_invalid_line(),
    number("HVRA_SQLITESWAPPER_SWAPFORCED_TIMER", &ghvra_sqliteswapper_swapforced_timer, 1440, at_least(1))
        .short_invalid_line(),
};

const Key kEchobusPollerKeys[] = {
    number("HVRA_FSMCOREECHOBUSPOLLER_TIMER", &ghvra_fsmcoreechobuspoller_timer, 1, at_least(1)),
    text("HVRA_ECHOBUSPOLLER_SOCKET_FILE", &ghvra_echobuspoller_socket_file,
         HVRA_ECHOBUSPOLLER_SOCKET),
};

// The periodic flag takes 0 or 1, and its row also reports that the key was present, so the two
// variables are to be read together.
const Key kSwapperKeys[] = {
    number("HVRA_SQLITESWAPPER_TIMER", &ghvra_sqliteswapper_timer, 30, at_least(1)),
    text("HVRA_SQLITESWAPPER_RAMDISK_FILE", &ghvra_sqliteswapper_ramdisk_file, HVRA_RAMDISK_MAIN_DB),
    text("HVRA_SQLITESWAPPER_SOCKET_FILE", &ghvra_sqliteswapper_socket_file,
         HVRA_SWAPPER_SOCKET),
    number("HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG", &ghvra_sqliteswapper_periodicswap_flag, 0, flag())
        .marks_present(&ghvra_sqliteswapper_periodicswap_flag_defined),
    text("HVRA_SQLITESWAPPER_RAMDISK_TRK_FILE", &ghvra_sqliteswapper_ramdisk_trk_file,
         HVRA_RAMDISK_TRACK_DB),
};


// The string is the name of the parse function that runs the reader; keep the two the same when
// renaming. This is the one reader here that asks for quotes round text defaults.
const Reader kFsmReader{"parse_fsmconf_table", DefaultQuotes::Texts, kFsmKeys};
const Reader kEibdReader{"parse_eibdconf_table", DefaultQuotes::None, kEibdKeys};
const Reader kEchobusReader{"parse_echobusconf_table", DefaultQuotes::None, kEchobusKeys};
const Reader kMartinReader{"parse_martinconf_table", DefaultQuotes::None, kMartinKeys};
const Reader kKeepAliveReader{"parse_fsmcorekeepaliveconf_table", DefaultQuotes::None, kKeepAliveKeys};
const Reader kTickerReader{"parse_fsmcoretickerconf_table", DefaultQuotes::None, kTickerKeys};
const Reader kEchobusPollerReader{"parse_fsmcoreechobuspollerconf_table", DefaultQuotes::None, kEchobusPollerKeys};
const Reader kSwapperReader{"parse_sqliteswapperconf_table", DefaultQuotes::None, kSwapperKeys};

// A new reader must be added here as well, or core_settings_readers does not report it, even
// though its parse function works.
const Reader* const kCoreReaders[] = {
    &kFsmReader,
    &kEibdReader,
    &kEchobusReader,
    &kMartinReader,
    &kKeepAliveReader,
    &kTickerReader,
    &kEchobusPollerReader,
    &kSwapperReader,
};

}  // namespace

// Returns a view, not a copy. The array has static storage, so the span stays valid while the
// program runs, and it is the way for other source files to reach these readers.
std::span<const Reader* const> dbsettings::core_settings_readers() { return kCoreReaders; }

// The firmware row is marked as coming from the web configuration, so the table given here is not
// the source of that key.
void parse_fsmconf_table(const std::string& table) { read_settings(kFsmReader, table); }
void parse_eibdconf_table(const std::string& table) { read_settings(kEibdReader, table); }
void parse_echobusconf_table(const std::string& table) { read_settings(kEchobusReader, table); }
void parse_martinconf_table(const std::string& table) { read_settings(kMartinReader, table); }
void parse_fsmcorekeepaliveconf_table(const std::string& table) { read_settings(kKeepAliveReader, table); }
void parse_fsmcoretickerconf_table(const std::string& table) { read_settings(kTickerReader, table); }
void parse_fsmcoreechobuspollerconf_table(const std::string& table) { read_settings(kEchobusPollerReader, table); }
void parse_sqliteswapperconf_table(const std::string& table) { read_settings(kSwapperReader, table); }
