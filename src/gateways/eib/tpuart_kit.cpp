#include "tpuart_kit.h"

namespace {

class NoBusKit final : public TpuartKit {
public:
    int connect(uint16_t) override { return 0; }
    uint32_t next_cid() override { return 0; }
    int group_write(uint32_t, uint16_t, std::span<const uint8_t>, uint8_t) override { return 0; }
    int group_read(uint32_t, uint16_t, uint8_t) override { return 0; }
    int listen(uint32_t, uint16_t, tpuart_put_status, uint8_t) override { return 0; }
};

NoBusKit no_bus_kit;
TpuartKit* installed = nullptr;

}  // namespace

TpuartKit& tpuart_kit() { return installed != nullptr ? *installed : no_bus_kit; }

void install_tpuart_kit(TpuartKit* kit) { installed = kit; }
