// The suite's JSON values: the one text form (blank after each comma, none
// around colons), member order kept through replacement and nesting, texts
// that need escaping or are not valid UTF-8, and values that were moved away.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "json_text.h"

namespace {

TEST(JsonText, TextFormAndMemberOrder) {
    JsonValue inner = JsonValue::object();
    inner.set("b", 2).set("a", 1.5);
    JsonValue outer = JsonValue::object();
    outer.set("z", "last set first").set("obj", inner).set("empty", JsonValue::object()).set("none", JsonValue());
    EXPECT_EQ(outer.text(), R"({"z":"last set first", "obj":{"b":2, "a":1.5}, "empty":{}, "none":null})");

    // A key set again keeps its place.
    outer.set("z", 9L);
    EXPECT_EQ(outer.text(), R"({"z":9, "obj":{"b":2, "a":1.5}, "empty":{}, "none":null})");
    // The one-line form keeps the order and drops every blank, also in
    // nested objects and arrays, but never inside a text.
    JsonValue list = JsonValue::parse(R"([1, "a b", {"k":[]}])").value();
    outer.set("list", list);
    EXPECT_EQ(outer.compact_text(), R"({"z":9,"obj":{"b":2,"a":1.5},"empty":{},"none":null,"list":[1,"a b",{"k":[]}]})");
    EXPECT_EQ(outer.member("obj"), inner);
    EXPECT_EQ(outer.member("missing"), std::nullopt);
    EXPECT_EQ(JsonValue("x").member("x"), std::nullopt) << "a text has no members";
    EXPECT_EQ(JsonValue("x").set("k", 1).text(), R"("x")") << "setting a member of a text does nothing";

    // Arrays built element by element keep their order; appending to a non-array does nothing.
    JsonValue built = JsonValue::array();
    built.append(2).append(JsonValue::object().set("s", 0)).append(JsonValue::array());
    EXPECT_EQ(built.text(), R"([2, {"s":0}, []])");
    EXPECT_EQ(JsonValue::object().append(1).text(), "{}");
}

TEST(JsonText, TextsAreEscapedAndNeverFail) {
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"line\nfeed\ttab", R"("line\nfeed\ttab")"},
        {std::string("nul\0in", 6), R"("nul\u0000in")"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        // A byte of another encoding from a database row is replaced, not thrown.
        {"caf\xe9!", "\"caf\xef\xbf\xbd!\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(JsonValue(c.text).text(), c.written);
        JsonValue object = JsonValue::object();
        object.set(c.text, 1);
        EXPECT_EQ(object.text(), "{" + c.written + ":1}");
    }
}

TEST(JsonText, NumbersAndMovedValues) {
    EXPECT_EQ(JsonValue(-7).text(), "-7");
    EXPECT_EQ(JsonValue(4294967296LL).text(), "4294967296");
    EXPECT_EQ(JsonValue(0.25).text(), "0.25");
    EXPECT_NE(JsonValue(1), JsonValue("1"));
    EXPECT_EQ(JsonValue(static_cast<const char*>(nullptr)).text(), "null");

    JsonValue from = JsonValue::object();
    from.set("k", "v");
    JsonValue to = std::move(from);
    EXPECT_EQ(to.text(), R"({"k":"v"})");
    EXPECT_EQ(from.text(), "null");  // NOLINT(bugprone-use-after-move): a moved value reads as null
    JsonValue copy = to;
    copy.set("k", "changed");
    EXPECT_EQ(to.text(), R"({"k":"v"})") << "a copy is a value of its own";
}

// A flag is neither a number nor a text, in both directions.
TEST(JsonText, BooleansAndKeys) {
    JsonValue object = JsonValue::object();
    object.set("on", JsonValue(true)).set("reachable", JsonValue(false));
    EXPECT_EQ(object.compact_text(), R"({"on":true,"reachable":false})");

    const auto read = JsonValue::parse(R"({"on":true, "bri":1, "name":"true"})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->member("on")->boolean(), true);
    EXPECT_EQ(read->member("on")->integer(), std::nullopt);
    EXPECT_EQ(read->member("bri")->boolean(), std::nullopt);
    EXPECT_EQ(read->member("name")->boolean(), std::nullopt);
    EXPECT_EQ(read->keys(), (std::vector<std::string>{"on", "bri", "name"}));
    EXPECT_TRUE(JsonValue::array().keys().empty());
}

}  // namespace
