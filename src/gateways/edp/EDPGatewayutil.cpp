// The EDP gateway process (see EDPGatewayutil.h): its traits on the gateway
// skeleton, the panel's listening socket and peer check, the command
// handler, the listener lines handed to the exchange, and the start-up that
// loads the panel tables and resets the EDP objects in the core.
#include "EDPGatewayutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "EDPModules.h"
#include "EDPutil.h"
#include "bus_child_launchers.h"
#include "communication_sections.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "gateway_requests.h"
#include "keepalive_answer.h"
#include "line_protocol.h"
#include "logging.h"
#include "sockets.h"
#include "whole_number.h"

namespace {

// Fits the shared gateway loop to one panel link by filling a table of callbacks, which
// perform_EDPGateway passes to the gateway it runs. start_up loads the panel's objects and creates
// `exchange`; the callbacks that use it test the pointer first, because start_up can return before
// making it. Listener lines pass the length and id checks of datagram_line before they reach the
// exchange, and local commands pass serve_command before they are queued there. The exchange works
// outward through three functions given to it at creation: a speaker line, a core request and a
// clock.
constexpr const char* kGatewayHead = "EDPGatewayutil->perform_EDPGateway";
constexpr const char* kStartupHead = "EDPGatewayutil->edpgateway_startup_procedure";
constexpr std::string_view kWaitTime = "5";

const std::string kEdpPropertyTable = "HVRA_EDP_CONFIGURATION";
// Empty until perform_EDPGateway sets it, which must happen before the gateway runs: start_up
// passes it to the section query and picks the section reader by whether it holds a value.
std::optional<int> process_id;

// The process's sections as the section reader gives them, for the Id of a name.
std::vector<communication_section> section_list;
int section_count = 0;

// Sole owner of the exchange. It is null until start_up has loaded the tables, and edp_exchange()
// lends out the bare pointer.
std::unique_ptr<EdpExchange> exchange;

// ---- Section properties ---------------------------------------------------------------------------

long id_property(const gwskel::Section& section, const char* key, const char* function, const char* label,
                 bool logged = true) {
    const char* value = gwskel::property_byname(section, key);
    if (value == nullptr) {
        // A missing property gives -1, which callers use as the mark for "no id". With `logged`
        // false the same result comes without an error line.
        if (!logged) return -1;
        error("EDPGatewayutil->%s attribute '%s' is not defined for communication section ID %d", function, label,
              section.Section_Id);
        return -1;
    }
    // Text that is not a number reads as 0, as the panel's tools have always read it.
    return static_cast<long>(whole_number(value, NumberRule::LeadingLong).value);
}

// Takes a fresh snapshot of a section's state and ids from its properties. A section whose restart
// is due counts as not running even while its Running flag is still set. Pass `logged` as false
// when probing sections that may lack ids, or each probe writes error lines.
EdpSectionIds ids_of(const gwskel::SectionLow& low, bool logged = true) {
    EdpSectionIds ids;
    ids.running = low.Gateway.Running && !low.restart_due;
    ids.section_id = low.Gateway.Section_Id;
    ids.panel_id = id_property(low.Gateway, "HVRA_EDP_PANEL_ID", "edpgateway_getpanelid", "PanelID", logged);
    ids.gateway_id =
        id_property(low.Gateway, "HVRA_EDP_GATEWAY_ID", "edpgateway_getgatewayid", "GatewayID", logged);
    return ids;
}

// ---- The panel's connection -------------------------------------------------------------------------

constexpr const char* kAddressKey = "HVRA_EDP_ETHERNET_PANEL_ADDRESS";
constexpr const char* kPanelPortKey = "HVRA_EDP_ETHERNET_PANEL_PORT";
constexpr const char* kGatewayPortKey = "HVRA_EDP_ETHERNET_GATEWAY_PORT";

// Gives no value both for a missing property and for text that inet_pton does not accept as dotted
// IPv4. The two callers treat that result as "any peer", not as a failure.
std::optional<in_addr> panel_address(const gwskel::Section& section) {
    const char* text = gwskel::property_byname(section, kAddressKey);
    in_addr address{};
    if (text == nullptr || inet_pton(AF_INET, text, &address) != 1) return std::nullopt;
    return address;
}

// Returns the listening descriptor, or -1 after an error line. All three properties must be
// present, but only the gateway port has to be valid; an unusable panel address costs a warning
// and the port still opens.
int open_listener(const gwskel::Section& section) {
    // Checking the keys first guarantees that the property texts read below are not null when they
    // are parsed or printed with %s.
    for (const char* key : {kAddressKey, kPanelPortKey, kGatewayPortKey}) {
        if (gwskel::property_byname(section, key) != nullptr) continue;
        error("%s error: no '%s' property defined for this gateway: the low level communication will not start",
              kStartupHead, key);
        return -1;
    }
    const char* port_text = gwskel::property_byname(section, kGatewayPortKey);
    const NumberRead port = whole_number(port_text, NumberRule::Strtol32NotEmpty);
    // The accepted range is 1024 to 65535: 1023 is refused and 1024 passes, in step with
    // least_port in kPanelLink.
    if (!port || port.value <= 1023 || port.value > 65535) {
        error("%s error: invalid numeric argument for ethernet_gateway_port '%s'", kStartupHead, port_text);
        return -1;
    }
    if (!panel_address(section))
        warning("%s warning: panel address '%s' is no IPv4 address, a connection from any address is taken as the "
                "panel",
                kStartupHead, gwskel::property_byname(section, kAddressKey));
    // The panel is on the LAN: every address of the box.
    const int fd = make_internet_socket(static_cast<int>(port.value), ghvra_sockets_backlog(), "0.0.0.0");
    if (fd < 0) {
        error("%s: cannot initialize internet bridge notifies endpoint", kStartupHead);
        return -1;
    }
    verbose_info("[hvrad] Internet socket endpoint for Siemens EDP connection requests created as <%d>", fd);
    return fd;
}

// Decides on the address alone; the peer's source port plays no part. Both addresses are in
// network byte order, so they compare without conversion. Once an expected address is set, a peer
// that is not IPv4 is refused too, and the warning shows it as "?".
bool peer_allowed(const gwskel::Section& section, const sockaddr_storage& peer) {
    const auto expected = panel_address(section);
    if (!expected) return true;
    char seen[INET6_ADDRSTRLEN] = "?";
    if (peer.ss_family == AF_INET) {
        const auto& from = reinterpret_cast<const sockaddr_in&>(peer);
        if (from.sin_addr.s_addr == expected->s_addr) return true;
        inet_ntop(AF_INET, &from.sin_addr, seen, sizeof seen);
    }
    warning("%s warning: connection from '%s' refused, the panel's address is '%s'; waiting for the panel",
            kStartupHead, seen, gwskel::property_byname(section, kAddressKey));
    return false;
}

// The link is opened by accepting, so the gateway needs both functions at the end: open_listener
// makes the port and peer_allowed judges who connected to it.
const gwskel::SharedLink kPanelLink{.way = gwskel::SharedLink::Way::Accept,
                                    .address_property = kAddressKey,
                                    .port_property = kGatewayPortKey,
                                    .least_port = 1024,
                                    .attempts = 1,
                                    .pause = std::chrono::microseconds(0),
                                    .keepalive = false,
                                    .listen_port = nullptr,
                                    .open_listener = open_listener,
                                    .peer_allowed = peer_allowed};

// The single link kind ties a listener child and a speaker child to kPanelLink. That last pointer
// is what datagram_line tests to see whether a section takes part in the panel link.
const gwskel::LinkKind kLinkKinds[] = {
    {"EDPETHERNET", &bus_child_launcher("start_EDPListenerETHERNET"), perform_module_edplistener_ethernet,
     &bus_child_launcher("start_EDPSpeakerETHERNET"), perform_module_edpspeaker_ethernet, 0, {}, &kPanelLink},
};
constexpr std::string_view kEdpCounters[] = {"EDP"};

// ---- Start-up: tables, section list, reset ------------------------------------------------------------

int core_request(std::string_view request, long first, long second) {
    // The parameters travel as decimal text in this order, so 12 and 2 are sent as "12" and "2".
    // The request's return code goes back to the caller unchanged.
    std::array<hvrad_fsmparam, 2> params;
    params[0].assign(std::to_string(first));
    params[1].assign(std::to_string(second));
    return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, request, params, nullptr, kWaitTime);
}

