// What the link's tests share: the panel's key and session id, its address,
// and the application messages among what the panel received.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hai_panel_sim.h"

namespace omnilink_test {

inline const hvratest::HaiPanelSim::Key kPrivateKey = {0x6B, 0x21, 0x90, 0x0C, 0x5E, 0xA7, 0x33, 0x18,
                                                       0xF2, 0x44, 0x09, 0xDD, 0x71, 0x2A, 0xC6, 0x85};
inline const hvratest::HaiPanelSim::SessionId kSessionId = {0x3A, 0x51, 0x07, 0xC2, 0x9E};
inline constexpr std::array<uint8_t, 4> kLoopback = {127, 0, 0, 1};

inline std::vector<hvratest::PanelPacket> messages(const hvratest::HaiPanelSim& panel) {
    std::vector<hvratest::PanelPacket> out;
    for (const auto& p : panel.packets())
        if (p.type == 32) out.push_back(p);
    return out;
}

}  // namespace omnilink_test
