#include "servant_wait.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "fsmcore_client.h"
#include "db_select.h"
#include "fsmcore_codes.h"
#include "sql_quote.h"
#include "dbsettings_core.h"
#include "fsmcore_requests.h"
#include "logging.h"
#include "whole_number.h"

namespace {

// The newest request of the servant with this object, type and expiry, once
// the manager has written it: the FIFO that carries INSERTREQUEST is run
// later than the post is answered, and a check that queries before then
// would not see the request it must answer.
std::optional<long> recorded(long object_id, std::string_view type, time_t expire, pid_t servant) {
    const std::string query = "SELECT RQ.ID FROM HVRAD_REQUEST RQ WHERE RQ.SERVANT_PID = " + std::to_string(servant) +
                              " AND RQ.OBJECT_ID = " + std::to_string(object_id) +
                              " AND RQ.TYPE = " + sql_text_literal(std::string(type)) +
                              " AND RQ.EXPIREDATETIME = " + std::to_string(static_cast<long long>(expire)) +
                              " ORDER BY RQ.ID DESC;";
    queryrows rows;
    if (select_rows(query, 1, rows) != SelectOutcome::Rows || rows.nrows < 2) return std::nullopt;
    return whole_number(rows.value(1, 0), NumberRule::StrtolLong).value;
}

}  // namespace

int insert_pending_request(long object_id, std::string_view type, time_t expire, pid_t servant,
                           std::string_view caller_id, long* request_id) {
    std::array<hvrad_fsmparam, 6> params;
    params[0].assign(std::to_string(object_id));
    params[1].assign(type);
    params[2].assign(kRequestPending);
    params[3].assign(std::to_string(static_cast<long long>(expire)));
    params[4].assign(std::to_string(servant));
    params[5].assign(caller_id);
    // A servant that waits twice within one second (a device answering in
    // two parts) has an earlier request with the same key: it is not taken
    // for the new one.
    const std::optional<long> earlier = recorded(object_id, type, expire, servant);
    const int posted =
        fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::INSERTREQUEST, params, nullptr, FSMCORE_WAITTIME);
    if (posted != 0) return posted;
    // The command that the request waits for leaves only once a check can
    // find the request: the answer it causes cannot come too early.
    std::chrono::milliseconds pause{1};
    std::optional<long> id;
    while (!(id = recorded(object_id, type, expire, servant)) || (earlier && *id <= *earlier)) {
        if (time(nullptr) > expire) {
            error("FSMCoreFunctions->insert_pending_request error processing object id %ld: request '%s' not "
                  "recorded before it expired",
                  object_id, std::string(type).c_str());
            return FSMC_DATABASE_FAILED;
        }
        usleep(static_cast<useconds_t>(std::chrono::microseconds(pause).count()));
        pause = std::min(pause * 2, std::chrono::milliseconds{50});
    }
    if (request_id != nullptr) *request_id = *id;
    return 0;
}

ServantWait::ServantWait() {
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    sigprocmask(SIG_BLOCK, &cont, &saved_);
}

ServantWait::~ServantWait() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

bool ServantWait::wait(time_t expire) {
    verbose_info("[hvrad] Process %i stopped, waiting for response...", getpid());
    // SIGCONT has been blocked since before the request was written: one that
    // came meanwhile is pending and is taken here at once, one that comes
    // later ends the sleep. Other signals only start another round.
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    const time_t until = expire + static_cast<time_t>(kWaitMargin.count());
    for (;;) {
        const time_t now = time(nullptr);
        if (now >= until) return false;
        const timespec step{until - now, 0};
        if (sigtimedwait(&cont, nullptr, &step) == SIGCONT) {
            verbose_debug("[hvrad] FSMCore servant has received a CONT signal for a pending task");
            return true;
        }
    }
}

bool ServantWait::wait_for(std::chrono::milliseconds step) {
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(step);
    const timespec span{static_cast<time_t>(seconds.count()),
                        static_cast<long>(std::chrono::nanoseconds(step - seconds).count())};
    return sigtimedwait(&cont, nullptr, &span) == SIGCONT;
}
