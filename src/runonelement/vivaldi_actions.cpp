// The Vivaldi multiroom audio actions: room controls (on/off, volume, high,
// low, channel, CD, track, tuner) sent as the set datagram to the central,
// scenes and infrared codes played, and the infrared code learned.
//
// A room control names the central and its RC20 command; every control
// value but the one acted on goes as "NO-CHANGE". After a command the device
// accepted, the object is marked as awaited (status 2) and the value just
// commanded is kept as its future value (VALUES_TYPE), so that steps given
// faster than the device reports add up. A refused command leaves both alone:
// the next step must not build on a value the device never took.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string>

#include "gateway_senders.h"
#include "core_send.h"
#include "dbsettings_core.h"
#include "fsmcore_codes.h"
#include "line_protocol.h"
#include "runonelement.h"
#include "roe_wait.h"
#include "single_cell.h"
#include "logging.h"
#include "audio_lookups.h"

namespace {

constexpr size_t kMspHeader = 5;  // the quoted header 'MSP'
constexpr const char* kNoChange = "NO-CHANGE";

// ---- numbers as the controls store them --------------------------------------------------------

// A text converts as a whole, as a decimal number when `real`, else as a
// whole number; the empty text converts to 0.
bool convert(bool real, const std::string& text, double& out, const char*& why) {
    errno = 0;
    char* end = nullptr;
    const double v = real ? strtod(text.c_str(), &end) : static_cast<double>(strtol(text.c_str(), &end, 10));
    if (errno != 0) {
        why = strerror(errno);
        return false;
    }
    if (real && !std::isfinite(v)) {
        why = "not a finite number";
        return false;
    }
    if (*end != '\0') {
        why = "characters after the number";
        return false;
    }
    out = v;
    return true;
}

std::string printed(const char* form, double value, bool real) {
    char text[64];
    if (real)
        snprintf(text, sizeof text, form, value);
    else
        snprintf(text, sizeof text, form, static_cast<int>(value));
    return text;
}

// ---- the members ------------------------------------------------------------------------------

// The value slots after SectionName, GioveNumber and RC20Number.
enum Slot : int { kOnOff = 3, kVolume, kHigh, kLow, kChannel, kCd, kTrack, kTuner };

enum class Form { Pass, Step, CheckedSet, CdTrack };

struct Member {
    int code;
    Form form;
    Slot slot;
    const char* word;        // in the status and future-value errors
    const char* status;      // none: no status request
    const char* future;      // none: no future-value request
    const char* start;
    const char* end;
    int sign = 0;            // Step: + or -
    double step = 0;         // Step: when Payload is "NO-VALUE"
    double base_on_failure = 0;
    double low = 0, high = 0;
    bool wrap = false;
    bool real = false;
    const char* text = "%d";
    bool next = false;       // CdTrack: the NEXT command, else PREV
};

constexpr Member kMembers[] = {
    {290, Form::Pass, kOnOff, "on-off", "UPDATEVIVALDIONOFFOBJECTIDSTATUS", nullptr,
     "[hvrad] Setting value to Vivaldi On/Off '%d'... ", "[hvrad] Executed SETVALUE operation on VIVALDI ON/OFF Id = '%d'"},
    {300, Form::Pass, kVolume, "volume", "UPDATEVIVALDIVOLUMEOBJECTIDSTATUS", "RESETVIVALDIVOLUMEOBJECTFUTUREVALUE",
     "[hvrad] Setting value to Vivaldi Volume '%d'... ", "[hvrad] Executed SETVALUE operation on VIVALDI VOLUME Id = '%d'"},
    {310, Form::Pass, kHigh, "high", "UPDATEVIVALDIHIGHOBJECTIDSTATUS", "RESETVIVALDIHIGHOBJECTFUTUREVALUE",
     "[hvrad] Setting value to Vivaldi High '%d'... ", "[hvrad] Executed SETVALUE operation on VIVALDI HIGH Id = '%d'"},
    {320, Form::Pass, kLow, "low", "UPDATEVIVALDILOWOBJECTIDSTATUS", "RESETVIVALDILOWOBJECTFUTUREVALUE",
     "[hvrad] Setting value to Vivaldi Low '%d'... ", "[hvrad] Executed SETVALUE operation on VIVALDI LOW Id = '%d'"},
    {330, Form::CheckedSet, kChannel, "channel", "UPDATEVIVALDICHANNELOBJECTIDSTATUS",
     "RESETVIVALDICHANNELOBJECTFUTUREVALUE", "[hvrad] Setting value to Vivaldi Channel '%d', to value %s... ",
     "[hvrad] Executed SETVALUE operation on VIVALDI CHANNEL Id = '%d', Value = '%s'", 0, 0, 1, 1, 16},
    {333, Form::CheckedSet, kTuner, "tuner", "UPDATEVIVALDITUNEROBJECTIDSTATUS", "RESETVIVALDITUNEROBJECTFUTUREVALUE",
     "[hvrad] Setting value to Vivaldi Tuner '%d', value '%s'... ",
     "[hvrad] Executed SETVALUE operation on VIVALDI TUNER Id = '%d'", 0, 0, 0, 87.5, 108.0, false, true, "%3.2f"},
    {301, Form::Step, kVolume, "volume", "UPDATEVIVALDIVOLUMEOBJECTIDSTATUS", "UPDATEVIVALDIVOLUMEOBJECTFUTUREVALUE",
     "[hvrad] Increasing value to Vivaldi Volume '%d'... ",
     "[hvrad] Executed INCREASE operation on VIVALDI VOLUME Id = '%d' of step '%s'", +1, 5, 0, 0, 100},
    {302, Form::Step, kVolume, "volume", "UPDATEVIVALDIVOLUMEOBJECTIDSTATUS", "UPDATEVIVALDIVOLUMEOBJECTFUTUREVALUE",
     "[hvrad] Decreasing value to Vivaldi Volume '%d'... ",
     "[hvrad] Executed DECREASE operation on VIVALDI VOLUME Id = '%d' of step '%s'", -1, 5, 0, 0, 100},
    {311, Form::Step, kHigh, "high", "UPDATEVIVALDIHIGHOBJECTIDSTATUS", "UPDATEVIVALDIHIGHOBJECTFUTUREVALUE",
     "[hvrad] Increasing value to Vivaldi High '%d'... ",
     "[hvrad] Executed INCREASE operation on VIVALDI HIGH Id = '%d' of step '%s'", +1, 5, 0, 0, 100},
    {312, Form::Step, kHigh, "high", "UPDATEVIVALDIHIGHOBJECTIDSTATUS", "UPDATEVIVALDIHIGHOBJECTFUTUREVALUE",
     "[hvrad] Decreasing value to Vivaldi High '%d'... ",
     "[hvrad] Executed DECREASE operation on VIVALDI HIGH Id = '%d' of step '%s'", -1, 5, 0, 0, 100},
    {321, Form::Step, kLow, "low", "UPDATEVIVALDILOWOBJECTIDSTATUS", "UPDATEVIVALDILOWOBJECTFUTUREVALUE",
     "[hvrad] Increasing value to Vivaldi Low '%d'... ",
     "[hvrad] Executed INCREASE operation on VIVALDI LOW Id = '%d' of step '%s'", +1, 5, 0, 0, 100},
    {322, Form::Step, kLow, "low", "UPDATEVIVALDILOWOBJECTIDSTATUS", "UPDATEVIVALDILOWOBJECTFUTUREVALUE",
     "[hvrad] Decreasing value to Vivaldi Low '%d'... ",
     "[hvrad] Executed DECREASE operation on VIVALDI LOW Id = '%d' of step '%s'", -1, 5, 0, 0, 100},
    {3301, Form::Step, kChannel, "channel", "UPDATEVIVALDICHANNELOBJECTIDSTATUS",
     "UPDATEVIVALDICHANNELOBJECTFUTUREVALUE", "[hvrad] Setting next value to Vivaldi Channel '%d'... ",
     "[hvrad] Executed NEXT operation on VIVALDI CHANNEL Id = '%d'", +1, 1, 1, 1, 16, true},
    {3302, Form::Step, kChannel, "channel", "UPDATEVIVALDICHANNELOBJECTIDSTATUS",
     "UPDATEVIVALDICHANNELOBJECTFUTUREVALUE", "[hvrad] Setting previous value to Vivaldi Channel '%d'... ",
     "[hvrad] Executed PREV operation on VIVALDI CHANNEL Id = '%d'", -1, 1, 1, 1, 16, true},
    {334, Form::Step, kTuner, "tuner", "UPDATEVIVALDITUNEROBJECTIDSTATUS", "UPDATEVIVALDITUNEROBJECTFUTUREVALUE",
     "[hvrad] Increasing value to Vivaldi Tuner '%d'... ",
     "[hvrad] Executed INCREASE operation on VIVALDI TUNER Id = '%d' of step '%s'", +1, 0.5, 0, 87.5, 108.0, false,
     true, "%3.1f"},
    {335, Form::Step, kTuner, "tuner", "UPDATEVIVALDITUNEROBJECTIDSTATUS", "UPDATEVIVALDITUNEROBJECTFUTUREVALUE",
     "[hvrad] Decreasing value to Vivaldi Tuner '%d'... ",
     "[hvrad] Executed DECREASE operation on VIVALDI TUNER Id = '%d' of step '%s'", -1, 0.5, 0, 87.5, 108.0, false,
     true, "%3.1f"},
    {3303, Form::CdTrack, kCd, "cd", nullptr, nullptr, "[hvrad] Setting next value to Vivaldi Cd '%d'... ",
     "[hvrad] Executed NEXT operation on VIVALDI CD Id = '%d'", 0, 0, 0, 0, 0, false, false, "%d", true},
    {3304, Form::CdTrack, kCd, "cd", nullptr, nullptr, "[hvrad] Setting previous value to Vivaldi Cd '%d'... ",
     "[hvrad] Executed PREV operation on VIVALDI CD Id = '%d'"},
    {3305, Form::CdTrack, kTrack, "track", nullptr, nullptr, "[hvrad] Setting next value to Vivaldi Track '%d'... ",
     "[hvrad] Executed NEXT operation on VIVALDI TRACK Id = '%d'", 0, 0, 0, 0, 0, false, false, "%d", true},
    {3306, Form::CdTrack, kTrack, "track", nullptr, nullptr,
     "[hvrad] Setting previous value to Vivaldi Track '%d'... ",
     "[hvrad] Executed PREV operation on VIVALDI TRACK Id = '%d'"},
};

const Member& member_of(int code) {
    for (const auto& m : kMembers)
        if (m.code == code) return m;
    abort();  // the action table and these rows name the same codes
}

// The base a step or a check builds on: the future value when it converts.
double future_or(const Member& m, const hvrad_object& object, double fallback) {
    double value = fallback;
    const char* why = "";
    if (!convert(m.real, object.Values_Type, value, why)) {
        warning("FSMCoreFunctions->fsm_runonelement strtol failed with error '%s' for values type, cannot convert "
                "into numeric value '%s', using current value for evaluate %s value",
                why, object.Values_Type.c_str(), m.code == 302 ? "prev" : "next");
        return fallback;
    }
    return value;
}

double stepped(const Member& m, const RoeRequest& request) {
    const hvrad_object& object = *request.object;
    const std::string payload(request.param(ROE_PAYLOAD));
    const char* conv = m.real ? "strtod" : "strtol";
    const char* way = m.sign > 0 ? "increase" : "decrease";
    double step = m.step;
    const char* why = "";
    if (!lineproto::equals_nocase(payload, "NO-VALUE") && !convert(m.real, payload, step, why)) {
        error("FSMCoreFunctions->fsm_runonelement %s failed with error '%s' for %s value, cannot convert into numeric "
              "value '%s', set %s offset to default value 0",
              conv, why, way, payload.c_str(), way);
        step = 0;
    }
    double base = m.base_on_failure;
    if (!convert(m.real, object.Current_Value, base, why)) {
        error("FSMCoreFunctions->fsm_runonelement %s failed with error '%s' for current value, cannot convert into "
              "numeric value '%s', set current val to default value %s",
              conv, why, object.Current_Value.c_str(), m.wrap ? "1" : "0");
        base = m.base_on_failure;
    }
    base = future_or(m, object, base);
    const double value = base + m.sign * step;
    // The channel wraps to the far end whatever the step: past 16 is 1, below 1 is 16.
    if (value < m.low) return m.wrap ? m.high : m.low;
    if (value > m.high) return m.wrap ? m.low : m.high;
    return value;
}

// The RC20 and central numbers; false after replying 16.
bool addresses(const RoeRequest& request, bool first_on, std::string& rc20, std::string& giove) {
    const long id = request.object_id;
    if (rc20 != "-") {
        const int rc = first_on ? extract_hvradfirstonrc20code(id, rc20) : extract_hvradrc20code(id, rc20);
        if (rc != 0) {
            error("%s error processing object id %ld: %s failed retriving information about RC20 Command Number",
                  kRoeHead, id, first_on ? "extract_hvradfirstonrc20code" : "extract_hvradrc20code");
            roe_reply(request, FSMC_NOT_FOUND);
            return false;
        }
    }
    if (extract_hvradgiovecode(giove) != 0) {
        error("%s error processing object id %ld: extract_hvradgiovecode failed retriving information about Giove "
              "Central Number",
              kRoeHead, id);
        roe_reply(request, FSMC_NOT_FOUND);
        return false;
    }
    return true;
}

// The central's number and the section of a scene, a code played or learned
// (no RC20 command); false after replying.
bool central_and_section(const RoeRequest& request, std::string& giove, std::string& section) {
    std::string rc20 = "-";
    return addresses(request, false, rc20, giove) && roe_section_name(request, section) == 0;
}

// After an accepted command: the awaited mark, then the future value.
void record_command(const RoeRequest& request, const Member& m, std::string_view giove, std::string_view value) {
    const std::string_view object_id = request.param(ROE_OBJECTID);
    if (m.status != nullptr &&
        roe_send_to_core(m.status, {object_id, giove}, "fsm_servicerunonelement", request.object_id) != 0)
        error("%s error setting status_id to vivaldi %s object %ld", kRoeHead, m.word, request.object_id);
    if (m.future != nullptr &&
        roe_send_to_core(m.future, {object_id, value}, "fsm_servicerunonelement", request.object_id) != 0)
        error("%s error setting values_type to vivaldi %s object %ld", kRoeHead, m.word, request.object_id);
}

}  // namespace

