// The Elkron frames by tables: the checksum, the polling test field by field
// with its warnings, ACK and NAK, the identification answer, the queue tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ELKRONModules.h"
#include "elkron_codec.h"
#include "logging.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ElkronFrames, ChecksumIsTheDataSumsLowSevenBitsWith0x30) {
    struct Case {
        Bytes frame;
        bool from_master;
        uint8_t chk;
    };
    const Case cases[] = {
        {{0x01, 0x07, 0x31, 0x00, 0x03}, true, 0x30},                    // no data
        {{0x01, 0x07, 0x31, 0x02, 0x41, 0x42, 0x03}, true, 0x33},        // 0x83 -> 0x03 | 0x30
        {{0x01, 0x31, 0x02, 0xFF, 0x02, 0x03}, false, 0x31},             // the sum wraps at 8 bits
        {{0x01, 0x31, 0x08, 0x49, 0, 0, 0, 0x00, 0x00, 0x00, 0x01, 0x03}, false, (0x4A & 0x7F) | 0x30},
        {{0x01, 0x07, 0x31, 0x05, 0x41}, true, 0x71},                    // a length past the frame's end
    };
    for (const Case& c : cases)
        EXPECT_EQ(calculate_elkronframe_checksum(c.frame.data(), static_cast<int>(c.frame.size()), c.from_master),
                  c.chk);
}

TEST(ElkronFrames, PollingTestNamesTheFirstFieldThatDiffers) {
    gverbose = 1;
    ghvra_log_level = 3;
    struct Case {
        Bytes frame;
        int result;
        std::string warning;  // "" for none
    };
    const std::string polling = "is_elkronpollingframe frame ";
    const Case cases[] = {
        {{0x01, 0x07, 0x31, 0x00, 0x03, 0x30}, 1, ""},
        {{0x01, 0x07, 0x31, 0x00, 0x03}, 0, polling + "length '5' different from polling one '6' (waited)"},
        {{0x02, 0x07, 0x31, 0x00, 0x03, 0x30}, 0, polling + "filed SOH '2' different from polling one '1' (waited)"},
        {{0x01, 0x04, 0x31, 0x00, 0x03, 0x30}, 0, polling + "filed R '4' different from polling one '7' (waited)"},
        {{0x01, 0x07, 0x32, 0x00, 0x03, 0x30}, 0, polling + "filed NBL '50' different from polling one '49' (waited)"},
        {{0x01, 0x07, 0x31, 0x01, 0x03, 0x30}, 0, polling + "filed LEN '1' different from polling one '0' (waited)"},
        {{0x01, 0x07, 0x31, 0x00, 0x04, 0x30}, 0, polling + "filed EXT '4' different from polling one '3' (waited)"},
        {{0x01, 0x07, 0x31, 0x00, 0x03, 0x31}, 0,
         polling + "filed CHK '49' different from polling one '48' (calculated)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        int result = -1;
        const std::string console = hvratest::capture_stdout(
            [&] { result = is_elkronpollingframe(c.frame.data(), static_cast<int>(c.frame.size())); });
        EXPECT_EQ(result, c.result);
        if (c.warning.empty()) {
            EXPECT_EQ(console.find("is_elkronpollingframe"), std::string::npos);
        } else {
            EXPECT_NE(console.find(c.warning), std::string::npos) << console;
        }
    }
}

TEST(ElkronFrames, AckAndNakAreOneByteAlone) {
    gverbose = 1;
    ghvra_log_level = 3;
    struct Case {
        Bytes frame;
        int ack, nak;
    };
    const Case cases[] = {{{0x06}, 1, 0}, {{0x15}, 0, 1}, {{0x06, 0x06}, 0, 0}, {{0x07}, 0, 0}, {{}, 0, 0}};
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.frame.size());
        std::string console = hvratest::capture_stdout([&] {
            EXPECT_EQ(is_elkronackframe(c.frame.data(), n), c.ack);
            EXPECT_EQ(is_elkronnakframe(c.frame.data(), n), c.nak);
            EXPECT_EQ(is_elkrondisconnectframe(c.frame.data(), n), 0);
        });
        if (c.frame == Bytes{0x15}) {
            EXPECT_NE(console.find("is_elkronackframe frame filed SOH '21' different from ack one '6' (waited)"),
                      std::string::npos);
        }
        if (c.frame.size() == 2) {
            EXPECT_NE(console.find("is_elkronnakframe frame length '2' different from nak one '1' (waited)"),
                      std::string::npos);
        }
    }
}

TEST(ElkronFrames, IdentificationAnswerCarriesTheFixedCodeAndItsChecksum) {
    const auto answer = elkron::identification_answer();
    uint8_t sum = 0x49;
    for (const uint8_t b : elkron::kIdentificationCode) sum = static_cast<uint8_t>(sum + b);
    const Bytes expected = {0x01, 0x31, 0x08, 0x49, 0x00, 0x00, 0x00,
                            elkron::kIdentificationCode[0], elkron::kIdentificationCode[1],
                            elkron::kIdentificationCode[2], elkron::kIdentificationCode[3], 0x03,
                            static_cast<uint8_t>((sum & 0x7F) | 0x30)};
    EXPECT_EQ(Bytes(answer.begin(), answer.end()), expected);
}

TEST(ElkronFrames, QueueTestsTellFullAndEmptyAndChangeNothing) {
    elkron::Queue q;
    uint8_t frame[64] = {};
    int length = 0;
    EXPECT_EQ(elkronqueue_dequeueelement(&q, frame, &length, 0, 0), -1) << "empty";
    EXPECT_EQ(elkronqueue_enqueueelement(&q, frame, 1, 0, 0), 0);
    EXPECT_EQ(q.TailIndex, 0) << "the test stores nothing";
    q.TailIndex = 5;
    EXPECT_EQ(elkronqueue_dequeueelement(&q, frame, &length, 0, 0), 0);
    EXPECT_EQ(elkronqueue_dequeueelement(&q, nullptr, &length, 0, 0), -1);
    q.TailIndex = 29;
    EXPECT_EQ(elkronqueue_enqueueelement(&q, frame, 1, 0, 0), -1);
    q.HeadIndex = 29;
    q.TailIndex = 0;
    EXPECT_EQ(elkronqueue_enqueueelement(&q, frame, 1, 0, 0), -1) << "the distance without sign";
    q.TailIndex = 1;
    EXPECT_EQ(elkronqueue_enqueueelement(&q, frame, 1, 0, 0), 0);
}

}  // namespace
