// The SAI gateway process (see SAIGatewayutil.h): its settings, its traits
// on the gateway skeleton, and the suite's functions under their names.
#include "SAIGatewayutil.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "EIBDutil.h"
#include "SAIModules.h"
#include "Solvoutil.h"
#include "SAIutil.h"
#include "box_places.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "whole_number.h"
#include "bus_child_launchers.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "keepalive_answer.h"
#include "logging.h"
#include "settings_engine.h"
#include "unsupported_body.h"

namespace {

using namespace dbsettings;

// ---- Settings ---------------------------------------------------------------------------------

const Key kSaiKeys[] = {
    number("HVRA_SAILISTENERS_TIMEOUT", &ghvra_sailisteners_timeout, 5, at_least(1)).absent_warning(),
    text("HVRA_SAICOMMAND_SOCKET_FILE", &ghvra_saicommand_socket_file,
         HVRA_SAIGATEWAY_SOCKET),
    text("HVRA_SAIPARTIALIZATIONS_TABLE_NAME", &ghvra_saipartializations_table_name,
         "HVRA_SAIGATEWAY_SAIPARTIALIZATIONS"),
    text("HVRA_SAIZONES_TABLE_NAME", &ghvra_saizones_table_name, "HVRA_SAIGATEWAY_SAIZONES"),
    text("HVRA_SAIDEVICES_TABLE_NAME", &ghvra_saidevices_table_name, "HVRA_SAIGATEWAY_SAIDEVICES"),
    text("HVRA_SAIGROUPADDRESSES_TABLE_NAME", &ghvra_saigroupaddresses_table_name,
         "HVRA_SAIGATEWAY_SAIGROUPADDRESSES"),
    text("HVRA_SAIEMAILNOTIFICATIONS_TABLE_NAME", &ghvra_saiemailnotifications_table_name,
         "HVRA_SAIGATEWAY_SAIEMAILNOTIFICATIONS"),
};

const Reader kSaiReader{"parse_saiconf_table", DefaultQuotes::None, kSaiKeys};

// The sections' properties live in the gateway's own settings table.
const std::string kSaiPropertyTable = kSaiSettingsTable;

// ---- Children -----------------------------------------------------------------------------------

constexpr std::string_view kSaiCounters[] = {"EIBD"};

constexpr gwskel::LineChild kManagers[] = {
    {"SAIPropertyReadManager", &bus_child_launcher("start_SAIPropertyReadManagerEIBD"),
     perform_module_saipropertyreadmanager_eibd, kSaiStartPropertyRead},
    {"SAIPropertyWriteManager", &bus_child_launcher("start_SAIPropertyWriteManagerEIBD"),
     perform_module_saipropertywritemanager_eibd, kSaiStartPropertyWrite},
};

constexpr gwskel::LinkKind kLinkKinds[] = {
    {kSaiEibdKeyword, &bus_child_launcher("start_SAIListenerEIBD"), perform_module_sailistener_eibd,
     &bus_child_launcher("start_SAISpeakerEIBD"), perform_module_saispeaker_eibd, 0, kManagers},
};

gwskel::Traits make_sai_traits() {
    gwskel::Traits t;
    t.process_name = "SAIGateway";
    t.file = "SAIGatewayutil";
    t.bus = "sai";
    t.bus_upper = "SAI";
    t.ways_of = "SAI";
    t.ways_for = "SAI bus";
    t.children_of = "listen/speak with EIB/KNX bus, restart them if needed... ";
    t.listener_label = "SAI/KNX bus listener";
    t.keepalive_head = "SAIGatewayutil->saigateway_sigkeep_handler";
    t.read_settings = parse_saiconf_table;
    t.socket_file = &ghvra_saicommand_socket_file;
    t.loop_timeout = &ghvra_sailisteners_timeout;
    t.idle_tag = "SAIG";
    t.select_head = "SAIGatewayutil->perform_SAIGateway";
    t.section_type = "SAI";
    t.property_table = &kSaiPropertyTable;
    // The gateway serves one section; the others of its process are left out with a warning.
    t.max_sections = 1;
    t.loader = "parse_sai_table";
    t.kinds = kLinkKinds;
    t.startup_all = kSaiStartAll;
    t.restart_rule = gwskel::RestartRule::ExactName;
    t.restart_counters = kSaiCounters;
    t.prefix = "SAIG";
    t.digits = 4;
    t.code_base = 2200;
    // Interrupted reads of the loop resume after these two.
    t.child_signal_flags = SA_RESTART;
    return t;
}

const gwskel::Traits kSaiTraits = make_sai_traits();

}  // namespace