// The steady clock does not jump when the system time is set, so differences between two readings
// stay usable as elapsed time. A single value says nothing about the time of day.
int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Loads one table of the panel's objects and logs its count and bounds, at
// debug and then at info after the gateway's head.
template <typename Object>
void load_logged(const char* label,
                 void (*retrieve)(const std::string& view, std::vector<Object>& objects, int& count, int& min,
                                  int& max, std::span<const gwskel::Section> sections),
                 const std::string& view, std::vector<Object>& objects, int& min, int& max,
                 std::span<const gwskel::Section> sections) {
    // The count serves only the two log lines; the objects and their bounds go straight into the
    // caller's tables.
    int count = 0;
    retrieve(view, objects, count, min, max, sections);
    debug("%s number:%d min:%d max:%d", label, count, min, max);
    info("%s %s number:%d min:%d max:%d", kGatewayHead, label, count, min, max);
}

// The order matters: the sections come first because every table reader takes them, and the
// listing of zones, areas, outputs and doors comes before the tables are moved into the exchange.
// The core reset is last.
void start_up() {
    std::vector<gwskel::Section> sections;
    // The type, loader name and limit of 5 are the same as in make_edp_traits. Keep them equal:
    // the number of sections read here sizes the exchange, while later calls address it by the
    // running gateway's section index.
    const gwskel::SectionQuery query{"EDP", "parse_edp_table", 5, process_id};
    if (gwskel::load_sections(query, kEdpPropertyTable, sections) < 1) return;  // the skeleton ends the process

    EdpTables t;
    load_logged("Zones", retrieve_edp_zones, kEdpZonesView, t.zones, t.zone_min, t.zone_max, sections);
    load_logged("Areas", retrieve_edp_areas, kEdpAreasView, t.areas, t.area_min, t.area_max, sections);
    load_logged("Outputs", retrieve_edp_outputs, kEdpOutputsView, t.outputs, t.output_min, t.output_max, sections);
    load_logged("Doors", retrieve_edp_doors, kEdpDoorsView, t.doors, t.door_min, t.door_max, sections);
    int flags = 0;
    retrieve_edp_panelflags(kEdpPanelFlagsView, t.flags, flags, sections);
    debug("Panel flags number:%d", flags);
    info("%s Panel flags number:%d", kGatewayHead, flags);

    // The list is refilled with blank records before the read, and section_count says how many
    // entries serve_command may look at.
    section_list.assign(gwskel::kMaxSectionsAnyGateway, communication_section{});
    section_count = 0;
    if (process_id)
        retrive_communication_sections_custom("EDP", section_list, section_count, *process_id);
    else
        retrive_communication_sections("EDP", section_list, section_count);
    // A negative count becomes 0 after its error line, so the lines below log 0. Start-up goes on,
    // since this list serves only to find an Id for an error message.
    if (section_count < 0) {
        error("%s error: no EDP communication sections defined", kGatewayHead);
        section_count = 0;
    }
    debug("Communication sections number:%d", section_count);
    info("%s Communication sections number:%d", kGatewayHead, section_count);

    for (const t_edpzone& z : t.zones) {
        info("Zone %d, ZoneNum %ld", z.Zone_Id, static_cast<long>(z.Zone_Number));
        for (const int area : z.Related_Areas) info("\t ----- Related to Area Id %d", area);
    }
    for (const t_edparea& a : t.areas) info("Area %d, AreaNum %ld", a.Area_Id, static_cast<long>(a.Area_Number));
    for (const t_edpoutput& o : t.outputs)
        info("Output %d, OutputNum %ld", o.Output_Id, static_cast<long>(o.Output_Number));
    for (const t_edpdoor& d : t.doors) info("Door %d, DoorNum %ld", d.Door_Id, static_cast<long>(d.Door_Number));

    // The first function turns the gateway's 0-for-success into true. It asks for the running
    // gateway at each call, so the exchange keeps no reference to it.
    EdpExchange::Ports ports{
        [](size_t index, const std::string& line) { return gwskel::running().post_to_speaker(index, line) == 0; },
        core_request, now_us};
    // The tables are moved, so `t` must not be read after this line.
    exchange = std::make_unique<EdpExchange>(std::move(ports), std::move(t));
    // Makes one default slot per section so that a later set_section has a place to write. The
    // real ids arrive through section_reset and serve_command.
    exchange->set_sections(std::vector<EdpSectionIds>(sections.size()));

    std::array<hvrad_fsmparam, 0> none;
    const int rc = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::RESETEDPALLSTATUSID, none, nullptr,
                                         kWaitTime);
    // A failed reset is only logged; the exchange stays in place and the gateway carries on.
    if (rc != 0) error("%s error resetting all status ID [ error code %d ]", kGatewayHead, rc);
}

