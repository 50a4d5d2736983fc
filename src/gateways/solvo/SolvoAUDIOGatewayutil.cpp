// The Solvo audio gateway process (see SolvoAUDIOGatewayutil.h): its
// settings, its traits on the gateway skeleton, the start-up loads, and the
// suite's functions under their names.
#include "SolvoAUDIOGatewayutil.h"

#include <malloc.h>

#include "EIBDutil.h"
#include "SolvoAUDIOModules.h"
#include "SolvoAUDIOutil.h"
#include "box_places.h"
#include "bus_child_launchers.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "keepalive_answer.h"
#include "logging.h"
#include "process_kit.h"
#include "settings_engine.h"
#include "solvoaudio_gateway_commands.h"
#include "solvoaudio_telegram_intake.h"

namespace {

using namespace dbsettings;

// ---- Settings ---------------------------------------------------------------------------------

const Key kSolvoaudioKeys[] = {
    number("HVRA_SOLVOAUDIOLISTENERS_TIMEOUT", &ghvra_solvoaudiolisteners_timeout, 5, at_least(1)).absent_warning(),
    text("HVRA_SOLVOAUDIOCOMMAND_SOCKET_FILE", &ghvra_solvoaudiocommand_socket_file,
         HVRA_SOLVOAUDIOGATEWAY_SOCKET),
    text("HVRA_SOLVOAUDIOGROUPADDRESSES_TABLE_NAME", &ghvra_solvoaudiogroupaddresses_table_name,
         "HVRAD_SOLVO_GROUPADDRESSES"),
    text("HVRA_SOLVOAUDIOOBJECTS_TABLE_NAME", &ghvra_solvoaudioobjects_table_name, "HVRAD_SOLVO_OBJECTS"),
    text("HVRA_SOLVOAUDIOFIELDOPTIONLABEL_TABLE_NAME", &ghvra_solvoaudiofieldoptionlabel_table_name,
         "HVRAD_SOLVO_FIELD_OPTION_LABEL"),
};

const Reader kSolvoaudioReader{"parse_solvoaudioconf_table", DefaultQuotes::None, kSolvoaudioKeys};

// Fixed names: no setting moves the section properties or the memory lists.
const std::string kSolvoAudioPropertyTable = "HVRA_SOLVOAUDIO_CONFIGURATION";
const std::string kListeningTable = "HVRA_SOLVOAUDIOGATEWAY_RADIOFM_MEMORYLISTENING";
const std::string kChangedTable = "HVRA_SOLVOAUDIOGATEWAY_RADIOFM_MEMORYCHANGED";

// ---- The plant and the intake -----------------------------------------------------------------

// Made on first use, in the gateway process only: hvrad and every other
// process it forks would otherwise carry the address images.
SolvoAudioGatewayImage& audio_image() {
    static SolvoAudioGatewayImage held;
    return held;
}

int audio_to_core(std::string_view request, std::span<const hvrad_fsmparam> params) {
    return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, request, params, nullptr, FSMCORE_WAITTIME);
}

SolvoAudioTelegramIntake& audio_intake() {
    static SolvoAudioTelegramIntake held(audio_image(), audio_to_core);
    return held;
}

// Logged by the skeleton with its word's tags; the word's own checks come
// before the section is looked up, and a word that changes the image alone
// names no section.
int serve_audio(gwskel::Gateway& g, const gwrequest::Request& request) {
    const SolvoAudioCommand command = solvoaudio_serve_command(audio_image(), request);
    if (command.code != 0 || command.line.empty()) return command.code;
    const gwskel::Gateway::OpenedSection opened = g.open_section(request);
    if (!opened.section) return opened.code;
    return g.post_to_speaker(*opened.section, command.line);
}

constexpr std::string_view kAudioRecdgramFields[] = {"Request",   "SourceAddress", "DestinationAddress",
                                                "FrameType", "DataLength",    "Payload"};

void take_audio_line(gwskel::Gateway&, size_t, std::span<const std::string_view> fields) { audio_intake().take(fields); }

void owed_audio_reports(gwskel::Gateway&) { audio_intake().owed_reports(); }

