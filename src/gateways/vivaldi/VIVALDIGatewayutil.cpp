// The Vivaldi gateway process (see VIVALDIGatewayutil.h).
#include "VIVALDIGatewayutil.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VIVALDIModules.h"
#include "bus_child_launchers.h"
#include "db_select.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "line_gateway_traits.h"
#include "line_protocol.h"
#include "logging.h"
#include "report_on_change.h"

namespace {

// Heads the log lines raised while answering the core, reading listener lines and sending frames;
// kArgumentHead heads those about a command's numbers. Both are only text and need not name a real
// function.
constexpr const char* kHead = "VIVALDIGatewayutil->perform_VIVALDIGateway";
constexpr const char* kArgumentHead = "VIVALDIModules->perform_module_vivaldispeaker_default";
// The central addressed by frames the gateway creates itself: the reads from queue_own_read and
// the status poll. Frames made for a client carry the CentralNumber of its request instead.
constexpr int kOwnCentral = 1;

constexpr std::string_view kCounters[] = {"VIVALDI"};

constexpr gwskel::LinkKind kLinkKinds[] = {
    {"VIVALDIDEFAULT", &bus_child_launcher("start_VIVALDIListenerDEFAULT"), perform_module_vivaldilistener_default,
     &bus_child_launcher("start_VIVALDISpeakerDEFAULT"), perform_module_vivaldispeaker_default, 0},
};

// ---- Numbers as the client sends them ------------------------------------------------------------

// The number at the head of `text`; a text that is not a whole decimal
// number is logged and the part read is used (0 when there is none).
long leading_long(const std::string& text, const char* head, const char* what, const char* tail = "") {
    // strtol leaves errno alone when it succeeds, so an old value would be taken for a range error
    // in the test below.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Three cases are logged: out of range, no digits at all, and text left after the number.
    // "12x" is logged and gives 12, "" is logged and gives 0.
    if (errno != 0 || end == text.c_str() || *end != '\0')
        error("%s error: invalid numeric argument for %s parameter '%s'%s", head, what, text.c_str(), tail);
    // For a number too large or too small for long this is LONG_MAX or LONG_MIN, as strtol returns
    // it.
    return value;
}

double leading_double(const std::string& text, const char* head, const char* what) {
    errno = 0;
    char* end = nullptr;
    // strtod also accepts "nan", "inf" and exponents as whole numbers, so a caller that converts
    // the result to an integer has to check its range first, as read_response does.
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        error("%s error: invalid numeric argument for %s parameter '%s'", head, what, text.c_str());
    return value;
}

// ---- The zones and what the core has of them ---------------------------------------------------

struct Control {
    const char* word;      // in the notify error line ("ONOFF")
    const char* tipology;  // the control object's type
    const char* label;     // in the no-object line ("On/Off")
    const char* name;      // in the more-than-one line ("OnOff")
    std::string_view request;
    // A pointer to member, so that read_response can compare and update the six zone values in one
    // loop instead of six copies of the same code.
    int t_vivaldizone::*field;
    // What the held value is multiplied by before it goes to the core: a Volume of 20 is sent as
    // "40", a High of 3 as "15". The zone table keeps the unscaled value.
    int factor;  // 0: the tuner's frequency text
};
// The position of a row is also the index into a zone's reports and into seen[] in read_response,
// where the first five are filled from kWhat and kField and the sixth is the tuner. Moving or
// adding a row means changing those in step.
const Control kControls[] = {
    {"ONOFF", "VIVALDI_ONOFF", "On/Off", "OnOff", fsmreq::RECEIVEVIVALDIONOFFDATAGRAM, &t_vivaldizone::OnOff, 1},
    {"VOLUME", "VIVALDI_VOLUME", "Volume", "Volume", fsmreq::RECEIVEVIVALDIVOLUMEDATAGRAM, &t_vivaldizone::Volume, 2},
    {"HIGH", "VIVALDI_HIGH", "High", "High", fsmreq::RECEIVEVIVALDIHIGHDATAGRAM, &t_vivaldizone::High, 5},
    {"LOW", "VIVALDI_LOW", "Low", "Low", fsmreq::RECEIVEVIVALDILOWDATAGRAM, &t_vivaldizone::Low, 5},
    {"CHANNEL", "VIVALDI_CHANNEL", "Channel", "Channel", fsmreq::RECEIVEVIVALDICHANNELDATAGRAM,
     &t_vivaldizone::Channel, 1},
    {"TUNER", "VIVALDI_TUNER", "Tuner", "Tuner", fsmreq::RECEIVEVIVALDITUNERDATAGRAM, &t_vivaldizone::Tuner, 0},
};
constexpr size_t kControlCount = std::size(kControls);

std::vector<t_vivaldizone> zones;
// Runs parallel to zones: reports[i][c] tracks control c of zones[i]. Both have to keep the same
// length and order.
std::vector<std::array<gwskel::ReportOnChange<int>, kControlCount>> reports;
// Idle passes since the last status poll, counted by idle_step whether or not a frame was sent.
int timeslot = 0;
// Set by Command 4 and used by record_response to find the object, because the number in the
// answer is not used for that lookup.
int recordircodenumber_request = 0;

// The single id of a one-cell query; none after its line.
std::optional<std::string> object_of(const std::string& query, const std::string& number, const char* what,
                                     const std::string& none_line, const std::string& many_line) {
    // A failed query, an empty result and more than one match each log their own line and then
    // look the same to the caller: no id.
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, 1, rows,
        {error_line("%s error: make_DBManager_local_query failed for %s '%s'", kHead, what, number.c_str()),
         warning_line("%s", none_line.c_str()), error_line("%s error: dbmanager_parse_query_rows failed", kHead)},
        DataRow::Needed);
    if (outcome != SelectOutcome::Rows) return std::nullopt;
    // Row 0 is not data, so one match makes two rows and its id is read from row 1; a third row
    // means a second object.
    if (rows.nrows > 2) {
        error("%s", many_line.c_str());
        return std::nullopt;
    }
    return rows.value(1, 0);
}

