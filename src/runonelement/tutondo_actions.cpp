// The Tutondo audio actions: one numbered command per operation, addressed to
// the control's zone (or, for sources and IR commands, to the object's own
// code) and sent through the gateway family that serves the object's
// communication section, told by the section name's prefix. After a command
// the gateway accepted, the object is marked as awaited; the device's report
// writes the value.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gateway_senders.h"
#include "core_send.h"
#include "fsmcore_codes.h"
#include "line_protocol.h"
#include "runonelement.h"
#include "logging.h"
#include "audio_lookups.h"

namespace {

constexpr int kUnsupported = 19;

enum class Address { Zone, Source, IrCode };
enum class Families { Both, MondotOnly, TutondoWhole };

struct TutondoMember {
    int code;
    Address address;
    const char* command_on;   // two-state: for payload "1"; else the command
    const char* command_off;  // two-state: for payload "0"; none: not two-state
    bool sends_payload;       // else "NO-PAYLOAD"
    Families families;
    const char* status;       // none: no status request
    const char* binary_word;  // the word of the two-state refusal
    const char* word;         // the word of the routing errors
    const char* operation;    // SETVALUE, INCREASE, DECREASE (and the first line's verb)
    const char* kind;         // On/Off, Volume, ... in the first line
    const char* kind_caps;    // ON/OFF, VOLUME, ... in the last line
};

constexpr TutondoMember kTutondoMembers[] = {
    {510, Address::Zone, "1", "2", false, Families::TutondoWhole, "UPDATETUTONDOONOFFOBJECTIDSTATUS", "ONOFF",
     "on-off", "SETVALUE", "On/Off", "ON/OFF"},
    {520, Address::Zone, "3", "4", false, Families::Both, "UPDATETUTONDOSTANDBYOBJECTIDSTATUS", "STANDBY", "standby",
     "SETVALUE", "StandBy", "STANDBY"},
    {530, Address::Zone, "21", "22", false, Families::Both, "UPDATETUTONDOMUTEOBJECTIDSTATUS", "MUTE", "mute",
     "SETVALUE", "Mute", "MUTE"},
    {540, Address::Zone, "23", "24", false, Families::Both, "UPDATETUTONDOSLEEPOBJECTIDSTATUS", "SLEEP", "sleep",
     "SETVALUE", "Sleep", "SLEEP"},
    {550, Address::Zone, "15", nullptr, true, Families::Both, "UPDATETUTONDOVOLUMEOBJECTIDSTATUS", "", "volume",
     "SETVALUE", "Volume", "VOLUME"},
    {551, Address::Zone, "5", nullptr, false, Families::Both, "UPDATETUTONDOVOLUMEOBJECTIDSTATUS", "", "volume",
     "INCREASE", "Volume", "VOLUME"},
    {552, Address::Zone, "6", nullptr, false, Families::Both, "UPDATETUTONDOVOLUMEOBJECTIDSTATUS", "", "volume",
     "DECREASE", "Volume", "VOLUME"},
    {560, Address::Zone, "17", nullptr, true, Families::Both, "UPDATETUTONDOHIGHOBJECTIDSTATUS", "", "high",
     "SETVALUE", "High", "HIGH"},
    {561, Address::Zone, "9", nullptr, false, Families::Both, "UPDATETUTONDOHIGHOBJECTIDSTATUS", "", "high",
     "INCREASE", "High", "HIGH"},
    {562, Address::Zone, "10", nullptr, false, Families::Both, "UPDATETUTONDOHIGHOBJECTIDSTATUS", "", "high",
     "DECREASE", "High", "HIGH"},
    {570, Address::Zone, "16", nullptr, true, Families::Both, "UPDATETUTONDOLOWOBJECTIDSTATUS", "", "low", "SETVALUE",
     "Low", "LOW"},
    {571, Address::Zone, "7", nullptr, false, Families::Both, "UPDATETUTONDOLOWOBJECTIDSTATUS", "", "low", "INCREASE",
     "Low", "LOW"},
    {572, Address::Zone, "8", nullptr, false, Families::Both, "UPDATETUTONDOLOWOBJECTIDSTATUS", "", "low", "DECREASE",
     "Low", "LOW"},
    {580, Address::Zone, "18", nullptr, true, Families::Both, "UPDATETUTONDOBALANCEOBJECTIDSTATUS", "", "balance",
     "SETVALUE", "Balance", "BALANCE"},
    {581, Address::Zone, "11", nullptr, false, Families::Both, "UPDATETUTONDOBALANCEOBJECTIDSTATUS", "", "balance",
     "INCREASE", "Balance", "BALANCE"},
    {582, Address::Zone, "12", nullptr, false, Families::Both, "UPDATETUTONDOBALANCEOBJECTIDSTATUS", "", "balance",
     "DECREASE", "Balance", "BALANCE"},
    {583, Address::Source, "20", nullptr, true, Families::MondotOnly, nullptr, "", "source", "SETVALUE", "Source",
     "SOURCE"},
    {590, Address::Zone, "19", nullptr, true, Families::Both, "UPDATETUTONDOPROGRAMOBJECTIDSTATUS", "", "program",
     "SETVALUE", "Program", "PROGRAM"},
    {591, Address::Zone, "13", nullptr, false, Families::Both, "UPDATETUTONDOPROGRAMOBJECTIDSTATUS", "", "program",
     "INCREASE", "Program", "PROGRAM"},
    {592, Address::Zone, "14", nullptr, false, Families::Both, "UPDATETUTONDOPROGRAMOBJECTIDSTATUS", "", "program",
     "DECREASE", "Program", "PROGRAM"},
    {595, Address::Zone, "27", "27", true, Families::MondotOnly, "UPDATETUTONDOLOUDOBJECTIDSTATUS", "LOUD", "loud",
     "SETVALUE", "Loud", "LOUD"},
    {596, Address::IrCode, "20", nullptr, true, Families::MondotOnly, nullptr, "", "ircommand", "SETVALUE", "IRCode",
     "IRCOMMAND"},
};

const TutondoMember& tutondo_member(int code) {
    for (const auto& m : kTutondoMembers)
        if (m.code == code) return m;
    abort();  // the action table and these rows name the same codes
}

// The sender that serves `section` for `m`; none after replying 16 or 19.
RoeGatewaySender route(const RoeRequest& request, const TutondoMember& m, const std::string& section) {
    const long id = request.object_id;
    const auto unsupported = [&] {
        error("%s error: unsupported operation for communication section '%s' for %s object %ld", kRoeHead,
              section.c_str(), m.word, id);
        roe_reply(request, kUnsupported);
        return RoeGatewaySender{nullptr};
    };
    const auto unknown = [&] {
        error("%s error sending to tutondo communication section '%s' %s object %ld", kRoeHead, section.c_str(), m.word,
              id);
        roe_reply(request, FSMC_NOT_FOUND);
        return RoeGatewaySender{nullptr};
    };
    if (m.families == Families::TutondoWhole) {
        if (strcasecmp(section.c_str(), "TUTONDOSERIAL") == 0) return fsm_sendtutondosetdatagram;
        if (strcasecmp(section.c_str(), "TUTONDOMONDOTSERIAL") == 0 || lineproto::starts_with_nocase(section, "TUTONDOMONDOTNET"))
            return unsupported();
        return unknown();
    }
    if (lineproto::starts_with_nocase(section, "TUTONDOSERIAL"))
        return m.families == Families::MondotOnly ? unsupported() : fsm_sendtutondosetdatagram;
    if (lineproto::starts_with_nocase(section, "TUTONDOMONDOTSERIAL") || lineproto::starts_with_nocase(section, "TUTONDOMONDOTNET"))
        return fsm_sendtutondomondotsetdatagram;
    return unknown();
}

const char* first_verb(const char* operation) {
    if (strcmp(operation, "INCREASE") == 0) return "Increasing";
    if (strcmp(operation, "DECREASE") == 0) return "Decreasing";
    return "Setting";
}

}  // namespace