const gwskel::Traits& sai_gateway_traits() { return kSaiTraits; }

void parse_saiconf_table(const std::string& table) { read_settings(kSaiReader, table); }

#ifndef HVRA_X86
// The x86 build's body is its service loop.
void perform_SAIGateway(pid_t /*watchdog_process*/, int /*custom_process_id*/) {
    gwskel::unsupported_in_this_version("SAIGatewayutil->perform_SAIGateway");
}
#endif

int sai_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}

int saigatewaylowstaticinit(const t_saigateway& g, int write_endpoint, int read_endpoint, int propertyread_endpoint,
                            int propertywrite_endpoint, int /*functionproperty_endpoint*/, pid_t listener,
                            pid_t speaker, pid_t propertyreadmanager, pid_t propertywritemanager,
                            pid_t /*functionpropertymanager*/, int inx) {
    gwskel::Gateway& gateway = gwskel::running();
    const auto index = static_cast<size_t>(inx);
    gateway.lowstaticinit(g, read_endpoint, write_endpoint, listener, speaker, index);
    gateway.lowstaticupdate_line_child(index, kSaiPropertyReadManager, propertyread_endpoint, propertyreadmanager);
    gateway.lowstaticupdate_line_child(index, kSaiPropertyWriteManager, propertywrite_endpoint, propertywritemanager);
    return 0;
}

void saigatewaylowstaticupdate(int gatewayindex, int write_endpoint, int read_endpoint, int propertyread_endpoint,
                               int propertywrite_endpoint, int /*functionproperty_endpoint*/, pid_t listener,
                               pid_t speaker, pid_t propertyreadmanager, pid_t propertywritemanager,
                               pid_t /*functionpropertymanager*/) {
    gwskel::Gateway& gateway = gwskel::running();
    const auto index = static_cast<size_t>(gatewayindex);
    gateway.lowstaticupdate(index, read_endpoint, write_endpoint, listener, speaker);
    gateway.lowstaticupdate_line_child(index, kSaiPropertyReadManager, propertyread_endpoint, propertyreadmanager);
    gateway.lowstaticupdate_line_child(index, kSaiPropertyWriteManager, propertywrite_endpoint, propertywritemanager);
}

void saisuitecheck() { gwskel::running().suitecheck(); }
void saisuiteterminate() { gwskel::running().suiteterminate(); }
void saisuitekill() { gwskel::running().suitekill(); }

void saigateway_sigterm_handler(int) { gwskel::running().on_sigterm(); }
void saigateway_sigpipe_handler(int) { gwskel::running().on_child_signal("SIGPIPE"); }
void saigateway_sigchld_handler(int) { gwskel::running().on_child_signal("SIGCHLD"); }
void saigateway_sigkeep_handler(int) {
    answer_keepalive({kSaiTraits.process_name, kSaiTraits.process_name, kSaiTraits.keepalive_head},
                     ghvra_fsmcommand_socket_file);
}

long sai_request_id_of(long served) { return served % kSaiRequestIdWrap; }

long get_sai_request_id() {
    debug("entering SAIGatewayutil->get_sai_request_id");
    const long id = sai_request_id_of(gwskel::running().requests_served());
    debug("exiting SAIGatewayutil->get_sai_request_id");
    return id;
}

// ---- The bus device and the reports to the core -----------------------------------------------

namespace {

SaiPlantImage gSaiPlant;
int gSaiFsmState = -1;

// The first running section, none when there is none (or no gateway runs here).
std::optional<size_t> running_section() {
    gwskel::Gateway* gateway = gwskel::running_if_any();
    if (gateway == nullptr) return std::nullopt;
    for (size_t i = 0; i < gateway->sections(); ++i)
        if (gateway->low(i).Gateway.Running) return i;
    return std::nullopt;
}

// A whole line to the section's child; the caller's texts for both outcomes.
ssize_t answer_line(std::optional<size_t> line_child, const std::string& line, const char* failed,
                    const char* posted) {
    const std::optional<size_t> section = running_section();
    if (!section) return 0;
    const ssize_t n = gwskel::running().write_to_child(*section, line_child, line);
    if (n != static_cast<ssize_t>(line.size())) {
        error("%s", failed);
        return -1;
    }
    debug("%s", posted);
    return n;
}

// A parameter slot holds 511 characters: a longer text is cut there, never
// written past it.
std::string in_slot(std::string_view text) {
    return std::string(text.substr(0, std::min(text.size(), fsmcodec::kSlotValueMax)));
}

int core_request(std::string_view name, const std::vector<std::string>& values) {
    std::vector<hvrad_fsmparam> slots(values.size());
    for (size_t i = 0; i < values.size(); ++i) slots[i].assign(in_slot(values[i]));
    return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, name, slots, nullptr, FSMCORE_WAITTIME);
}

