// The eibd listener's line for each frame of the notify stream: group
// telegrams in 3-level notation with the data length in bits, a frame to one
// device with the device's address and its frame type, and the frames that
// give no line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EIBModules.h"
#include "EIButil.h"
#include "tpuart_simulator.h"

namespace {

using Sim = hvratest::TpuartSimulator;

TEST(EibdListenerLine, FramesAndTheirLines) {
    const struct {
        const char* what;
        std::vector<uint8_t> frame;
        std::optional<std::string> line;
    } cases[] = {
        {"a short group write", Sim::frame(0x1105, 0x0901, true, {0x00, 0x81}),
         "RECDGRAM|1.1.5|1/1/1|MULTICASTGROUP|   6|01\n"},
        {"a group write of two bytes", Sim::frame(0x1105, 0x0903, true, {0x00, 0x80, 0x0C, 0x1A}),
         "RECDGRAM|1.1.5|1/1/3|MULTICASTGROUP|  16|0C1A\n"},
        {"a group response", Sim::frame(0x1106, 0x0905, true, {0x00, 0x45}),
         "RECDGRAM|1.1.6|1/1/5|MULTICASTGROUP|   6|05\n"},
        {"a property read to one device", Sim::frame(0x1105, 0x1109, false, {0x03, 0xD5, 0x00, 0x0B, 0x10, 0x01}),
         "RECDGRAM|1.1.5|1.1.9|UNICASTPROPERTY|  32|000B1001\n"},
        {"a group read carries no value", Sim::frame(0x1105, 0x0901, true, {0x00, 0x00}), std::nullopt},
        {"a transport connect", Sim::frame(0x1105, 0x1109, false, {0x80, 0x00}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(eibd_listener_line("test", convert_eibdatagramtohexstring(c.frame)), c.line);
    }
}

}  // namespace
