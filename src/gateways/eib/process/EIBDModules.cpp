// The EIBD gateway's bus-monitor child (see EIBDModules.h).
#include "EIBDModules.h"

#include <eibclient.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "EIBDutil.h"
#include "EIButil.h"
#include "knx_link.h"
#include "process_kit.h"
#include "logging.h"

namespace {

constexpr const char* kTpuartModuleHead = "EIBDModules->perform_module_busmonitor_eibd_tpuart";
constexpr int kTpuartConnectTries = 3;
constexpr unsigned kConnectPauseSeconds = 3;
constexpr size_t kPacketBytes = 255;

void end_tpuart_on_sigterm(int) { _exit(0); }

// The daemon connection is closed here by hand: end_process does not return,
// so no destructor would run.
[[noreturn]] void end(int notify_endpoint, KnxdConnection* connection, int status) {
    close(notify_endpoint);
    if (connection != nullptr) connection->close();
    prockit::end_process(status);
}

}  // namespace

void perform_module_busmonitor_eibd_tpuart(int notify_endpoint, t_eibdgateway gateway) {
    prockit::set_identity({kTpuartModuleHead, "BusMonitor_eibd_tpuart"});
    static const prockit::FatalSignal fatal[] = {
        {SIGSEGV, "BusMonitor_eibd_tpuart has received a 'Segmentation Fault' signal: check code"},
        {SIGABRT, "BusMonitor_eibd_tpuart has received an 'Abort' signal: check code, probably memory corruption"},
    };
    if (!prockit::install_fatal_signals(fatal) || !prockit::install_handler(SIGTERM, end_tpuart_on_sigterm, 0))
        end(notify_endpoint, nullptr, 1);

    std::string url = kKnxdLocalUrl;
    if (const auto set = get_eibproperty_byname("HVRA_EIBD_EIBDTPUART_LOCATIONURL", gateway))
        url = *set;
    else
        warning("No eibd_tpuart_location_url property defined for this gateway: using default local:/tmp/eib");

    KnxdConnection connection;
    for (int attempt = 1; attempt <= kTpuartConnectTries; ++attempt) {
        if (eibd_tpuart_connect(url, connection) == 0) break;
        sleep(kConnectPauseSeconds);
    }
    if (!connection.open()) {
        warning("%s eibd_tpuart_connect failed for eibd location '%s'", kTpuartModuleHead, url.c_str());
        end(notify_endpoint, nullptr, 1);
    }
    if (EIBOpenVBusmonitor(connection.get()) == -1) {
        error("%s EIBOpenVBusmonitor call failed, cannot instance VBusmonitor layer 7 service", kTpuartModuleHead);
        end(notify_endpoint, &connection, 1);
    }

    std::array<uint8_t, kPacketBytes> packet{};
    for (;;) {
        packet.fill(0);
        const int length = EIBGetBusmonitorPacket(connection.get(), static_cast<int>(packet.size()), packet.data());
        if (length <= 0) {
            error("%s EIBGetBusmonitorPacket call failed, cannot retrieve datagram from VBusmonitor layer 7 service",
                  kTpuartModuleHead);
            end(notify_endpoint, &connection, 0);
        }
        const std::span<const uint8_t> frame(packet.data(), static_cast<size_t>(length));
        const std::string hex = convert_eibdatagramtohexstring(frame);
        if (eibd_checkdatagramcrc(length, packet.data()) != 1) {
            // The acknowledge and busy bytes of the link layer are no frames to report.
            if (length != 1 || (packet[0] != 0xCC && packet[0] != 0xC0))
                warning("%s datagram '%s' failed CRC check!", kTpuartModuleHead, hex.c_str());
            continue;
        }
        debug("%s Received datagram '%s'", kTpuartModuleHead, hex.c_str());
        const std::string line = "RECDGRAM|UNCODED|UNCODED|" + hex + "\n";
        debug("%s Decoded datagram from EIB/KNX '%s'", kTpuartModuleHead, line.c_str());
        // One write of the whole line: a pipe takes a line this short whole or not at all.
        if (write(notify_endpoint, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            error("%s write failed with error '%s'", kTpuartModuleHead, strerror(errno));
            end(notify_endpoint, &connection, 0);
        }
    }
}