// The lookup goes by the zone's database id (Zone_Id); the RC20 number (Zone_Number) appears only
// in the log lines.
std::optional<std::string> control_object(const t_vivaldizone& zone, const Control& control) {
    const std::string number = std::to_string(zone.Zone_Number);
    return object_of("SELECT V.ID FROM HVRA_VIVALDIGATEWAY_VIVALDICONTROLS V WHERE V.RCID = '" +
                         std::to_string(zone.Zone_Id) + "' AND V.TIPOLOGY = '" + control.tipology + "';",
                     number, "RC20 Number",
                     std::string("No Halvora - Object found with the ") + control.label +
                         " tipology for the RC20 Object number '" + number + "'",
                     std::string(kHead) + " error: more than one " + control.name +
                         " control object for same RC20 object found on database, check data");
}

// The tuner, marked by factor 0, has its own text form; multiplying by that factor would send "0"
// for every frequency.
std::string reported_text(const Control& control, int value) {
    if (control.factor == 0) return vivaldi::tuner_text(value);
    return std::to_string(value * control.factor);
}

// Sends every report of zone `index` that the core still owes an answer to.
void report_zone(size_t index) {
    // Runs both right after a read response and on each idle pass. Controls with nothing due are
    // skipped before the database is asked, so a pass with nothing owed costs no query.
    const t_vivaldizone& zone = zones[index];
    for (size_t c = 0; c < kControlCount; ++c) {
        gwskel::ReportOnChange<int>& report = reports[index][c];
        if (!report.due()) continue;
        const Control& control = kControls[c];
        const int value = *report.view();
        const std::optional<std::string> object = control_object(zone, control);
        // Marking the value as known ends the retries; otherwise each idle pass would repeat the
        // lookup and its log line for this control.
        if (!object) {
            // Nothing in the object model to tell: the value is kept, not owed.
            report.known(value);
            continue;
        }
        std::array<hvrad_fsmparam, 2> params;
        params[0].assign(*object);
        params[1].assign(reported_text(control, value));
        const int code = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, control.request, params, nullptr,
                                               FSMCORE_WAITTIME);
        // The tracker is given the code of every attempt, success included, and so decides whether
        // the value stays due; its result also decides whether a refusal is logged.
        if (report.answered(code) && code != 0)
            error("%s error notifying incoming %s datagram to fsmcore", kHead, control.word);
    }
}

