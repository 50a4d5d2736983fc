// The SAI gateway process ("SAIGateway", started by start_SAIGateway with
// its process-table row): one communication section of type "SAI" on a KNX
// daemon link, with four children joined to it by pipes (listener, speaker,
// property-read manager, property-write manager; SAIModules.h). This file is
// the suite around them, on the gateway skeleton: the run-time entry, the
// start-up by kind (0 listener, 1 speaker, 2 property-read manager, 3
// property-write manager, 5 all four), the suite check with its restart
// budget, the stop, the signal work and the keep-alive answer; and the
// gateway's settings reader.
//
// The service loop that uses the suite (command socket, plant image, device
// emulation, the children's lines) is the gateway loop of the x86 build; the
// other builds' body only says it is unsupported there and sleeps, so no
// section is read and no child is started.
//
// Where this differs from the suite as first described:
// - The suite check runs in the loop after SIGCHLD or SIGPIPE, not inside
//   their handlers; a stored pid of 0 (a failed fork) is never waited for or
//   signalled: its child is started again after a second.
// - The common ones of the skeleton (gateway_skeleton.h): children whose
//   restarts are not counted are started again at most once a second; the
//   parent's pipe ends to its children are written without blocking.
// - Kept: the restart budget never resets while the process lives.
// - An event field or the alarm e-mail's extended body longer than its
//   511-character parameter slot is cut to the slot. Kept: the alarm body is
//   extended in the notification object for the one send and restored after.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway_skeleton.h"
#include "sai_plant.h"

using t_saigatewaylow = gwskel::SectionLow;

// The link keyword a section's name begins with (any case); a section named
// exactly so has its restarts counted (five in all, over its four children).
inline constexpr std::string_view kSaiEibdKeyword = "SAIEIBD";

// The start-up kinds.
inline constexpr int kSaiStartListener = 0;
inline constexpr int kSaiStartSpeaker = 1;
inline constexpr int kSaiStartPropertyRead = 2;
inline constexpr int kSaiStartPropertyWrite = 3;
inline constexpr int kSaiStartAll = 5;

// The gateway-side pipe ends of a running section's line children: the
// property-read manager, then the property-write manager.
inline constexpr size_t kSaiPropertyReadManager = 0;
inline constexpr size_t kSaiPropertyWriteManager = 1;

// The request counter is a long that wraps to 0 at this value.
inline constexpr long kSaiRequestIdWrap = 2147483647L;

// The process body. The x86 build's is the service loop; the other builds'
// logs the unsupported line (error level), then sleeps of 30 seconds for ever.
[[noreturn]] void perform_SAIGateway(pid_t watchdog_process, int custom_process_id);

// The SAI keys from `table` (HVRA_SAI_CONFIGURATION by default), each with
// its default when absent; a loop time-out below 1 or not numeric gives 5.
void parse_saiconf_table(const std::string& table);

// The gateway's traits on the skeleton. The service loop adds its command
// handler and its listener lines.
const gwskel::Traits& sai_gateway_traits();

// ---- The suite of the running gateway -----------------------------------------------------------

int sai_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
// The function-property way takes no pipe end and no child: none is started.
int saigatewaylowstaticinit(const t_saigateway& g, int write_endpoint, int read_endpoint, int propertyread_endpoint,
                            int propertywrite_endpoint, int functionproperty_endpoint, pid_t listener, pid_t speaker,
                            pid_t propertyreadmanager, pid_t propertywritemanager, pid_t functionpropertymanager,
                            int inx);
// Stores each value that is not -1 into entry `gatewayindex`.
void saigatewaylowstaticupdate(int gatewayindex, int write_endpoint, int read_endpoint, int propertyread_endpoint,
                               int propertywrite_endpoint, int functionproperty_endpoint, pid_t listener,
                               pid_t speaker, pid_t propertyreadmanager, pid_t propertywritemanager,
                               pid_t functionpropertymanager);
void saisuitecheck();
void saisuiteterminate();
void saisuitekill();

// What each signal leads to (the skeleton's loop runs it).
[[noreturn]] void saigateway_sigterm_handler(int signo);
void saigateway_sigpipe_handler(int signo);
void saigateway_sigchld_handler(int signo);
void saigateway_sigkeep_handler(int signo);

// The request counter: the skeleton counts the requests served;
// get_sai_request_id gives that count folded back to 0 at kSaiRequestIdWrap
// (sai_request_id_of, the fold alone).
long get_sai_request_id();
long sai_request_id_of(long served);

