// Settings of the gateway processes and of the schedule manager, all read
// from the main settings table: the main-loop timeout and the command socket
// first, then the names of the views and tables a gateway loads its objects
// from, its ports and polling times. Each reader is a key table for the
// settings engine; the rows carry the few ways a reader's log lines differ.
//
// Not-present lines are warnings for the main-loop timeouts (except those of
// the SMS tool, Lintronic, Elkron, Tutondo and MondoT readers), for every key
// of the IBS and both Technolife readers, for the Tecnoalarm and Bentel
// socket keys and the Tecnoalarm outputs flag; errors everywhere else.
#include "dbsettings_eib.h"
#include "box_places.h"
#include "dbsettings_gateways.h"
#include "settings_engine.h"
#include "textconv.h"
#include "logging.h"

using namespace dbsettings;

// Holds blocks of global settings for the gateway processes and the schedule manager, and fills a
// block from a stored table when its parse function is called. That function passes its reader to
// read_settings, and the reader's rows say which key goes to which variable, with which default
// and, for whole numbers, which range. The Tecnout outputs flag takes one more step, which turns
// its text into a number. The readers share no variable, so reading one block leaves the others as
// they were. A process has to call its parse function before it uses its block, or it works with
// the built-in values.
int ghvra_smstoollisteners_timeout = 5;
std::string ghvra_smstoolcommand_socket_file = HVRA_SMSTOOLGATEWAY_SOCKET;

// The timeouts in this file do not share one scale: 500000 here, 50000 for Tecnout, 300 for Hesanx
// and 5 for the SMS tool. Look at how a gateway uses its value before copying a number from one
// block to another.
int ghvra_vivaldiloop_timeout = 500000;
std::string ghvra_vivaldicommand_socket_file = HVRA_VIVALDIGATEWAY_SOCKET;

int ghvra_lintroniclisteners_timeout = 30;
std::string ghvra_lintroniccommand_socket_file = HVRA_LINTRONICGATEWAY_SOCKET;

int ghvra_elkronloop_timeout = 500000;
std::string ghvra_elkroncommand_socket_file = HVRA_ELKRONGATEWAY_SOCKET;

int ghvra_tecnoutloop_timeout = 50000;
std::string ghvra_tecnoutcommand_socket_file = HVRA_TECNOUTGATEWAY_SOCKET;
// Zones, programs and outputs have two view names each, a plain one and an info one. Every name
// has its own key, so pointing a gateway at another set of views means changing both.
std::string ghvra_tecnoutsupervisorcode_view_name = "HVRA_TECNOUTGATEWAY_SUPERVISORCODE";
std::string ghvra_tecnoutzones_view_name = "HVRA_TECNOUTGATEWAY_TECNOUTZONES";
std::string ghvra_tecnoutprograms_view_name = "HVRA_TECNOUTGATEWAY_TECNOUTPROGRAMS";
std::string ghvra_tecnoutzonesinfo_view_name = "HVRA_TECNOUTGATEWAY_TECNOUTZONES_INFO";
std::string ghvra_tecnoutprogramsinfo_view_name = "HVRA_TECNOUTGATEWAY_TECNOUTPROGRAMS_INFO";
// Just this text has a key row. The number below is derived from it by
// convert_tecnout_outputs_flag, so code that changes one of them by hand must change the other
// too. They agree from the start, "0" and 0.
std::string ghvra_tecnoutoutputs_enable_flag = "0";
int ghvra_tecnoutoutputs_enable_flag_num = 0;
std::string ghvra_tecnoutoutputs_view_name = "HVRA_TECNOUTGATEWAY_TECNOUTOUTPUTS";
std::string ghvra_tecnoutoutputsinfo_view_name = "HVRA_TECNOUTGATEWAY_TECNOUTOUTPUTS_INFO";