std::string hex4(uint32_t address) {
    char text[16];
    snprintf(text, sizeof text, "%04X", static_cast<unsigned>(address));
    return text;
}

}  // namespace

SaiPlantImage& sai_plant_image() { return gSaiPlant; }
int sai_fsmstate() { return gSaiFsmState; }
void sai_fsmstate_loaded(int state) { gSaiFsmState = state; }

ssize_t send_physicaladdressresponse_datagram() {
    return answer_line(std::nullopt, sai_pipe_line({"PHYSICALADDRESSRESPONSE", "0/0/0"}),
                       "SAIGatewayutil->send_physicaladdressresponse_datagram error: write failed with error",
                       "SAIGatewayutil->send_physicaladdressresponse_datagram datagram successfully posted onto "
                       "speaker of the selected communication section");
}

ssize_t send_devicedescriptorresponse_datagram(std::string_view type, std::string_view destination) {
    std::string_view payload;
    if (lineproto::equals_nocase(type, "00"))
        payload = kSaiDescriptor0;
    else if (lineproto::equals_nocase(type, "02"))
        payload = kSaiDescriptor2;
    else {
        error("SAIGatewayutil->send_devicedescriptorresponse_datagram error: device descriptor '%s' unknown",
              std::string(type).c_str());
        return -1;
    }
    return answer_line(std::nullopt, sai_pipe_line({"DEVICEDESCRIPTORRESPONSE", type, destination, payload}),
                       "SAIGatewayutil->send_devicedescriptorresponse_datagram error: write failed with error",
                       "SAIGatewayutil->send_devicedescriptorresponse_datagram datagram successfully posted onto "
                       "speaker of the selected communication section");
}

ssize_t send_propertyresponse_datagram(std::string_view source, std::string_view destination,
                                       std::string_view object_index, std::string_view property_id,
                                       std::string_view start_index, std::string_view element_count,
                                       std::string_view payload) {
    return answer_line(kSaiPropertyWriteManager,
                       sai_pipe_line({"PROPRESPONSE", source, destination, object_index, property_id, start_index,
                               element_count, payload}),
                       "SAIGatewayutil->perform_SAIGateway error: write failed with error",
                       "SAIGatewayutil->perform_SAIGateway datagram successfully posted onto property write manager "
                       "of the selected communication section");
}

int assign_physicaladdress(uint16_t address) {
    const int rc = core_request(fsmreq::UPDATESAIWEBSERVERADDRESSVALUE, {hex4(address)});
    if (rc != 0)
        error("SAIGatewayutil->assign_physicaladdress error updating webserver address to '%04X'",
              static_cast<unsigned>(address));
    info("--- WRITING SAI new address ---");
    eibd_write_sourceaddress(address);
    return rc;
}

int save_fsmstate(int state) {
    info("--- updating FSM status to '%d'", state);
    const int rc = core_request(fsmreq::UPDATESAIFSMSTATUSVALUE, {std::to_string(state)});
    if (rc != 0) error("SAIGatewayutil->save_fsmstate error updating FSM status to '%d'", state);
    // Kept either way: the loop's gate follows the state it set, not the row.
    gSaiFsmState = state;
    return rc;
}

int sai_send_partialization_status(int32_t partialization_id, int32_t partialization_number, int32_t status_id,
                                   int32_t status_value) {
    info("============ partialization ID %d status -> %d", partialization_id, status_value);
    return core_request(fsmreq::RECEIVESAIPARTIALIZATIONCHANGE,
                        {std::to_string(partialization_id), std::to_string(partialization_number),
                         std::to_string(status_id), std::to_string(status_value)});
}

void sai_log_partialization_refusal(int32_t partialization_id, int32_t partialization_number, int32_t status_id,
                                    int32_t status_value, int code) {
    error("SAIGatewayutil->sai_notify_partialization_status error notifying sai partialization status change to "
          "fsmcore (partialization ID '%d', partialization number '%d', status ID '%d', new status value '%d') - "
          "error code %d",
          partialization_id, partialization_number, status_id, status_value, code);
}

int sai_notify_partialization_status(int32_t partialization_id, int32_t partialization_number, int32_t status_id,
                                     int32_t status_value) {
    const int rc = sai_send_partialization_status(partialization_id, partialization_number, status_id, status_value);
    if (rc != 0) sai_log_partialization_refusal(partialization_id, partialization_number, status_id, status_value, rc);
    return rc;
}

