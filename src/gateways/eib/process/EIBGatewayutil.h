// The EIB gateway process: the gateway skeleton for KNX, with four kinds of
// bus access chosen by the beginning of a section's name, the command
// protocol SENDEIBUSSETDATAGRAM / SENDEIBUSGETDATAGRAM with its EIBG answers,
// and the telegrams its listeners report, looked up in the group-object view
// and handed to the core as RECEIVEEIBUSDATAGRAM.
//
// Started by the supervisor's start_EIBGateway. Fatal as for every gateway
// (gateway_skeleton.h): no section, no command socket, no pipe.
//
// Where it differs from the gateway as first described:
// - A Destination that is not a group address is answered EIBG-111 and never
//   reaches a speaker (a speaker would fail on it and be restarted).
// - The common ones of the skeleton: EIBG-109 for a speaker that is gone or
//   whose pipe is full, an exact section name before a prefix, one
//   reassembly buffer per section, a deadline for silent clients, paced
//   restarts of uncounted children.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "gateway_skeleton.h"

using t_eibgateway = gwskel::Section;
using t_eibgatewaylow = gwskel::SectionLow;

// Codes of the EIB gateway's block (101-200) on its command socket.
namespace eibg {
inline constexpr int kBase = 100;
inline constexpr int kPosted = 0;
inline constexpr int kRequestNotServed = 108;
inline constexpr int kWriteFailed = 109;
inline constexpr int kNoSection = 110;
inline constexpr int kBadDestination = 111;
inline constexpr int kBadEisType = 112;
inline constexpr int kBadPayload = 113;
}  // namespace eibg

// The process body; never returns.
[[noreturn]] void perform_EIBGateway(pid_t watchdog_process);

// The sections of type "EIB" with their properties from `tablename`.
void parse_eib_table(const std::string& tablename, std::vector<t_eibgateway>& eibgateways, int& eibgatewaysnumber);

// The section functions of the running EIB gateway.
int eib_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void eibsuitecheck();
void eibsuiteterminate();
void eibsuitekill();
int eibgatewaylowstaticinit(const t_eibgateway& g, int read_endpoint, int write_endpoint, pid_t listener,
                            pid_t speaker, int inx);
int eibgatewaylowstaticupdate(int gatewayindex, int read_endpoint, int write_endpoint, pid_t listener, pid_t speaker);

// What each signal leads to (see gateway_skeleton.h: the loop runs it).
[[noreturn]] void eibgateway_sigterm_handler(int signo);
[[noreturn]] void eibgateway_sigsegv_handler(int signo);
[[noreturn]] void eibgateway_sigabrt_handler(int signo);
void eibgateway_sigpipe_handler(int signo);
void eibgateway_sigchld_handler(int signo);
void eibgateway_sigkeep_handler(int signo);

// The gateway's settings (main settings table): loop timeout, command socket,
// ports and the group-object view.
void parse_eibconf_table(const std::string& table);

// The gateway's traits, for tests that run it beside others.
const gwskel::Traits& eib_gateway_traits();
