// A servant's wait for an answer that another servant delivers: it records a
// pending request (HVRAD_REQUEST, status 100, its own pid), waits until a
// checker or the ticker resumes it (RESUMEPROCESS, which sends SIGCONT), then
// reads what arrived (HVRAD_RESPONSE rows, status 104). Used by every service
// that waits on a bus, a value change or a browser.
//
// Two faults of a plain "insert, then SIGSTOP" are closed here:
// - A resume that arrives after the insert and before the stop would be lost
//   and the servant stopped for good: SIGCONT is held back from before the
//   insert, so an early resume stays pending and ends the wait at once.
// - Without a ticker nothing ever resumes an expired wait: the wait ends by
//   itself at the request's expiry plus kWaitMargin, and the caller then reads
//   the database as after any resume (no response: the time-out reply).
// The servant sleeps instead of stopping; the rows, codes, texts and times
// stay as they were.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <string_view>

#include "response_rows.h"

// Status texts of the rows.
inline constexpr std::string_view kRequestPending = "100";
inline constexpr std::string_view kRequestAnswered = "102";
inline constexpr int kResponseWaiting = 104;
inline constexpr std::string_view kResponseWaitingText = "104";

// How long past its expiry a wait lasts when no ticker ends it: the ticker
// expires a request one tick after its time and resumes the servant soon after.
inline constexpr std::chrono::seconds kWaitMargin{5};

// INSERTREQUEST for a pending request of `object_id`: type, status 100,
// `expire` (seconds since the epoch), `servant` and `caller_id`, and a wait
// until the manager has written it. The send's result (the client's 6, 7, 8
// or the handler's code), 13 when the row did not appear before `expire`, 0
// once a check can find it; `request_id`, when given, then holds its ID.
int insert_pending_request(long object_id, std::string_view type, time_t expire, pid_t servant,
                           std::string_view caller_id, long* request_id = nullptr);

// Held from before the pending request is written until the servant has
// waited. Not copyable; restores the signal mask when it goes.
class ServantWait {
public:
    ServantWait();
    ~ServantWait();
    ServantWait(const ServantWait&) = delete;
    ServantWait& operator=(const ServantWait&) = delete;

    // Logs "[hvrad] Process %i stopped, waiting for response..." and waits
    // until resumed, or until `expire` + kWaitMargin. true when resumed.
    bool wait(time_t expire);
    // Waits at most `step`, without a line: true when resumed meanwhile. For
    // a servant that was resumed and did not find its answer yet (the answer
    // may be on its way into the database, or a second one is to come).
    bool wait_for(std::chrono::milliseconds step);

private:
    sigset_t saved_;
};