// The connection is common to all sections, so restarting one of them resets the whole link state,
// while only that section's ids are read again.
void section_reset(gwskel::Gateway& gateway, size_t index) {
    if (!exchange) return;
    exchange->reset_link();
    exchange->set_section(index, ids_of(gateway.low(index)));
}

void idle_step(gwskel::Gateway&) {
    // In link state 0 there is nothing to poll, and commands simply stay queued.
    if (exchange && exchange->state() != 0) exchange->idle_step();
}

// ---- Lines from the listeners ------------------------------------------------------------------------

constexpr std::string_view kLineFields[] = {"Request",       "Flags",         "SequenceNumber", "SourceID",
                                            "DestinationID", "MajorFunction", "MinorFunction",  "PayloadLen",
                                            "Payload"};

// Text that is not a number gives 0. The callers narrow the result to the width of the field they
// fill.
unsigned long field_number(std::string_view field) {
    return static_cast<unsigned long>(whole_number(std::string(field), NumberRule::LeadingLong).value);
}

// Takes one listener line through the length check, the search for the owning section and the id
// checks, and only then gives it to the exchange. A line that fails a check is logged and dropped
// without touching the exchange. `f` must hold at least the nine fields of kLineFields, because
// f[8] is read directly.
void datagram_line(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> f) {
    // The payload is all the rest of the line.
    const std::string payload(f[8].data(), static_cast<size_t>(f.back().data() + f.back().size() - f[8].data()));
    const std::string length_text(f[7]);
    const unsigned long length = field_number(f[7]);
    // The payload is hexadecimal text with two characters to a byte, so a length field of 10 needs
    // 20 characters. A payload that is too long is dropped just like one that is too short.
    if (payload.size() / 2 != length) {
        debug("%s payload length <%s> is greater than received payload <%d> => must wait for rest of datagram", kGatewayHead,
              length_text.c_str(), static_cast<int>(payload.size() / 2));
        info("%s payload length <%s> is greater than received payload <%d> => must wait for rest of datagram", kGatewayHead,
             length_text.c_str(), static_cast<int>(payload.size() / 2));
        return;
    }
    t_edpcommand c;
    c.Flags = static_cast<uint8_t>(field_number(f[1]));
    c.SequenceNumber = static_cast<uint32_t>(field_number(f[2]));
    c.SourceID = static_cast<uint32_t>(field_number(f[3]));
    c.DestinationID = static_cast<uint32_t>(field_number(f[4]));
    c.MajorFunction = static_cast<uint8_t>(field_number(f[5]));
    c.MinorFunction = static_cast<uint8_t>(field_number(f[6]));
    c.PayloadLen = static_cast<uint16_t>(length);
    c.Payload = payload;
    // Every section's listener reads the one connection, so a datagram may
    // come up through another section's listener: it belongs to the section
    // whose ids it carries.
    for (size_t i = 0; i < gateway.sections(); ++i) {
        const gwskel::SectionLow& other = gateway.low(i);
        // Sections that are stopped or have no shared link cannot own a datagram from the panel.
        if (!other.Gateway.Running || other.kind == nullptr || other.kind->link == nullptr) continue;
        const EdpSectionIds ids = ids_of(other, false);
        // The datagram's ids are unsigned 32-bit values, so where long has 64 bits they widen to
        // zero or more and never equal the -1 of a missing property.
        if (ids.panel_id != static_cast<long>(c.SourceID) || ids.gateway_id != static_cast<long>(c.DestinationID))
            continue;
        // Without a match, `index` stays that of the listener which read the line, and the checks
        // below report which id differs from that section's.
        index = i;
        break;
    }
    const gwskel::SectionLow& owner = gateway.low(index);
    // The ids are read again with logging on, so a missing property of the chosen section is now
    // reported.
    const EdpSectionIds ids = ids_of(owner);
    if (ids.panel_id != static_cast<long>(c.SourceID)) {
        error("%s attribute 'PanelID' in configuration '%d' does not match with datagram source ID '%d', ignoring "
              "notify",
              kGatewayHead, static_cast<int>(ids.panel_id), static_cast<int>(c.SourceID));
        return;
    }
    if (ids.gateway_id != static_cast<long>(c.DestinationID)) {
        error("%s attribute 'GatewayID' in configuration '%d' does not match with datagram destination ID '%d', "
              "ignoring notify",
              kGatewayHead, static_cast<int>(ids.gateway_id), static_cast<int>(c.DestinationID));
        return;
    }
    if (!exchange) return;
    exchange->message_step(index, owner.Gateway.Section_Id, c);
    // The reply step runs in the same call when the message has brought the exchange to state 3,
    // instead of waiting for another line or an idle pass.
    if (exchange->state() == 3) exchange->reply_step();
}

