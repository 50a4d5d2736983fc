// The run-on-element engine's request frame (SERVICE_RUNONELEMENT, log texts
// "FSMCoreFunctions->fsm_servicerunonelement ..."). The core runs it in a
// servant of its own for every request: it checks the six parameters, loads
// the object, checks the caller's grant, registers a stoppable run, maps the
// object's TYPE and the Operation onto one internal code
// (runonelement_mapping.h) and runs the action the code names
// (runonelement_actions.def). Exactly one reply goes out per request; what
// an action does after its reply reaches nobody but the log.
//
// The actions share the steps declared here (section lookup, reply, core
// request, gateway hand-over), so that an action body is only what its own
// operation does.
#pragma once

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fsmcore_codes.h"
#include "object_records.h"
#include "request_codec.h"

struct ChildStatus;

// Heads of the frame's log lines: "<head> %ld: ..." names the request's object.
inline constexpr const char* kRoeHead = "FSMCoreFunctions->fsm_servicerunonelement";
inline constexpr const char* kRoeErrorHead = "FSMCoreFunctions->fsm_servicerunonelement error processing object id";

// Positions of the six request parameters.
enum RoeParam : int {
    ROE_OBJECTID = 0,
    ROE_OPERATION = 1,
    ROE_PAYLOAD = 2,
    ROE_OPTIONALS = 3,
    ROE_HASHCODE = 4,
    ROE_CALLSOURCE = 5,
};
inline constexpr int ROE_PARAM_COUNT = 6;

// One request as the actions see it. The parameters are the frame's copy:
// the stoppable registration has already cut Optionals to the stopper's id.
// Only the six slots the request has: a copy of all 64 would be 32 KiB
// written in every servant, pages it shares with the core until then.
struct RoeRequest {
    int connection = -1;
    int count = 0;
    std::array<hvrad_fsmparam, ROE_PARAM_COUNT> params{};
    long object_id = -1;
    std::unique_ptr<hvrad_object> object;
    int code = 0;          // the internal operation code
    std::string scratch;   // a text an action may leave for the end of the request

    std::string_view param(RoeParam index) const { return params[index].view(); }
    // The six in the 64 slots of the handlers that take a whole request.
    std::unique_ptr<fsmcodec::Slots> all_slots() const;
};

// SERVICE_RUNONELEMENT, run in a servant. Returns the result of the frame's
// own reply (0 when an action answered).
int fsm_servicerunonelement(int connection, int count, const fsmcodec::Slots& params);

// ---- Steps the actions share ----------------------------------------------------

// The reply: "FSMC-%03d" with no parameters. One per request.
int roe_reply(const RoeRequest& request, int code);

// The name of the object's communication section. 0 with the name; 13 (the
// query failed) or 16 (no such section) after replying that code, and the
// action then ends.
// `failed_line` replaces the frame's failed-query line (it takes the object
// id and the section id) for the actions that word it their own way.
int roe_section_name(const RoeRequest& request, std::string& name, const char* failed_line = nullptr);
// The same lookup for section `section_id` without a reply, for an action
// that reaches several objects; the lines name `log_id`. 0, 13 or 16.
int roe_lookup_section(long log_id, int section_id, std::string& name, const char* failed_line = nullptr);

// How a child of an action ended, judged for its track value: none after an
// exit status 0; otherwise the track value ("Error for command stopped",
// "Error for exit signal N", "Error for exit status N") after the error line
// "FSMCoreFunctions-><function> error processing <id_words> <id>: <what>
// '<name>' failed due to command stop" (or "... failed due to signal='N'",
// "... exit with status='N'").
std::optional<std::string> roe_child_failure(const ChildStatus& status, const char* function, const char* id_words,
                                             long id, const char* what, const std::string& name);

// The track recording of the request's object: `value` now, through
// INSERTTRACKMESSAGE; a failure is logged with the frame's request line.
void roe_track(const RoeRequest& request, const std::string& value);
// The same, only for an object whose TRACK_FLAG is 1.
void roe_track_flagged(const RoeRequest& request, const std::string& value);

// The frame's "cannot send request ... onto fsmcommand socket" line.
void roe_log_not_sent(long object_id, std::string_view name, int rc);

// Firing an object's relations went through: they ran, or it has none.
inline bool roe_fired(int loaded) { return loaded == FSMC_SUCCESS || loaded == FSMC_NOT_FOUND; }

// A request to the servant's own core with the values in zeroed slots and the
// suite's wait time; the core's result, a client failure (6, 7, 8), or 12
// when a value does not fit its slot (nothing is sent then: a value is never
// cut). A result other than 0 is logged with the frame's "cannot send
// request" line and handed back; the action decides whether to go on.
int roe_core_request(const RoeRequest& request, std::string_view name,
                     std::initializer_list<std::string_view> values);

// A sender the actions hand over to (gateway_senders.h, device_states.h,
// client_services.h): it answers the caller itself.
using RoeGatewaySender = int (*)(int connection, int count, const fsmcodec::Slots& slots);

// The values in zeroed slots; false (logged) when one does not fit its slot.
bool roe_fill_slots(const RoeRequest& request, std::initializer_list<std::string_view> values, fsmcodec::Slots& slots,
                    int& filled);

// The hand-over: the values (for a gateway, the section name first, then
// what the bus's command needs) in zeroed slots, passed to the sender with
// the caller's connection; the sender answers the caller. A value that does not
// fit its slot is answered 12 here and nothing is sent.
int roe_gateway_command(const RoeRequest& request, RoeGatewaySender sender,
                        std::initializer_list<std::string_view> values);
