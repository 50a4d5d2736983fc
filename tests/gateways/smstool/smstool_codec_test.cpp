// The SMS spool gateway's texts: its two words and their tags, the speaker's
// line and the message file.
#include <gtest/gtest.h>

#include <string>

#include "smstool_codec.h"

using namespace smstool;

namespace {

TEST(SmsTexts, RequestsByTheirExactWord) {
    struct Case {
        std::string text;
        gwrequest::Fault fault;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"Request: SENDSMSTOOLDATAGRAM\nSectionName: SMSTOOLDEFAULT\nTo: +39 333\nMsg: hello there\n\n",
         gwrequest::Fault::None, {"SMSTOOLDEFAULT", "+39 333", "hello there"}},
        {"Request: RECVSMSTOOLDATAGRAM\nfrom: +39'1\nMSG: hi\n", gwrequest::Fault::None, {"+39'1", "hi"}},
        {"Request: sendsmstooldatagram\nSectionName: S\nTo: 1\nMsg: x\n\n", gwrequest::Fault::UnknownWord, {}},
        {"Request: RECVSMSTOOLDATAGRAM\nSectionName: S\nFrom: 1\nMsg: x\n\n", gwrequest::Fault::TagLine, {}},
        // An incoming message is the phone's own text: kept whole. A value for the phone is not.
        {"Request: RECVSMSTOOLDATAGRAM\nFrom: 1\nMsg: a|b\tc\n\n", gwrequest::Fault::None, {"1", "a|b\tc"}},
        {"Request: RECVSMSTOOLDATAGRAM\nFrom: 1|2\nMsg: a\n\n", gwrequest::Fault::BadValue, {}},
        {"Request: SENDSMSTOOLDATAGRAM\nSectionName: S\nTo: 1\nMsg: a|b\n\n", gwrequest::Fault::BadValue, {}},
        {"Request: RECVSMSTOOLDATAGRAM\nFrom: 1\nMsg: x\nMsg: y\n\n", gwrequest::Fault::NotClosed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const gwrequest::Parse parse = gwrequest::parse_request(c.text, grammar());
        EXPECT_EQ(parse.fault, c.fault);
        if (c.fault == gwrequest::Fault::None) {
            EXPECT_EQ(parse.request.values, c.values);
        }
    }
}

TEST(SmsTexts, SpeakerLinesAndTheFile) {
    EXPECT_EQ(speaker_line("+39333", "hello"), "+39333|hello\n");
    struct Case {
        std::string line;
        LineFault fault;
        std::string number, text;
    };
    const Case cases[] = {
        {"+39333|hello", LineFault::None, "+39333", "hello"},
        {"+39333|cut|here", LineFault::None, "+39333", "cut"},
        {"+39333|", LineFault::None, "+39333", ""},
        {"|hello", LineFault::To, "", ""},
        {"", LineFault::To, "", ""},
        {"+39333", LineFault::Message, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Message m = read_line(c.line);
        EXPECT_EQ(m.fault, c.fault);
        EXPECT_EQ(m.number, c.number);
        EXPECT_EQ(m.text, c.text);
    }
    EXPECT_EQ(message_file("+39333", "hello"), "To: +39333\n\nhello\n");
}

}  // namespace