// ---- The bus device the configurator programs, and the reports to the core ----------------------
//
// The service loop decides when to answer and report; these functions do it.
// The answers go to the first running section's speaker or property-write
// manager; the reports to the core's socket (wait "5"), their parameters as
// decimal texts, each text cut to its 511-character slot.

// Descriptor payloads: type "00" and the fourteen bytes of type "02"
// (manufacturer 0x002C, device type 0x01A4, version 1, link byte 0x3F, no channels).
inline constexpr std::string_view kSaiDescriptor0 = "002C01A401";
inline constexpr std::string_view kSaiDescriptor2 = "002C01A4013F0000000000000000";
// Event types that also send the alarm e-mail, and its template's category.
inline constexpr int kSaiFirstAlarmEvent = 51;
inline constexpr int kSaiLastAlarmEvent = 82;
inline constexpr int kSaiIntrusionAlarmCategory = 1;

// The plant as the loop loaded it at start; the event report reads it.
struct SaiPlantImage {
    std::vector<t_saipartialization> partializations;
    int partializations_num = 0;
    std::vector<t_saizone> zones;
    int zones_num = 0;
    std::vector<t_saigroupaddress> groupaddresses;
    int groupaddresses_num = 0;
    std::vector<t_saiemailnotification> emailnotifications;
    int emailnotifications_num = 0;
};
SaiPlantImage& sai_plant_image();
// The gateway state save_fsmstate keeps (1 configuring, 3 programming, 4 programmed).
int sai_fsmstate();
// The state as the loop read it from its section at start (no report to the core).
void sai_fsmstate_loaded(int state);

// The answers: bytes written, 0 when no section runs, -1 for a failed write
// (or an unknown descriptor type, when nothing is written).
ssize_t send_physicaladdressresponse_datagram();
ssize_t send_devicedescriptorresponse_datagram(std::string_view type, std::string_view destination);
ssize_t send_propertyresponse_datagram(std::string_view source, std::string_view destination,
                                       std::string_view object_index, std::string_view property_id,
                                       std::string_view start_index, std::string_view element_count,
                                       std::string_view payload);

// UPDATESAIWEBSERVERADDRESSVALUE with "%04X", then the KNX daemon's new
// source address (eibd_write_sourceaddress, which ends the process when its
// script cannot run). The core's code.
int assign_physicaladdress(uint16_t address);
// UPDATESAIFSMSTATUSVALUE; the new state is kept whatever the core says. The core's code.
int save_fsmstate(int state);
// RECEIVESAIPARTIALIZATIONCHANGE, its refusal logged. The core's code.
int sai_notify_partialization_status(int32_t partialization_id, int32_t partialization_number, int32_t status_id,
                                     int32_t status_value);
// The two halves of it, for a loop that repeats a refused report and logs
// the refusal once per change of the core's answer: the request (the core's
// code) and the refusal's line.
int sai_send_partialization_status(int32_t partialization_id, int32_t partialization_number, int32_t status_id,
                                   int32_t status_value);
void sai_log_partialization_refusal(int32_t partialization_id, int32_t partialization_number, int32_t status_id,
                                    int32_t status_value, int code);
// CHECKSAIGETUSERGRANTSREQUESTS with "SAIPIN", the grants and the flag (1 accepted, 0 refused). The core's code.
int sai_notify_partializations_status(std::string_view grants, int accepted);

// The thirteen fields of an event, as RECEIVESAIEVENTNOTIFICATION carries
// them: `zone_index` is a position in the plant's zones or -1; the sender is
// the gateway (`webserver`), the configurator, a device of the zone, of any
// zone, or else named by `name_of` (none: "-").
using SaiDeviceName = std::function<std::optional<std::string>(uint16_t address)>;
std::array<std::string, 13> sai_event_fields(const SaiPlantImage& plant, int64_t event_time, int32_t event_type,
                                             int zone_index, uint16_t address, int32_t webserver,
                                             int32_t configurator, const SaiDeviceName& name_of);
// Reports an event; for types 51 to 82 with an enabled intrusion-alarm
// template, the template's e-mail with the event's message added to its body.
// The last core request's code, or -1 for a zone index beyond the zones or an
// address that is not a decimal number.
int sai_notify_event(int64_t event_time, int32_t event_type, int zone_index, const char* address,
                     int32_t webserver, int32_t configurator);

// The console listing of the loaded plant.
void out_map_print();
