// The EIBD bus monitor gateway's listener child (see EIBDBusMonitorModules.h).
#include "EIBDBusMonitorModules.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "EIBDBusMonitorutil.h"
#include "eibd_busmonitor_access.h"
#include "EIButil.h"
#include "eibd_notify_stream.h"
#include "process_kit.h"
#include "unique_fd.h"
#include "logging.h"
#include "textconv.h"
#include "whole_number.h"

namespace {

constexpr const char* kBusMonitorModuleHead = "EIBDBusMonitorModules->perform_module_eibdbusmonitorlistener_eibd";
constexpr const char* kAddressKey = "HVRA_EIBDBUSMONITOR_EIBD_LOCATIONIP";
constexpr const char* kPortKey = "HVRA_EIBDBUSMONITOR_EIBD_LOCATIONPORT";
constexpr const char* kDefaultAddress = "127.0.0.1";
constexpr int kDefaultPort = 45221;
constexpr int kLowestPort = 1024;
constexpr int kHighestPort = 65535;
constexpr int kBusMonitorConnectTries = 3;
constexpr std::chrono::milliseconds kConnectPause{50};
constexpr size_t kReceiveBytes = 255;

void end_busmonitor_on_sigterm(int) { _exit(0); }

[[noreturn]] void end(int status) { prockit::end_process(status); }

int read_port(const t_eibdbusmonitorgateway& gateway) {
    const auto value = get_eibdbusmonitorproperty_byname(kPortKey, gateway);
    if (!value) {
        warning("No eibdbusmonitor_eibd_location_port property defined for this gateway: using default %d",
                kDefaultPort);
        return kDefaultPort;
    }
    const NumberRead n = whole_number(*value, NumberRule::Strtol32NotEmpty);
    if (!n || n.value < kLowestPort || n.value > kHighestPort) {
        error("%s error: invalid numeric argument for eibdbusmonitor_eibd_location_port '%s', or a system port is used",
              kBusMonitorModuleHead, value->c_str());
        end(1);
    }
    return static_cast<int>(n.value);
}

// One frame of the stream to its line for the parent; none when it is
// skipped or cannot be rendered (each logged where it is found).
std::optional<std::string> line_of(const std::string& frame) {
    t_eibdbusmonitordatagram datagram;
    if (buildeibdbusmonitorstructfromEIBDBusMonitordatagram(notify_frame_bytes(frame), &datagram) != 0)
        return std::nullopt;
    auto line = eibdbusmonitor_line_from_datagram(datagram, frame);
    eibdbusmonitordatagramstaticfree(&datagram);
    return line;
}

}  // namespace

void perform_module_eibdbusmonitorlistener_eibd(int notify_endpoint, t_eibdbusmonitorgateway gateway) {
    prockit::set_identity({kBusMonitorModuleHead, "EIBDBUSMONITOR listener"});
    static const prockit::FatalSignal fatal[] = {
        {SIGSEGV, "EIBDBusMonitorBusMonitor_eibd has received a 'Segmentation Fault' signal: check code"},
        {SIGABRT,
         "EIBDBusMonitorBusMonitor_eibd has received an 'Abort' signal: check code, probably memory corruption"},
    };
    if (!prockit::install_fatal_signals(fatal) || !prockit::install_handler(SIGTERM, end_busmonitor_on_sigterm, 0)) end(1);
    // A parent that is gone shows as a failed write, logged, not as a silent end by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);

    std::string address = kDefaultAddress;
    if (const auto set = get_eibdbusmonitorproperty_byname(kAddressKey, gateway))
        address = *set;
    else
        warning("No eibdbusmonitor_eibd_location_ip property defined for this gateway: using default 127.0.0.1");
    const int port = read_port(gateway);

    int connection = -1;
    for (int attempt = 1; attempt <= kBusMonitorConnectTries && connection < 0; ++attempt) {
        if (eibdbusmonitor_eibd_connect(address, port, connection) != 0) {
            connection = -1;
            std::this_thread::sleep_for(kConnectPause);
        }
    }
    if (connection < 0) {
        error("%s eibdbusmonitor_eibd_connect failed for eibd busmonitor service ip '%s', port '%d'", kBusMonitorModuleHead,
              address.c_str(), port);
        end(1);
    }
    const UniqueFd stream(connection);
    prockit::log_loop_started();

    NotifyStreamReader reader(kBusMonitorModuleHead);
    char received[kReceiveBytes];
    for (;;) {
        const ssize_t n = recv(stream.get(), received, sizeof received, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            error("%s recv reading response failed with error '%s' for BusMonitor (%s)", kBusMonitorModuleHead,
                  n == 0 ? "Success" : strerror(errno), n == 0 ? "server shutdown" : "transmission error");
            break;
        }
        const std::string_view bytes(received, static_cast<size_t>(n));
        debug("%s Received datagram '%s'", kBusMonitorModuleHead, printable_text(bytes).c_str());
        bool parent_gone = false;
        for (const std::string& frame : reader.take(bytes)) {
            const auto line = line_of(frame);
            if (!line) continue;
            debug("%s Decoded datagram from EIB/KNX '%s'", kBusMonitorModuleHead, line->c_str());
            // One write of a line shorter than a pipe's atomic size: whole or not at all.
            if (write(notify_endpoint, line->data(), line->size()) != static_cast<ssize_t>(line->size())) {
                error("%s write failed with error '%s'", kBusMonitorModuleHead, strerror(errno));
                parent_gone = true;
                break;
            }
        }
        if (parent_gone) break;
    }
    end(1);
}