// Puts a read of `rc20` for the gateway itself on the ring of `zone`.
void queue_own_read(t_vivaldizone& zone, int rc20) {
    // A full ring is logged here and not passed on, so callers carry on as if the read were
    // queued.
    if (!zone.Zone_Queue.push(vivaldi::short_frame(kOwnCentral, vivaldi::kRead, rc20)))
        error("%s error: overflow in queue management for RC20 number %d", kHead, rc20);
}

void load_zones(gwskel::Gateway& gateway) {
    // Zones are looked up by the id of section 0, which does not exist when no section is
    // configured.
    if (gateway.sections() == 0) return;
    int count = 0;
    retrive_vivaldi_zones(gateway.low(0).Gateway.Section_Id, zones, count);
    if (count < 1) zones.clear();
    reports.clear();
    // Sized once the zone list is final, so that each zone has its row of trackers; report_zone
    // indexes it without a check.
    reports.resize(zones.size());
    if (zones.empty()) {
        warning("No VIVALDI multiroom system zone defined");
        return;
    }
    // Queues one read per zone so that the table gets the RC20s' real state. The frames leave one
    // per idle pass, so with 40 zones the last read goes out on the 40th pass at the earliest.
    for (t_vivaldizone& zone : zones) {
        queue_own_read(zone, zone.Zone_Number);
        verbose_info("Starting Read status of RC20 command posted onto queue %d", zone.Zone_Number);
    }
}

// ---- Command protocol ---------------------------------------------------------------------------

enum Tag : size_t { kSection, kCentral, kCommand, kFirstValue };

// The order fixes where each value lands in request.values: RC20_Number is at kFirstValue,
// RC20_OnOff at kFirstValue + 1, up to RC20_Tuner at kFirstValue + 8. serve_command reads them by
// these offsets.
constexpr gwrequest::TagRow kSetTags[] = {
    {"SectionName: ", "SectionName"},   {"CentralNumber: ", "CentralNumber"}, {"Command: ", "Command"},
    {"RC20_Number: ", "RC20_Number"},   {"RC20_OnOff: ", "RC20_OnOff"},       {"RC20_Volume: ", "RC20_Volume"},
    {"RC20_High: ", "RC20_High"},       {"RC20_Low: ", "RC20_Low"},           {"RC20_Channel: ", "RC20_Channel"},
    {"RC20_Cd: ", "RC20_Cd"},           {"RC20_Track: ", "RC20_Track"},       {"RC20_Tuner: ", "RC20_Tuner"},
};
// The first three rows, which all the tag tables here share, since the Command value has to be
// read before the rest of the lines can be chosen.
constexpr std::span<const gwrequest::TagRow> kCommonTags(kSetTags, kFirstValue);
// The same three rows and RC20_Number.
constexpr std::span<const gwrequest::TagRow> kGetTags(kSetTags, kFirstValue + 1);
constexpr gwrequest::TagRow kSceneTags[] = {
    {"SectionName: ", "SectionName"}, {"CentralNumber: ", "CentralNumber"}, {"Command: ", "Command"},
    {"Scene_Number: ", "Scene_Number"}};
constexpr gwrequest::TagRow kIrTags[] = {
    {"SectionName: ", "SectionName"}, {"CentralNumber: ", "CentralNumber"}, {"Command: ", "Command"},
    {"IRCode_Number: ", "IRCode_Number"}};

// The value lines follow from the Command value, compared exactly.
std::span<const gwrequest::TagRow> tags_after(const gwrequest::Request& so_far, const void*) {
    // Used twice: by the request grammar once the common lines are in, and by serve_command to
    // learn which table applied. Both must get the same answer, so it depends on the Command value
    // alone.
    const std::string& command = so_far.values[kCommand];
    if (command == "1") return kSetTags;
    if (command == "2") return kGetTags;
    if (command == "3") return kSceneTags;
    if (command == "4" || command == "5") return kIrTags;
    // Getting the common tags back marks an unsupported command. " 1" or "01" ends here too, as
    // the comparison is exact.
    return kCommonTags;
}

// No value means that the client asked to leave this setting alone, which is different from
// sending 0.
std::optional<long> set_value(const std::string& text, const char* what) {
    if (lineproto::equals_nocase(text, "NO-CHANGE")) return std::nullopt;
    return leading_long(text, kArgumentHead, what);
}
std::optional<double> set_fraction(const std::string& text, const char* what) {
    if (lineproto::equals_nocase(text, "NO-CHANGE")) return std::nullopt;
    return leading_double(text, kArgumentHead, what);
}

