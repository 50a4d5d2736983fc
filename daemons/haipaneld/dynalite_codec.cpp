#include "dynalite_codec.h"

namespace dynalite {

namespace {
constexpr uint8_t kStart = 0x1C;
constexpr uint8_t kCommand = 0xE1;
}  // namespace

std::optional<Message> message(int thermostat, Reading reading, uint8_t value) {
    const auto address = static_cast<uint8_t>(thermostat % 256);
    if (address == 0) return std::nullopt;
    Message out{kStart, address, static_cast<uint8_t>(reading), kCommand, value, 0, 0, 0};
    out[7] = static_cast<uint8_t>(checksum(out, false));
    return out;
}

int checksum(std::span<const uint8_t> bytes, bool skiplastn) {
    if (skiplastn && !bytes.empty()) bytes = bytes.first(bytes.size() - 1);
    unsigned sum = 0;
    for (uint8_t byte : bytes) sum += byte;
    return static_cast<int>((256u - sum % 256u) % 256u);
}

}  // namespace dynalite
