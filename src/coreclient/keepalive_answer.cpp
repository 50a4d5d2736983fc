// The keep-alive answer (see the header).
#include "keepalive_answer.h"

#include <array>
#include <ctime>

#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "logging.h"

void answer_keepalive(const KeepAliveAnswer& answer, const std::string& core_socket) {
    info("[hvrad] %.*s received a HVRA_PROCESS_SIGALIVE_REQUEST from watchdog, starting needed operations...",
         static_cast<int>(answer.label.size()), answer.label.data());
    std::array<hvrad_fsmparam, 2> params;
    params[0].assign(std::string(answer.process));
    params[1].assign(std::to_string(static_cast<long long>(time(nullptr))));
    if (fsmcore_requeststatic(core_socket, fsmreq::PROCESSKEEPALIVERESPONSE, params, nullptr, FSMCORE_WAITTIME) != 0)
        error("%.*s error notifying keepalive response to fsmcore", static_cast<int>(answer.function.size()),
              answer.function.data());
}

bool answer_keepalive_on(ServerLoop& loop, const KeepAliveAnswer& answer, const std::string& core_socket) {
    return prockit::on_loop_signal(
        loop, HVRA_PROCESS_SIGALIVE_REQUEST, [answer, socket = &core_socket] { answer_keepalive(answer, *socket); }, 0);
}
