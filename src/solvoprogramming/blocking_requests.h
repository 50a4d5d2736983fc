// The blocking requests of a servant: a question to a bus device (a Solvo
// function property) or to the SAI (a PIN check) whose answer comes back
// through another servant. The servant records a pending request with its own
// pid, hands the command to the gateway and waits (ServantWait) until the
// request check or the ticker resumes it; then it reads the response of its
// own request and removes the request and response rows.
//
// Callers run only in a forked servant of the core: the wait holds the
// servant. Log texts "FSMCoreutil->...", the pending check's
// "FSMCoreFunctions->...".
#pragma once

#include <string>
#include <string_view>

// How a function property is asked: written, or its state read.
inline constexpr std::string_view kFuncPropCommand = "FUNCPROPCOMMAND";
inline constexpr std::string_view kFuncPropStateRead = "FUNCPROPSTATEREAD";

// The SAI's refusal of a PIN, and the text a caller replies with whenever
// there is no answer to pass on.
inline constexpr int kSaiPinRefused = 2223;
inline constexpr std::string_view kSaiNoAnswer = "000000000";

// Asks the device at `destination` for function property (`object_index`,
// `property_id`) with `payload` (`payload_length` bytes), as pending request
// `request_type` of `object_id` that the check finds by `caller_id`, and
// waits for `response_type`. 0 with the device's answer (hex text) in
// `answer` when given; the device's non-zero return code, also with its
// answer; 13 no own bus address or the request not recorded, 12/13/14 the
// response not read, 20 no answer in time, or the gateway's code when it
// refused the command (then nothing waits).
int fsmcore_requestoverblockingenvironment_solvofunctionproperties(
    std::string_view kind, long object_id, std::string_view request_type, std::string_view response_type,
    std::string_view caller_id, std::string_view destination, std::string_view object_index,
    std::string_view property_id, std::string_view payload, int payload_length, std::string* answer);

// Checks `pin` with the SAI. 0 with the SAI's answer in `out_text`; 2223 the
// PIN refused, 20 no answer in time, 12/13 the response not read, 13 the
// request not recorded (nothing set), 14 the rows not split, or the gateway's
// code; every failure but 13-not-recorded and 14 sets `kSaiNoAnswer`. The
// count is 1 whenever a text was set. The PIN goes into no log line.
int fsmcore_requestoverblockingenvironment_saipin(std::string_view pin, int pin_length, int* out_count,
                                                  std::string* out_text);

// 0 when no request of `request_type` is pending, -1 when one is or the
// query failed.
int fsmcore_requestoverblockingenvironment_checkpendingsolvofunctionproperties(std::string_view request_type);
