// The Tutondo gateway process (see TUTONDOGatewayutil.h).
#include "TUTONDOGatewayutil.h"

#include <array>
#include <string>

#include "TUTONDOModules.h"
#include "bus_child_launchers.h"
#include "db_select.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "gateway_requests.h"
#include "logging.h"
#include "report_on_change.h"
#include "tutondo_requests.h"

namespace {

// Runs the gateway process between the core and a Tutondo central: make_traits hands the callbacks
// to gwskel::Gateway, and its run drives them. load_zones fills the zone table at start. After
// that serve_command turns requests into frames in the zones' rings, idle_step takes them out
// again or polls, and received_status puts the listener's replies into the zone table and passes
// changes on through report_zone. These callbacks share zones, reports and the poll counters
// without a lock, and reports must keep the length and order of zones.
constexpr const char* kHead = "TUTONDOGatewayutil->perform_TUTONDOGateway";

constexpr std::string_view kCounters[] = {"TUTONDO"};

constexpr gwskel::LinkKind kLinkKinds[] = {
    {"TUTONDOSERIAL", &bus_child_launcher("start_TUTONDOListenerMRSERIAL"), perform_module_tutondolistener_MRSerial,
     &bus_child_launcher("start_TUTONDOSpeakerMRSERIAL"), perform_module_tutondospeaker_MRSerial, 0},
};

// ---- The zones and what the core has of them ---------------------------------------------------

const TutondoControl kControls[] = {
    {"ONOFF", "TUTONDO_ONOFF", "On/Off", fsmreq::RECEIVETUTONDOONOFFDATAGRAM, &t_tutondozone::OnOff, 0},
    {"STANDBY", "TUTONDO_STANDBY", "StandBy", fsmreq::RECEIVETUTONDOSTANDBYDATAGRAM, &t_tutondozone::Standby, 0},
    {"MUTE", "TUTONDO_MUTE", "Mute", fsmreq::RECEIVETUTONDOMUTEDATAGRAM, &t_tutondozone::Mute, 0},
    {"SLEEP", "TUTONDO_SLEEP", "Sleep", fsmreq::RECEIVETUTONDOSLEEPDATAGRAM, &t_tutondozone::Sleep, 0},
    {"VOLUME", "TUTONDO_VOLUME", "Volume", fsmreq::RECEIVETUTONDOVOLUMEDATAGRAM, &t_tutondozone::Volume, 2.084},
    {"HIGH", "TUTONDO_HIGH", "High", fsmreq::RECEIVETUTONDOHIGHDATAGRAM, &t_tutondozone::High, 10},
    {"LOW", "TUTONDO_LOW", "Low", fsmreq::RECEIVETUTONDOLOWDATAGRAM, &t_tutondozone::Low, 10},
    {"BALANCE", "TUTONDO_BALANCE", "Balance", fsmreq::RECEIVETUTONDOBALANCEDATAGRAM, &t_tutondozone::Balance, 2.381},
    {"PROGRAM", "TUTONDO_PROGRAM", "Program", fsmreq::RECEIVETUTONDOPROGRAMDATAGRAM, &t_tutondozone::Program, 0},
};
// The width of one row of reports. It is taken from the table, so a control added to kControls
// gets its report slot without a second edit.
constexpr size_t kControlCount = std::size(kControls);

// Filled by load_zones and lent out by reference through tutondozones. The position in this vector
// is the index into reports and, plus one, the value of zonetopoll. Zone_Number is a separate
// value: the code copes with two zones that share one.
std::vector<t_tutondozone> zones;
// Per zone, per control: the reports still owed to the core.
std::vector<std::array<TutondoReport, kControlCount>> reports;
// Passes of idle_step since the last poll. Passes that sent a queued frame count too.
int timeslot = 0;
// Position of the next zone to poll, counted from 1. It may stand one past the end between passes,
// so it has to be wrapped before it is used as an index.
size_t zonetopoll = 1;

// Sends every report of zone `index` that the core still owes an answer to.
void report_zone(size_t index) { report_tutondo_zone(kHead, zones[index], kControls, reports[index], tutondo::scaled_up); }

void load_zones(gwskel::Gateway& gateway) {
    // low(0) needs a first section. Without one both tables stay as they are, which at start means
    // empty, and the idle step then has nothing to send.
    if (gateway.sections() == 0) return;
    int count = 0;
    retrive_tutondo_zones(gateway.low(0).Gateway.Section_Id, zones, kTutondoZones, count);
    if (count < 1) {
        // Emptied explicitly so that zones.size(), which every loop here relies on, agrees with
        // the count.
        zones.clear();
        warning("No TUTONDO multiroom system zone defined");
    } else {
        info("[hvrad] Loaded %d TUTONDO MR6005/9005 zones", count);
    }
    // Clearing before the resize gives every zone fresh reports; a resize alone would keep the old
    // rows of the positions that remain. This must come after zones has its final size.
    reports.clear();
    reports.resize(zones.size());
}

// ---- Command protocol ---------------------------------------------------------------------------

bool two_digits(int n) { return n >= 0 && n <= 99; }

// The status read that follows a command, 0 for none.
int refresh_read(int command) {
    // The read is chosen to show the value the command changes: 15 (volume) is followed by 51, 18
    // (balance) by 53, 19 (program) by 52. Commands in none of these lists, such as 20 or 90, take
    // one slot of the ring instead of two.
    if ((command >= 1 && command <= 4) || (command >= 21 && command <= 24)) return 50;
    if (command == 5 || command == 6 || command == 15) return 51;
    if (command == 7 || command == 8 || command == 16) return 55;
    if (command == 9 || command == 10 || command == 17) return 54;
    if (command == 11 || command == 12 || command == 18) return 53;
    if (command == 13 || command == 14 || command == 19) return 52;
    return 0;
}

// Logs a value outside its range but does not stop the command: serve_set goes on with the value,
// and what refuses it there is the later two-digit test. A program value of 12 is logged here and
// still fits two digits.
void check_range(long value, long low, long high, const char* what) {
    if (value < low || value > high)
        error("%s error: invalid numeric argument for Zone %s parameter '%ld' out of range [%ld..%ld]", kHead, what,
              value, low, high);
}

// Puts `frame` (and `read`, unless 0) into the ring of every zone numbered
// `zone`; false when a ring refused the frame.
bool enqueue(int zone, const tutondo::Frame& frame, int read, int overflow_tag) {
    // Stays true when no zone matches, so an unknown zone number gets the same answer as a queued
    // command.
    bool all = true;
    for (t_tutondozone& z : zones) {
        if (z.Zone_Number != zone) continue;
        // Each matching zone has its own ring, so a full one does not keep the frame from the
        // others. The continue also leaves out the status read, which would have no command to
        // follow.
        if (!z.Zone_Queue.push(frame)) {
            error("%s error: overflow in queue management for zone number %d %d", kHead, zone, overflow_tag);
            all = false;
            continue;
        }
        if (read == 0) continue;
        // A refused read is logged but leaves the result alone: the command itself is queued, and
        // the caller is told about that.
        if (!z.Zone_Queue.push(tutondo::status_read(read, zone)))
            error("%s error: overflow in queue management for zone number %d 2", kHead, zone);
        verbose_info("Read status of zone posted onto queue %d", zone);
    }
    return all;
}

int posted(bool all) { return tutondoreq::posted(kHead, all); }

int serve_get(int zone, int command) {
    // 50 to 55 are the status reads. The command is judged before the zone number, so a wrong
    // command is answered without a log line.
    if (command < 50 || command > 55) return tutg::kBadArgument;
    if (!two_digits(zone)) {
        error("%s error: zone number %d cannot be written in two digits", kHead, zone);
        return tutg::kBadArgument;
    }
    // The frame is itself a status read, so 0 asks for no further one. The last argument marks the
    // overflow message: 3 for a get, 1 for a set, while enqueue writes 2 for a refused follow-up
    // read.
    return posted(enqueue(zone, tutondo::status_read(command, zone), 0, 3));
}

int serve_set(int zone, int command, long payload) {
    // Three characters '0' are what the frame carries for a field that a command does not use. The
    // two flags below decide which fields are overwritten and also which numbers must pass the
    // two-digit test.
    std::array<char, 3> zone_field{'0', '0', '0'};
    std::array<char, 3> value_field{'0', '0', '0'};
    bool zone_written = true;
    int value = 0;
    bool scaled = true;
    // These commands name a zone but carry no value, so the payload is ignored. The reads 50 to 55
    // are accepted here as well as in serve_get.
    if ((command >= 1 && command <= 14) || (command >= 21 && command <= 24) || (command >= 50 && command <= 55)) {
        scaled = false;
    } else if (command == 15) {
        check_range(payload, 0, 100, "volume");
        // The divisor is a little smaller than the factor 2.084 that kControls uses for reports.
        // 100 / 2.081 is about 48.05 and 48 * 2.084 is about 100.03, so both land just above the
        // whole number at full scale. Change one only together with the other.
        value = tutondo::scaled_down(payload, 2.081);
    } else if (command == 16 || command == 17) {
        check_range(payload, 0, 100, command == 16 ? "low" : "high");
        // Integer division drops the remainder: 57 gives 5, and 100 gives 10.
        value = static_cast<int>(payload / 10);
    } else if (command == 18) {
        check_range(payload, 0, 100, "balance");
        // As for the volume, paired with 2.381 in kControls: 100 / 2.379 is about 42.03 and 42 *
        // 2.381 is about 100.00.
        value = tutondo::scaled_down(payload, 2.379);
    } else if (command == 19) {
        // The core counts programs from 0 and the central from 1, so payload 0 goes out as 1;
        // received_status takes the 1 off again. The range is checked after the shift.
        value = static_cast<int>(payload + 1);
        check_range(value, 1, 9, "program");
    } else if (command == 20) {
        value = static_cast<int>(payload);
        check_range(value, 1, 10, "command");
    } else if (command == 25 || command == 26 || (command >= 56 && command <= 58) || command == 91 ||
               command == 92) {
        // No zone is written into the frame, so its number is not held to two digits. It still
        // selects the ring in enqueue, and a zone with that number must exist for the frame to be
        // sent.
        zone_written = false;
        scaled = false;
    } else if (command == 90) {
        // This command puts the same fixed text into both fields, so neither flag may let it be
        // overwritten below.
        zone_field = value_field = {'1', '7', '0'};
        zone_written = false;
        scaled = false;
    } else {
        return tutg::kBadArgument;
    }
    // Tests just the numbers that will be written. This has to come before two_digit_field and
    // before anything is queued, so a refused command leaves the rings untouched.
    if ((zone_written && !two_digits(zone)) || (scaled && !two_digits(value))) {
        error("%s error: zone number %d or value %d cannot be written in two digits", kHead, zone, value);
        return tutg::kBadArgument;
    }
    if (zone_written) zone_field = tutondo::two_digit_field(zone);
    if (scaled) value_field = tutondo::two_digit_field(value);
    return posted(enqueue(zone, tutondo::command_frame(command, zone_field, value_field), refresh_read(command), 1));
}

int serve_command(gwskel::Gateway& gateway, const gwrequest::Request& request, int connection) {
    // The lambda widens the 32-bit payload to the long that serve_set works with, which fits the
    // signature serve expects.
    return tutondoreq::serve(kHead, gateway, request, connection, serve_get,
                             [](int zone, int command, int32_t payload) { return serve_set(zone, command, payload); });
}

// ---- The idle step ------------------------------------------------------------------------------

void post_block(gwskel::Gateway& gateway, std::span<const uint8_t> bytes, int tag, std::optional<int> queue) {
    // queue holds the zone number for a frame out of a ring and is empty for a poll, where the
    // poll position stands in for it.
    tutondoreq::post_to_central(kHead, gateway, "MR6005-CENTRAL", bytes, tag,
                                queue.value_or(static_cast<int>(zonetopoll)), queue);
}

void idle_step(gwskel::Gateway& gateway) {
    // Reports the core has refused are due again at the pass's own pace.
    for (size_t i = 0; i < zones.size(); ++i) report_zone(i);
    bool sent = false;
    // At most one frame leaves per pass, from the first zone in table order whose ring is not
    // empty. Later zones wait while an earlier one still has frames.
    for (size_t i = 0; i < zones.size() && !sent; ++i) {
        // pop takes the frame out before it is posted, and nothing here puts it back.
        const std::optional<tutondo::Frame> frame = zones[i].Zone_Queue.pop();
        if (!frame) continue;
        post_block(gateway, *frame, 1, zones[i].Zone_Number);
        sent = true;
    }
    ++timeslot;
    // Commands go before polls. Starting from 0, a first idle pass makes timeslot 1 and returns,
    // the second makes it 2 and polls. A pass that sent a frame raises the count too, so a poll
    // can follow on the very next idle pass.
    if (sent || zones.empty() || timeslot <= 1) return;
    // The wrap happens here and not inside the loop, so the last block of a round may be short.
    // With seven zones and five per poll the blocks cover positions 1 to 5, then 6 and 7, then 1
    // to 5 again.
    if (zonetopoll > zones.size()) zonetopoll = 1;
    std::vector<uint8_t> block;
    for (int slot = 0; slot < tutondo::kPollZones && zonetopoll <= zones.size(); ++slot, ++zonetopoll) {
        const int number = zones[zonetopoll - 1].Zone_Number;
        // The skipped zone still uses up one of the slots, since the loop header advances slot and
        // zonetopoll together.
        if (!two_digits(number)) continue;  // no frame can name it
        for (int read = 50; read < 50 + tutondo::kReadsPerZone; ++read) {
            const tutondo::Frame f = tutondo::status_read(read, number);
            block.insert(block.end(), f.begin(), f.end());
        }
    }
    // The block is empty when every zone in this stretch was skipped. The counter below is reset
    // all the same, so the next stretch waits its normal turn.
    if (!block.empty()) post_block(gateway, block, 2, std::nullopt);
    timeslot = 0;
}

// ---- Statuses from the listeners ----------------------------------------------------------------

void received_status(gwskel::Gateway&, size_t, std::span<const std::string_view> fields) {
    // The handler reads up to fields[5], so kStatusFields has to ensure at least six fields. Names
    // are compared exactly, in upper case.
    const std::string function(fields[1]);
    const std::string status(fields[5]);
    const std::string& encode = ghvra_tutondomuteencode_mrrd;
    // Writes the decoded value into the zone it is given and returns the converter's code. An
    // empty result means that the status name has no converter here, which is distinct from a
    // failed conversion.
    const auto read = [&](t_tutondozone& seen) -> std::optional<int> {
        if (function == "GENERALSTATUSRESPONSE")
            return converttutondopayloadasgeneralstatus(status, encode, seen.OnOff, seen.Standby, seen.Sleep,
                                                        seen.Mute);
        if (function == "VOLUMESTATUSRESPONSE") return converttutondopayloadasvolume(status, seen.Volume);
        if (function == "HIGHSTATUSRESPONSE") return converttutondopayloadashigh(status, encode, seen.High);
        if (function == "LOWSTATUSRESPONSE") return converttutondopayloadaslow(status, encode, seen.Low);
        if (function == "BALANCESTATUSRESPONSE") return converttutondopayloadasbalance(status, encode, seen.Balance);
        if (function == "PROGRAMSTATUSRESPONSE") {
            int program = 0;
            const int rc = converttutondopayloadasprogram(status, program);
            // Stored counting from 0, as the core does: program 1 of the central becomes 0. Going
            // through a local keeps the last good value when the conversion fails.
            if (rc == 0) seen.Program = program - 1;
            return rc;
        }
        return std::nullopt;
    };
    // When a zone index comes back, its reports go out at once instead of waiting for the next
    // idle pass.
    if (const std::optional<size_t> index = tutondoreq::take_status(kHead, zones, reports, kControls, function,
                                                                    std::string(fields[2]), std::string(fields[3]),
                                                                    read))
        report_zone(*index);
}

constexpr gwskel::ListenerKind kListenerKinds[] = {
    {"RECDGRAM", tutondoreq::kStatusFields, received_status},
};

// ---- The traits ---------------------------------------------------------------------------------

gwskel::Traits make_traits() {
    gwskel::Traits t = tutondoreq::traits(kLinkKinds, kCounters, kListenerKinds, serve_command);
    t.process_name = "TUTONDOGateway";
    t.file = "TUTONDOGatewayutil";
    t.bus = "tutondo";
    t.bus_upper = "TUTONDO";
    t.ways_of = "TUTONDO multiroom system";
    t.ways_for = "TUTONDO multiroom system";
    t.children_of = "speak with TUTONDO multiroom system, restart it... ";
    t.keepalive_head = "TUTONDOGateway->tutondogateway_sigkeep_handler";
    t.read_settings = parse_tutondoconf_table;
    // The addresses of the settings are stored, not their values, because this runs during static
    // initialisation, before the settings are read.
    t.socket_file = &ghvra_tutondocommand_socket_file;
    t.loop_timeout = &ghvra_tutondoloop_timeout;
    t.idle_tag = "TUTG";
    t.polling = idle_step;
    t.section_type = "TUTONDO";
    t.max_sections = kTutondoSections;
    t.loader = "parse_tutondo_table";
    t.started = load_zones;
    return t;
}

// Built when this translation unit is initialised, so static initialisers in other units must not
// rely on it through tutondo_gateway_traits.
const gwskel::Traits kTraits = make_traits();

}  // namespace

const gwskel::Traits& tutondo_gateway_traits() { return kTraits; }
std::vector<t_tutondozone>& tutondozones() { return zones; }

void perform_TUTONDOGateway(pid_t /*watchdog_process*/) {
    // Made on the first call and kept until the process ends. run must not return, as the function
    // is declared noreturn.
    static gwskel::Gateway gateway(kTraits);
    gateway.run();
}

int tutondo_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    // inx must not be negative: the cast would turn -1 into the largest size_t.
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
// These three take no gateway and act on the one gwskel::running() gives, so they need a gateway
// to be running in this process.
void tutondosuitecheck() { gwskel::running().suitecheck(); }
void tutondosuiteterminate() { gwskel::running().suiteterminate(); }
void tutondosuitekill() { gwskel::running().suitekill(); }