int ghvra_bentelloop_timeout = 1;
std::string ghvra_bentelcommand_socket_file = HVRA_BENTELGATEWAY_SOCKET;
std::string ghvra_bentelsupervisorcode_view_name = "HVRA_BENTELGATEWAY_SUPERVISORCODE";
std::string ghvra_bentelzones_view_name = "HVRA_BENTELGATEWAY_BENTELZONES";
// The variable speaks of partitions and the view of areas; the Hesaevo block does the same. Search
// for both words when following this setting.
std::string ghvra_bentelpartitions_view_name = "HVRA_BENTELGATEWAY_BENTELAREAS";
std::string ghvra_bentelzonesinfo_view_name = "HVRA_BENTELGATEWAY_BENTELZONES_INFO";
std::string ghvra_bentelpartitionsinfo_view_name = "HVRA_BENTELGATEWAY_BENTELAREAS_INFO";
std::string ghvra_benteloutputs_view_name = "HVRA_BENTELGATEWAY_BENTELOUTPUTS";
std::string ghvra_benteloutputsinfo_view_name = "HVRA_BENTELGATEWAY_BENTELOUTPUTS_INFO";
std::string ghvra_bentelcentralwarnings_view_name = "HVRA_BENTELGATEWAY_BENTELCENTRALWARNINGS";
std::string ghvra_bentelcentralwarningsinfo_view_name = "HVRA_BENTELGATEWAY_BENTELCENTRALWARNINGS_INFO";
int ghvra_bentel_zoneexclusion_encodeasspecified = 1;

int ghvra_ibslisteners_timeout = 30;
std::string ghvra_ibscommand_socket_file = HVRA_IBSGATEWAY_SOCKET;

int ghvra_tutondoloop_timeout = 500000;
std::string ghvra_tutondocommand_socket_file = HVRA_TUTONDOGATEWAY_SOCKET;
std::string ghvra_tutondomuteencode_mrrd = "MR6005/9005";

// A block of its own beside Tutondo, with its own timeout and socket. The longer name starts with
// the shorter one, so a search for the Tutondo names finds both.
int ghvra_tutondomondotloop_timeout = 500000;
std::string ghvra_tutondomondotcommand_socket_file = HVRA_TUTONDOMONDOTGATEWAY_SOCKET;

int ghvra_technolifesecloop_timeout = 300;
std::string ghvra_technolifeseccommand_socket_file = HVRA_TECHNOLIFESECGATEWAY_SOCKET;

int ghvra_hesanxloop_timeout = 300;
std::string ghvra_hesanxcommand_socket_file = HVRA_HESANXGATEWAY_SOCKET;

int ghvra_solvolisteners_timeout = 5;
std::string ghvra_solvocommand_socket_file = HVRA_SOLVOGATEWAY_SOCKET;
// These three names begin with HVRAD_, unlike the HVRA_ of the other blocks; the Solvo audio block
// repeats them. Keep the prefix when editing.
std::string ghvra_solvogroupaddresses_table_name = "HVRAD_SOLVO_GROUPADDRESSES";
std::string ghvra_solvoobjects_table_name = "HVRAD_SOLVO_OBJECTS";
std::string ghvra_solvofieldoptionlabel_table_name = "HVRAD_SOLVO_FIELD_OPTION_LABEL";

int ghvra_technolifedomlisteners_timeout = 5;
std::string ghvra_technolifedomcommand_socket_file = HVRA_TECHNOLIFEDOMGATEWAY_SOCKET;
// The two ports follow 45221, the built-in notify port of the EIBD gateway, so the three can be
// open on one host together.
int ghvra_technolifedomcommand_internet_port = 45222;
int ghvra_technolifedomnotify_internet_port = 45223;
// The lower-case "dom" inside these names is part of the stored spelling, in the view names here
// and in the keys of the reader. The C++ names are lower case throughout, so they are no guide to
// it.
std::string ghvra_technolifedomchannels_view_name = "HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomCHANNELS";
std::string ghvra_technolifedomdevices_view_name = "HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomDEVICES";
std::string ghvra_technolifedomzones_view_name = "HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomZONES";
std::string ghvra_technolifedomproperties_view_name = "HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomPROPERTIES";

int ghvra_hesaevoloop_timeout = 300;
std::string ghvra_hesaevocommand_socket_file = HVRA_HESAEVOGATEWAY_SOCKET;
std::string ghvra_hesaevozones_view_name = "HVRA_HESAEVOGATEWAY_HESAEVOZONES";
std::string ghvra_hesaevopartitions_view_name = "HVRA_HESAEVOGATEWAY_HESAEVOAREAS";
std::string ghvra_hesaevocentralwarnings_view_name = "HVRA_HESAEVOGATEWAY_HESAEVOCENTRALWARNINGS";
std::string ghvra_hesaevoutilitykeys_view_name = "HVRA_HESAEVOGATEWAY_HESAEVOUTILITYKEYS";

