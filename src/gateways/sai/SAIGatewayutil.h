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
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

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
