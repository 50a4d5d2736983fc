// The request and status handling of both Tutondo gateways (see tutondo_requests.h).
#include "tutondo_requests.h"

#include "TUTONDOGatewayutil.h"
#include "dbsettings_gateways.h"
#include "line_gateway_traits.h"
#include "line_protocol.h"
#include "logging.h"
#include "whole_number.h"

namespace tutondoreq {
namespace {

constexpr gwrequest::TagRow kSetTags[] = {
    {"SectionName: ", "Section"},
    {"Command: ", "Command"},
    {"Zone_Number: ", "Zone_Number"},
    {"Payload: ", "Payload"},
};
const std::span<const gwrequest::TagRow> kGetTags(kSetTags, 3);
enum Tag : size_t { kSection, kCommand, kZone, kPayload };

}  // namespace

gwskel::Traits traits(std::span<const gwskel::LinkKind> kinds, std::span<const std::string_view> restart_counters,
                      std::span<const gwskel::ListenerKind> listener_kinds,
                      int (*serve)(gwskel::Gateway& gateway, const gwrequest::Request& request, int connection)) {
    gwskel::Traits t = linegw::traits(kinds, restart_counters, listener_kinds);
    t.listener_label = "TUTONDO listener";
    t.lines_from = "tutondolisteners";
    t.timeout_unit = gwskel::TimeoutUnit::Microseconds;
    t.idle_tail = ", proceed with scheduled command processing...";
    t.property_table = &ghvra_tutondoconf_table;
    t.prefix = "TUTG";
    t.code_base = tutg::kBase;
    t.grammar.tags_of = tags_of;
    t.serve = serve;
    return t;
}

std::optional<std::span<const gwrequest::TagRow>> tags_of(std::string_view word, const void*) {
    if (lineproto::equals_nocase(word, kSetWord)) return std::span<const gwrequest::TagRow>(kSetTags);
    return kGetTags;
}

std::optional<int32_t> number(const char* head, const std::string& text, const char* what) {
    const NumberRead n = whole_number(text, NumberRule::Strtol32);
    if (!n) {
        error("%s error: invalid numeric argument for %s parameter '%s'", head, what, text.c_str());
        return std::nullopt;
    }
    return static_cast<int32_t>(n.value);
}

int posted(const char* head, bool all) {
    if (!all) return tutg::kRingFull;
    debug("%s datagram successfully posted onto speaker of the selected communication section", head);
    return tutg::kPosted;
}

void post_to_central(const char* head, gwskel::Gateway& gateway, const char* central, std::span<const uint8_t> bytes,
                     int tag, int failed_queue, std::optional<int> queue) {
    const std::string hex = tutondo::hex_of(bytes);
    debug("%s Sending datagram to %s using TUTONDO protocol '%s' %d", head, central, hex.c_str(), tag);
    if (gateway.post_to_speaker(0, tutondo::speaker_line(bytes)) != 0) {
        error("%s error: write failed while post datagram '%s' from queue %d onto speaker", head, hex.c_str(),
              failed_queue);
        return;
    }
    if (queue)
        debug("%s datagram successfully posted onto speaker of the selected communication section for queue %d", head,
              *queue);
    else
        debug("%s datagram successfully posted onto speaker of the selected communication section", head);
}

int serve(const char* head, gwskel::Gateway& gateway, const gwrequest::Request& request, int connection,
          int (*get)(int zone, int command), int (*set)(int zone, int command, int32_t payload)) {
    gateway.log_request(connection, request, request.name == kSetWord ? std::span(kSetTags) : kGetTags);
    if (request.name != kSetWord && request.name != kGetWord) {
        error("%s error: Function parameter '%s' unsupported (not %s set zone's controls, %s get zone's controls)",
              head, request.name.c_str(), std::string(kSetWord).c_str(), std::string(kGetWord).c_str());
        return tutg::kWordUnsupported;
    }
    const std::optional<int32_t> zone = number(head, request.values[kZone], "zone number");
    if (!zone) return tutg::kBadArgument;
    const std::optional<int32_t> command = number(head, request.values[kCommand], "command number");
    if (!command) return tutg::kBadArgument;
    if (request.name == kGetWord) return get(*zone, *command);
    const std::string& text = request.values[kPayload];
    int32_t payload = 0;
    if (!lineproto::equals_nocase(text, "NO-PAYLOAD") && !lineproto::equals_nocase(text, "NO-VALUE")) {
        const std::optional<int32_t> p = number(head, text, "payload number");
        if (!p) return tutg::kBadArgument;
        payload = *p;
    }
    return set(*zone, *command, payload);
}

std::optional<size_t> zone_of_status(const char* head, std::span<const t_tutondozone> zones,
                                     const std::string& function, const std::string& command_text,
                                     const std::string& number_text) {
    if (!number(head, command_text, "zone command")) return std::nullopt;
    const std::optional<int32_t> zone_number = number(head, number_text, "zone number");
    if (!zone_number) return std::nullopt;
    size_t index = 0;
    while (index < zones.size() && zones[index].Zone_Number != *zone_number) ++index;
    if (index == zones.size()) {
        warning("Status notify '%s' with Zone Number '%s' doesen't match with any zone queue, no operations will be "
                "performed",
                function.c_str(), number_text.c_str());
        return std::nullopt;
    }
    return index;
}

void take_changes(t_tutondozone& zone, const t_tutondozone& seen, std::span<const TutondoControl> controls,
                  std::span<TutondoReport> owed) {
    for (size_t c = 0; c < controls.size() && c < owed.size(); ++c) {
        const int value = seen.*controls[c].field;
        if (value == zone.*controls[c].field) continue;
        zone.*controls[c].field = value;
        owed[c].observe(value);
    }
}

}  // namespace tutondoreq