// Puts `frame` on the ring of every zone numbered `rc20` (and, with
// `then_read`, a read of it right behind); false when a ring refused the frame.
bool queue_for_rc20(int rc20, const vivaldi::Frame& frame, bool then_read) {
    // Stays true when no zone has the number, so such a command is answered as posted. When
    // several zones share the number each gets the frame, and a refusal by one does not take it
    // back from the others.
    bool all = true;
    for (t_vivaldizone& zone : zones) {
        if (zone.Zone_Number != rc20) continue;
        if (!zone.Zone_Queue.push(frame)) {
            all = false;
            // Without the frame in this ring, the read that should follow it is left out as well.
            continue;
        }
        if (then_read) queue_own_read(zone, rc20);
    }
    return all;
}

// Scenes and infrared codes belong to no single RC20, so their frames use the first zone's ring.
bool queue_on_first(const vivaldi::Frame& frame) {
    if (zones.empty()) return true;  // no ring to take it, as with an RC20 no zone has
    return zones.front().Zone_Queue.push(frame);
}

int in_range(long value, long top, const char* what, const std::string& text) {
    // Logs and does not clamp: scene 17 with a top of 16 is reported and returned as 17.
    if (value < 1 || value > top)
        error("%s error: invalid numeric argument for %s number parameter '%s', must be into range [1..%ld]",
              kArgumentHead, what, text.c_str(), top);
    return static_cast<int>(value);
}

// Turns a parsed request into one frame, puts it on a ring and answers at once. The code returned
// tells whether the frame was queued, not whether the central has acted on it; idle_step sends it
// later.
int serve_command(gwskel::Gateway& gateway, const gwrequest::Request& request, int connection) {
    const std::string& command = request.values[kCommand];
    const std::span<const gwrequest::TagRow> tags = tags_after(request, nullptr);
    // Bounded by the values present, as first() with a count beyond the span is undefined.
    gateway.log_request(connection, request, tags.first(std::min(tags.size(), request.values.size())));
    // The size identifies the table: each supported command has at least one value line after the
    // three common ones, so only an unsupported one has exactly three. A command added without
    // value lines would be refused here.
    if (tags.size() == kCommonTags.size()) {
        error("%s error: Command parameter '%s' unsupported (not %s set rc20 status, %s get rc20 status, %s play "
              "scene, %s record ir code, %s play ir code)",
              kHead, command.c_str(), "1", "2", "3", "4", "5");
        return vivg::kCommandUnsupported;
    }
    const int central = static_cast<int>(leading_long(request.values[kCentral], kArgumentHead, "giove central number"));
    const std::string& value = request.values[kFirstValue];
    bool queued = true;
    if (command == "1") {
        vivaldi::SetRequest set;
        set.central = central;
        set.rc20 = static_cast<int>(leading_long(value, kArgumentHead, "RC20 number"));
        // The offsets follow the row order of kSetTags. Each setting is left without a value when
        // the client sent NO-CHANGE.
        set.onoff = set_value(request.values[kFirstValue + 1], "RC20 on off");
        set.volume = set_value(request.values[kFirstValue + 2], "RC20 volume");
        set.high = set_value(request.values[kFirstValue + 3], "RC20 high");
        set.low = set_value(request.values[kFirstValue + 4], "RC20 low");
        set.channel = set_value(request.values[kFirstValue + 5], "RC20 channel");
        set.cd = set_value(request.values[kFirstValue + 6], "RC20 cd");
        set.track = set_fraction(request.values[kFirstValue + 7], "RC20 track");
        set.tuner = set_fraction(request.values[kFirstValue + 8], "RC20 tuner");
        // Setting the tuner also queues a read of the same RC20 behind the frame, so the resulting
        // state comes back as a READRESPONSE and reaches the core from there.
        queued = queue_for_rc20(set.rc20, vivaldi::set_frame(set), set.tuner.has_value());
    } else if (command == "2") {
        const int rc20 = static_cast<int>(leading_long(value, kArgumentHead, "RC20 number"));
        queued = queue_for_rc20(rc20, vivaldi::short_frame(central, vivaldi::kRead, rc20), false);
    } else if (command == "3") {
        const int scene = in_range(leading_long(value, kArgumentHead, "scene number"), 16, "scene", value);
        queued = queue_on_first(vivaldi::short_frame(central, vivaldi::kScene, scene));
    } else {
        const int ircode = in_range(leading_long(value, kArgumentHead, "ircode number"), 50, "ircode", value);
        const bool record = command == "4";
        // Kept because the answer arrives later as a separate listener line. A further record
        // request before then replaces the number, and the answer is credited to the newer code.
        if (record) recordircodenumber_request = ircode;
        queued = queue_on_first(vivaldi::short_frame(central, record ? vivaldi::kRecordIr : vivaldi::kPlayIr, ircode));
    }
    if (!queued) {
        error("%s error: overflow in queue management for Command %s, request refused", kHead, command.c_str());
        return vivg::kRingFull;
    }
    debug("%s datagram successfully posted onto speaker of the selected communication section", kHead);
    return vivg::kPosted;
}

