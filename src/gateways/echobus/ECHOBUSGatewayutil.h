// The ECHOBUS gateway process and its set's suite. The process body is a
// placeholder in every build: it says it is unsupported and sleeps, opens no
// socket and starts no child, so the clients find nobody (205). The suite is
// complete on the gateway skeleton, ready for a body that runs it: sections
// of type "ECHOBUS" (at most 5), a serial listener and speaker for each
// ECHOBUSSERIAL section, SENDECHOBUSDATAGRAM handed to the named section's
// speaker as a SETVALUE line, restarts limited to five, and the set's signal
// work (SIGSEGV, SIGPIPE, SIGCHLD, keep-alive, SIGTERM; SIGABRT keeps its
// default).
//
// Where the suite differs from the one first described:
// - the skeleton's common ones (gateway_skeleton.h): an exact section name
//   before a prefix, a value holding "|" or a control character refused as
//   malformed, a deadline for silent clients;
// - the listeners' RECDGRAM lines have no handler: nothing says what such a
//   body reports of them, so each is logged as a line of no kind.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "ECHOBUSutil.h"
#include "gateway_skeleton.h"

// Answers of the gateway on its command socket (block 201-300).
namespace echg {
inline constexpr int kBase = 200;
inline constexpr int kPosted = 0;
inline constexpr int kRequestNotServed = 208;
inline constexpr int kWriteFailed = 209;
inline constexpr int kNoSection = 210;
}  // namespace echg

using t_echobusgateway = gwskel::Section;

// The process body of every build: the placeholder; never returns.
[[noreturn]] void perform_ECHOBUSGateway(pid_t watchdog_process);

// The section functions of a running ECHOBUS suite. A section whose name
// begins with no link keyword is logged and answered -1, its entry left as it was.
int echobus_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void echobussuitecheck();
void echobussuiteterminate();
void echobussuitekill();
int echobusgatewaylowstaticinit(const t_echobusgateway& g, int read_endpoint, int write_endpoint, pid_t listener,
                                pid_t speaker, int inx);
int echobusgatewaylowstaticupdate(int gatewayindex, int read_endpoint, int write_endpoint, pid_t listener,
                                  pid_t speaker);
// The served counter; folded back to 0 once it reached 2147483647.
long get_echobus_request_id();

// What each signal leads to (the skeleton's loop runs it).
[[noreturn]] void echobusgateway_sigterm_handler(int signo);
void echobusgateway_sigpipe_handler(int signo);
void echobusgateway_sigchld_handler(int signo);
void echobusgateway_sigkeep_handler(int signo);

// The sections of type "ECHOBUS" with their properties from `tablename`;
// the count, negative when there is none of the type.
void parse_echobus_table(const std::string& tablename, std::vector<t_echobusgateway>& echobusgateways,
                         int& echobusgatewaysnumber);
// The Value of the first property whose Name begins with `name` (any case); null when none.
const char* get_echobusproperty_byname(const char* name, const t_echobusgateway& gateway);

// The suite's traits, for the tests that run it in place of the placeholder.
const gwskel::Traits& echobus_gateway_traits();
