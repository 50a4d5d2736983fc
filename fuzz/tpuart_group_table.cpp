// The TP-UART listener's group table over a manager reply: the rows of the
// group view become at most as many entries as the table holds.
#include <vector>

#include "eib_bus_access.h"
#include "fuzz_support.h"
#include "manager_replies.h"

namespace {
int ignore_telegram(uint16_t, unsigned long, const tpuart_state&) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ManagerReplies manager("HVRA_EIBGATEWAY_EIBGROUPS");
    manager.set_input(data, size);
    std::vector<t_eibgrouptolisten> table(16);
    int count = -7;
    const int result = tpuart_eib_groups_listen_register(3, table, count, ignore_telegram);
    FUZZ_CHECK(result == 0 || result == -1);
    if (result == 0) FUZZ_CHECK(count == -7 || (count >= 0 && count <= 16));
    for (int i = 0; i < count; ++i) FUZZ_CHECK(table[static_cast<size_t>(i)].EISType != 0);
    return 0;
}
