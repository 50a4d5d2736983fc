// The Tutondo MondoT gateway process (see TUTONDOMondoTGatewayutil.h).
#include "TUTONDOMondoTGatewayutil.h"

#include <algorithm>
#include <array>
#include <string>

#include "TUTONDOGatewayutil.h"
#include "TUTONDOMondoTModules.h"
#include "bus_child_launchers.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "gateway_requests.h"
#include "line_protocol.h"
#include "logging.h"
#include "tutondo_requests.h"

namespace mondotgw {
namespace {

// Runs the gateway process for a MondoT central on a serial or network link, with gwskel::Gateway
// driving the callbacks set in make_traits. started loads zones and supersources and fixes the
// frame form in commtype, which every later frame depends on. serve_command then queues frames per
// zone, idle_step sends one of them or polls a zone and a supersource, and received_status sorts
// replies into zone_status or supersource_status. Zone values are reported on change and repeated
// until accepted; supersource texts are sent on as they arrive.
constexpr const char* kHead = "TUTONDOMondoTGatewayutil->perform_TUTONDOMondoTGateway";

constexpr std::string_view kCounters[] = {"TUTONDO MONDOT"};

// The order matters: started compares the section's keyword with the row at index 1 to recognise
// the network link, so that row must stay second.
constexpr gwskel::LinkKind kLinkKinds[] = {
    {"TUTONDOMONDOTSERIAL", &bus_child_launcher("start_TUTONDOListenerMondoTSERIAL"),
     perform_module_tutondolistener_MondoTSerial, &bus_child_launcher("start_TUTONDOSpeakerMondoTSERIAL"),
     perform_module_tutondospeaker_MondoTSerial, 0},
    {"TUTONDOMONDOTNET", &bus_child_launcher("start_TUTONDOListenerMondoTNET"),
     perform_module_tutondolistener_MondoTNet, &bus_child_launcher("start_TUTONDOSpeakerMondoTNET"),
     perform_module_tutondospeaker_MondoTNet, 0},
};

// ---- The zones, the supersources and what the core has of them ---------------------------------

// The device's top values 80, 30 and 12 all give 100 with these factors
// (3.334 and 8.334, not the 3.332 and 8.332 of the way to the central).
const TutondoControl kControls[] = {
    {"STANDBY", "TUTONDO_STANDBY", "StandBy", fsmreq::RECEIVETUTONDOSTANDBYDATAGRAM, &t_tutondozone::Standby, 0},
    {"MUTE", "TUTONDO_MUTE", "Mute", fsmreq::RECEIVETUTONDOMUTEDATAGRAM, &t_tutondozone::Mute, 0},
    {"SLEEP", "TUTONDO_SLEEP", "Sleep", fsmreq::RECEIVETUTONDOSLEEPDATAGRAM, &t_tutondozone::Sleep, 0},
    // The core knows the loud event under this word, without the O.
    {"LOUD", "TUTONDO_LOUD", "Loud", fsmreq::RECEIVETUTONDLOUDDATAGRAM, &t_tutondozone::Loud, 0},
    {"VOLUME", "TUTONDO_VOLUME", "Volume", fsmreq::RECEIVETUTONDOVOLUMEDATAGRAM, &t_tutondozone::Volume, 1.25},
    {"HIGH", "TUTONDO_HIGH", "High", fsmreq::RECEIVETUTONDOHIGHDATAGRAM, &t_tutondozone::High, 3.334},
    {"LOW", "TUTONDO_LOW", "Low", fsmreq::RECEIVETUTONDOLOWDATAGRAM, &t_tutondozone::Low, 3.334},
    {"BALANCE", "TUTONDO_BALANCE", "Balance", fsmreq::RECEIVETUTONDOBALANCEDATAGRAM, &t_tutondozone::Balance, 8.334},
    {"PROGRAM", "TUTONDO_PROGRAM", "Program", fsmreq::RECEIVETUTONDOPROGRAMDATAGRAM, &t_tutondozone::Program, 0},
};
// Sets the width of a reports row from the table. There is no on/off row here, unlike in the MR
// gateway; Loud takes its place in the count.
constexpr size_t kControlCount = std::size(kControls);

// Separate from the MR gateway's table of the same name, since both sit in their own unnamed
// namespaces. The index into this vector is also the index into reports.
std::vector<t_tutondozone> zones;
// Has no companion table of reports, because supersource texts are not compared or repeated here.
std::vector<t_tutondosupersource> supersources;
std::vector<std::array<TutondoReport, kControlCount>> reports;
// MondoTCommType: the form of every frame, that of the first section.
mondot::Link commtype = mondot::Link::Serial;
// Passes since the last zone poll and, below, since the last supersource poll. Each is reset by
// its own poll.
int ztimeslot = 0;
int stimeslot = 0;
// Both poll positions count from 1 and may stand one past the end until next_position wraps them.
size_t zonetopoll = 1;
size_t supersourcetopoll = 1;

void report_zone(size_t index) {
    // Differs from the MR gateway in the scaling function, which belongs with the factors in
    // kControls above.
    report_tutondo_zone(kHead, zones[index], kControls, reports[index], mondot::scaled_for_core);
}

void started(gwskel::Gateway& gateway) {
    if (gateway.sections() == 0) return;
    const gwskel::SectionLow& first = gateway.low(0);
    // commtype stays Serial for any other keyword and for a section without a kind. It must be set
    // before the first frame is built, because queued frames are later sent with the length that
    // commtype gives.
    if (first.kind != nullptr && first.kind->keyword == kLinkKinds[1].keyword) commtype = mondot::Link::Network;
    int count = 0;
    retrive_tutondo_zones(first.Gateway.Section_Id, zones, kTutondoMondotZones, count);
    if (count < 1) {
        // Both tables are brought to the same size even when no zone was found: the resize below
        // then gives an empty reports.
        zones.clear();
        warning("No TUTONDO MONDOT multiroom system zone defined");
    } else {
        info("[hvrad] Loaded %d TUTONDO MondoT zones", count);
    }
    reports.clear();
    reports.resize(zones.size());
    // Reset so that the number of zones cannot pass for a number of supersources if the next call
    // leaves count alone.
    count = 0;
    retrive_tutondo_supersources(first.Gateway.Section_Id, supersources, kTutondoMondotSupersources, count);
    if (count < 1) {
        supersources.clear();
        warning("No TUTONDO multiroom system supersources defined");
    } else {
        info("[hvrad] Loaded %d TUTONDO MondoT supersources", count);
    }
}

// ---- Command protocol ---------------------------------------------------------------------------

// Puts `frame` (and `follow_up`) into the ring of every zone numbered `zone`;
// false when a ring refused the frame.
bool enqueue(int zone, const mondot::Frame& frame, const std::optional<mondot::Frame>& follow_up, bool refresh,
             int overflow_tag) {
    // Becomes false if any matching ring refuses the frame, though the others may have taken it.
    // With no matching zone it stays true.
    bool all = true;
    for (t_tutondozone& z : zones) {
        if (z.Zone_Number != zone) continue;
        // The length goes along with the bytes, because a frame's size depends on the link. Any
        // result other than 0 is treated as a full ring.
        if (tutondomondotqueue_enqueueelement(z.Zone_Queue, frame.bytes.data(), frame.length) != 0) {
            error("%s error: overflow in queue management for zone number %d %d", kHead, zone, overflow_tag);
            all = false;
            // Leaves out the follow-up as well, so it is not queued without the command it belongs
            // to.
            continue;
        }
        // A refused follow-up is logged and does not change the answer, because the command itself
        // is already in the ring.
        if (follow_up &&
            tutondomondotqueue_enqueueelement(z.Zone_Queue, follow_up->bytes.data(), follow_up->length) != 0)
            error("%s error: overflow in queue management for zone number %d 2", kHead, zone);
        if (refresh) verbose_info("Read status of zone posted onto queue %d", zone);
    }
    return all;
}

int posted(bool all) { return tutondoreq::posted(kHead, all); }

// Logs and gives the answer in one step, so that serve_get can return it directly.
int unwritable(int zone, int command) {
    error("%s error: zone number %d cannot be written in a frame of command %d", kHead, zone, command);
    return tutg::kBadArgument;
}

int serve_get(int zone, int command) {
    if (command < 50 || command > 55) return tutg::kBadArgument;
    // status_read gives no frame when the zone number does not fit the form of the current link.
    // Testing this before enqueue keeps the rings untouched.
    const std::optional<mondot::Frame> frame = mondot::status_read(command, zone, commtype);
    if (!frame) return unwritable(zone, command);
    // No follow-up and no refresh: the queued frame is already the status read.
    return posted(enqueue(zone, *frame, std::nullopt, false, 3));
}

// plan_set makes every decision about the command, from its ranges to the frame and its follow-up;
// this function logs, answers and queues accordingly.
int serve_set(int zone, int command, int32_t payload) {
    const mondot::SetPlan plan = mondot::plan_set(command, zone, payload, commtype);
    // A range note is for the log alone. The outcome below decides what happens, so a plan can
    // carry both a note and a frame to queue.
    if (plan.range) {
        if (plan.range->video)
            error("%s error: unsupported video command 100 based this version", kHead);
        else
            error("%s error: invalid numeric argument for Zone %.*s parameter '%d' out of range [%d..%d]", kHead,
                  static_cast<int>(plan.range->label.size()), plan.range->label.data(), plan.range->payload,
                  plan.range->low, plan.range->high);
    }
    switch (plan.outcome) {
        case mondot::SetPlan::Outcome::NotInTable: return tutg::kBadArgument;
        // Answered like a posted command although no ring was touched, so the core sees success.
        case mondot::SetPlan::Outcome::NothingQueued: return tutg::kPosted;
        case mondot::SetPlan::Outcome::Unwritable:
            error("%s error: zone number %d or value %d cannot be written in a frame of command %d", kHead, zone,
                  payload, command);
            return tutg::kBadArgument;
        case mondot::SetPlan::Outcome::Queue: break;
    }
    // The ring is chosen by plan.queue_zone, not by the zone of the request, which leaves plan_set
    // free to pick another one.
    return posted(enqueue(plan.queue_zone, plan.frame, plan.follow_up, plan.refresh, 1));
}

int serve_command(gwskel::Gateway& gateway, const gwrequest::Request& request, int connection) {
    return tutondoreq::serve(kHead, gateway, request, connection, serve_get, serve_set);
}

// ---- The idle step ------------------------------------------------------------------------------

void post_frame(gwskel::Gateway& gateway, std::span<const uint8_t> bytes, int tag, std::optional<int> queue,
                size_t index) {
    tutondoreq::post_to_central(kHead, gateway, "MONDOT-CENTRAL", bytes, tag, static_cast<int>(index), queue);
}

// The next position of a poll that cycles over 1 to `count`.
size_t next_position(size_t& position, size_t count) {
    // Wraps on entry, so the position is left one past the end after the last item. For a count of
    // 3 the calls give 1, 2, 3 and then 1 again. count must not be 0: the result 1 would then be
    // used as an index into an empty table, which is why idle_step tests for that first.
    if (position > count) position = 1;
    return position++;
}

void idle_step(gwskel::Gateway& gateway) {
    // Reports the core has refused are due again at the pass's own pace.
    for (size_t i = 0; i < zones.size(); ++i) report_zone(i);
    bool sent = false;
    // One queued frame per pass at most, from the first zone in table order that has one.
    for (size_t i = 0; i < zones.size() && !sent; ++i) {
        // Declared inside the loop so that each attempt starts from a zeroed buffer. It has the
        // fixed size tutondo::kFrameBytes, and the part that counts is cut to
        // frame_bytes(commtype) when it is posted.
        std::array<uint8_t, tutondo::kFrameBytes> frame{};
        // Any result other than 0 means that this ring gave no frame, and the search moves on to
        // the next zone.
        if (tutondomondotqueue_dequeueelement(zones[i].Zone_Queue, frame.data(), static_cast<int>(commtype)) != 0) continue;
        post_frame(gateway, {frame.data(), mondot::frame_bytes(commtype)}, 1, zones[i].Zone_Number, i);
        sent = true;
    }
    // Both counters rise on every pass, including those that send a command, so polls held back by
    // commands are due as soon as a pass finds the rings empty.
    ++ztimeslot;
    ++stimeslot;
    if (sent) return;
    // Two idle passes make one poll. From 0, pass 1 gives 1 and nothing is sent; pass 2 gives 2,
    // polls position 1 and resets; pass 4 polls position 2. If pass 2 sends a command instead,
    // pass 3 reaches 3 and polls.
    if (!zones.empty() && ztimeslot >= 2) {
        // at counts from 1, hence the at - 1 below. The position has already moved on, so a
        // skipped zone does not hold up the round.
        const size_t at = next_position(zonetopoll, zones.size());
        // A zone number no frame can carry is skipped: nothing could name it.
        if (const auto poll = mondot::zone_poll(zones[at - 1].Zone_Number, commtype))
            post_frame(gateway, poll->view(), 2, std::nullopt, at);
        // Reset even when the zone was skipped; the next zone then waits for its normal turn.
        ztimeslot = 0;
    }
    // Independent of the zone poll, so one pass can post both a zone frame and a supersource
    // frame. With both tables filled the two counters run in step.
    if (!supersources.empty() && stimeslot >= 2) {
        const size_t at = next_position(supersourcetopoll, supersources.size());
        if (const auto poll = mondot::supersource_poll(supersources[at - 1].Source_Number, commtype))
            post_frame(gateway, poll->view(), 3, std::nullopt, at);
        stimeslot = 0;
    }
}

// ---- Statuses from the listeners ----------------------------------------------------------------

void zone_status(const std::string& function, std::string_view command_text, const std::string& number_text,
                 const std::string& payload) {
    // Upper and lower case are treated alike, whereas the MR gateway compares the names exactly.
    const auto is = [&](std::string_view name) { return lineproto::equals_nocase(function, name); };
    // Writes the decoded values into the zone and returns the converter's code; take_status works
    // with both. One general status can refresh all nine values that kControls lists.
    const auto read = [&](t_tutondozone& seen) -> std::optional<int> {
        if (is("GENERALSTATUSRESPONSE"))
            return converttutondomondotpayloadasgeneralstatus(payload, seen.Standby, seen.Mute, seen.Sleep, seen.Loud,
                                                              seen.Volume, seen.Program, seen.Balance, seen.High,
                                                              seen.Low);
        if (is("VOLUMESTATUSRESPONSE")) return converttutondomondotpayloadasvolume(payload, seen.Volume);
        if (is("HIGHSTATUSRESPONSE")) return converttutondomondotpayloadashigh(payload, seen.High);
        if (is("LOWSTATUSRESPONSE")) return converttutondomondotpayloadaslow(payload, seen.Low);
        // Stored as the converter gives it. The MR gateway takes 1 off at this point, so the two
        // handlers are not interchangeable.
        if (is("PROGRAMSTATUSRESPONSE")) return converttutondomondotpayloadasprogram(payload, seen.Program);
        if (is("BALANCESTATUSRESPONSE")) return converttutondomondotpayloadasbalance(payload, seen.Balance);
        // Reached by the three names that received_status accepts but that have no converter here:
        // PROGRAMSSTATUSRESPONSE, EXPANSIONSSTATUSRESPONSE and SUFTIFSTATUSRESPONSE.
        return std::nullopt;
    };
    // An index is returned when there is a zone to report; its reports then go out at once, ahead
    // of the next idle pass.
    if (const std::optional<size_t> index = tutondoreq::take_status(kHead, zones, reports, kControls, function,
                                                                    std::string(command_text), number_text, read))
        report_zone(*index);
}

void supersource_status(const std::string& function, const std::string& number_text, const std::string& payload) {
    const std::optional<int32_t> source_number = tutondoreq::number(kHead, number_text, "source number");
    // Text that gives no number cannot match a source, so the status is dropped before the search.
    if (!source_number) return;
    // Takes the first supersource with this number. If two shared a number the second would not be
    // updated, unlike zones, where enqueue serves every match.
    auto source = std::find_if(supersources.begin(), supersources.end(),
                               [&](const t_tutondosupersource& s) { return s.Source_Number == *source_number; });
    if (source == supersources.end()) {
        warning("Status notify '%s' with Source Number '%s' doesen't match with any source queue, no operations will "
                "be performed",
                function.c_str(), number_text.c_str());
        return;
    }
    std::string status;
    converttutondomondotpayloadassupersourcestatus(payload, status);
    // Stored before the core is asked, so the table holds the latest text even if the request
    // below fails.
    source->Current_Value = status;
    // Sent every time: the core decides whether the text changed.
    std::array<hvrad_fsmparam, 3> params;
    // The parameters go by position: the Source_Id first, then the text, then the number the
    // device uses.
    params[0].assign(std::to_string(source->Source_Id));
    params[1].assign(status);
    params[2].assign(std::to_string(source->Source_Number));
    // A failure is logged and not repeated by the idle step; the core gets the text again with the
    // next status of this source.
    if (fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::RECEIVETUTONDOSUPERSOURCESTATUSDATAGRAM, params,
                              nullptr, FSMCORE_WAITTIME) != 0)
        error("%s error notifying incoming SuperSourceStatus datagram to fsmcore", kHead);
}

void received_status(gwskel::Gateway&, size_t, std::span<const std::string_view> fields) {
    const std::string function(fields[1]);
    const std::string number_text(fields[3]);
    const std::string payload(fields[5]);
    // The names that belong to a zone. A new zone status has to be added here as well as in
    // zone_status, or it ends in the error at the bottom.
    constexpr std::string_view kZoneNames[] = {
        "GENERALSTATUSRESPONSE", "VOLUMESTATUSRESPONSE",     "PROGRAMSTATUSRESPONSE",
        "BALANCESTATUSRESPONSE", "HIGHSTATUSRESPONSE",       "LOWSTATUSRESPONSE",
        "PROGRAMSSTATUSRESPONSE", "EXPANSIONSSTATUSRESPONSE", "SUFTIFSTATUSRESPONSE",
    };
    for (std::string_view name : kZoneNames)
        if (lineproto::equals_nocase(function, name)) return zone_status(function, fields[2], number_text, payload);
    if (lineproto::equals_nocase(function, "SUPERSOURCESTATUSRESPONSE"))
        return supersource_status(function, number_text, payload);
    // Reached when the name is neither in the list nor the supersource status; no table is
    // changed.
    error("%s unsupported notify <%s>", kHead, function.c_str());
}

constexpr gwskel::ListenerKind kListenerKinds[] = {
    {"RECDGRAM", tutondoreq::kStatusFields, received_status},
};

// ---- The traits ---------------------------------------------------------------------------------

gwskel::Traits make_traits() {
    gwskel::Traits t = tutondoreq::traits(kLinkKinds, kCounters, kListenerKinds, serve_command);
    t.process_name = "TUTONDOMondoTGateway";
    t.file = "TUTONDOMondoTGatewayutil";
    t.bus = "tutondomondot";
    t.bus_upper = "TUTONDO MONDOT";
    // Replaces single spellings of the bus name. The MR gateway leaves this member as
    // tutondoreq::traits set it.
    t.spelt = {.endpoint_failure = "tutondo",
               .endpoint_created = "tutondo mondot",
               .startup = "tutondo_mondot",
               .unsupported = "TUTONDO MondoT"};
    t.ways_of = "TUTONDO MONDOT multiroom system";
    t.ways_for = "TUTONDO MONDOT multiroom system";
    t.children_of = "speak with TUTONDO MONDOT multiroom system, restart it... ";
    t.keepalive_head = "TUTONDOMondoTGatewayutil->tutondomondotgateway_sigkeep_handler";
    t.read_settings = parse_tutondomondotconf_table;
    // Stored as addresses, as this runs before the settings have been read.
    t.socket_file = &ghvra_tutondomondotcommand_socket_file;
    t.loop_timeout = &ghvra_tutondomondotloop_timeout;
    t.idle_tag = "TUTGMT";
    t.polling = idle_step;
    t.section_type = "TUTONDOMT";
    t.max_sections = kTutondoMondotSections;
    t.loader = "parse_tutondo_mondot_table";
    t.started = started;
    return t;
}

// Shares its name with the constant of the MR gateway without a clash, because each has internal
// linkage. It is built during static initialisation, after which tutondo_mondot_gateway_traits may
// be used.
const gwskel::Traits kTraits = make_traits();

}  // namespace
}  // namespace mondotgw


const gwskel::Traits& tutondo_mondot_gateway_traits() { return mondotgw::kTraits; }

void perform_TUTONDOMondoTGateway(pid_t /*watchdog_process*/) {
    // Lives until the process ends. It takes kTraits from mondotgw, not those of the MR gateway.
    static gwskel::Gateway gateway(mondotgw::kTraits);
    gateway.run();
}

int tutondo_mondot_communication_level_startup(const std::string& communication_section_name, int inx,
                                               int startup_kind) {
    // The index is cast to size_t, so callers must not pass a negative one.
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
// Keeps the id within a signed 32-bit number even where long is wider: the ids run up to
// 2147483646, and a count of 2147483647 starts again at 0.
long get_tutondo_mondot_request_id() { return gwskel::running().requests_served() % 2147483647L; }

// These forward to the same gwskel::running() as the tutondosuite functions of the MR gateway;
// which gateway they act on depends on the process, not on the name called.
void tutondomondotsuitecheck() { gwskel::running().suitecheck(); }
void tutondomondotsuiteterminate() { gwskel::running().suiteterminate(); }
void tutondomondotsuitekill() { gwskel::running().suitekill(); }
