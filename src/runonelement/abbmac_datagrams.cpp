// ABB programming datagrams (see abbmac_datagrams.h).
#include "abbmac_datagrams.h"

#include <cstdio>
#include <initializer_list>

namespace {

constexpr size_t kDatagramDigits = 28;

// The bytes, `bytes_of` wide each, as hex digits, zero-filled to 14 bytes.
struct Field {
    unsigned long value;
    int bytes;
};
std::string datagram(std::initializer_list<Field> fields) {
    std::string out;
    for (const Field& f : fields) {
        char text[16];
        const unsigned long mask = f.bytes >= 4 ? 0xFFFFFFFFUL : (1UL << (8 * f.bytes)) - 1;
        std::snprintf(text, sizeof text, "%0*lX", 2 * f.bytes, f.value & mask);
        out += text;
    }
    out.resize(kDatagramDigits, '0');
    return out;
}

unsigned long as_bits(long value) { return static_cast<unsigned long>(value); }

}  // namespace

std::string abbmac_inserttag_datagram(AbbStrategy list, long tag) {
    return datagram({{list == AbbStrategy::BlackList ? 0x8BUL : 0x88UL, 1}, {as_bits(tag), 2}});
}

std::string abbmac_deletetag_datagram(AbbStrategy list, long tag) {
    return datagram({{list == AbbStrategy::BlackList ? 0x8CUL : 0x89UL, 1}, {as_bits(tag), 2}});
}

std::string abbmac_plantcode_datagram(long plant_code) {
    std::string text = datagram({{0x8E, 1}, {as_bits(plant_code), 3}});
    text.pop_back();
    return text;
}

std::string abbmac_blank_datagram(int step) { return datagram({{step == 2 ? 0xA2UL : 0xA1UL, 1}}); }

std::string abbmac_tag1_datagram(const AbbTagProgram& tag) {
    return datagram({{0xA1, 1},
                     {as_bits(tag.tag), 2},
                     {tag.master ? 0UL : as_bits(tag.tag_group), 1},
                     {tag.master ? 0xCFUL : 0xCEUL, 1},
                     {as_bits(tag.plant_code), 3},
                     {as_bits(tag.year - 2000), 1}});
}

std::string abbmac_tag2_datagram(const AbbTagProgram& tag) {
    return datagram({{0xA2, 1},
                     {as_bits(tag.month), 1},
                     {as_bits(tag.day), 1},
                     {as_bits(tag.hour), 1},
                     {as_bits(tag.minute), 1}});
}
