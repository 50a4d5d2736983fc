#include "freenet_values.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace freenet_values {

namespace {
// The devices number their sources 1 to 14 as the system does; kept as a
// table because other installations remap sources here.
constexpr std::array<int, 14> kChannels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
}  // namespace

int vol_to_level(uint8_t byte, bool keep_flag) {
    if (keep_flag) return byte & 0x7F;
    return (byte & 0x80) != 0 ? 0 : byte;
}

int vol_to_percent(uint8_t byte, bool keep_flag, int full_scale) {
    return vol_to_level(byte, keep_flag) * 100 / full_scale;
}

// The level is the byte's low seven bits; the top bit is the device's flag,
// which a value out of range must never reach.
uint8_t level_to_vol(int level, uint8_t old_byte) {
    return static_cast<uint8_t>((old_byte & 0x80) | std::clamp(level, 0, 0x7F));
}

// A percentage out of 0..100 is clamped to it: the line gets the nearest
// level the device has, never one beyond its full scale.
uint8_t percent_to_vol(int percent, uint8_t old_byte, int full_scale) {
    const float level = static_cast<float>(std::clamp(percent, 0, 100)) * static_cast<float>(full_scale) / 100.0f;
    return level_to_vol(static_cast<int>(std::lround(level)), old_byte);
}

bool onoff_to_bool(uint8_t byte) { return byte != 0; }
uint8_t bool_to_onoff(bool on) { return on ? 1 : 0; }

int tone_to_db(uint8_t byte, int low, int high) { return byte > high - low ? high : low + byte; }

int tone_to_percent(uint8_t byte, int low, int high) {
    const float percent = static_cast<float>(tone_to_db(byte, low, high) - low) * 100.0f / static_cast<float>(high - low);
    return static_cast<int>(std::lround(percent));
}

uint8_t db_to_tone(int db, int low, int high) { return static_cast<uint8_t>(std::clamp(db, low, high) - low); }

uint8_t percent_to_tone(int percent, int low, int high) {
    return db_to_tone(low + ((high - low) * percent) / 100, low, high);
}

int channel_from_byte(uint8_t byte) {
    return byte >= 1 && byte <= kChannels.size() ? kChannels[byte - 1] : 0;
}

uint8_t channel_to_byte(int channel) {
    for (size_t i = 0; i < kChannels.size(); ++i)
        if (kChannels[i] == channel) return static_cast<uint8_t>(i + 1);
    return 0;
}

float radio_to_frequency(uint8_t byte) { return static_cast<float>(byte * 100 + 87500) / 1000.0f; }

uint8_t frequency_to_radio(float mhz) {
    const float f = std::clamp(mhz, 87.5f, 108.0f);
    return static_cast<uint8_t>(std::lround((f - 87.5f) * 10.0f));
}

int byte_to_numeric(uint8_t byte) { return byte; }
uint8_t numeric_to_play(int number) { return static_cast<uint8_t>(std::clamp(number, 0, 16)); }
uint8_t numeric_to_mp3(int number) { return number == 1 || number == 2 ? static_cast<uint8_t>(number) : 0; }

}  // namespace freenet_values
