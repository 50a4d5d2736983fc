// The text steps of the notification and browser actions: the SMS command
// list, the redirect record and the object a call destination names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client_actions.h"
#include "notifications.h"

namespace {

TEST(SmsCommands, BodyAfterTheFirstEmptyLineSplitAtFullStops) {
    const struct {
        const char* payload;
        std::optional<std::vector<std::string>> commands;
    } cases[] = {
        {"From: 39[CRLF]Sent: x[CRLF][CRLF]ON.OFF", std::vector<std::string>{"ON", "OFF"}},
        {"From: 39[CRLF][CRLF]A..B.", std::vector<std::string>{"A", "", "B", ""}},
        {"[CRLF][CRLF]ONE[CRLF][CRLF]TWO", std::vector<std::string>{"ONE[CRLF][CRLF]TWO"}},
        {"From: 39[CRLF][CRLF]", std::vector<std::string>{""}},
        {"From: 39[CRLF]ON", std::nullopt},
        {"From: 39[crlf][crlf]ON", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const auto sms = sms_commands(c.payload);
        ASSERT_EQ(sms.has_value(), c.commands.has_value());
        if (sms) {
            EXPECT_EQ(sms->commands, *c.commands);
        }
    }
}

TEST(RedirectRecord, UrlIsAJsonStringAndTheSeparatorStays) {
    const struct {
        const char* url;
        const char* record;
    } cases[] = {
        {"/page?a=1,b=2", "{\"url\":\"/page?a=1,b=2\"[COMMA] \"timestamp\":1700000000}"},
        {"x\"y\\z", "{\"url\":\"x\\\"y\\\\z\"[COMMA] \"timestamp\":1700000000}"},
        {"a\nb\tc", "{\"url\":\"a\\nb\\tc\"[COMMA] \"timestamp\":1700000000}"},
        {"", "{\"url\":\"\"[COMMA] \"timestamp\":1700000000}"},
    };
    for (const auto& c : cases) EXPECT_EQ(redirect_record(c.url, 1700000000), c.record) << c.url;
}

TEST(VoipDestination, NumberAfterTheDollarSign) {
    const struct {
        const char* payload;
        std::optional<long> id;
    } cases[] = {
        {"$12.ID", 12}, {"$12", 12}, {"$12abc", 12}, {"$ 7.ID", 7}, {"$.ID", std::nullopt},
        {"$", std::nullopt}, {"12", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(voip_destination_id(c.payload), c.id) << c.payload;
}

}  // namespace