int lookup_parent_msp(const ParentLookup& l, long object_id, std::string& msp) {
    const int rc = lookup_single_cell(std::string("SELECT O.MSP FROM HVRAD_OBJECT O WHERE O.TYPE = '") + l.type +
                                          "' AND O.ID IN ( SELECT RO.PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION RO WHERE "
                                          "RO.CHILDOBJ_ID = " +
                                          std::to_string(object_id) + " );",
                                      kMspHeader, msp);
    const int id = static_cast<int>(object_id);
    if (rc == FSMC_DATABASE_FAILED)
        error("FSMCoreFunctions->%s error: make_DBManager_local_query failed for releted objects of hvrad_object id "
              "%d searching %s number",
              l.name, id, l.what);
    else if (rc == FSMC_NOT_FOUND)
        verbose_info("[hvrad] No %s Command related to object id %d", l.none, id);
    else if (rc == FSMC_INCONSISTENT_DATA)
        error("FSMCoreFunctions->%s error processing object id %ld: more than one %s releted to the current %s object",
              l.name, object_id, l.many, l.child);
    return rc;
}

int extract_hvradrc20code(long object_id, std::string& rc20) {
    return lookup_parent_msp({"VIVALDI_RC20", "extract_hvradrc20code", "rc20", "RC20", "vivaldi rc20 command",
                              "vivaldi on/off"},
                             object_id, rc20);
}

