// A TP-UART interface chip played on a pseudo-terminal: what the chip hands
// its host from the bus, written to the master side, raw TP1 bytes as they
// come off the line (standard data frames with their check octet, and the
// one-byte acknowledge and busy answers). The program under test opens
// device_path() as its serial device; the frames it puts on the bus are read
// back with receive_frame(). take_group_values() is the host's side: the
// group values among the bytes the chip passed on.
//
// Header only, on the project's serial test kit alone, so that any test
// program (the driver-kit layers of either build) can use it.
#pragma once

#include <chrono>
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

    // The next standard frame the host put on the bus, whole; what arrived
    // when the line fell silent first.
    std::vector<uint8_t> receive_frame(std::chrono::milliseconds quiet = std::chrono::seconds(10)) {
        std::string got = line_.receive(6, quiet);
        if (got.size() == 6) got += line_.receive((static_cast<uint8_t>(got[5]) & 0x0Fu) + 2u, quiet);
        return {got.begin(), got.end()};
    }

    struct GroupValue {
        uint16_t group;
        std::vector<uint8_t> value;  // one byte of six bits for a value in the APCI byte
    };
    // Takes the complete frames off the front of `pending` and gives the group
    // value writes and responses among them. Anything but the start of a
    // standard data frame (acknowledge and busy answers, stray bytes, a frame
    // whose check octet is wrong) is skipped one byte at a time; an incomplete
    // frame stays for the next bytes.
    static std::vector<GroupValue> take_group_values(std::vector<uint8_t>& pending) {
        std::vector<GroupValue> out;
        for (;;) {
            if (pending.empty()) return out;
            if ((pending[0] & 0xD3) != 0x90) {
                pending.erase(pending.begin());
                continue;
            }
            if (pending.size() < 6) return out;
            const size_t apdu_length = (pending[5] & 0x0F) + 1u;
            const size_t total = 6 + apdu_length + 1;
            if (pending.size() < total) return out;
            uint8_t check = 0xFF;
            for (size_t i = 0; i < total; ++i) check ^= pending[i];
            if (check != 0) {
                pending.erase(pending.begin());  // not a frame after all: look further
                continue;
            }
            const std::vector<uint8_t> frame(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(total));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(total));
            if ((frame[5] & 0x80) == 0 || apdu_length < 2) continue;
            const uint8_t* apdu = frame.data() + 6;
            const unsigned service = (apdu[0] & 0x03u) << 2 | apdu[1] >> 6;
            if (service != 2 && service != 1) continue;  // group value write or response only
            GroupValue v{static_cast<uint16_t>(frame[3] << 8 | frame[4]), {}};
            if (apdu_length == 2)
                v.value.push_back(apdu[1] & 0x3F);
            else
                v.value.assign(apdu + 2, apdu + apdu_length);
            out.push_back(std::move(v));
        }
    }

private:
    PseudoTerminal line_;
};

}  // namespace hvratest
