#include "tpuart_kit.h"

namespace {

class NoBusKit final : public TpuartKit {
public:
    int connect(uint16_t) override { return 0; }
    uint32_t next_cid() override { return 0; }
    int group_write(uint32_t, uint16_t, std::span<const uint8_t>, uint8_t, uint8_t) override { return 0; }
    int group_read(uint32_t, uint16_t, uint8_t) override { return 0; }
    int listen(uint32_t, uint16_t, tpuart_put_status, uint8_t) override { return 0; }
};

NoBusKit no_bus_kit;
TpuartKit* installed = nullptr;

}  // namespace

const char* const tpuart_retval_messages[kTpuartRetvalCount] = {
    "OK",
    "Fatal error",
    "API already connected",
    "Cannot connect",
    "No connection to the EIB Driver",
    "No connection free",
    "Problems on local port",
    "Wrong message format",
    "Timeout",
    "Wrong connection",
    "Wrong parameter",
    "No data from EIB/no EIB connection",
    "Wrong EIS type",
    "iETS access to EIB with higher priority",
    "No callback-function",
    "Wrong version",
    "",
    "",
    "",
    "",
    "Warning! routing count=7",
    "Warning! Sent and received EIS types differ",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Common error of the Bus Unit",
    "Collisions",
    "Checksum, parity, or bit error",
    "Transmitter: sended 0, received 1",
    "Protocol error (illegal control byte)",
    "Temperature problems on the Bus Unit",
};

const char* tpuart_retval_text(int code) {
    if (code < 0 || code >= kTpuartRetvalCount) return "Unknown return code";
    return tpuart_retval_messages[code];
}

TpuartKit& tpuart_kit() { return installed != nullptr ? *installed : no_bus_kit; }

void install_tpuart_kit(TpuartKit* kit) { installed = kit; }