int extract_hvradfirstonrc20code(long object_id, std::string& rc20) {
    int rc = lookup_single_cell(
        "SELECT O.MSP FROM HVRAD_OBJECT O, HVRAD_OBJECT_RELATION RO WHERE O.ID = RO.PARENTOBJ_ID AND O.TYPE = "
        "'VIVALDI_RC20' AND RO.CHILDOBJ_ID IN ( SELECT VC.ID FROM HVRA_VIVALDIGATEWAY_VIVALDICONTROLS VC, "
        "HVRAD_OBJECT OO WHERE VC.TIPOLOGY = 'VIVALDI_ONOFF' AND VC.ID=OO.ID AND OO.CURRENT_VALUE='1' ) LIMIT 0,1;",
        kMspHeader, rc20);
    const int id = static_cast<int>(object_id);
    if (rc == FSMC_INCONSISTENT_DATA) rc = 0;  // the query's limit makes it one; the first row stands
    if (rc == FSMC_DATABASE_FAILED)
        error("FSMCoreFunctions->extract_hvradfirstonrc20code error: make_DBManager_local_query failed for releted "
              "objects of hvrad_object id %d searching rc20 number",
              id);
    else if (rc == FSMC_NOT_FOUND)
        verbose_info("[hvrad] No RC20 Command is currently ON to execute object id %d", id);
    return rc;
}

