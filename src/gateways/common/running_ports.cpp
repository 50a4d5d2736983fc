// The running gateway's side of the panel ports (see running_ports.h).
#include "running_ports.h"

#include <thread>

#include "dbsettings_core.h"
#include "fsmcore_client.h"
#include "gateway_skeleton.h"

namespace gwskel {

bool running_to_speaker(size_t section, const std::string& line) {
    Gateway& g = running();
    return section < g.sections() && g.post_to_speaker(section, line) == 0;
}

int running_to_core(std::string_view request, const std::vector<std::string>& params) {
    std::vector<hvrad_fsmparam> slots(params.size());
    for (size_t i = 0; i < params.size(); ++i) slots[i].assign(params[i]);
    return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, request, slots, nullptr, FSMCORE_WAITTIME);
}

void running_pause(std::chrono::microseconds how_long) { std::this_thread::sleep_for(how_long); }

std::optional<size_t> running_first_running() {
    const Gateway& g = running();
    for (size_t i = 0; i < g.sections(); ++i)
        if (g.low(i).Gateway.Running) return i;
    return std::nullopt;
}

std::string running_section_name(size_t section) {
    const Gateway& g = running();
    return section < g.sections() ? g.low(section).Gateway.Name : std::string();
}

}  // namespace gwskel
