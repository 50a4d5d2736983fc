// The SAI gateway's process body in the x86 build ("SAIGateway", started by
// start_SAIGateway with its process-table row): the suite of
// src/gateways/sai on the gateway skeleton. It starts from the FSM state its
// section keeps, plays the bus device the configurator programs
// (sai_programming.h) and serves panel commands only once configured.
//
// Start-up, in this order: settings, command socket, the section and its
// four children (start kind 5), the section's FSM state, the plant tables,
// the own and the configurator's addresses, the resumption of states 1 and
// 3. Fatal (status 1): what the skeleton makes fatal, and a section without
// a usable FSM state (after its children were stopped).
//
// Where this differs from the loop as first described:
// - A listener pipe at its end leaves the read set until its child is
//   started again (the skeleton's intake); the loop no longer spins on it.
// - The PIN never reaches a log: a request text is logged with "NOTPRINTED"
//   for the Pin value, and listener lines are logged with the payload of the
//   DPTSAIEnable group masked (the gateway's own PIN telegram comes back
//   from the bus).
// The panel's group telegrams are sai_group_telegrams.h's, its five commands
// sai_panel_commands.h's.
#include "SAIGatewayutil.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "EIBDutil.h"
#include "Solvoutil.h"
#include "dbsettings_gateways.h"
#include "deadline_io.h"
#include "line_protocol.h"
#include "logging.h"
#include "owed_values.h"
#include "process_kit.h"
#include "sai_group_telegrams.h"
#include "sai_panel_commands.h"
#include "sai_partialization_window.h"
#include "sai_plant.h"
#include "sai_programming.h"
#include "sai_request_header.h"
#include "sockets.h"
#include "unique_fd.h"