int extract_hvradgiovecode(std::string& giove) {
    const int rc =
        lookup_single_cell("SELECT O.MSP FROM HVRAD_OBJECT O WHERE O.TYPE = 'VIVALDI_CENTRAL';", kMspHeader, giove);
    if (rc == FSMC_DATABASE_FAILED)
        error("FSMCoreFunctions->extract_hvradgiovecode error: make_DBManager_local_query failed for searching giove "
              "central number");
    else if (rc == FSMC_NOT_FOUND)
        verbose_info("[hvrad] No Giove Central founded");
    else if (rc == FSMC_INCONSISTENT_DATA)
        error("FSMCoreFunctions->extract_hvradgiovecode error: more than one VIVALDI_CENTRAL object in the plant; "
              "check the plant's data");
    return rc;
}

void roe_vivaldi_control_action(RoeRequest& request) {
    const Member& m = member_of(request.code);
    const hvrad_object& object = *request.object;
    const int id = static_cast<int>(request.object_id);
    const std::string payload(request.param(ROE_PAYLOAD));
    if (m.form == Form::CheckedSet)
        verbose_info(m.start, id, payload.c_str());
    else
        verbose_info(m.start, id);
    std::string rc20, giove;
    if (!addresses(request, m.form == Form::CdTrack, rc20, giove)) return;

    std::string value;
    switch (m.form) {
        case Form::Pass:
            value = payload;
            break;
        case Form::Step:
            value = printed(m.text, stepped(m, request), m.real);
            break;
        case Form::CdTrack:
            value = std::to_string(m.next ? ghvra_vivaldi_nextcmd_cdtrack : ghvra_vivaldi_prevcmd_cdtrack);
            break;
        case Form::CheckedSet: {
            double set = m.low;
            const char* why = "";
            if (m.real) {
                if (!convert(true, payload, set, why)) {
                    error("FSMCoreFunctions->fsm_runonelement strtod failed with error '%s' for current value, cannot "
                          "convert into numeric value '%s', set current val to default value 0",
                          why, payload.c_str());
                    set = 0;
                }
                set = set < m.low ? m.low : (set > m.high ? m.high : set);
            } else if (!convert(false, payload, set, why) || set < m.low || set > m.high) {
                error("FSMCoreFunctions->fsm_runonelement strtol failed with error '%s' for channel parameter, cannot "
                      "convert into numeric value '%s', set channel to default value 1",
                      set < m.low || set > m.high ? "out of range" : why, payload.c_str());
                set = 1;
            }
            const double future = future_or(m, object, 0);
            if (set == future) {
                if (m.real)
                    verbose_info("[hvrad] Not-Executed SETVALUE operation on VIVALDI TUNER Id = '%d', Value = '%3.2f' "
                                 "because the value to set is already the same to stored '%3.2f'",
                                 id, set, future);
                else
                    verbose_info("[hvrad] Not-Executed SETVALUE operation on VIVALDI CHANNEL Id = '%d', Value = '%d' "
                                 "because the value to set is already the same to stored '%d'",
                                 id, static_cast<int>(set), static_cast<int>(future));
                roe_reply(request, FSMC_SUCCESS);
                return;
            }
            value = printed(m.text, set, m.real);
            break;
        }
    }

    std::string section;
    if (roe_section_name(request, section) != 0) return;
    const char* slots[11] = {};
    for (auto& s : slots) s = kNoChange;
    slots[m.slot] = value.c_str();
    const int rc = roe_gateway_command(request, fsm_sendvivaldisetdatagram,
                                       {section, giove, rc20, slots[3], slots[4], slots[5], slots[6], slots[7],
                                        slots[8], slots[9], slots[10]});
    if (m.form == Form::Step && m.wrap == false)
        verbose_info(m.end, id, payload.c_str());
    else if (m.code == 330)
        verbose_info(m.end, id, value.c_str());
    else
        verbose_info(m.end, id);
    if (rc == FSMC_SUCCESS) record_command(request, m, giove, value);
}

