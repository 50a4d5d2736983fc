// Frames of the SAI line to the listener's RECDGRAM lines with their
// frame-type words, or to nothing; which payloads the listener keeps out of
// its logs; and the request counter's fold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SAIGatewayutil.h"
#include "SAIModules.h"
#include "logging.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;



// A standard frame from 1.1.5 to `destination` (a group when `group`), the
// 10-bit service code, the data bytes after the service byte.
Bytes listener_frame(bool group, uint16_t destination, uint16_t service, const Bytes& data = {}) {
    Bytes bytes = {0xBC, 0x11, 0x05, static_cast<uint8_t>(destination >> 8), static_cast<uint8_t>(destination & 0xFF),
                   static_cast<uint8_t>((group ? 0x80 : 0x00) | 0x60 | (data.size() + 1)),
                   static_cast<uint8_t>(service >> 8), static_cast<uint8_t>(service & 0xFF)};
    for (const uint8_t b : data) bytes.push_back(b);
    return bytes;
}

constexpr uint16_t kSaiGroup123 = 0x0A03;   // 1/2/3
constexpr uint16_t kSaiDevice112 = 0x1102;  // 1.1.2
constexpr uint16_t kBroadcast = 0x0000;

struct FrameRun {
    knxchild::FrameLine out;
    std::string console;
};

FrameRun run(const Bytes& bytes) {
    FrameRun r;
    const int verbose = gverbose, level = ghvra_log_level;
    gverbose = 1;
    ghvra_log_level = 3;
    r.console = hvratest::capture_stdout([&] { r.out = sai_listener_frame_line("head", bytes, "frame"); });
    gverbose = verbose;
    ghvra_log_level = level;
    return r;
}

TEST(SaiListenerFrames, EachWordAndTheFramesThatGiveNoLine) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string line;  // empty: no line
    };
    const Bytes pin = {0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    const Case cases[] = {
        {"short group write", listener_frame(true, kSaiGroup123, 0x081), "RECDGRAM|1.1.5| 1/2/  3|MULTICASTGROUP|   6|01\n"},
        {"group response", listener_frame(true, kSaiGroup123, 0x040, {0x0C, 0x1A}),
         "RECDGRAM|1.1.5| 1/2/  3|MULTICASTGROUP|  16|0C1A\n"},
        {"seven-byte group write", listener_frame(true, kSaiGroup123, 0x080, pin),
         "RECDGRAM|1.1.5| 1/2/  3|MULTICASTGROUP|  56|04010203040506\n"},
        {"property read", listener_frame(false, kSaiDevice112, 0x3D5, {0x01, 0xCE, 0x10, 0x01}),
         "RECDGRAM|1.1.5|1.1.2|UNICASTPROPERTY|  32|01CE1001\n"},
        {"property write", listener_frame(false, kSaiDevice112, 0x3D7, {0x01, 0xCE, 0x10, 0x01, 0x01}),
         "RECDGRAM|1.1.5|1.1.2|UNICASTPROPERTY|  40|01CE100101\n"},
        {"function-property state response", listener_frame(false, kSaiDevice112, 0x2C9, {0x03, 0x34}),
         "RECDGRAM|1.1.5|1.1.2|UNICASTFUNCTION|  16|0334\n"},
        {"individual-address read", listener_frame(true, kBroadcast, 0x100),
         "RECDGRAM|1.1.5| 0/0/  0|PHYSICALADDRESSREAD|   6|00\n"},
        {"individual-address write", listener_frame(true, kBroadcast, 0x0C0, {0x11, 0x07}),
         "RECDGRAM|1.1.5| 0/0/  0|PHYSICALADDRESSWRITE|  16|1107\n"},
        {"individual-address response", listener_frame(true, kBroadcast, 0x140),
         "RECDGRAM|1.1.5| 0/0/  0|PHYSICALADDRESSRESPONSE|   6|00\n"},
        {"device-descriptor read", listener_frame(false, kSaiDevice112, 0x300), "RECDGRAM|1.1.5|1.1.2|DEVICEDESCRIPTORREAD|   6|00\n"},
        {"device-descriptor response", listener_frame(false, kSaiDevice112, 0x340, {0x07, 0x01}),
         "RECDGRAM|1.1.5|1.1.2|DEVICEDESCRIPTORRESPONSE|  16|0701\n"},
        {"restart", listener_frame(false, kSaiDevice112, 0x380), "RECDGRAM|1.1.5|1.1.2|RESTART|   6|00\n"},
        {"group read", listener_frame(true, kSaiGroup123, 0x000), ""},
        {"T_Connect", {0xB0, 0x11, 0x05, 0x11, 0x02, 0x60, 0x80}, ""},
        {"function-property command", listener_frame(false, kSaiDevice112, 0x2C7, {0x03, 0x34}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameRun r = run(c.bytes);
        if (c.line.empty()) {
            EXPECT_FALSE(r.out.line.has_value()) << *r.out.line;
            EXPECT_NE(r.console.find("head error: buildsaistructfromSAIdatagram failed, continuing on the next "
                                     "incoming datagram"),
                      std::string::npos)
                << r.console;
        } else {
            EXPECT_EQ(r.out.line.value_or("none"), c.line) << r.console;
        }
    }
}

// The PIN's digits ride in DPTSAIEnable's seven bytes: a group payload of
// that length is kept out of the logs, any other is shown.
TEST(SaiListenerFrames, SevenByteGroupPayloadsAreSecret) {
    const Bytes seven = {0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_TRUE(run(listener_frame(true, kSaiGroup123, 0x080, seven)).out.secret);
    EXPECT_FALSE(run(listener_frame(true, kSaiGroup123, 0x080, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06})).out.secret);
    EXPECT_FALSE(run(listener_frame(false, kSaiDevice112, 0x3D7, {0x01, 0xCE, 0x10, 0x01, 0x01, 0x02, 0x03})).out.secret)
        << "a property telegram of seven bytes is not the PIN's type";
}

TEST(SaiRequestCounter, FoldsBackToZeroAtItsTop) {
    EXPECT_EQ(sai_request_id_of(0), 0);
    EXPECT_EQ(sai_request_id_of(2147483646L), 2147483646L);
    EXPECT_EQ(sai_request_id_of(2147483647L), 0);
}

}  // namespace