int ghvra_sailisteners_timeout = 5;
std::string ghvra_saicommand_socket_file = HVRA_SAIGATEWAY_SOCKET;
std::string ghvra_saipartializations_table_name = "HVRA_SAIGATEWAY_SAIPARTIALIZATIONS";
std::string ghvra_saizones_table_name = "HVRA_SAIGATEWAY_SAIZONES";
std::string ghvra_saidevices_table_name = "HVRA_SAIGATEWAY_SAIDEVICES";
std::string ghvra_saigroupaddresses_table_name = "HVRA_SAIGATEWAY_SAIGROUPADDRESSES";
std::string ghvra_saiemailnotifications_table_name = "HVRA_SAIGATEWAY_SAIEMAILNOTIFICATIONS";

int ghvra_solvoaudiolisteners_timeout = 5;
std::string ghvra_solvoaudiocommand_socket_file = HVRA_SOLVOAUDIOGATEWAY_SOCKET;
// The three table names equal those of the Solvo block, so both blocks start out on the same
// tables. The variables are separate, though: giving one block another table does not move the
// other.
std::string ghvra_solvoaudiogroupaddresses_table_name = "HVRAD_SOLVO_GROUPADDRESSES";
std::string ghvra_solvoaudioobjects_table_name = "HVRAD_SOLVO_OBJECTS";
std::string ghvra_solvoaudiofieldoptionlabel_table_name = "HVRAD_SOLVO_FIELD_OPTION_LABEL";

int ghvra_bridgeloop_timeout = 300;
std::string ghvra_bridgecommand_socket_file = HVRA_BRIDGEGATEWAY_SOCKET;

// Seconds and microseconds of one timeout, kept as two whole numbers; the built-in pair is 5 s and
// 0 us.
int ghvra_schedulemanagerloop_timeout_sec = 5;
int ghvra_schedulemanagerloop_timeout_usec = 0;
std::string ghvra_schedulemanagercommand_socket_file = HVRA_SCHEDULEMANAGER_SOCKET;

int ghvra_edploop_timeout = 300;
std::string ghvra_edpcommand_socket_file = HVRA_EDPGATEWAY_SOCKET;

int ghvra_securforceloop_timeout = 300;
std::string ghvra_securforcecommand_socket_file = HVRA_SECURFORCEGATEWAY_SOCKET;

int ghvra_pessloop_timeout = 300;
std::string ghvra_pesscommand_socket_file = HVRA_PESSGATEWAY_SOCKET;
// Real numbers, so a polling time may have a fraction such as 0.5, which the whole-number timeouts
// of the other blocks cannot hold.
double ghvra_pesspolling_global_timeout = 1.0;
double ghvra_pesspolling_input_timeout = 1.0;
double ghvra_pesspolling_output_timeout = 1.0;

// Declared in dbsettings_eib.h with the rest of the EIBD family, though defined here. Its built-in
// value is 30, while the EIBD gateway's own timeout is 5, so do not take one for the other.
int ghvra_eibdbusmonitorlisteners_timeout = 30;

int ghvra_bridgepessloop_timeout = 300;
std::string ghvra_bridgepesscommand_socket_file = HVRA_BRIDGEPESSGATEWAY_SOCKET;

// No key row in this file points to these three names, so the readers below leave them at their
// built-in values.
std::string ghvra_vivaldiconf_table = "HVRA_VIVALDI_CONFIGURATION";
std::string ghvra_tutondoconf_table = "HVRA_TUTONDO_CONFIGURATION";
std::string ghvra_bridgeconf_table = "HVRA_BRIDGE_CONFIGURATION";