constexpr gwskel::ListenerKind kAudioListenerKinds[] = {{"RECDGRAM", kAudioRecdgramFields, take_audio_line}};

double address_share(size_t count) { return static_cast<double>(count) * 100.0 / kSolvoAddressCount; }

// The loader gives one entry per address; the loop keeps the present ones.
template <class Entry>
void keep_present(std::vector<Entry>& all, SolvoAddressImage<Entry>& compact) {
    compact.clear();
    for (Entry& entry : all)
        if (entry.IsPresent) {
            Entry& kept = compact.add(entry.Index);
            kept = std::move(entry);
            kept.IsPresent = 1;
        }
    std::vector<Entry>().swap(all);
}

// Steps 6 and 7 of the start-up, after the children have started.
void load_image(gwskel::Gateway&) {
    SolvoAudioGatewayImage& plant = audio_image();
    {
        std::vector<mcastgroupknx2system> groups;
        std::vector<ucastpropertyknx2system> devices;
        retrieve_solvoaudio_plantconfiguration(
            ghvra_solvoaudiogroupaddresses_table_name, ghvra_solvoaudioobjects_table_name, kListeningTable,
            kChangedTable, groups, plant.outgoing_num, plant.outgoing, devices, plant.radioFM_listenings_num,
            plant.radioFM_listenings, plant.radioFM_changed_num, plant.radioFM_changed);
        keep_present(groups, plant.gincoming);
        keep_present(devices, plant.pincoming);
    }
    for (const mcastgroupknx2system& g : plant.gincoming.entries())
        verbose_info("SolvoAUDIOGateway - Loaded groupaddress number %d, value %s", static_cast<int>(g.Index),
                     convert_solvoaudiogroupaddresstohexstring(static_cast<uint16_t>(g.Index), "3-Level")
                         .value_or("")
                         .c_str());
    for (const ucastpropertyknx2system& d : plant.pincoming.entries())
        verbose_info("SolvoAUDIOGateway - Loaded deviceaddress number %d, value %s", static_cast<int>(d.Index),
                     convert_solvoaudiophysicaladdresstohexstring(static_cast<uint16_t>(d.Index)).c_str());
    long objects = 0;
    for (const system2knx& slot : plant.outgoing) {
        if (!slot.IsPresent) continue;
        ++objects;
        verbose_info("SolvoAUDIOGateway - Loaded object id %ld, dpt %s, filed name %s, current value %s, valid %d",
                     static_cast<long>(slot.Element.ObjectID), slot.Element.Dpt.c_str(),
                     slot.Element.DptFieldName.c_str(), slot.Element.CurrentValue.c_str(),
                     static_cast<int>(slot.Element.IsValid));
    }
    const size_t groups = plant.gincoming.entries().size();
    const size_t devices = plant.pincoming.entries().size();
    verbose_info("[hvrad] Loaded %ld SolvoAUDIO Objects, %d GroupAddresses (%03.2f%%), %d DeviceAddresses (%03.2f%%)",
                 objects, static_cast<int>(groups), address_share(groups), static_cast<int>(devices), address_share(devices));

    retrieve_solvoaudio_valueconversionsconfiguration(ghvra_solvoaudiofieldoptionlabel_table_name, plant.fol_num,
                                                      plant.fol);
    long labels = 0;
    for (const folelement& label : plant.fol) {
        if (!label.IsPresent) continue;
        ++labels;
        verbose_info("Loaded conversion option label dpt %s, filed name %s, Symbol %s, Value %s", label.Dpt.c_str(),
                     label.DptFieldName.c_str(), label.SymValue.c_str(), label.NumValue.c_str());
    }
    verbose_info("[hvrad] Loaded %ld SolvoAUDIO Conversion Field Option Label", labels);

    const std::optional<std::string> own = eibd_read_sourceaddress();
    if (!own || convert_hexstringtosolvoaudiophysicaladdress(own->c_str()) < 0) {
        error("SolvoAUDIOGatewayutil->perform_SOLVOAUDIOGateway error: no webserver address defined");
        // The children hold their links to the KNX daemon: they go first.
        solvoaudiosuitekill();
        prockit::end_process(1);
    }
    plant.source_address = *own;
    // The manager's replies of the load were freed into the heap; the
    // process keeps only the image for the rest of its life.
    malloc_trim(0);
}

