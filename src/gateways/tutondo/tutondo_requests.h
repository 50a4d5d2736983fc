// The request and status handling both Tutondo gateways (MR6005/9005 and
// MondoT) hold in common: the traits they share, the SET and GET forms and
// their reading, the answer to a posted frame, the post to the speaker, the
// zone a status line names, the controls it changed and the status line
// taken into its zone.
// Each gateway passes its own log head and its own frame building.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TUTONDOutil.h"
#include "gateway_requests.h"
#include "gateway_skeleton.h"
#include "logging.h"

namespace tutondoreq {

// The traits both gateways set alike (those of line_gateway_traits.h, the
// shared property table, the listeners' names, the loop in microseconds, the
// idle line's tail and the answers' prefix and codes, the SET and GET forms)
// with the gateway's link kinds, restart limit words, listener kinds and
// request server. Each gateway adds its names and hooks.
gwskel::Traits traits(std::span<const gwskel::LinkKind> kinds, std::span<const std::string_view> restart_counters,
                      std::span<const gwskel::ListenerKind> listener_kinds,
                      int (*serve)(gwskel::Gateway& gateway, const gwrequest::Request& request, int connection));

inline constexpr std::string_view kSetWord = gwreq::SENDTUTONDOSETDATAGRAM;
inline constexpr std::string_view kGetWord = gwreq::SENDTUTONDOGETDATAGRAM;

// The listeners' status line.
inline constexpr std::string_view kStatusFields[] = {"Request", "Function", "Command", "Number", "Payload", "Status"};

// The SET form's lines for any spelling of its word, so that a word sent in
// another case is read whole and answered as unsupported; the GET form's else.
std::optional<std::span<const gwrequest::TagRow>> tags_of(std::string_view word, const void*);

// A whole 32-bit number; none after
// "<head> error: invalid numeric argument for <what> parameter '<text>'".
std::optional<int32_t> number(const char* head, const std::string& text, const char* what);

// The answer to frames put into the rings: posted, or ring full when a ring
// refused one.
int posted(const char* head, bool all);

// Posts `bytes` to the section's speaker after its debug line naming
// `central` and `tag`; a failed write is logged with `failed_queue`, a posted
// one with `queue` when there is one.
void post_to_central(const char* head, gwskel::Gateway& gateway, const char* central, std::span<const uint8_t> bytes,
                     int tag, int failed_queue, std::optional<int> queue);

// Serves a SET or GET request: logs it, refuses another word, reads the zone,
// the command and (SET) the payload ("NO-PAYLOAD" or "NO-VALUE" read as 0),
// then hands them to `get` or `set`.
int serve(const char* head, gwskel::Gateway& gateway, const gwrequest::Request& request, int connection,
          int (*get)(int zone, int command), int (*set)(int zone, int command, int32_t payload));

// The index in `zones` of the zone a status line names; none after the
// error line of a bad number or the warning that no zone matches.
std::optional<size_t> zone_of_status(const char* head, std::span<const t_tutondozone> zones,
                                     const std::string& function, const std::string& command_text,
                                     const std::string& number_text);

// Takes into `zone` every control whose value `seen` changed and owes its
// report to the core.
void take_changes(t_tutondozone& zone, const t_tutondozone& seen, std::span<const TutondoControl> controls,
                  std::span<TutondoReport> owed);

// Takes a status line into the zone it names (zone_of_status): `read` sets a
// copy of the zone from the line and gives its converter's code, none for a
// function it does not read ("<head> unsupported Function '<function>' from
// tutondolisteners, ignoring notify"). On code 0 the zone takes the changed
// controls, their reports owed in `reports`; the zone's index then, for them
// to be sent.
template <size_t N>
std::optional<size_t> take_status(const char* head, std::vector<t_tutondozone>& zones,
                                  std::vector<std::array<TutondoReport, N>>& reports,
                                  std::span<const TutondoControl> controls, const std::string& function,
                                  const std::string& command_text, const std::string& number_text,
                                  const std::function<std::optional<int>(t_tutondozone& seen)>& read) {
    const std::optional<size_t> found = zone_of_status(head, zones, function, command_text, number_text);
    if (!found) return std::nullopt;
    t_tutondozone seen = zones[*found];
    const std::optional<int> rc = read(seen);
    if (!rc) {
        error("%s unsupported Function '%s' from tutondolisteners, ignoring notify", head, function.c_str());
        return std::nullopt;
    }
    if (*rc != 0) return std::nullopt;
    take_changes(zones[*found], seen, controls, reports[*found]);
    return found;
}

}  // namespace tutondoreq
