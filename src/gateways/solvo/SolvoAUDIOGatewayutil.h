// The Solvo audio gateway process ("SolvoAUDIOGateway", started by
// start_SOLVOAUDIOGateway with its process-table row, in every build): one
// communication section of type "SOLVOAUDIO" on a KNX daemon link with two
// children joined to it by pipes (listener and speaker, SolvoAUDIOModules.h),
// on the gateway skeleton. It loads the audio plant, reports every decoded
// value to the core (solvoaudio_telegram_intake.h) and serves the core's
// audio requests on its command socket (solvoaudio_gateway_commands.h).
//
// Start-up, in this order: settings, command socket, the section and its
// children (start kind 5: listener, then speaker), the plant image and the
// labels, the gateway's own physical address. Fatal (status 1): what the
// skeleton makes fatal (no section, a pipe, a listener read, a full buffer),
// and an own address that cannot be read.
//
// Where this differs from the gateway as first described (see also
// gateway_skeleton.h and solvoaudio_telegram_intake.h):
// - A client that sends nothing is dropped after the skeleton's deadline
//   instead of holding the loop; a malformed request or an unknown word
//   still gets no answer.
// - The suite check runs in the loop after SIGCHLD or SIGPIPE, not inside
//   their handlers; the own address missing ends the process only after its
//   children were stopped.
// Kept: a notification the core refuses is logged and the image keeps the
// value; one request per connection.
#pragma once

#include <sys/types.h>

#include <string>

#include "gateway_skeleton.h"
#include "solvo_bus_link.h"

using t_solvoaudiogatewaylow = gwskel::SectionLow;

// The link keyword of a section's name; a section named exactly so has its
// restarts counted (five in all, over its two children).
inline constexpr std::string_view kSolvoAudioEibdKeyword = "SOLVOAUDIOEIBD";

// The start-up kinds: 0 listener, 1 speaker, 5 both (2 and 4 start nothing).
inline constexpr int kSolvoAudioStartListener = 0;
inline constexpr int kSolvoAudioStartSpeaker = 1;
inline constexpr int kSolvoAudioStartAll = 5;

// The process body; never returns.
[[noreturn]] void perform_SolvoAUDIOGateway(pid_t watchdog_process, int custom_process_id);

// HVRA_SOLVOAUDIOLISTENERS_TIMEOUT (at least 1, default 5, a warning when
// absent), the command socket's path and the three plant table names, from
// `table`; a value that cannot be read keeps the default.
void parse_solvoaudioconf_table(const std::string& table);

// ---- The suite of the running gateway -----------------------------------------------------------

int solvoaudio_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void solvoaudiosuitecheck();
void solvoaudiosuiteterminate();
void solvoaudiosuitekill();

// What each signal leads to (the skeleton's loop runs it).
[[noreturn]] void solvoaudiogateway_sigterm_handler(int signo);
void solvoaudiogateway_sigpipe_handler(int signo);
void solvoaudiogateway_sigchld_handler(int signo);
void solvoaudiogateway_sigkeep_handler(int signo);
