#include "servant_wait.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "FSMCoreutil.h"
#include "dbsettings.h"
#include "fsmcore_requests.h"
#include "utility.h"

int insert_pending_request(long object_id, std::string_view type, time_t expire, pid_t servant,
                           std::string_view caller_id) {
    std::array<hvrad_fsmparam, 6> params;
    params[0].assign(std::to_string(object_id));
    params[1].assign(type);
    params[2].assign(kRequestPending);
    params[3].assign(std::to_string(static_cast<long long>(expire)));
    params[4].assign(std::to_string(servant));
    params[5].assign(caller_id);
    return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::INSERTREQUEST, params, nullptr,
                                 FSMCORE_WAITTIME);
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
