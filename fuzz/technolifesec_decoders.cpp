// An answer's payload text through every decoder, with the entry's number,
// the table's bounds and the stated length chosen by the input.
#include "fuzz_support.h"
#include "technolifesec_codec.h"

using namespace tlscodec;

// The first six bytes set the arguments and the rest is payload; a refused decode must hand the
// old status back unchanged, an accepted one must have its number inside both the given bounds and
// the decoder's own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const Decoder decoder = static_cast<Decoder>(data[0] % 6);
    // Doubling a signed byte gives even numbers from -256 to 254, wider than the lowest bound's
    // own range.
    const int number = static_cast<int8_t>(data[1]) * 2;
    const int lowest = static_cast<int8_t>(data[2]);
    const int highest = lowest + data[3];
    const int length = static_cast<int8_t>(data[4]) * 3;
    const uint8_t status = data[5];
    const std::string_view payload(reinterpret_cast<const char*>(data + 6), size - 6);
    const Decoded d = decode(decoder, length, payload, number, lowest, highest, status);
    if (d.fault != DecodeFault::None) {
        FUZZ_CHECK(d.status == status);
        return 0;
    }
    FUZZ_CHECK(number >= lowest && number <= highest && number >= 1 && number <= decoder_row(decoder).upper);
    if (decoder == Decoder::Warning) FUZZ_CHECK(d.status <= 1);
    if (decoder == Decoder::Partition) {
        FUZZ_CHECK(d.status_id == 1 || d.status_id == 2);
        // Bits 7, 5 and 4 must survive: an old 0xF5 may become 0xB0 but not 0x75.
        FUZZ_CHECK((d.status & 0xB0) == (status & 0xB0));
    }
    if (d.unknown_letter != 0) FUZZ_CHECK(d.status == status);
    return 0;
}