namespace {
// Named apart: the folder is built as one unity source with the other loops.
namespace sailoop {

constexpr const char* kHead = "SAIGatewayutil->perform_SAIGateway";
constexpr size_t kRequestBytes = 1024;
// A client that connects and says nothing must not hold the loop.
constexpr auto kRequestWait = std::chrono::seconds(5);
constexpr auto kAnswerWait = std::chrono::milliseconds(5000);

SaiDeviceAddresses gAddresses;
SaiPartializationWindow gPartializationUpdate;
SaiLastTelegram gLastTelegram;
// The partialization states the core has not taken yet, tried again on the
// loop's passes.
gwskel::OwedValues gOwedStates;

const t_saipartialization* partialization_of(int64_t id) {
    for (const t_saipartialization& p : sai_plant_image().partializations)
        if (p.IsValid && p.Partialization_Id == id) return &p;
    return nullptr;
}

int send_state(int64_t id, const std::string& value) {
    const t_saipartialization* p = partialization_of(id);
    if (p == nullptr) return 0;  // gone from the plant: nothing left to tell
    return sai_send_partialization_status(p->Partialization_Id, p->Partialization_Number,
                                          p->Partialization_Status_Id, std::stoi(value));
}

void report_state(const t_saipartialization& p, int32_t state) {
    gOwedStates.report(p.Partialization_Id, std::to_string(state),
                       gwskel::OwedValues::Refusal([p, state](int code) {
                           sai_log_partialization_refusal(p.Partialization_Id, p.Partialization_Number,
                                                          p.Partialization_Status_Id, state, code);
                       }),
                       send_state);
}

const SaiTelegramEffects& telegram_effects() {
    static const SaiTelegramEffects fx{
        report_state, sai_notify_partializations_status,
        [](int64_t time, int32_t type, int zone_index, const char* address) {
            return sai_notify_event(time, type, zone_index, address, gAddresses.webserver, gAddresses.configurator);
        }};
    return fx;
}

std::string answer_of(std::string_view code) { return "Response Status: " + std::string(code) + "\n\n"; }

void answer_and_close(UniqueFd& connection, std::string_view code) {
    if (!send_within(connection.get(), answer_of(code), kAnswerWait))
        error("%s error: send failed with error '%s'", kHead, std::strerror(errno));
    shutdown(connection.get(), SHUT_RDWR);
    connection.reset();
}

void serve_one(gwskel::Gateway& g, int listening) {
    UniqueFd connection(accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) return;
    char buffer[kRequestBytes] = {};
    const ssize_t got =
        recv_before(connection.get(), buffer, sizeof buffer - 1, std::chrono::steady_clock::now() + kRequestWait);
    if (got < 0) {
        info("%s: recv from local endpoint <%d> error -> result %ld", kHead, connection.get(), static_cast<long>(got));
        shutdown(connection.get(), SHUT_RDWR);
        return;
    }
    const std::string_view text(buffer, static_cast<size_t>(got));
    // No command reaches the bus while the panel has not configured the gateway.
    const int state = sai_fsmstate();
    if (state != kSaiStateConfigured) {
        answer_and_close(connection, "SAIG-2224");
        warning("%s: gateway needs the 'configuration process' with SAI panel - current state is '%d'", kHead, state);
        return;
    }
    const SaiRequestHeader header = sai_read_request_header(text);
    switch (header.fault) {
        case SaiHeaderFault::NotRequest:
            answer_and_close(connection, "SAIG-2224");
            warning("%s: FSM is in state '%d' and it cannot handle the datagram '%s'", kHead, state,
                    sai_request_printable(lineproto::until_zero(text)).c_str());
            return;
        case SaiHeaderFault::NoSection:
            answer_and_close(connection, "FSMC-004");
            warning("%s: not a local well formed request, request tag: '%s' not parsed as 'SectionName'", kHead,
                    sai_request_printable(header.offending).c_str());
            return;
        case SaiHeaderFault::NoPin:
            answer_and_close(connection, "FSMC-004");
            warning("%s: not a local well formed request, request tag: '%s' not parsed as 'Pin'", kHead,
                    sai_request_printable(header.offending).c_str());
            return;
        case SaiHeaderFault::None: break;
    }
    const SaiCommandEffects effects{
        [&g](std::string_view section, const std::string& line) {
            const std::optional<size_t> found = g.find_section(section);
            if (!found) return SaiSpeakerWrite::NoSection;
            return g.write_to_child(*found, std::nullopt, line) == static_cast<ssize_t>(line.size())
                       ? SaiSpeakerWrite::Written
                       : SaiSpeakerWrite::Failed;
        },
        [&connection](std::string_view code) { answer_and_close(connection, code); }, report_state};
    const SaiCommandContext context{sai_plant_image(), gPartializationUpdate, time(nullptr), connection.get(),
                                    effects};
    if (sai_panel_command(context, header)) {
        // An alignment answers none of its malformed requests.
        if (connection) shutdown(connection.get(), SHUT_RDWR);
        return;
    }
    answer_and_close(connection, "FSMC-002");
    error("%s error: unsupported function '%s'", kHead, header.word.c_str());
}

int open_endpoint() {
    const int fd = make_local_socket(ghvra_saicommand_socket_file, ghvra_sockets_backlog());
    if (fd >= 0) verbose_info("[hvrad] Local socket endpoint for sai commands created as <%d>", fd);
    return fd;
}

// The listener's line as it may be logged: a telegram to the PIN's group
// shows no payload.
std::string printable_line(std::span<const std::string_view> fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out.push_back('|');
        const bool pin_payload =
            i == 5 && sai_pin_group(sai_plant_image(),
                                    convert_hexstringtosolvogroupaddress(std::string(fields[2]).c_str()));
        out.append(pin_payload ? std::string_view("NOTPRINTED") : fields[i]);
    }
    return out;
}

void take_line(gwskel::Gateway& g, size_t section, std::span<const std::string_view> fields) {
    debug("%s From SAI bus listener '%s' '%s'", kHead, g.low(section).Gateway.Name.c_str(),
          printable_line(fields).c_str());
    const SaiFrame frame{fields[1], fields[2], fields[3], fields[4], fields[5]};
    if (sai_programming_frame(gAddresses, frame, sai_programming_effects())) return;
    if (lineproto::equals_nocase(frame.frame_type, "MULTICASTGROUP")) {
        sai_group_telegram({sai_plant_image(), gLastTelegram, gAddresses.webserver, gPartializationUpdate.open(),
                            telegram_effects()},
                           frame);
        return;
    }
    warning("%s unknown FrameType '%s' from sailisteners, ignoring notify", kHead,
            std::string(frame.frame_type).c_str());
}

constexpr std::string_view kRecdgramFields[] = {"Request",   "SourceAddress", "DestinationAddress",
                                                "FrameType", "DataLength",    "Payload"};
constexpr gwskel::ListenerKind kListenerKinds[] = {{"RECDGRAM", kRecdgramFields, take_line}};

// An alignment's hold ends at the top of the first pass more than five
// seconds on; the states the core refused go again.
void each_pass(gwskel::Gateway&) {
    gPartializationUpdate.renew(time(nullptr));
    gOwedStates.pass(send_state);
}

// Steps after the children have started: the FSM state, the plant, the
// addresses, the resumption.
void started(gwskel::Gateway& g) {
    const char* stored = g.sections() > 0 ? get_saiproperty_byname("HVRA_SAI_FSMSTATE", g.low(0).Gateway) : nullptr;
    char* end = nullptr;
    errno = 0;
    const long state = stored != nullptr ? strtol(stored, &end, 10) : 0;
    if (stored == nullptr || end == stored || *end != '\0' || errno != 0 || state < INT32_MIN || state > INT32_MAX) {
        error("%s error: no SAI FSM state defined in '%s' table", kHead, kSaiSettingsTable);
        saisuitekill();
        prockit::end_process(1);
    }
    sai_fsmstate_loaded(static_cast<int>(state));

    SaiPlantImage& plant = sai_plant_image();
    plant.partializations_num = plant.zones_num = plant.groupaddresses_num = plant.emailnotifications_num = -1;
    retrieve_sai_plantconfiguration(ghvra_saipartializations_table_name, ghvra_saizones_table_name,
                                    ghvra_saidevices_table_name, plant.partializations, &plant.partializations_num,
                                    plant.zones, &plant.zones_num);
    retrieve_sai_groupaddressesconfiguration(ghvra_saigroupaddresses_table_name, plant.groupaddresses,
                                             &plant.groupaddresses_num);
    out_map_print();
    retrieve_sai_emailnotificationsconfiguration(ghvra_saiemailnotifications_table_name, plant.emailnotifications,
                                                 &plant.emailnotifications_num);
    if (plant.emailnotifications_num < 0) error("%s error: no email notification templates defined", kHead);

    const std::optional<std::string> own = eibd_read_sourceaddress();
    gAddresses.webserver = own ? convert_hexstringtosolvophysicaladdress(own->c_str()) : -1;
    gAddresses.webserver_text = own.value_or("");
    gAddresses.configurator = retrieve_sai_configuratoraddress();
    if (gAddresses.configurator >= 0)
        gAddresses.configurator_text =
            convert_solvophysicaladdresstohexstring(static_cast<uint16_t>(gAddresses.configurator & 0xFFFF));

    sai_resume_programming(gAddresses, sai_programming_effects());
    logged_info("[hvrad] SAIGateway service loop started pid=%i", static_cast<int>(getpid()));
    gLastTelegram = {};
}

gwskel::Traits make_traits() {
    gwskel::Traits t = sai_gateway_traits();
    t.endpoint = {open_endpoint, "cannot initialize local sai commands endpoint", serve_one, nullptr};
    t.listener_kinds = kListenerKinds;
    // The PIN's own telegram comes back from the bus: take_line logs what may be shown.
    t.reads_hold_secrets = true;
    t.started = started;
    t.each_pass = each_pass;
    return t;
}

gwskel::Gateway& gateway() {
    static const gwskel::Traits traits = make_traits();
    static gwskel::Gateway g(traits);
    return g;
}

}  // namespace sailoop
}  // namespace

void perform_SAIGateway(pid_t /*watchdog_process*/, int custom_process_id) {
    debug("entering SAIGatewayutil->perform_SAIGateway");
    sailoop::gPartializationUpdate = SaiPartializationWindow();
    sailoop::gOwedStates = gwskel::OwedValues();
    sailoop::gateway().run(custom_process_id);
}
