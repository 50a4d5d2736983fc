#include "servant_wait.h"

#include <sys/select.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "FSMCoreProcess.h"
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
    // A resume from before this wait (none is expected) must not end it.
    (void)fsmcore_servant_take_cont();
}

ServantWait::~ServantWait() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

bool ServantWait::wait(time_t expire) {
    verbose_info("[hvrad] Process %i stopped, waiting for response...", getpid());
    // pselect opens the mask for SIGCONT and sleeps in one step: a SIGCONT
    // already pending runs the servant's handler at once and ends the sleep,
    // one that comes later interrupts it. Other signals only start another round.
    sigset_t open = saved_;
    sigdelset(&open, SIGCONT);
    const time_t until = expire + static_cast<time_t>(kWaitMargin.count());
    for (;;) {
        if (fsmcore_servant_take_cont()) return true;
        const time_t now = time(nullptr);
        if (now >= until) return false;
        const timespec step{until - now, 0};
        pselect(0, nullptr, nullptr, nullptr, &step, &open);
    }
}
