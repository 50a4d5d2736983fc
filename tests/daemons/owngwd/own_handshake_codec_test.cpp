// The opening's bytes: start frames, what a greeting or a reply means, the
// nonce that a reply carries and the password code that answers it.
#include <gtest/gtest.h>

#include "own_handshake_codec.h"

namespace {

using own_handshake::Reply;
using own_handshake::Session;

TEST(OwnHandshakeCodecTest, StartFramesOfBothSessionsPlainAndWrapped) {
    EXPECT_EQ(own_handshake::start_frame(Session::Command), "*99*0##");
    EXPECT_EQ(own_handshake::start_frame(Session::Event), "*99*1##");
    EXPECT_EQ(own_handshake::wrapped_start_frame(Session::Command, 3), "*990*3*99*0##");
    EXPECT_EQ(own_handshake::wrapped_start_frame(Session::Event, 65535), "*990*65535*99*1##");
    EXPECT_EQ(own_handshake::wrapped_start_frame(Session::Event, 0), "*990*0*99*1##");
}

TEST(OwnHandshakeCodecTest, RepliesAreTakenByTheirFirstSixBytes) {
    struct Case {
        std::string received;
        Reply greeting;
        Reply start;
    };
    const Case cases[] = {
        {"", Reply::Short, Reply::Short},
        {"*#*1#", Reply::Short, Reply::Short},
        {"*#*1##", Reply::Accepted, Reply::Accepted},
        {"*#*1##*1*0*21##", Reply::Accepted, Reply::Accepted},
        {"*#*0##", Reply::Refused, Reply::Refused},
        {"*#*0##*#*1##", Reply::Refused, Reply::Refused},
        {"*#603356072##", Reply::Other, Reply::Nonce},
        {"*#0012##", Reply::Other, Reply::Nonce},
        // Whatever lies between "*#" and the last "##" is taken as the nonce.
        {"*#12##*#34##", Reply::Other, Reply::Nonce},
        {"*#12#", Reply::Short, Reply::Short},
        {"*#1234#", Reply::Other, Reply::Other},
        {"*1*0*21##", Reply::Other, Reply::Other},
        {std::string("*#*1\0##", 7), Reply::Other, Reply::Nonce},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(own_handshake::read_reply(c.received), c.greeting) << c.received;
        EXPECT_EQ(own_handshake::read_start_reply(c.received), c.start) << c.received;
    }
}

TEST(OwnHandshakeCodecTest, TheNonceLosesItsLeadingZeros) {
    EXPECT_EQ(own_handshake::nonce_text("*#0012##"), "12");
    EXPECT_EQ(own_handshake::nonce_text("*#603356072##"), "603356072");
    EXPECT_EQ(own_handshake::nonce_text("*#####"), "0");
    EXPECT_EQ(own_handshake::nonce_text("*#12x4##"), "12");
    EXPECT_EQ(own_handshake::nonce_text("*##"), "0");
}

TEST(OwnHandshakeCodecTest, PasswordCodesOverATableOfNonces) {
    // 0x12345678: every byte differs, so the byte moves of 7 and 8 show.
    const std::string kPassword = "305419896";
    struct Case {
        const char* nonce;
        const char* code;
    };
    const Case cases[] = {
        {"0", "0"},           {"1", "4028917932"}, {"2", "2166572391"}, {"3", "38177487"},
        {"4", "610839792"},   {"5", "1183502082"}, {"6", "1164411171"}, {"7", "2014467636"},
        {"8", "1450718226"},  {"9", "3989547399"}, {"", "0"},           {"x9y", "3989547399"},
        {"90", "3989547399"}, {"09", "4294967295"}, {"12", "3473032842"},
        // A leading zero ends the password's part: the reason the nonce is
        // read as a number first.
        {"0012", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(own_handshake::password_code(kPassword, c.nonce), c.code) << c.nonce;
    // The nonce 9 complements the password; the published example pair.
    EXPECT_EQ(own_handshake::password_code("12345", "9"), "4294954950");
    EXPECT_EQ(own_handshake::password_code("12345", "603356072"), "25280520");
    EXPECT_EQ(own_handshake::password_answer("12345", "603356072"), "*#25280520##");
}

}  // namespace
