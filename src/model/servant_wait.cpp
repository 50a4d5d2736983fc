#include "servant_wait.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "FSMCoreutil.h"
#include "db_select.h"
#include "fsmcore_codes.h"
#include "sql_quote.h"
#include "dbsettings.h"
#include "fsmcore_requests.h"
#include "utility.h"

namespace {

// Whether the manager has written the pending request: the FIFO that carries
// INSERTREQUEST is run later than the post is answered, and a check that
// queries before then would not see the request it must answer.
bool recorded(long object_id, std::string_view type, time_t expire, pid_t servant) {
    const std::string query = "SELECT RQ.ID FROM HVRAD_REQUEST RQ WHERE RQ.SERVANT_PID = " + std::to_string(servant) +
                              " AND RQ.OBJECT_ID = " + std::to_string(object_id) +
                              " AND RQ.TYPE = " + sql_text_literal(std::string(type)) +
                              " AND RQ.EXPIREDATETIME = " + std::to_string(static_cast<long long>(expire)) + ";";
    queryrows rows;
    return select_rows(query, 1, rows) == SelectOutcome::Rows && rows.nrows >= 2;
}

}  // namespace

int insert_pending_request(long object_id, std::string_view type, time_t expire, pid_t servant,
                           std::string_view caller_id) {
    std::array<hvrad_fsmparam, 6> params;
    params[0].assign(std::to_string(object_id));
    params[1].assign(type);
    params[2].assign(kRequestPending);
    params[3].assign(std::to_string(static_cast<long long>(expire)));
    params[4].assign(std::to_string(servant));
    params[5].assign(caller_id);
    const int posted =
        fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::INSERTREQUEST, params, nullptr, FSMCORE_WAITTIME);
    if (posted != 0) return posted;
    // The command that the request waits for leaves only once a check can
    // find the request: the answer it causes cannot come too early.
    std::chrono::milliseconds pause{1};
    while (!recorded(object_id, type, expire, servant)) {
        if (time(nullptr) > expire) {
            error("FSMCoreFunctions->insert_pending_request error processing object id %ld: request '%s' not "
                  "recorded before it expired",
                  object_id, std::string(type).c_str());
            return FSMC_DATABASE_FAILED;
        }
        usleep(static_cast<useconds_t>(std::chrono::microseconds(pause).count()));
        pause = std::min(pause * 2, std::chrono::milliseconds{50});
    }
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