// ---- The idle step ------------------------------------------------------------------------------

bool post_frame(gwskel::Gateway& gateway, const vivaldi::Frame& frame, int queue) {
    // The speaker takes text lines, so the whole frame is sent as hex digits in a SETRAWVALUE line
    // ended by a newline.
    const std::string hex = vivaldi::hex_of(frame, frame.size());
    debug("%s Sending datagram to GIOVE-CENTRAL using VIVALDI protocol '%s'", kHead, hex.c_str());
    if (gateway.post_to_speaker(0, "SETRAWVALUE|" + hex + "\n") != 0) {
        error("%s error: write failed while post datagram '%s' from queue %d onto speaker", kHead, hex.c_str(), queue);
        return false;
    }
    return true;
}

void idle_step(gwskel::Gateway& gateway) {
    // Reports the core has refused are due again at the pass's own pace.
    for (size_t i = 0; i < zones.size(); ++i) report_zone(i);
    bool sent = false;
    // At most one frame goes out per pass. The rings are tried in table order, so a frame of a
    // later zone leaves once the rings before it are empty.
    for (size_t i = 0; i < zones.size() && !sent; ++i) {
        const std::optional<vivaldi::Frame> frame = zones[i].Zone_Queue.pop();
        if (!frame) continue;
        // Set before the result of the post is known: the frame has already left its ring and is
        // not put back, and a failed post still uses up this pass.
        sent = true;
        if (post_frame(gateway, *frame, static_cast<int>(i)))
            debug("%s datagram successfully posted onto speaker of the selected communication section for queue %d",
                  kHead, zones[i].Zone_Number);
    }
    ++timeslot;
    // With nothing queued, passes one to four return here and the fifth polls. If the fifth sends
    // a frame the count keeps growing, so the poll goes out on the first later pass that finds all
    // rings empty.
    if (sent || timeslot <= 4) return;
    if (post_frame(gateway, vivaldi::short_frame(kOwnCentral, vivaldi::kStatusPoll, vivaldi::kPollFlags), 0))
        debug("%s datagram successfully posted onto speaker of the selected communication section", kHead);
    // Reset even when the poll could not be posted, so the next try comes after another full round
    // and not on the next pass.
    timeslot = 0;
}

// ---- Lines from the listeners -------------------------------------------------------------------

t_vivaldizone* zone_of(int rc20, size_t* index = nullptr) {
    // Returns the first zone with the number, while queue_for_rc20 serves all that share it. The
    // index is written only on a match, and the pointer holds as long as zones is not resized.
    for (size_t i = 0; i < zones.size(); ++i) {
        if (zones[i].Zone_Number != rc20) continue;
        if (index != nullptr) *index = i;
        return &zones[i];
    }
    return nullptr;
}

// The payload of a one-number line, the part read when it is not a number.
int payload_number(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol need not set errno for empty text or trailing characters, so EINVAL stands in for the
    // reason; "12x" is logged that way and gives 12.
    if (errno != 0 || end == text.c_str() || *end != '\0')
        error("%s strtol with error '%s' converting numeric field 'Payload' from '%s'", kHead,
              strerror(errno != 0 ? errno : EINVAL), text.c_str());
    return static_cast<int>(value);
}

