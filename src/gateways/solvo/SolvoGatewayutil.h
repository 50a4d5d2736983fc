// The Solvo gateway process ("SolvoGateway", started by start_SOLVOGateway
// with its process-table row): one communication section of type "SOLVO" on
// a KNX daemon link, with four children joined to it by pipes (listener,
// speaker, property-read manager, function-property manager; SolvoModules.h).
// This file is the suite around them, on the gateway skeleton: the section
// record and its run-time entry, the start-up by kind (0 listener, 1 speaker,
// 2 property-read manager, 4 function-property manager, 5 all four), the
// suite check with its restart budget, the stop, the signal work and the
// keep-alive answer; and the gateway's settings reader.
//
// The service loop that uses the suite (command socket, plant image, the
// children's lines) is the gateway loop of the x86 build (src/x86); the
// other builds' body only says it is unsupported there and sleeps, so no
// section is read and no child is started.
//
// Where this differs from the suite as first described:
// - The suite check runs in the loop after SIGCHLD or SIGPIPE, not inside
//   their handlers; a stored pid of 0 (a failed fork) is never waited for or
//   signalled: its child is started again after a second.
// - The common ones of the skeleton (gateway_skeleton.h): children
//   whose restarts are not counted are started again at most once a second;
//   the parent's pipe ends to its children are written without blocking.
// - Kept: the restart budget never resets while the process lives.
#pragma once

#include <sys/types.h>

#include <string>

#include "gateway_skeleton.h"
#include "solvo_bus_link.h"

using t_solvogatewaylow = gwskel::SectionLow;

// The link keyword of a section's name; a section named exactly so has its
// restarts counted (five in all, over its four children).
inline constexpr std::string_view kSolvoEibdKeyword = "SOLVOEIBD";

// The start-up kinds.
inline constexpr int kSolvoStartListener = 0;
inline constexpr int kSolvoStartSpeaker = 1;
inline constexpr int kSolvoStartPropertyRead = 2;
inline constexpr int kSolvoStartFunctionProperty = 4;
inline constexpr int kSolvoStartAll = 5;

// The gateway-side pipe ends of a running section's children, by line child
// of its kind: the property-read manager, then the function-property manager.
inline constexpr size_t kSolvoPropertyReadManager = 0;
inline constexpr size_t kSolvoFunctionPropertyManager = 1;

// The process body. The x86 build's is the service loop (src/x86); the
// other builds' logs the unsupported line (error level), then sleeps of 30
// seconds for ever.
[[noreturn]] void perform_SOLVOGateway(pid_t watchdog_process, int custom_process_id);

// The gateway's settings (main settings table): listeners' timeout, command
// socket, the plant tables' names.
void parse_solvoconf_table(const std::string& table);

// The gateway's traits on the skeleton. The service loop adds its command
// handler and its listener lines.
const gwskel::Traits& solvo_gateway_traits();

// ---- The suite of the running gateway -----------------------------------------------------------

int solvo_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
int solvogatewaylowstaticinit(const t_solvogateway& g, int read_endpoint, int write_endpoint,
                              int propertyread_endpoint, int functionproperty_endpoint, pid_t listener, pid_t speaker,
                              pid_t propertyreadmanager, pid_t functionpropertymanager, int inx);
// Stores each value that is not -1 into entry `gatewayindex`.
void solvogatewaylowstaticupdate(int gatewayindex, int read_endpoint, int write_endpoint, int propertyread_endpoint,
                                 int functionproperty_endpoint, pid_t listener, pid_t speaker,
                                 pid_t propertyreadmanager, pid_t functionpropertymanager);
void solvosuitecheck();
void solvosuiteterminate();
void solvosuitekill();

// What each signal leads to (the skeleton's loop runs it).
[[noreturn]] void solvogateway_sigterm_handler(int signo);
void solvogateway_sigpipe_handler(int signo);
void solvogateway_sigchld_handler(int signo);
void solvogateway_sigkeep_handler(int signo);