int extract_hvradtutondozonecode(long object_id, std::string& zone) {
    return lookup_parent_msp({"TUTONDO_ZONE", "extract_hvradtutondozonecode", "zone", "Zone", "tutondo zone command",
                              "tutondo"},
                             object_id, zone);
}

void roe_tutondo_action(RoeRequest& request) {
    const TutondoMember& m = tutondo_member(request.code);
    const hvrad_object& object = *request.object;
    const long id = request.object_id;
    const std::string payload(request.param(ROE_PAYLOAD));
    switch (m.address) {
        case Address::Source: verbose_info("[hvrad] Sending Tutondo Source '%d' related STIF... ", int(id)); break;
        case Address::IrCode: verbose_info("[hvrad] Play Tutondo IRCode '%d'... ", int(id)); break;
        case Address::Zone:
            verbose_info("[hvrad] %s value to Tutondo %s '%d'... ", first_verb(m.operation), m.kind, int(id));
            break;
    }
    std::string target;
    if (m.address == Address::Zone) {
        if (extract_hvradtutondozonecode(id, target) != 0) {
            error("%s error processing object id %ld: extract_hvradtutondozonecode failed retriving information about "
                  "Zone Command Number",
                  kRoeHead, id);
            roe_reply(request, FSMC_NOT_FOUND);
            return;
        }
    } else if (m.address == Address::Source && object.Is_Writable == 0) {
        error("%s error processing object id %ld: no STIF associated to source", kRoeHead, id);
        roe_reply(request, FSMC_NOT_FOUND);
        return;
    } else {
        target = object.Msp;
    }
    const char* command = m.command_on;
    if (m.command_off != nullptr) {
        if (payload != "0" && payload != "1") {
            error("%s error processing object id %ld: payload '%s' unsupported for binary object %s", kRoeHead, id,
                  payload.c_str(), m.binary_word);
            roe_reply(request, FSMC_INVALID_VALUE);
            return;
        }
        if (payload == "0") command = m.command_off;
    }
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    const RoeGatewaySender sender = route(request, m, section);
    if (sender == nullptr) return;
    const int rc = roe_gateway_command(request, sender,
                                       {section, target, command, m.sends_payload ? payload : "NO-PAYLOAD"});
    if (m.address == Address::Source)
        verbose_info("[hvrad] Executed SETVALUE operation on TUTONDO SOURCE Id = '%d' (STIF)", int(id));
    else
        verbose_info("[hvrad] Executed %s operation on TUTONDO %s Id = '%d'", m.operation, m.kind_caps, int(id));
    // A refused command leaves the object as it was: nothing is awaited.
    if (rc != FSMC_SUCCESS || m.status == nullptr) return;
    const std::string_view object_id = request.param(ROE_OBJECTID);
    if (roe_send_to_core(m.status, {object_id}, "fsm_servicerunonelement", id) != 0)
        error("%s error setting status_id to tutondo %s object %ld", kRoeHead, m.word, id);
    if (m.code == 590 &&
        roe_send_to_core("RESETTUTONDOSOURCESTATEOBJECTSTATUS", {object_id}, "fsm_servicerunonelement", id) != 0)
        error("%s error setting status to tutondo source state object releted to program object %ld", kRoeHead, id);
}