int sai_notify_partializations_status(std::string_view grants, int accepted) {
    const int rc = core_request(fsmreq::CHECKSAIGETUSERGRANTSREQUESTS,
                                {"SAIPIN", std::string(grants), std::to_string(accepted)});
    if (rc != 0)
        error("SAIGatewayutil->sai_notify_partializations_status error processing request '%s' onto fsmcommand "
              "socket. The return value is %d",
              fsmreq::CHECKSAIGETUSERGRANTSREQUESTS.data(), rc);
    return rc;
}

std::array<std::string, 13> sai_event_fields(const SaiPlantImage& plant, int64_t event_time, int32_t event_type,
                                             int zone_index, uint16_t address, int32_t webserver,
                                             int32_t configurator, const SaiDeviceName& name_of) {
    const t_saizone* zone = nullptr;
    const t_saipartialization* partialization = nullptr;
    const auto zone_at = [&](int index) -> const t_saizone* {
        return index >= 0 && static_cast<size_t>(index) < plant.zones.size() ? &plant.zones[static_cast<size_t>(index)]
                                                                              : nullptr;
    };
    zone = zone_at(zone_index);
    // The event's partialization is its zone's, only when the event named the zone.
    if (zone != nullptr && zone->Partialization_Index >= 0 &&
        static_cast<size_t>(zone->Partialization_Index) < plant.partializations.size())
        partialization = &plant.partializations[static_cast<size_t>(zone->Partialization_Index)];

    std::string device_id = "-1", device_address = hex4(address), device_name = "-";
    const auto device_in = [&](const t_saizone& z) -> const t_saidevice* {
        for (int d = 0; d < z.DeviceCount && static_cast<size_t>(d) < z.Devices.size(); ++d)
            if (convert_hexnumstringtosolvophysicaladdress(z.Devices[static_cast<size_t>(d)].Device_Address.c_str()) ==
                static_cast<int32_t>(address))
                return &z.Devices[static_cast<size_t>(d)];
        return nullptr;
    };
    if (static_cast<int32_t>(address) == webserver) {
        device_name = "_HVRA_DBCONSTANT_SAI_WEBSERVER_NAME";
    } else if (static_cast<int32_t>(address) == configurator) {
        device_name = "_HVRA_DBCONSTANT_SAI_CONFIGURATOR_NAME";
    } else {
        const t_saidevice* device = zone != nullptr ? device_in(*zone) : nullptr;
        for (size_t z = 0; device == nullptr && z < plant.zones.size(); ++z)
            if ((device = device_in(plant.zones[z])) != nullptr) zone = &plant.zones[z];
        if (device != nullptr) {
            device_id = std::to_string(device->Device_Id);
            device_address = device->Device_Address;
            device_name = device->Device_Name;
        } else if (name_of) {
            device_name = name_of(address).value_or("-");
        }
    }
    char message[64];
    snprintf(message, sizeof message, "_HVRA_DBCONSTANT_EVENT_SAI_CLASS_%02d", static_cast<int>(event_type));
    std::array<std::string, 13> fields = {
        std::to_string(event_time),
        zone != nullptr ? std::to_string(zone->Zone_Id) : "-1",
        zone != nullptr ? std::to_string(zone->Zone_Number) : "-1",
        zone != nullptr ? zone->Zone_Name : "-",
        partialization != nullptr ? std::to_string(partialization->Partialization_Id) : "-1",
        partialization != nullptr ? std::to_string(partialization->Partialization_Number) : "-1",
        partialization != nullptr ? partialization->Partialization_Name : "-",
        device_id,
        device_address,
        device_name,
        message,
        std::to_string(event_type),
        "SAI"};
    for (std::string& f : fields) f = in_slot(f);
    return fields;
}

