#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"
#include "textconv.h"
#include "logging.h"

namespace {

class TextConversions : public testing::Test {
protected:
    void SetUp() override { ghvra_log_level = 3; }
    void TearDown() override { ghvra_log_level = saved_level_; }
    const int saved_level_ = ghvra_log_level;
};

TEST_F(TextConversions, EscapesRoundTrip) {
    const struct {
        const char* raw;
        const char* encoded;
    } cases[] = {
        {"It's 5~6, ok\n<br/>", "It[PERIOD]s 5[TILDE]6[COMMA] ok[CRLF][BR]"},
        {"line\r\nnext", "line\r[CRLF]next"},
        {"''~~,,", "[PERIOD][PERIOD][TILDE][TILDE][COMMA][COMMA]"},
        {"<br/<br/>>", "<br/[BR]>"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_text_escapes(c.raw), c.encoded) << c.raw;
        EXPECT_EQ(decode_text_escapes(c.encoded), c.raw) << c.encoded;
    }
    // A tag written by the writer itself comes back as its character.
    EXPECT_EQ(decode_text_escapes("a[COMMA]b"), "a,b");
    EXPECT_EQ(decode_text_escapes(encode_text_escapes("x [BR] y")->c_str()), "x <br/> y");
    for (const char* nothing : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(encode_text_escapes(nothing), std::nullopt);
        EXPECT_EQ(decode_text_escapes(nothing), std::nullopt);
    }
}

TEST_F(TextConversions, HexCase) {
    std::string text = "0a1BfF";
    EXPECT_EQ(convert_hexstringtoupper(text), 0);
    EXPECT_EQ(text, "0A1BFF");
    EXPECT_EQ(convert_hexstringtolower(text), 0);
    EXPECT_EQ(text, "0a1bff");

    std::string empty;
    std::string out = hvratest::capture_stdout([&] { EXPECT_EQ(convert_hexstringtoupper(empty), -1); });
    EXPECT_NE(out.find("utility->convert_hexstringtoupper received a null pointer"), std::string::npos) << out;
    out = hvratest::capture_stdout([&] { EXPECT_EQ(convert_hexstringtolower(empty), -1); });
    EXPECT_NE(out.find("utility->convert_hexstringtolower received a null pointer"), std::string::npos) << out;
}

TEST_F(TextConversions, HexToBytes) {
    struct Case {
        int n;
        const char* text;
        std::vector<unsigned char> bytes;  // n + 1 of them
        const char* log;
    };
    const Case cases[] = {
        {3, "0A1bFF", {0x0A, 0x1B, 0xFF, 0}, nullptr},
        {3, "0A1GFF", {0, 0, 0, 0}, "error converting digit '1G' to long, with error 'Invalid argument'"},
        {0, "0A", {0}, nullptr},
        {3, "0A1", {0x0A, 0x01, 0, 0}, nullptr},
        {2, "", {0, 0, 0}, nullptr},
        {2, nullptr, {0, 0, 0}, nullptr},
        {1, "0A1B", {0x0A, 0}, nullptr},
        {1, " F", {0x0F, 0}, nullptr},
        {2, "0x1F", {0, 0, 0}, "'0x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        std::optional<std::vector<unsigned char>> bytes;
        const std::string out = hvratest::capture_stdout([&] { bytes = convert_hexstringtochars(c.n, c.text); });
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, c.bytes);
        if (c.log)
            EXPECT_NE(out.find(c.log), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
    }
    EXPECT_EQ(convert_hexstringtochars(-1, "0A"), std::nullopt);
}

// Control characters and bytes past ASCII become '?'; the printable range,
// blank and tilde included, stays; so does the length.
TEST_F(TextConversions, PrintableTextForALogLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"BC1101 ~AZaz09", "BC1101 ~AZaz09"},
        {"line\nnext\r\t", "line?next??"},
        {std::string("\0\x1F\x20\x7E\x7F", 5), "?? ~?"},
        {"\x80\xC3\xA9\xFF", "????"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(printable_text(text), shown) << text;
}

TEST_F(TextConversions, IsNumericClasses) {
    const struct {
        const char* text;
        int kind;
    } cases[] = {
        {"123", 2}, {"1F", 3},    {"1e5", 3},   {"3.14", 4}, {".5", 4}, {"1.5a", 3}, {"a.5", 4}, {"-5", 1},
        {"1.2.3", 1}, {"0x1F", 1}, {"", 1},    {nullptr, 1}, {"1 2", 1}, {"ABCDEF", 3}, {"g", 1}, {".", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(is_numeric(c.text), c.kind) << (c.text ? c.text : "(null)");

    const std::string out = hvratest::capture_stdout([] { is_numeric("1.2.3"); });
    EXPECT_NE(out.find("utility->is_numeric(1.2.3) found character ., so the string is not numeric"),
              std::string::npos)
        << out;
}

}  // namespace
