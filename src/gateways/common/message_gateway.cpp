// What the gateways over the three message lists share (see message_gateway.h).
#include "message_gateway.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <thread>

#include "dbsettings_core.h"
#include "fsmcore_client.h"
#include "logging.h"
#include "whole_number.h"

namespace msggw {

gwskel::Traits traits(const Names& names, long timeout_floor_us) {
    gwskel::Traits t;
    t.process_name = names.process_name;
    t.file = names.file;
    t.bus = names.bus;
    t.bus_upper = names.bus_upper;
    t.ways_of = names.device;
    t.ways_for = names.device;
    t.children_of = names.children_of;
    t.listener_label = names.listener_label;
    t.keepalive_head = names.keepalive_head;
    t.idle_tag = names.tag;
    t.section_type = names.bus_upper;
    t.loader = names.loader;
    t.prefix = names.tag;
    t.timeout_unit = gwskel::TimeoutUnit::Microseconds;
    t.timeout_floor_us = timeout_floor_us;
    t.idle_tail = ", proceed with polling FSM evaluation";
    t.idle_line_debug = true;
    t.max_sections = 5;
    t.restart_rule = gwskel::RestartRule::EveryRestart;
    t.digits = 4;
    t.grammar.closing_line_optional = true;
    t.reassembly_bytes = 16384;
    return t;
}

bool length_read(const char* head, std::string_view length, const gwskel::Section& section) {
    if (whole_number(length, NumberRule::Digits32)) return true;
    error("%s error: invalid numeric argument for datalength parameter '%s' coming from listener '%s'", head,
          std::string(length).c_str(), section.Name.c_str());
    return false;
}

std::optional<size_t> poll_section(gwskel::Gateway& gateway) {
    for (size_t i = 0; i < gateway.sections(); ++i)
        if (gateway.low(i).Gateway.Running && !gateway.low(i).restart_due) return i;
    return std::nullopt;
}

std::optional<size_t> section_at(const gwskel::Gateway& gateway, int index) {
    if (index < 0 || static_cast<size_t>(index) >= gateway.sections()) return std::nullopt;
    return static_cast<size_t>(index);
}

std::vector<gwskel::Section> section_records(gwskel::Gateway& gateway) {
    std::vector<gwskel::Section> sections;
    for (size_t i = 0; i < gateway.sections(); ++i) sections.push_back(gateway.low(i).Gateway);
    return sections;
}

int section_names(gwskel::Gateway& gateway, const char* type, size_t room, std::vector<communication_section>& names) {
    names.assign(room, communication_section{});
    int count = 0;
    retrive_communication_sections_custom(type, names, count, gateway.process_id().value_or(-1));
    names.resize(static_cast<size_t>(std::max(0, count)));
    return count;
}

bool deliver(gwskel::ReportOnChange<uint8_t>& report, std::string_view request, int number, long id, bool hex,
             const char* head, const char* word) {
    if (report.due()) {
        char value[8];
        std::snprintf(value, sizeof value, hex ? "%X" : "%u", static_cast<unsigned>(*report.view()));
        std::array<hvrad_fsmparam, 3> params;
        params[0].assign(std::to_string(number));
        params[1].assign(std::to_string(id));
        params[2].assign(value);
        const int code =
            fsmcore_requeststatic(ghvra_fsmcommand_socket_file, request, params, nullptr, FSMCORE_WAITTIME);
        if (report.answered(code) && code != 0)
            error("%s error notifying incoming %s status change to fsmcore - exit code %d", head, word, code);
        std::this_thread::sleep_for(kAfterReport);
    }
    return report.view() == report.delivered();
}

}  // namespace msggw
