// The Solvo gateway's process body in the x86 build ("SolvoGateway",
// started by start_SOLVOGateway with its process-table row): the suite of
// src/gateways/solvo on the gateway skeleton, with the command words of
// solvo_gateway_commands.h and the listener intake of
// solvo_telegram_intake.h over the plant image loaded once at start.
//
// Start-up, in this order: settings, command socket, sections, their four
// children each (start kind 5), the plant image, the labels, the tracked
// load-control object, the gateway's own physical address. Fatal (status 1):
// what the skeleton makes fatal, and an own address that cannot be read.
//
// Where this differs from the loop as first described:
// - The own address missing ends the process only after its four children
//   were stopped: they held their links to the KNX daemon beyond it.
// - A listener pipe at its end leaves the read set until its child is
//   started again (the skeleton's intake); the loop no longer spins on it.
// - A request that ends inside its last tag line is not well formed (no
//   answer); a second section of the process's row is logged and not used.
// Kept: an unknown word gets no answer; SENDSOLVOPROPERTYWRITEDATAGRAM is
// answered 2001; a group telegram identical to the one before is dropped.
#include "SolvoGatewayutil.h"

#include <malloc.h>

#include "EIBDutil.h"
#include "Solvoutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "logging.h"
#include "process_kit.h"
#include "solvo_gateway_commands.h"
#include "solvo_telegram_intake.h"

namespace {

// The fixed table of the tracked load-control object.
const std::string kLoadControlTrackTable = "HVRAD_SOLVO_LOAD_CONTROL_TRACK";

// Made on first use, in the gateway process only: the address images are
// 512 kB that hvrad and every other process it forks would otherwise carry.
SolvoGatewayImage& image() {
    static SolvoGatewayImage held;
    return held;
}

gwskel::Gateway& gateway();

int to_core(std::string_view request, std::span<const hvrad_fsmparam> params) {
    return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, request, params, nullptr, FSMCORE_WAITTIME);
}

// The property reads of stale groups go to the first running section only.
void to_property_reader(const std::string& line) {
    gwskel::Gateway& g = gateway();
    for (size_t i = 0; i < g.sections(); ++i) {
        if (!g.low(i).Gateway.Running) continue;
        g.post_to_line_child(i, kSolvoPropertyReadManager, line);
        return;
    }
}

SolvoTelegramIntake& intake() {
    static SolvoTelegramIntake held(image(), {to_core, to_property_reader});
    return held;
}

int serve(gwskel::Gateway& g, const gwrequest::Request& request, int connection) {
    if (const auto tags = solvo_command_tags(request.name)) g.log_request(connection, request, *tags);
    const SolvoCommand command = solvo_serve_command(image(), request);
    if (command.code != 0 || command.child == SolvoChild::None) return command.code;
    const auto section = g.find_section(request.values[0]);
    if (!section) {
        warning("%s No communication section named '%s' found", g.head().c_str(), request.values[0].c_str());
        return 2010;
    }
    switch (command.child) {
        case SolvoChild::Speaker: return g.post_to_speaker(*section, command.line);
        case SolvoChild::PropertyRead: return g.post_to_line_child(*section, kSolvoPropertyReadManager, command.line);
        case SolvoChild::FunctionProperty:
            return g.post_to_line_child(*section, kSolvoFunctionPropertyManager, command.line);
        case SolvoChild::None: break;
    }
    return 0;
}

constexpr std::string_view kRecdgramFields[] = {"Request",   "SourceAddress", "DestinationAddress",
                                                "FrameType", "DataLength",    "Payload"};

void take_line(gwskel::Gateway&, size_t, std::span<const std::string_view> fields) { intake().take(fields); }

void owed_reports(gwskel::Gateway&) { intake().owed_reports(); }

constexpr gwskel::ListenerKind kListenerKinds[] = {{"RECDGRAM", kRecdgramFields, take_line}};

double share(size_t count) { return static_cast<double>(count) * 100.0 / kSolvoAddressCount; }