namespace {

// The alarm e-mail: the template's body extended by the event's message for
// the one send, then restored. Each step runs after a failed one.
int send_alarm_mail(const std::string& message, int64_t event_time, int32_t event_type) {
    t_saiemailnotification* tmpl = nullptr;
    for (auto& n : gSaiPlant.emailnotifications)
        if (n.IsValid && n.Category == kSaiIntrusionAlarmCategory) {
            tmpl = &n;
            break;
        }
    if (tmpl == nullptr) {
        error("SAIGatewayutil->sai_notify_event error sending mail for sai event ( event time '%d', event class '%d' ) "
              "- email notification template not found",
              static_cast<int>(event_time), event_type);
        return -1;
    }
    if (sai_read_emailnotification_enableflag(tmpl) == 0) {
        warning("SAIGatewayutil->sai_notify_event error sai email notification body is disabled");
        return -1;
    }
    if (sai_read_emailnotification_body(tmpl) != 0)
        error("SAIGatewayutil->sai_notify_event error reading sai email notification body with ID '%d' body",
              tmpl->Notify_Id);
    const std::string id = std::to_string(tmpl->Notify_Id);
    const auto step = [&](std::string_view name, const std::vector<std::string>& values) {
        const int rc = core_request(name, values);
        if (rc != 0)
            error("SAIGatewayutil->sai_notify_event error updating sai email notification template with ID '%d' - "
                  "error code %d",
                  tmpl->Notify_Id, rc);
        return rc;
    };
    step(fsmreq::UPDATESAIEMAILNOTIFICATIONBODY, {id, tmpl->Body + "[BR]" + message});
    step(fsmreq::SERVICE_RUNONELEMENT, {id, "SENDMAIL", "NO-VALUE", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"});
    return step(fsmreq::UPDATESAIEMAILNOTIFICATIONBODY, {id, tmpl->Body});
}

}  // namespace

int sai_notify_event(int64_t event_time, int32_t event_type, int zone_index, const char* address,
                     int32_t webserver, int32_t configurator) {
    if (zone_index >= 0 && zone_index >= gSaiPlant.zones_num) {
        error("SAIGatewayutil->sai_notify_event error zone index '%d' is not valid", zone_index);
        return -1;
    }
    if (address == nullptr) {
        error("SAIGatewayutil->sai_notify_event error physical address is NULL");
        return -1;
    }
    const NumberRead sender = whole_number(address, NumberRule::StrtolLong);
    if (!sender || sender.value < 0 || sender.value > 0xFFFF) {
        error("SAIGatewayutil->sai_notify_event error physical address '%s' is not numeric", address);
        return -1;
    }
    const std::array<std::string, 13> fields = sai_event_fields(
        gSaiPlant, event_time, event_type, zone_index, static_cast<uint16_t>(sender.value), webserver, configurator,
        [](uint16_t a) -> std::optional<std::string> {
            std::string name;
            if (sai_read_saidevicenamebyphysicaladdress(a, &name) != 0 || name.empty()) return std::nullopt;
            return name;
        });
    int rc = core_request(fsmreq::RECEIVESAIEVENTNOTIFICATION, std::vector<std::string>(fields.begin(), fields.end()));
    if (rc != 0)
        error("SAIGatewayutil->sai_notify_event error notifying sai event to fsmcore ( partialization ID '%s', "
              "partialization number '%s', zone ID '%s', zone number '%s', event time '%d', event class '%d' ) - error "
              "code %d",
              fields[4].c_str(), fields[5].c_str(), fields[1].c_str(), fields[2].c_str(), static_cast<int>(event_time),
              event_type, rc);
    if (event_type >= kSaiFirstAlarmEvent && event_type <= kSaiLastAlarmEvent) {
        const int mailed = send_alarm_mail(fields[10], event_time, event_type);
        // Without a template (or with its mail disabled) no request went after the event's.
        if (mailed != -1) rc = mailed;
    }
    return rc;
}

void out_map_print() {
    const SaiPlantImage& p = gSaiPlant;
    verbose_info("Partializaions count %d", p.partializations_num);
    for (const auto& a : p.partializations)
        verbose_info("Partialization %d: %s [ID %d]", a.Partialization_Number, a.Partialization_Name.c_str(),
                     a.Partialization_Id);
    verbose_info("Zones count %d", p.zones_num);
    for (const auto& z : p.zones) {
        verbose_info("Zone %d: %s [ID %d] -> Partialization %d", z.Zone_Number, z.Zone_Name.c_str(), z.Zone_Id,
                     z.Partialization_Number);
        for (int d = 0; d < z.DeviceCount && static_cast<size_t>(d) < z.Devices.size(); ++d)
            verbose_info("\tDevice: %s [ID %d]", z.Devices[static_cast<size_t>(d)].Device_Name.c_str(),
                         z.Devices[static_cast<size_t>(d)].Device_Id);
    }
    verbose_info("Groupaddresses count %d (%p)", p.groupaddresses_num,
                 static_cast<const void*>(&p.groupaddresses_num));
    for (const auto& g : p.groupaddresses) {
        verbose_info("Groupaddress %d: DPT %s FieldCount %d", g.Address, g.Dpt.c_str(), g.FieldCount);
        for (const auto& f : g.Fields)
            verbose_info("\tField name %s - bits %d - shift %d", f.DptFieldName.c_str(), f.BitLength, f.Offset);
    }
}
