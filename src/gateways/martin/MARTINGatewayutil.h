// The lighting-desk gateway process and its set's suite. The process body
// is a placeholder in every build: it says it is unsupported and sleeps,
// opens no socket and starts no child, so the client finds nobody (605).
// The suite is complete on the gateway skeleton, ready for a body that runs
// it: sections of type "MARTIN" (at most 2), a sleeping listener and a serial
// speaker for each MARTINDEFAULT section, SENDLJMARTINDATAGRAM handed to the
// named section's speaker as "Command|Type|Payload", every ended child
// restarted (no limit), and the set's signal work (SIGSEGV, SIGABRT,
// SIGPIPE, keep-alive, SIGTERM; no SIGCHLD handler).
//
// Where the suite differs from the one first described: the skeleton's
// common ones (gateway_skeleton.h): an exact section name before a prefix,
// a value holding "|" or a control character refused as malformed (so a
// payload with "|" reaches a speaker only from its pipe, never through the
// socket), a deadline for silent clients.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "gateway_skeleton.h"

// Answers of the gateway on its command socket (block 601-700).
namespace marg {
inline constexpr int kBase = 600;
inline constexpr int kPosted = 0;
inline constexpr int kRequestNotServed = 608;
inline constexpr int kWriteFailed = 609;
inline constexpr int kNoSection = 610;
}  // namespace marg

using t_martingateway = gwskel::Section;

// The process body of every build: the placeholder; never returns.
[[noreturn]] void perform_MARTINGateway(pid_t watchdog_process);

// The section functions of a running lighting-desk suite; they act on every
// running section.
int martin_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void martinsuitecheck();
void martinsuiteterminate();
void martinsuitekill();
int martingatewaylowstaticinit(const t_martingateway& g, int read_endpoint, int write_endpoint, pid_t listener,
                               pid_t speaker, int inx);
int martingatewaylowstaticupdate(int gatewayindex, int read_endpoint, int write_endpoint, pid_t listener,
                                 pid_t speaker);
// The served counter; folded back to 0 once it reached 2147483647.
long get_martin_request_id();

// What each signal leads to (the skeleton's loop runs it; SIGSEGV and
// SIGABRT are the skeleton's fatal handlers).
[[noreturn]] void martingateway_sigterm_handler(int signo);
void martingateway_sigpipe_handler(int signo);
void martingateway_sigkeep_handler(int signo);

// The sections of type "MARTIN" with their properties from `tablename`;
// the count, negative when there is none of the type.
void parse_martin_table(const std::string& tablename, std::vector<t_martingateway>& martingateways,
                        int& martingatewaysnumber);
// The Value of the first property whose Name begins with `name` (any case); null when none.
const char* get_martinproperty_byname(const char* name, const t_martingateway& gateway);

// The suite's traits, for the tests that run it in place of the placeholder.
const gwskel::Traits& martin_gateway_traits();