namespace {

// The outputs flag is kept as the text read and as its number; the gateway
// loads and polls the outputs only when the number is 1. A text that is no
// such number puts both back to "0".
void convert_tecnout_outputs_flag() {
    // Wide enough for the converter's result; it is narrowed to int after the check has limited it
    // to 0 or 1.
    int64_t value = 0;
    // The conversion is tested first, so the number is compared once there is one. "1" passes and
    // gives 1; "2" converts but is outside 0 and 1; "on" does not convert. The last two take the
    // fallback, where both variables are put back.
    if (strtol_whole(ghvra_tecnoutoutputs_enable_flag.c_str(), 10, value) != 0 || (value != 0 && value != 1)) {
        // Set ahead of the error call so that this level is in force when the line is written. The
        // function does not put the former level back, so the change outlasts it.
        ghvra_log_level = 1;
        // Prints the refused text, so it has to come before the variable is overwritten. The
        // function name in the line is typed out here and must follow a renaming of the reader.
        error("parse_tecnoutconf_table->error: Invalid HVRA_TECNOUTOUTPUTS_ENABLE_FLAG value '%s', using default "
              "value %d",
              ghvra_tecnoutoutputs_enable_flag.c_str(), 0);
        // Text and number are reset together; resetting one alone would let the log and the
        // gateway disagree about whether outputs are on.
        ghvra_tecnoutoutputs_enable_flag = std::string("0");
        ghvra_tecnoutoutputs_enable_flag_num = 0;
        return;
    }
    ghvra_tecnoutoutputs_enable_flag_num = static_cast<int>(value);
    // The cast matches %ld, because int64_t is not the same type as long on every platform.
    verbose_info("[hvrad] HVRA_TECNOUTOUTPUTS_ENABLE_FLAG_NUM = %ld", static_cast<long>(value));
}

// The pattern most gateway tables start with: the loop timeout with 1 as its lowest value, so that
// 0 is refused, then the command socket path.
const Key kSmstoolKeys[] = {
    number("HVRA_SMSTOOLLISTENERS_TIMEOUT", &ghvra_smstoollisteners_timeout, 5, at_least(1)).short_invalid_line(),
    text("HVRA_SMSTOOLCOMMAND_SOCKET_FILE", &ghvra_smstoolcommand_socket_file,
         HVRA_SMSTOOLGATEWAY_SOCKET),
};

// The one table here whose timeout row uses shows_default_after_invalid; it adds to what is logged
// after a bad value and has no part in the range check.
const Key kVivaldiKeys[] = {
    number("HVRA_VIVALDILOOP_TIMEOUT", &ghvra_vivaldiloop_timeout, 500000, at_least(1))
        .absent_warning()
        .shows_default_after_invalid(),
    text("HVRA_VIVALDICOMMAND_SOCKET_FILE", &ghvra_vivaldicommand_socket_file,
         HVRA_VIVALDIGATEWAY_SOCKET),
};

// The timeout row has no absent_warning, so a missing key is logged as an error here, where the
// Vivaldi table above gives a warning. The Elkron table is built the same way.
const Key kLintronicKeys[] = {
    number("HVRA_LINTRONICLISTENERS_TIMEOUT", &ghvra_lintroniclisteners_timeout, 30, at_least(1)).short_invalid_line(),
    text("HVRA_LINTRONICCOMMAND_SOCKET_FILE", &ghvra_lintroniccommand_socket_file,
         HVRA_LINTRONICGATEWAY_SOCKET),
};

const Key kElkronKeys[] = {
    number("HVRA_ELKRONLOOP_TIMEOUT", &ghvra_elkronloop_timeout, 500000, at_least(1)).short_invalid_line(),
    text("HVRA_ELKRONCOMMAND_SOCKET_FILE", &ghvra_elkroncommand_socket_file,
         HVRA_ELKRONGATEWAY_SOCKET),
};

// The flag's conversion hangs on its own row, so it belongs to that row and not to the end of the
// read. The two output view rows after it carry no condition: their names are read whether the
// outputs are on or off.
const Key kTecnoutKeys[] = {
    number("HVRA_TECNOUTLOOP_TIMEOUT", &ghvra_tecnoutloop_timeout, 50000, at_least(1)).absent_warning(),
    text("HVRA_TECNOUTCOMMAND_SOCKET_FILE", &ghvra_tecnoutcommand_socket_file,
         HVRA_TECNOUTGATEWAY_SOCKET)
        .absent_warning(),
    text("HVRA_TECNOUTSUPERVISORCODE_VIEW_NAME", &ghvra_tecnoutsupervisorcode_view_name,
         "HVRA_TECNOUTGATEWAY_SUPERVISORCODE"),
    text("HVRA_TECNOUTZONES_VIEW_NAME", &ghvra_tecnoutzones_view_name, "HVRA_TECNOUTGATEWAY_TECNOUTZONES"),
    text("HVRA_TECNOUTPROGRAMS_VIEW_NAME", &ghvra_tecnoutprograms_view_name, "HVRA_TECNOUTGATEWAY_TECNOUTPROGRAMS"),
    text("HVRA_TECNOUTZONESINFO_VIEW_NAME", &ghvra_tecnoutzonesinfo_view_name,
         "HVRA_TECNOUTGATEWAY_TECNOUTZONES_INFO"),
    text("HVRA_TECNOUTPROGRAMSINFO_VIEW_NAME", &ghvra_tecnoutprogramsinfo_view_name,
         "HVRA_TECNOUTGATEWAY_TECNOUTPROGRAMS_INFO"),
    text("HVRA_TECNOUTOUTPUTS_ENABLE_FLAG", &ghvra_tecnoutoutputs_enable_flag, "0")
        .failure_warning()
        .absent_warning()
        .then(convert_tecnout_outputs_flag),
    text("HVRA_TECNOUTOUTPUTS_VIEW_NAME", &ghvra_tecnoutoutputs_view_name, "HVRA_TECNOUTGATEWAY_TECNOUTOUTPUTS"),
    text("HVRA_TECNOUTOUTPUTSINFO_VIEW_NAME", &ghvra_tecnoutoutputsinfo_view_name,
         "HVRA_TECNOUTGATEWAY_TECNOUTOUTPUTS_INFO"),
};

// Both rows are marked absent_warning, so a box without any IBS settings logs warnings and no
// errors for missing keys. A row added here needs the mark to keep that so.
const Key kIbsKeys[] = {
    number("HVRA_IBSLISTENERS_TIMEOUT", &ghvra_ibslisteners_timeout, 30, at_least(1)).absent_warning(),
    text("HVRA_IBSCOMMAND_SOCKET_FILE", &ghvra_ibscommand_socket_file,
         HVRA_IBSGATEWAY_SOCKET)
        .absent_warning(),
};

const Key kTutondoKeys[] = {
    number("HVRA_TUTONDOLOOP_TIMEOUT", &ghvra_tutondoloop_timeout, 500000, at_least(1)),
    text("HVRA_TUTONDOCOMMAND_SOCKET_FILE", &ghvra_tutondocommand_socket_file,
         HVRA_TUTONDOGATEWAY_SOCKET),
    text("HVRA_TUTONDOMUTEENCODE_MRRD", &ghvra_tutondomuteencode_mrrd, "RD561"),
};

// Same limits and default timeout as Tutondo, but under its own keys: a value stored for
// HVRA_TUTONDOLOOP_TIMEOUT has no effect on this block.
const Key kTutondoMondotKeys[] = {
    number("HVRA_TUTONDOMONDOTLOOP_TIMEOUT", &ghvra_tutondomondotloop_timeout, 500000, at_least(1)),
    text("HVRA_TUTONDOMONDOTCOMMAND_SOCKET_FILE", &ghvra_tutondomondotcommand_socket_file,
         HVRA_TUTONDOMONDOTGATEWAY_SOCKET),
};

// The keys are spelled with a lower-case "sec", which separates them from the "dom" family further
// down. Keep the mixed case when adding a row.
const Key kTechnolifesecKeys[] = {
    number("HVRA_TECHNOLIFEsecLOOP_TIMEOUT", &ghvra_technolifesecloop_timeout, 300, at_least(1)).absent_warning(),
    text("HVRA_TECHNOLIFEsecCOMMAND_SOCKET_FILE", &ghvra_technolifeseccommand_socket_file,
         HVRA_TECHNOLIFESECGATEWAY_SOCKET)
        .absent_warning(),
};

// Differs from the table above in one point besides the names: the socket row lacks
// absent_warning, so a missing socket key counts as an error here.
const Key kHesanxKeys[] = {
    number("HVRA_HESANXLOOP_TIMEOUT", &ghvra_hesanxloop_timeout, 300, at_least(1)).absent_warning(),
    text("HVRA_HESANXCOMMAND_SOCKET_FILE", &ghvra_hesanxcommand_socket_file,
         HVRA_HESANXGATEWAY_SOCKET),
};

// The ports start at 1025, as in the core's tables, so 1024 is refused and 1025 is the first one
// accepted. All eight rows carry absent_warning, which a new row has to repeat.
const Key kTechnolifedomKeys[] = {
    number("HVRA_TECHNOLIFEdomLISTENERS_TIMEOUT", &ghvra_technolifedomlisteners_timeout, 5, at_least(1))
        .absent_warning(),
    text("HVRA_TECHNOLIFEdomCOMMAND_SOCKET_FILE", &ghvra_technolifedomcommand_socket_file,
         HVRA_TECHNOLIFEDOMGATEWAY_SOCKET)
        .absent_warning(),
    number("HVRA_TECHNOLIFEdomCOMMAND_INTERNET_PORT", &ghvra_technolifedomcommand_internet_port, 45222,
           at_least(1025))
        .absent_warning(),
    number("HVRA_TECHNOLIFEdomNOTIFY_INTERNET_PORT", &ghvra_technolifedomnotify_internet_port, 45223, at_least(1025))
        .absent_warning(),
    text("HVRA_TECHNOLIFEdomCHANNELS_VIEW_NAME", &ghvra_technolifedomchannels_view_name,
         "HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomCHANNELS")
        .absent_warning(),
    text("HVRA_TECHNOLIFEdomDEVICES_VIEW_NAME", &ghvra_technolifedomdevices_view_name,
         "HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomDEVICES")
        .absent_warning(),
    text("HVRA_TECHNOLIFEdomZONES_VIEW_NAME", &ghvra_technolifedomzones_view_name,
         "HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomZONES")
        .absent_warning(),
    text("HVRA_TECHNOLIFEdomPROPERTIES_VIEW_NAME", &ghvra_technolifedomproperties_view_name,
         "HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomPROPERTIES")
        .absent_warning(),
};

// The mark for a milder line is on the timeout alone. A missing socket path or view name is logged
// as an error.
const Key kHesaevoKeys[] = {
    number("HVRA_HESAEVOLOOP_TIMEOUT", &ghvra_hesaevoloop_timeout, 300, at_least(1)).absent_warning(),
    text("HVRA_HESAEVOCOMMAND_SOCKET_FILE", &ghvra_hesaevocommand_socket_file,
         HVRA_HESAEVOGATEWAY_SOCKET),
    text("HVRA_HESAEVOZONES_VIEW_NAME", &ghvra_hesaevozones_view_name, "HVRA_HESAEVOGATEWAY_HESAEVOZONES"),
    text("HVRA_HESAEVOPARTITIONS_VIEW_NAME", &ghvra_hesaevopartitions_view_name, "HVRA_HESAEVOGATEWAY_HESAEVOAREAS"),
    text("HVRA_HESAEVOCENTRALWARNINGS_VIEW_NAME", &ghvra_hesaevocentralwarnings_view_name,
         "HVRA_HESAEVOGATEWAY_HESAEVOCENTRALWARNINGS"),
    text("HVRA_HESAEVOUTILITYKEYS_VIEW_NAME", &ghvra_hesaevoutilitykeys_view_name,
         "HVRA_HESAEVOGATEWAY_HESAEVOUTILITYKEYS"),
};

// Not to be confused with the bridge table for PESS further down: the numbers are the same, but
// keys, variables and sockets are separate.
const Key kBridgeKeys[] = {
    number("HVRA_BRIDGELOOP_TIMEOUT", &ghvra_bridgeloop_timeout, 300, at_least(1)).absent_warning(),
    text("HVRA_BRIDGECOMMAND_SOCKET_FILE", &ghvra_bridgecommand_socket_file,
         HVRA_BRIDGEGATEWAY_SOCKET),
};

// The microseconds may be 0 because they merely add to the seconds, which start at 1. Within these
// ranges the whole timeout cannot fall below one second, so a loop that waits on it does not spin.
const Key kScheduleManagerKeys[] = {
    number("HVRA_SCHEDULEMANAGERLOOP_TIMEOUT_SEC", &ghvra_schedulemanagerloop_timeout_sec, 5, at_least(1))
        .absent_warning()
        .key_in_quotes(),
    number("HVRA_SCHEDULEMANAGERLOOP_TIMEOUT_USEC", &ghvra_schedulemanagerloop_timeout_usec, 0, at_least(0))
        .absent_warning()
        .key_in_quotes(),
    text("HVRA_SCHEDULEMANAGERCOMMAND_SOCKET_FILE", &ghvra_schedulemanagercommand_socket_file,
         HVRA_SCHEDULEMANAGER_SOCKET),
};

const Key kEdpKeys[] = {
    number("HVRA_EDPLOOP_TIMEOUT", &ghvra_edploop_timeout, 300, at_least(1)).absent_warning(),
    text("HVRA_EDPCOMMAND_SOCKET_FILE", &ghvra_edpcommand_socket_file,
         HVRA_EDPGATEWAY_SOCKET),
};

// Same shape as the EDP table above. The two are kept apart so that either process can be tuned
// without touching the other.
const Key kSecurforceKeys[] = {
    number("HVRA_SECURFORCELOOP_TIMEOUT", &ghvra_securforceloop_timeout, 300, at_least(1)).absent_warning(),
    text("HVRA_SECURFORCECOMMAND_SOCKET_FILE", &ghvra_securforcecommand_socket_file,
         HVRA_SECURFORCEGATEWAY_SOCKET),
};

// The polling times are real numbers; their lines name the key in quotes.
const Key kPessKeys[] = {
    number("HVRA_PESSLOOP_TIMEOUT", &ghvra_pessloop_timeout, 300, at_least(1)).absent_warning(),
    text("HVRA_PESSCOMMAND_SOCKET_FILE", &ghvra_pesscommand_socket_file,
         HVRA_PESSGATEWAY_SOCKET),
    real("HVRA_PESSPOLLING_GLOBAL_TIMEOUT", &ghvra_pesspolling_global_timeout, 1.0).key_in_quotes(),
    real("HVRA_PESSPOLLING_INPUT_TIMEOUT", &ghvra_pesspolling_input_timeout, 1.0).key_in_quotes(),
    real("HVRA_PESSPOLLING_OUTPUT_TIMEOUT", &ghvra_pesspolling_output_timeout, 1.0).key_in_quotes(),
};

// The one reader in this file without a command socket row; its timeout is all there is to read.
const Key kEibdBusMonitorKeys[] = {
    number("HVRA_EIBDBUSMONITORLISTENERS_TIMEOUT", &ghvra_eibdbusmonitorlisteners_timeout, 30, at_least(1))
        .absent_warning(),
};

const Key kBridgePessKeys[] = {
    number("HVRA_BRIDGEPESSLOOP_TIMEOUT", &ghvra_bridgepessloop_timeout, 300, at_least(1)).absent_warning(),
    text("HVRA_BRIDGEPESSCOMMAND_SOCKET_FILE", &ghvra_bridgepesscommand_socket_file,
         HVRA_BRIDGEPESSGATEWAY_SOCKET),
};


// Rows, readers and the list below are defined in this order because each names the one before it.
// The string is the parse function's name, to be kept the same as the function when either is
// renamed.
const Reader kSmstoolReader{"parse_smstoolconf_table", DefaultQuotes::None, kSmstoolKeys};
const Reader kVivaldiReader{"parse_vivaldiconf_table", DefaultQuotes::None, kVivaldiKeys};
const Reader kLintronicReader{"parse_lintronicconf_table", DefaultQuotes::None, kLintronicKeys};
const Reader kElkronReader{"parse_elkronconf_table", DefaultQuotes::None, kElkronKeys};
const Reader kTecnoutReader{"parse_tecnoutconf_table", DefaultQuotes::None, kTecnoutKeys};
const Reader kIbsReader{"parse_ibsconf_table", DefaultQuotes::None, kIbsKeys};
const Reader kTutondoReader{"parse_tutondoconf_table", DefaultQuotes::None, kTutondoKeys};
const Reader kTutondoMondotReader{"parse_tutondomondotconf_table", DefaultQuotes::None, kTutondoMondotKeys};
const Reader kTechnolifesecReader{"parse_technolifesecconf_table", DefaultQuotes::None, kTechnolifesecKeys};
const Reader kHesanxReader{"parse_hesanxconf_table", DefaultQuotes::None, kHesanxKeys};
// The one reader here with DefaultQuotes::All, the others having None. The setting concerns how
// defaults are written in the log and not the values stored in the variables.
const Reader kTechnolifedomReader{"parse_technolifedomconf_table", DefaultQuotes::All, kTechnolifedomKeys};
const Reader kHesaevoReader{"parse_hesaevoconf_table", DefaultQuotes::None, kHesaevoKeys};
const Reader kBridgeReader{"parse_bridgeconf_table", DefaultQuotes::None, kBridgeKeys};
const Reader kScheduleManagerReader{"parse_schedulemanagerconf_table", DefaultQuotes::None, kScheduleManagerKeys};
const Reader kEdpReader{"parse_edpconf_table", DefaultQuotes::None, kEdpKeys};
const Reader kSecurforceReader{"parse_securforceconf_table", DefaultQuotes::None, kSecurforceKeys};
const Reader kPessReader{"parse_pessconf_table", DefaultQuotes::None, kPessKeys};
const Reader kEibdBusMonitorReader{"parse_eibdbusmonitorconf_table", DefaultQuotes::None, kEibdBusMonitorKeys};
const Reader kBridgePessReader{"parse_bridgepessconf_table", DefaultQuotes::None, kBridgePessKeys};

// Has to name every reader defined above. One left out would still serve its parse function but
// would be missing from what gateway_settings_readers returns.
const Reader* const kGatewayReaders[] = {
    &kSmstoolReader,
    &kVivaldiReader,
    &kLintronicReader,
    &kElkronReader,
    &kTecnoutReader,
    &kIbsReader,
    &kTutondoReader,
    &kTutondoMondotReader,
    &kTechnolifesecReader,
    &kHesanxReader,
    &kTechnolifedomReader,
    &kHesaevoReader,
    &kBridgeReader,
    &kScheduleManagerReader,
    &kEdpReader,
    &kSecurforceReader,
    &kPessReader,
    &kEibdBusMonitorReader,
    &kBridgePessReader,
};

}  // namespace