// Steps 7 to 11 of the start-up, after the children have started.
void load_image(gwskel::Gateway&) {
    SolvoGatewayImage& plant = image();
    const std::string head = "SolvoGatewayutil->perform_SolvoGateway";
    retrieve_solvo_plantconfiguration(ghvra_solvogroupaddresses_table_name, ghvra_solvoobjects_table_name,
                                      plant.gincoming, plant.outgoing_num, plant.outgoing, plant.pincoming);
    for (int32_t a = 0; a < kSolvoAddressCount; ++a) {
        if (plant.gincoming.find(a) == nullptr) continue;
        verbose_info("%s Loaded groupaddress number %d, value %s", head.c_str(), static_cast<int>(a),
                     convert_solvogroupaddresstohexstring(static_cast<uint16_t>(a), "3-Level").value_or("").c_str());
    }
    for (int32_t a = 0; a < kSolvoAddressCount; ++a)
        if (plant.pincoming.find(a) != nullptr)
            verbose_info("%s Loaded deviceaddress number %d, value %s", head.c_str(), static_cast<int>(a),
                         convert_solvophysicaladdresstohexstring(static_cast<uint16_t>(a)).c_str());
    long objects = 0;
    for (const system2knx& slot : plant.outgoing) {
        if (!slot.IsPresent) continue;
        ++objects;
        verbose_info("%s Loaded object id %ld, dpt %s, filed name %s, current value %s, valid %d", head.c_str(),
                     static_cast<long>(slot.Element.ObjectID), slot.Element.Dpt.c_str(),
                     slot.Element.DptFieldName.c_str(), slot.Element.CurrentValue.c_str(),
                     static_cast<int>(slot.Element.IsValid));
    }
    const size_t groups = plant.gincoming.entries().size();
    const size_t devices = plant.pincoming.entries().size();
    verbose_info("[hvrad] Loaded %ld Solvo Objects, %d GroupAddresses (%03.2f%%), %d DeviceAddresses (%03.2f%%)",
                 objects, static_cast<int>(groups), share(groups), static_cast<int>(devices), share(devices));

    retrieve_solvo_valueconversionsconfiguration(ghvra_solvofieldoptionlabel_table_name, plant.fol_num, plant.fol);
    long labels = 0;
    for (const folelement& label : plant.fol) {
        if (!label.IsPresent) continue;
        ++labels;
        verbose_info("%s Loaded conversion option label dpt %s, filed name %s, Symbol %s, Value %s", head.c_str(),
                     label.Dpt.c_str(), label.DptFieldName.c_str(), label.SymValue.c_str(), label.NumValue.c_str());
    }
    verbose_info("[hvrad] Loaded %ld Solvo Conversion Field Option Label", labels);

    retrieve_solvo_loadcontroltrackconfiguration(kLoadControlTrackTable, plant.lct_num, plant.lct);
    verbose_info("[hvrad] Loaded %ld Solvo LoadControlTrack objects", static_cast<long>(plant.lct_num));

    const std::optional<std::string> own = eibd_read_sourceaddress();
    const int32_t address = own ? convert_hexstringtosolvophysicaladdress(own->c_str()) : -1;
    if (address < 0) {
        error("SolvoGatewayutil->perform_SOLVOGateway error: no webserver address defined");
        // The children hold their links to the KNX daemon: they go first.
        solvosuitekill();
        prockit::end_process(1);
    }
    plant.webserver_address = static_cast<uint16_t>(address);
    plant.webserver_address_str = *own;
    // The manager's replies of the load were freed into the heap; the
    // process keeps only the image for the rest of its life.
    malloc_trim(0);
}

gwskel::Traits make_traits() {
    gwskel::Traits t = solvo_gateway_traits();
    t.grammar = solvo_command_grammar();
    t.serve = serve;
    t.unknown_word_unanswered = true;
    t.listener_kinds = kListenerKinds;
    t.started = load_image;
    t.each_pass = owed_reports;
    return t;
}

// Made on first use: the suite's traits it starts from are another file's static.
gwskel::Gateway& gateway() {
    static const gwskel::Traits traits = make_traits();
    static gwskel::Gateway g(traits);
    return g;
}

}  // namespace

void perform_SOLVOGateway(pid_t /*watchdog_process*/, int custom_process_id) {
    debug("entering SolvoGatewayutil->perform_SolvoGateway");
    gateway().run(custom_process_id);
}