// datagram_line reads its fields by position, so the order of kLineFields and its f[] indices must
// change together.
constexpr gwskel::ListenerKind kListenerKinds[] = {{"RECDGRAM", kLineFields, datagram_line}};

// ---- Command protocol -------------------------------------------------------------------------------

constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},
    {"Command: ", "Command"},
    {"ObjectID: ", "ObjectID"},
    {"ObjectNUM: ", "ObjectNUM"},
};
// These values index request.values and follow the row order of kTags; a row added or moved there
// needs the same change here.
enum Tag : size_t { kSection, kCommand, kObjectId, kObjectNum };

// One local command and what it becomes for the panel. A row is found by request and number
// together, because numbers repeat between requests: command 3 queues 11 and 1 for an area but 9
// for a zone. `kind` tells the status update which sort of object the id belongs to.
struct CommandRow {
    std::string_view request;
    int command;
    std::array<int, 2> edp;  // the EDP commands queued, in order; 0 for none
    int kind;
};
constexpr std::string_view kAreaRequest = gwreq::SENDEDPAREACOMMANDDATAGRAM;
constexpr std::string_view kZoneRequest = gwreq::SENDEDPZONECOMMANDDATAGRAM;
// Every area set is preceded by command 11.
constexpr CommandRow kCommands[] = {
    {kAreaRequest, 0, {2, 0}, kEdpArea},  {kAreaRequest, 1, {11, 15}, kEdpArea}, {kAreaRequest, 2, {11, 16}, kEdpArea},
    {kAreaRequest, 3, {11, 1}, kEdpArea}, {kZoneRequest, 3, {9, 0}, kEdpZone},   {kZoneRequest, 4, {10, 0}, kEdpZone},
};