void roe_vivaldi_play_action(RoeRequest& request) {
    const bool scene = request.code == 337;
    const int id = static_cast<int>(request.object_id);
    verbose_info(scene ? "[hvrad] Play Vivaldi Scene '%d'... " : "[hvrad] Play Vivaldi IRCode '%d'... ", id);
    std::string giove, section;
    if (!central_and_section(request, giove, section)) return;
    roe_gateway_command(request, scene ? fsm_sendvivaldiplayscenedatagram : fsm_sendvivaldiplayircodedatagram,
                        {section, giove, request.object->Msp});
    verbose_info(scene ? "[hvrad] Executed PLAY operation on VIVALDI SCENE Id = '%d'"
                       : "[hvrad] Executed PLAY operation on VIVALDI IRCODE Id = '%d'",
                 id);
}

void roe_vivaldi_record_action(RoeRequest& request) {
    const int id = static_cast<int>(request.object_id);
    verbose_info("[hvrad] Record Vivaldi IRCode '%d'... ", id);
    std::string giove, section;
    if (!central_and_section(request, giove, section)) return;
    fsmcodec::Slots slots{};
    int filled = 0;
    if (!roe_fill_slots(request, {section, giove, request.object->Msp}, slots, filled)) {
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    constexpr time_t kRecordExpiry = 5;
    const RoeWaitResult result =
        roe_wait_for_answer(request,
                            {"VIVALDIRECORDIRCODE", "VIVALDIRECORDIRCODERESPONSE", "VIVALDIRECORDIRCODE",
                             kRecordExpiry, request.object->Msp},
                            [&] { fsm_sendvivaldirecordircodedatagram(request.connection, filled, slots); });
    roe_reply(request, result.inserted ? result.code : FSMC_DATABASE_FAILED);
    if (result.inserted) verbose_info("[hvrad] Executed RECORD operation on VIVALDI IRCODE Id = '%d'", id);
}
