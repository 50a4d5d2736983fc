// The swapper's request and reply texts: what the clients write, how the
// swapper reads a request (the old form without a payload line, malformed
// texts), and how a client reads a reply.
#include <gtest/gtest.h>

#include <string>

#include "sqliteswapper_codec.h"

namespace {

using namespace sqlscodec;
// Named here so that it wins over the other codec's type of the same name
// when the test files are compiled together.
using sqlscodec::RequestError;

TEST(SwapperCodec, WritesRequestsAndReplies) {
    EXPECT_EQ(request_text("SWAPONDEMAND", "engine"), "Request: SWAPONDEMAND\nPayload: engine\n\n");
    EXPECT_EQ(request_text("SWAPONDEMAND"), "Request: SWAPONDEMAND\n\n");
    EXPECT_EQ(reply_text(sqls::done), "Response Status: SQLS-000\n\n");
    EXPECT_EQ(reply_text(sqls::configuration_failed), "Response Status: SQLS-706\n\n");
}

TEST(SwapperCodec, ReadsRequests) {
    struct Case {
        std::string text;
        RequestError error;
        std::string name;
        std::optional<std::string> payload;
        std::string offending;
    };
    const Case cases[] = {
        {"Request: SWAPONDEMAND\nPayload: engine\n\n", RequestError::None, "SWAPONDEMAND", "engine", ""},
        {"request: swapondemand\npayload: Engine\n\n", RequestError::None, "swapondemand", "Engine", ""},
        // What follows the closing empty line is not looked at.
        {"Request: FLUSHONDEMAND\nPayload: NO-VALUE\n\nrest", RequestError::None, "FLUSHONDEMAND", "NO-VALUE", ""},
        // The old form: no payload line, whatever the name.
        {"Request: HELLO\n\n", RequestError::None, "HELLO", std::nullopt, ""},
        {"Request: SWAPONDEMAND\n", RequestError::None, "SWAPONDEMAND", std::nullopt, ""},
        // A payload line must be closed by an empty line.
        {"Request: SWAPONDEMAND\nPayload: engine\n", RequestError::NotClosed, "", std::nullopt, ""},
        {"Request: SWAPONDEMAND\nPayload: engine", RequestError::NotClosed, "", std::nullopt, ""},
        {"Request: SWAPONDEMAND\nPayload: engine\nPayload: lock\n\n", RequestError::NotClosed, "", std::nullopt,
         "Payload: lock"},
        // A second line that is neither the empty line nor a payload line.
        {"Request: SWAPONDEMAND\nPayloads: engine\n\n", RequestError::NotClosed, "", std::nullopt,
         "Payloads: engine"},
        {"Reqest: SWAPONDEMAND\n\n", RequestError::NotRequest, "", std::nullopt, "Reqest: SWAPONDEMAND"},
        {"", RequestError::NotRequest, "", std::nullopt, ""},
        // A zero byte ends the text.
        {std::string("Request: SWAPONDEMAND\n\0Payload: lock\n\n", 38), RequestError::None, "SWAPONDEMAND",
         std::nullopt, ""},
    };
    for (const Case& c : cases) {
        Request request;
        std::string offending;
        EXPECT_EQ(parse_request(c.text, request, offending), c.error) << c.text;
        if (c.error == RequestError::None) {
            EXPECT_EQ(request.name, c.name) << c.text;
            EXPECT_EQ(request.payload, c.payload) << c.text;
        } else {
            EXPECT_EQ(offending, c.offending) << c.text;
        }
    }
}

TEST(SwapperCodec, ReadsReplies) {
    struct Case {
        std::string text;
        ReplyError error;
        int code;
    };
    const Case cases[] = {
        {"Response Status: SQLS-000\n\n", ReplyError::None, 0},
        {"Response Status: SQLS-706\n\n", ReplyError::None, 706},
        {"response status: SQLS-703\n", ReplyError::None, 703},
        {"Response Status: SQLS-705", ReplyError::None, 705},
        {"", ReplyError::Tag, 0},
        {"Response: DBMG-000\n", ReplyError::Tag, 0},
        {"Response Status: sqls-000\n\n", ReplyError::Prefix, 0},
        {"Response Status: FSMC-000\n\n", ReplyError::Prefix, 0},
        {"Response Status: SQLS-\n\n", ReplyError::Number, 0},
        {"Response Status: SQLS-7x3\n\n", ReplyError::Number, 0},
        {"Response Status: SQLS-000\nParameter Count: 0\n\n", ReplyError::ExtraLine, 0},
    };
    for (const Case& c : cases) {
        int code = -1;
        EXPECT_EQ(parse_reply(c.text, code), c.error) << c.text;
        if (c.error == ReplyError::None) {
            EXPECT_EQ(code, c.code) << c.text;
        }
    }
}

}  // namespace