// Refuses empty text and anything outside 32 bits, so the later casts to int lose nothing:
// 2147483647 passes and 2147483648 does not.
std::optional<long> decimal(const std::string& text) {
    const NumberRead read = whole_number(text, NumberRule::StrtolLong);
    if (text.empty() || !read || read.value < INT32_MIN || read.value > INT32_MAX) return std::nullopt;
    return static_cast<long>(read.value);
}

// Logged by the skeleton; the two numbers are checked before the section is
// looked up, its ids before the word.
int serve_command(gwskel::Gateway& gateway, const gwrequest::Request& request) {
    const auto object_id = decimal(request.values[kObjectId]);
    if (!object_id) {
        error("%s: not a local well formed request, ObjectID tag: '%s' is not numeric", kGatewayHead,
              request.values[kObjectId].c_str());
        return edpg::kMalformed;
    }
    const auto object_num = decimal(request.values[kObjectNum]);
    if (!object_num) {
        error("%s: not a local well formed request, ObjectNUM tag: '%s' is not numeric", kGatewayHead,
              request.values[kObjectNum].c_str());
        return edpg::kMalformed;
    }
    const gwskel::Gateway::OpenedSection opened = gateway.open_section(request);
    // When no section was opened, the result already carries the code to answer.
    if (!opened.section) return opened.code;
    const size_t section = *opened.section;
    // This Id is only for the error line below; the work itself uses the gateway's index in
    // `section`. It stays -1 when no listed name equals the requested one in full.
    int section_id = -1;
    for (int i = 0; i < section_count; ++i)
        if (lineproto::equals_nocase(section_list[static_cast<size_t>(i)].Name, request.values[kSection]))
            section_id = section_list[static_cast<size_t>(i)].Id;
    const EdpSectionIds ids = ids_of(gateway.low(section));
    if (ids.panel_id < 0 || ids.gateway_id < 0) {
        error("%s attribute '%s' is not defined or not valid for communication section ID %d, ignoring request", kGatewayHead,
              ids.panel_id < 0 ? "PanelID" : "GatewayID", section_id);
        return edpg::kNoIds;
    }
    const bool area = lineproto::equals_nocase(request.name, kAreaRequest);
    if (!area && !lineproto::equals_nocase(request.name, kZoneRequest)) return edpg::kNotServed;
    const long command = whole_number(request.values[kCommand], NumberRule::LeadingLong).value;
    // Each pair of request and number occurs once in the table, so at most one row matches. A null
    // row means the number is unknown for this request, and the answer is 2808.
    const CommandRow* row = nullptr;
    for (const CommandRow& r : kCommands)
        if (r.request == (area ? kAreaRequest : kZoneRequest) && r.command == command) row = &r;
    if (row == nullptr) {
        error("%s local command error: command numerical code '%d' for %s command is unknown", kGatewayHead,
              static_cast<int>(command), area ? "area" : "zone");
        return edpg::kNotServed;
    }
    if (exchange) {
        // ObjectID names the object for the status update, while ObjectNUM is the number queued
        // for the panel. A failed update is logged and does not stop the command from being
        // queued.
        const int rc = exchange->updateStatusID(static_cast<int>(*object_id), 2, row->kind);
        if (rc != 0)
            error("%s error updating status ID for %s with ID '%d' [ error code %d ]", kGatewayHead, area ? "area" : "zone",
                  static_cast<int>(*object_id), rc);
        // The section's current ids are stored before its commands are queued, so the exchange
        // does not hold stale ones for them.
        exchange->set_section(section, ids);
        // The order of the row is the order of the queue: area command 1 with ObjectNUM 7 queues
        // 11 and then 15, both for number 7. The 0 entries are skipped.
        for (const int edp : row->edp)
            if (edp != 0) exchange->queue_command(section, edp, static_cast<int>(*object_num));
    }
    // This answer means the command was accepted into the queue, not that the panel has carried it
    // out.
    return edpg::kQueued;
}

