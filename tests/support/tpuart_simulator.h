// A TP-UART interface chip played on a pseudo-terminal: what the chip hands
// its host from the bus, written to the master side, raw TP1 bytes as they
// come off the line (standard data frames with their check octet, and the
// one-byte acknowledge and busy answers). The program under test opens
// device_path() as its serial device.
//
// Header only, on the project's serial test kit alone, so that any test
// program (the driver-kit layers of either build) can use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pseudo_terminal.h"

namespace hvratest {

class TpuartSimulator {
public:
    static constexpr uint8_t kAcknowledge = 0xCC;
    static constexpr uint8_t kBusy = 0xC0;

    const std::string& device_path() const { return line_.device_path(); }

    // A standard data frame as the chip passes it on: control 0xBC (normal
    // priority, not repeated), source, destination, address type, hop count
    // 6 and length, the APDU, the check octet.
    static std::vector<uint8_t> frame(uint16_t source, uint16_t destination, bool group,
                                      const std::vector<uint8_t>& apdu) {
        std::vector<uint8_t> out;
        out.reserve(apdu.size() + 7);
        for (const uint8_t b : {static_cast<uint8_t>(0xBC), static_cast<uint8_t>(source >> 8),
                                static_cast<uint8_t>(source & 0xFF), static_cast<uint8_t>(destination >> 8),
                                static_cast<uint8_t>(destination & 0xFF),
                                static_cast<uint8_t>((group ? 0x80 : 0x00) | 0x60 | ((apdu.size() - 1) & 0x0F))})
            out.push_back(b);
        for (const uint8_t b : apdu) out.push_back(b);
        uint8_t check = 0xFF;
        for (uint8_t b : out) check ^= b;
        out.push_back(check);
        return out;
    }
    // A group value write: a value of at most six bits rides in the APCI
    // byte (`value` holds one byte then and `short_value` is true).
    static std::vector<uint8_t> group_write(uint16_t source, uint16_t group, const std::vector<uint8_t>& value,
                                            bool short_value) {
        std::vector<uint8_t> apdu{0x00, 0x80};
        if (short_value)
            apdu[1] = static_cast<uint8_t>(0x80 | (value.empty() ? 0 : value[0] & 0x3F));
        else
            apdu.insert(apdu.end(), value.begin(), value.end());
        return frame(source, group, true, apdu);
    }

    // Puts bytes on the line toward the host.
    void send(const std::vector<uint8_t>& bytes) { line_.send(bytes); }

private:
    PseudoTerminal line_;
};

}  // namespace hvratest
