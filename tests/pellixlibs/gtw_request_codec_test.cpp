// When a read of a core request may stop: the text so far, piece by piece, is
// whole only once more bytes cannot change how it is taken.
#include <gtest/gtest.h>

#include <string>

#include "gtw_request_codec.h"

namespace {

TEST(GtwRequestCodec, WhenARequestIsWhole) {
    const std::string call = fsmcodec::plain_request("SERVICE_RUNONELEMENT", {"12", "", "x"}, "5");
    const std::string framed = fsmcodec::lengthmgm_request("SERVICE_RUNONELEMENT", {"12", "x"}, "5");
    const struct {
        const char* what;
        std::string text;
        bool whole;
    } cases[] = {
        {"nothing yet", "", false},
        {"a whole call", call, true},
        {"without its empty line", call.substr(0, call.size() - 1), false},
        // The empty value's "Param001:" line is followed by an empty line.
        {"up to the empty value", call.substr(0, call.find("Param001:\n") + 11), false},
        {"refused for a line that is there", "Requested: X\n\n", true},
        {"a line still to come", "Request: X\nParameter Count: 1\n\n", false},
        {"a framed call", framed, true},
        {"a framed call short of its body", framed.substr(0, framed.size() - 1), false},
        {"only the framed header", framed.substr(0, framed.find('\n') + 1), false},
        {"a framed length that is no number", "LengthRequestIs: many\n", true},
        {"a negative framed length", "LengthRequestIs: -4\n", true},
    };
    for (const auto& c : cases) EXPECT_EQ(gtwcodec::request_whole(c.text, pellix::kEdition006), c.whole) << c.what;

    // A framed body is bounded by the assembly buffer whatever it announces.
    EXPECT_EQ(gtwcodec::read_limit("LengthRequestIs: 999999999\n"), 27u + gtwcodec::kFramedBodyMax);
    EXPECT_EQ(gtwcodec::read_limit(framed), framed.size());
    EXPECT_EQ(gtwcodec::read_limit(call), gtwcodec::kPlainBlock);
}

TEST(GtwRequestCodec, ShortLengthLineReadsZero) {
    const auto parsed = gtwcodec::parse_core_request(
        "Request: X\nParameter Count: 2\nParam000 Len\nParam001 Length: 1\nParam001:\ny\nWaittime: 5\n\n",
        pellix::kEdition006);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.params, (std::vector<std::string>{"", "y"}));
}

}  // namespace