// Hands out a view of the static array, so nothing is copied and the caller has nothing to free.
// The readers are local to this source file, and other files get at them through this span.
std::span<const Reader* const> dbsettings::gateway_settings_readers() { return kGatewayReaders; }

// These functions differ just in the reader they pass. The string variables may be set up during
// program start, in no fixed order against other source files, so do not call a parse function
// from a static initialiser elsewhere.
void parse_smstoolconf_table(const std::string& table) { read_settings(kSmstoolReader, table); }
void parse_vivaldiconf_table(const std::string& table) { read_settings(kVivaldiReader, table); }
void parse_lintronicconf_table(const std::string& table) { read_settings(kLintronicReader, table); }
void parse_elkronconf_table(const std::string& table) { read_settings(kElkronReader, table); }
// Also settles the numeric outputs flag through the follow-up step of its row, so use
// ghvra_tecnoutoutputs_enable_flag_num after this call and not before it.
void parse_tecnoutconf_table(const std::string& table) { read_settings(kTecnoutReader, table); }
void parse_ibsconf_table(const std::string& table) { read_settings(kIbsReader, table); }
void parse_tutondoconf_table(const std::string& table) { read_settings(kTutondoReader, table); }
void parse_tutondomondotconf_table(const std::string& table) { read_settings(kTutondoMondotReader, table); }
void parse_technolifesecconf_table(const std::string& table) { read_settings(kTechnolifesecReader, table); }
void parse_hesanxconf_table(const std::string& table) { read_settings(kHesanxReader, table); }
void parse_technolifedomconf_table(const std::string& table) { read_settings(kTechnolifedomReader, table); }
void parse_hesaevoconf_table(const std::string& table) { read_settings(kHesaevoReader, table); }
void parse_bridgeconf_table(const std::string& table) { read_settings(kBridgeReader, table); }
void parse_schedulemanagerconf_table(const std::string& table) { read_settings(kScheduleManagerReader, table); }
void parse_edpconf_table(const std::string& table) { read_settings(kEdpReader, table); }
void parse_securforceconf_table(const std::string& table) { read_settings(kSecurforceReader, table); }
void parse_pessconf_table(const std::string& table) { read_settings(kPessReader, table); }
// Declared in dbsettings_eib.h, unlike its neighbours here, so a changed signature has to be
// changed in that header.
void parse_eibdbusmonitorconf_table(const std::string& table) { read_settings(kEibdBusMonitorReader, table); }
void parse_bridgepessconf_table(const std::string& table) { read_settings(kBridgePessReader, table); }
