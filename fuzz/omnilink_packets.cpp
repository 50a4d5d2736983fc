// What a HAI panel sends on an Omni-Link II session, under a fixed session
// key: the input goes through the link's receive buffer in reads of the
// sizes its bytes pick, and every outcome is checked against the layout. A
// checked message is built again and must read back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "omnilink_codec.h"

namespace {

const omnilink::Key kKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                            0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

void check(const omnilink::PacketRead& read, size_t held_before) {
    using omnilink::ReadStatus;
    FUZZ_CHECK(read.used <= held_before);
    switch (read.status) {
        case ReadStatus::NeedMore:
            FUZZ_CHECK(read.used == 0);
            break;
        case ReadStatus::WrongType:
        case ReadStatus::BadStart:
            FUZZ_CHECK(read.used == held_before);
            break;
        case ReadStatus::BadCrc:
            FUZZ_CHECK(read.used == omnilink::packet_size_for_length(read.length));
            break;
        case ReadStatus::Message: {
            FUZZ_CHECK(read.used == omnilink::packet_size_for_length(read.length));
            if (read.length == 0) break;
            const std::span<const uint8_t> data(read.message.data() + 1, read.length - 1u);
            const omnilink::Bytes again = omnilink::message_packet(read.sequence, read.message[0], data, kKey);
            FUZZ_CHECK(again.size() == read.used);
            const omnilink::PacketRead reread = omnilink::read_packet(again, kKey);
            FUZZ_CHECK(reread.status == ReadStatus::Message && reread.length == read.length &&
                       reread.message == read.message);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    omnilink::ReceiveBuffer buffer;
    size_t at = 0;
    // The first byte picks the size of every read (1 to 256 bytes): packets
    // split across reads and several in one read are both reached.
    const size_t read_size = size > 0 ? size_t{data[0]} + 1 : 1;
    if (size > 0) at = 1;
    for (;;) {
        const size_t held = buffer.held();
        const omnilink::PacketRead read = buffer.take(kKey);
        check(read, held);
        FUZZ_CHECK(buffer.held() == held - read.used);
        if (read.status != omnilink::ReadStatus::NeedMore) continue;
        if (at == size) break;
        const std::span<uint8_t> room = buffer.room();
        FUZZ_CHECK(!room.empty());
        size_t count = read_size;
        if (count > room.size()) count = room.size();
        if (count > size - at) count = size - at;
        std::copy_n(data + at, count, room.begin());
        buffer.filled(count);
        at += count;
    }
    return 0;
}