void status_change(std::span<const std::string_view> fields) {
    // Field 0 is the request word, field 1 the function and field 2 the payload, here the RC20
    // number.
    if (fields.size() < 3) {
        error("%s strtok failed parsing 'Payload' tag", kHead);
        return;
    }
    const std::string text(fields[2]);
    const int rc20 = payload_number(text);
    t_vivaldizone* zone = zone_of(rc20);
    if (zone == nullptr) {
        warning("Status change with payload '%s' doesen't match with any RC20 queue, no operations will be performed",
                text.c_str());
        return;
    }
    // The line says that something changed but not what, so the values are fetched with a read and
    // compared when its READRESPONSE arrives.
    queue_own_read(*zone, rc20);
    verbose_info("Read status of RC20 command posted onto queue %d", rc20);
}

void read_response(std::span<const std::string_view> fields) {
    static constexpr const char* kNames[] = {"Number", "On/Off", "Volume", "High", "Low", "Channel", "Cd", "Track",
                                             "Tuner"};
    // Nine values follow the request and function words. The index names the first one absent: 2
    // fields give "Number", 10 give "Tuner". It relies on those two words being present, or the
    // subtraction would wrap.
    if (fields.size() < 11) {
        error("%s unknown RC20 %s '' from vivaldilisteners, ignoring notify", kHead, kNames[fields.size() - 2]);
        return;
    }
    const std::string number_text(fields[2]);
    const int rc20 = static_cast<int>(leading_long(number_text, kHead, "RC20 number"));
    int seen[kControlCount];
    static constexpr const char* kWhat[] = {"RC20 on off", "RC20 volume", "RC20 high", "RC20 low", "RC20 channel"};
    // Positions of on/off to channel in the line. Cd and Track, fields 8 and 9, have no control
    // here and are not read.
    static constexpr size_t kField[] = {3, 4, 5, 6, 7};
    for (size_t c = 0; c < 5; ++c) seen[c] = static_cast<int>(leading_long(std::string(fields[kField[c]]), kHead, kWhat[c]));
    const std::string tuner_text(fields[10]);
    const double tuner = leading_double(tuner_text, kHead, "RC20 tuner");
    // Converting a double that does not fit an int is undefined, so values outside the limits
    // become 0, and so does NaN, which fails both comparisons. The fraction is dropped: 98.7 is
    // held as 98.
    seen[5] = tuner > -1e9 && tuner < 1e9 ? static_cast<int>(tuner) : 0;
    size_t index = 0;
    t_vivaldizone* zone = zone_of(rc20, &index);
    if (zone == nullptr) {
        warning("Read Status with RC20 Number '%s' doesen't match with any RC20 queue, no operations will be performed",
                number_text.c_str());
        return;
    }
    for (size_t c = 0; c < kControlCount; ++c) {
        int& held = zone->*kControls[c].field;
        // Compared with the last value read, not the last one the core accepted. A value still
        // owed is kept by its tracker, so a repeated reading does not need to bring it up again.
        if (seen[c] == held) {
            verbose_info("No change onto %s parameter for RC20 Command Number %d, no notifications needed to FSMCore",
                         kControls[c].label, rc20);
            continue;
        }
        // The table takes the new value whatever the core answers next; whether it still has to be
        // told is the tracker's business.
        held = seen[c];
        reports[index][c].observe(seen[c]);
    }
    // Sends the changes at once instead of waiting for the next idle pass, along with anything
    // still owed for this zone.
    report_zone(index);
}

void record_response(std::span<const std::string_view> fields) {
    if (fields.size() < 3) {
        error("%s strtok failed parsing 'Payload' tag", kHead);
        return;
    }
    const std::string text(fields[2]);
    // Called for its log line alone; the payload goes to the core below as the text received, even
    // when it is not a number.
    payload_number(text);
    const std::string wanted = std::to_string(recordircodenumber_request);
    const std::optional<std::string> object = object_of(
        "SELECT V.ID FROM HVRA_VIVALDIGATEWAY_VIVALDIIRCODES V WHERE V.IRCODEID = '" + wanted + "';", wanted,
        "IRCode Number", "No Halvora - Object found with the IRCode number '" + wanted + "'",
        std::string(kHead) +
            " error: more than one IRCode control object for same IRCode object found on database, check data");
    if (!object) return;
    std::array<hvrad_fsmparam, 2> params;
    params[0].assign(*object);
    params[1].assign(text);
    // Sent once: unlike a zone value, a refused notification is logged and not repeated.
    if (fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::RECEIVEVIVALDIRECORDIRCODERESPONSEDATAGRAM, params,
                              nullptr, FSMCORE_WAITTIME) != 0)
        error("%s error notifying incoming RECORDIRCODERESPONSE datagram to fsmcore", kHead);
}

