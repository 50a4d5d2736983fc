// What a Tecnoalarm listener makes of the bytes it receives, with the
// PROGNET2 decipher in front: the input is the panel's plain stream,
// enciphered as the panel's side would and then deciphered in reads of a
// size the input chooses before it reaches the framer. The decipher must
// give the plain bytes back whatever the reads, the datagrams framed must not
// depend on how the stream was split, each must carry a good CRC and its
// announced length, and the reply reader takes each one.
#include <algorithm>
#include <vector>

#include "TECNOUTutil.h"
#include "fuzz_support.h"
#include "tecnout_codec.h"

namespace {

struct Keyed {
    UniqueCipherCtx speaker, listener;
    TecnoutIv iv{};
    Keyed() { tecnoalarm_cryptographysystem_init("0123456789abcdef", speaker, listener, iv); }
};

using Frames = std::vector<std::vector<uint8_t>>;

// Deciphers and frames `cipher` in reads of `step` bytes; false when the buffer overflowed.
bool listen(Keyed& k, std::span<const uint8_t> cipher, size_t step, std::vector<uint8_t>& plain, Frames& frames) {
    tecnout::Framer framer;
    TecnoutFeedback feedback = k.iv;
    int position = 0;
    for (size_t at = 0; at < cipher.size(); at += step) {
        const auto chunk = cipher.subspan(at, std::min(step, cipher.size() - at));
        const std::vector<uint8_t> bytes =
            tecnoalarm_cryptographysystem_decrypt(*k.listener, chunk, position, position, feedback);
        plain.insert(plain.end(), bytes.begin(), bytes.end());
        std::vector<tecnout::Framer::Event> events;
        if (!framer.feed(bytes, events)) return false;
        for (auto& e : events)
            if (e.kind == tecnout::Framer::Event::Kind::Datagram) frames.push_back(std::move(e.bytes));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4 * tecnout::Framer::kBuffer) return 0;
    static Keyed k;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    const size_t burst = 1 + data[0] % 64;
    TecnoutFeedback feedback = k.iv;
    int position = 0;
    const std::vector<uint8_t> cipher =
        tecnoalarm_cryptographysystem_encrypt(*k.speaker, stream, position, position, feedback);
    std::vector<uint8_t> whole_plain, burst_plain;
    Frames whole, bursts;
    const bool whole_ok = listen(k, cipher, tecnout::Framer::kReadBytes, whole_plain, whole);
    const bool burst_ok = listen(k, cipher, burst, burst_plain, bursts);
    if (whole_ok) FUZZ_CHECK(std::equal(whole_plain.begin(), whole_plain.end(), stream.begin()));
    if (burst_ok) FUZZ_CHECK(std::equal(burst_plain.begin(), burst_plain.end(), stream.begin()));
    for (const auto& frame : bursts) {
        FUZZ_CHECK(frame.size() >= 8 && frame[0] == tecnout::kStx && frame.size() == frame[5] + 8u);
        FUZZ_CHECK(tecnout::crc_matches(frame));
        std::string code, word, length, payload;
        buildinfosfromtecnoutdatagram(static_cast<int>(frame.size()), frame.data(), code, word, length, payload);
    }
    if (whole_ok && burst_ok && burst <= tecnout::Framer::kReadBytes) {
        // Reads of any size frame the same datagrams, as long as neither overflowed.
        FUZZ_CHECK(whole == bursts);
    }
    return 0;
}
