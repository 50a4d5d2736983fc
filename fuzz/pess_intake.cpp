// The PESS gateway's intake of what a panel sends: any message id with any
// hex payload and length, handed to the exchange over a fixed set of tables
// and a core that accepts everything. Every reported value is the one
// stored, and no message makes the gateway send the panel anything but the
// password.
#include "fuzz_support.h"
#include "logging.h"
#include "pess_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    ghvra_log_level = 0;
    PessTables t;
    t.areas = {{11, 1, 5, 0, -1}, {12, 16, 5, 0, -1}, {13, 0, 5, 0, -1}};
    t.functions = {{31, 1, 5, 0, -1}};
    t.h24alarms = {{21, 1, 5, 0, -1}, {22, 16, 5, 0, -1}};
    t.inputs = {{41, 1, 5, 0, -1}, {42, 256, 5, 0, -1}};
    t.outputs = {{51, 100, 5, 0, -1}};
    t.flags = {{60, 0, 5, 0}, {67, 7, 5, 0}};
    size_t lines = 0;
    bool other_line = false;
    PessExchange x({[&](size_t, const std::string& line) {
                        ++lines;
                        other_line = other_line || line.rfind("RECDGRAM|50|", 0) != 0;
                        return true;
                    },
                    [](std::string_view, std::span<const std::string>) { return 0; }, [] { return int64_t{0}; }},
                   std::move(t), pess::PollingPeriods{});
    x.set_links({{true, 5, "1234", 0}});
    t_pesscommand m;
    m.MessageId = data[0];
    m.PayloadLength = static_cast<uint16_t>(data[1] | (data[2] << 8));
    m.Payload.assign(reinterpret_cast<const char*>(data + 3), size - 3);
    m.CommunicationSectionId = 5;
    x.pessgateway_decode_datagram(&m);
    FUZZ_CHECK(!other_line);
    FUZZ_CHECK(lines <= 1);
    for (const t_pessobject& o : x.tables().areas) FUZZ_CHECK(o.StatusId == -1 || o.StatusId == 1);
    return 0;
}