// ---- The traits -----------------------------------------------------------------------------------------

gwskel::Traits make_edp_traits() {
    gwskel::Traits t;
    t.process_name = "EDPGateway";
    t.file = "EDPGatewayutil";
    t.bus = "edp";
    t.bus_upper = "EDP";
    t.ways_of = "EDP device";
    t.ways_for = "EDP device";
    t.children_of = "listen/speak with EDP intrusion system, restart it... ";
    t.listener_label = "EDP bus listener";
    t.keepalive_head = "EDPGateway->edpgateway_sigkeep_handler";
    t.read_settings = parse_edpconf_table;
    // These two are addresses, not copies. The traits are built during static initialisation, so a
    // setting loaded later is still the one the gateway sees.
    t.socket_file = &ghvra_edpcommand_socket_file;
    t.loop_timeout = &ghvra_edploop_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::FixedSecond;
    t.idle_tag = "EDPG";
    t.idle_tail = ", proceed with polling FSM evaluation";
    t.polling = idle_step;
    t.section_type = "EDP";
    t.property_table = &kEdpPropertyTable;
    t.max_sections = 5;
    t.loader = "parse_edp_table";
    t.sections_read = start_up;
    t.kinds = kLinkKinds;
    t.section_restart_delay = std::chrono::seconds(10);
    t.restart_rule = gwskel::RestartRule::Unlimited;
    t.restart_counters = kEdpCounters;
    t.prefix = "EDPG";
    t.digits = 4;
    // Answer codes count from this base; kMalformed, for example, is 2823 and goes out as
    // EDPG-2823.
    t.code_base = edpg::kBase;
    t.grammar.tags = kTags;
    t.section_request = gwskel::Traits::SectionRequest{.no_section_error = true, .serve_first = serve_command};
    t.listener_kinds = kListenerKinds;
    // The line of the longest datagram the listener takes (2046 bytes): its
    // payload as hexadecimal text and nine fields.
    t.reassembly_bytes = 4224;
    // A datagram of 2046 bytes makes at most 4092 hexadecimal characters, which leaves 132 of the
    // 4224 bytes for the other fields and separators. A longer line is dropped whole, not cut.
    t.drop_overlong_lines = true;
    t.short_line_tail = " - maybe this is a part of a bigger datagram?";
    t.unknown_line = "strtok failed parsing 'Request' tag - maybe we handled all requests and the buffer is empty?";
    t.malformed_code = edpg::kMalformed;
    t.section_reset = section_reset;
    return t;
}