constexpr std::string_view kLineFields[] = {"Request", "Function"};

// Reads the function word unchecked, counting on the two names in kLineFields for lines of at
// least two fields. The functions called check the fields after those themselves.
void received(gwskel::Gateway&, size_t, std::span<const std::string_view> fields) {
    const std::string function(fields[1]);
    if (lineproto::equals_nocase(function, "STATUSCHANGE"))
        status_change(fields);
    else if (lineproto::equals_nocase(function, "READRESPONSE"))
        read_response(fields);
    else if (lineproto::equals_nocase(function, "RECORDIRCODERESPONSE"))
        record_response(fields);
    else
        error("%s unsupported Function '%s' from vivaldilisteners, ignoring notify", kHead, function.c_str());
}

constexpr gwskel::ListenerKind kListenerKinds[] = {
    {"RECDGRAM", kLineFields, received, true},
};

// ---- The traits ---------------------------------------------------------------------------------

gwskel::Traits make_traits() {
    // Starts from the settings shared by the line gateways; the assignments below fill in or
    // replace what is particular to this one.
    gwskel::Traits t = linegw::traits(kLinkKinds, kCounters, kListenerKinds);
    t.process_name = "VIVALDIGateway";
    t.file = "VIVALDIGatewayutil";
    t.bus = "vivaldi";
    t.bus_upper = "VIVALDI";
    t.ways_of = "VIVALDI multiroom system";
    t.ways_for = "VIVALDI multiroom system";
    t.children_of = "speak with VIVALDI multiroom system, restart it... ";
    t.listener_label = "VIVALDI listener";
    t.lines_from = "vivaldilisteners";
    t.keepalive_head = "VIVALDIGateway->vivaldigateway_sigkeep_handler";
    t.read_settings = parse_vivaldiconf_table;
    // The addresses are stored, not the values: the traits are built before main, so settings read
    // later are still seen through these pointers.
    t.socket_file = &ghvra_vivaldicommand_socket_file;
    t.loop_timeout = &ghvra_vivaldiloop_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Microseconds;
    t.idle_tag = "VIVG";
    t.idle_tail = ", proceed with scheduled command processing...";
    t.polling = idle_step;
    t.section_type = "VIVALDI";
    t.property_table = &ghvra_vivaldiconf_table;
    t.max_sections = kVivaldiSections;
    t.loader = "parse_vivaldi_table";
    t.started = load_zones;
    t.prefix = "VIVG";
    t.code_base = vivg::kBase;
    // These lines are read first; tags_after then picks the full table from the Command value, so
    // each table it returns has to begin with the same three rows.
    t.grammar.tags = kCommonTags;
    t.grammar.more_tags = tags_after;
    t.grammar.trailing_lines_ignored = true;
    t.serve = serve_command;
    return t;
}

// Built during static initialisation, so a static initialiser in another source file must not
// count on it being ready.
const gwskel::Traits kTraits = make_traits();

}  // namespace

const gwskel::Traits& vivaldi_gateway_traits() { return kTraits; }
// Hands out the live table, not a copy. A caller that adds or removes zones would put it out of
// step with reports, which is indexed by the same position.
std::vector<t_vivaldizone>& vivaldizones() { return zones; }

void perform_VIVALDIGateway(pid_t /*watchdog_process*/) {
    // Constructed on the first call, and static so that it lives until the process ends.
    static gwskel::Gateway gateway(kTraits);
    gateway.run();
}

// These entry points act on the gateway that is running, so they need one to exist. inx must not
// be negative, as the cast would turn -1 into the largest size_t.
int vivaldi_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void vivaldisuitecheck() { gwskel::running().suitecheck(); }
void vivaldisuiteterminate() { gwskel::running().suiteterminate(); }
void vivaldisuitekill() { gwskel::running().suitekill(); }