// ---- Children and traits -------------------------------------------------------------------------

constexpr std::string_view kSolvoAudioCounters[] = {"EIBD"};

constexpr gwskel::LinkKind kAudioLinkKinds[] = {
    {kSolvoAudioEibdKeyword, &bus_child_launcher("start_SOLVOAUDIOListenerEIBD"),
     perform_module_solvoaudiolistener_eibd, &bus_child_launcher("start_SOLVOAUDIOSpeakerEIBD"),
     perform_module_solvoaudiospeaker_eibd, 0},
};

gwskel::Traits make_audio_traits() {
    gwskel::Traits t;
    t.process_name = "SolvoAUDIOGateway";
    t.keepalive_process = "SOLVOAUDIOGateway";
    t.file = "SolvoAUDIOGatewayutil";
    t.bus = "solvoaudio";
    t.bus_upper = "SolvoAUDIO";
    t.ways_of = "SolvoAUDIO";
    t.ways_for = "SolvoAUDIO bus";
    t.children_of = "listen/speak with EIB/KNX bus, restart them if needed... ";
    t.listener_label = "SolvoAUDIO bus listener";
    t.keepalive_head = "SolvoAUDIOGateway->solvoaudiogateway_sigkeep_handler";
    t.select_head = "SolvoAUDIOGateway->perform_SolvoAUDIOGateway";
    t.read_settings = parse_solvoaudioconf_table;
    t.socket_file = &ghvra_solvoaudiocommand_socket_file;
    t.loop_timeout = &ghvra_solvoaudiolisteners_timeout;
    t.idle_tag = "SOLVOAUDIOG";
    t.section_type = "SOLVOAUDIO";
    t.property_table = &kSolvoAudioPropertyTable;
    // The gateway serves one section; the others of its process are left out with a warning.
    t.max_sections = 1;
    t.loader = "parse_solvoaudio_table";
    t.kinds = kAudioLinkKinds;
    t.startup_all = kSolvoAudioStartAll;
    t.restart_rule = gwskel::RestartRule::ExactName;
    t.restart_counters = kSolvoAudioCounters;
    t.prefix = "SAUG";
    t.digits = 4;
    t.code_base = 2300;
    t.grammar = solvoaudio_command_grammar();
    t.section_request = gwskel::Traits::SectionRequest{.serve_first = serve_audio};
    t.unknown_word_unanswered = true;
    t.listener_kinds = kAudioListenerKinds;
    t.started = load_image;
    t.each_pass = owed_audio_reports;
    // Interrupted reads of the loop resume after these two.
    t.child_signal_flags = SA_RESTART;
    return t;
}

// Made on first use: the grammar it copies is another file's static.
gwskel::Gateway& audio_gateway() {
    static const gwskel::Traits traits = make_audio_traits();
    static gwskel::Gateway g(traits);
    return g;
}

}  // namespace

void parse_solvoaudioconf_table(const std::string& table) { read_settings(kSolvoaudioReader, table); }

void perform_SolvoAUDIOGateway(pid_t /*watchdog_process*/, int custom_process_id) {
    debug("entering SolvoAUDIOGatewayutil->perform_SolvoAUDIOGateway");
    audio_gateway().run(custom_process_id);
}

int solvoaudio_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}

void solvoaudiosuitecheck() { gwskel::running().suitecheck(); }
void solvoaudiosuiteterminate() { gwskel::running().suiteterminate(); }
void solvoaudiosuitekill() { gwskel::running().suitekill(); }

void solvoaudiogateway_sigterm_handler(int) { gwskel::running().on_sigterm(); }
void solvoaudiogateway_sigpipe_handler(int) { gwskel::running().on_child_signal("SIGPIPE"); }
void solvoaudiogateway_sigchld_handler(int) { gwskel::running().on_child_signal("SIGCHLD"); }
void solvoaudiogateway_sigkeep_handler(int) {
    answer_keepalive({"SolvoAUDIOGateway", "SOLVOAUDIOGateway", "SolvoAUDIOGateway->solvoaudiogateway_sigkeep_handler"},
                     ghvra_fsmcommand_socket_file);
}