// The one table shared by the gateway, the keep-alive handler and edp_gateway_traits().
const gwskel::Traits kEdpTraits = make_edp_traits();

}  // namespace

const gwskel::Traits& edp_gateway_traits() { return kEdpTraits; }

EdpExchange* edp_exchange() { return exchange.get(); }

void perform_EDPGateway(pid_t /*watchdog_process*/, int id) {
    debug("entering EDPGatewayutil->perform_EDPGateway");
    process_id = id;
    // Built on the first call and kept for the life of the process; the id above is already set
    // when it starts to run.
    static gwskel::Gateway gateway(kEdpTraits);
    gateway.run(process_id);
}

int edpgateway_startup_procedure(int index) {
    // An index outside the running sections gives -1 without a log line; with two sections, 0 and
    // 1 are accepted.
    if (index < 0 || static_cast<size_t>(index) >= gwskel::running().sections()) return -1;
    // Each call opens a new listening socket and hands its descriptor to the caller.
    return open_listener(gwskel::running().low(static_cast<size_t>(index)).Gateway);
}

// Unlike a bad index, a missing property is logged before -1 is returned. Text that is not a
// number gives 0.
long edpgateway_getpanelid(int index) {
    if (index < 0 || static_cast<size_t>(index) >= gwskel::running().sections()) return -1;
    return id_property(gwskel::running().low(static_cast<size_t>(index)).Gateway, "HVRA_EDP_PANEL_ID",
                       "edpgateway_getpanelid", "PanelID");
}

long edpgateway_getgatewayid(int index) {
    if (index < 0 || static_cast<size_t>(index) >= gwskel::running().sections()) return -1;
    return id_property(gwskel::running().low(static_cast<size_t>(index)).Gateway, "HVRA_EDP_GATEWAY_ID",
                       "edpgateway_getgatewayid", "GatewayID");
}

// This function and the suite functions below keep no state of their own; they act on whichever
// gateway gwskel::running() returns.
int edp_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void edpsuitecheck() { gwskel::running().suitecheck(); }
void edpsuiteterminate() { gwskel::running().suiteterminate(); }
void edpsuitekill() { gwskel::running().suitekill(); }
void edpgateway_sigkeep_handler(int) {
    answer_keepalive({kEdpTraits.process_name, kEdpTraits.process_name, kEdpTraits.keepalive_head},
                     ghvra_fsmcommand_socket_file);
}
