// The gateways' command-request reader: what it takes, the line and tag it
// names when it refuses, the values it refuses, the answer text and the
// redaction of secret values in logged requests.
#include <gtest/gtest.h>

#include <string>

#include "command_request.h"

using namespace gwrequest;

namespace {

// Row order is line order: each request line is matched against the row at its place. The first
// member is the text a line must start with, colon and blank included, and letter case doesn't
// count there, so "sectionname: A" passes.
constexpr TagRow kEib[] = {{"SectionName: ", "Section"},
                           {"Destination: ", "Destination"},
                           {"EISType: ", "EISType"},
                           {"Payload: ", "Payload"}};
// The third member marks a secret tag. Its value is replaced by "Not-Printed" both in a refusal's
// offending line and in the text for the log.
constexpr TagRow kWithSecret[] = {{"SectionName: ", "Section"}, {"UserCode: ", "UserCode", true}};

// Picks the tag rows by the request word. An empty span and nullopt mean different things: PING is
// a known word with no tag lines, while nullopt makes the parse end with Fault::UnknownWord.
std::optional<std::span<const TagRow>> two_words(std::string_view word, const void*) {
    if (word == "SENDCODE") return std::span<const TagRow>(kWithSecret);
    if (word == "PING") return std::span<const TagRow>();
    return std::nullopt;
}

TEST(CommandRequest, EibGrammar) {
    // offending is the refused line as sent, without its line feed, and is empty when the text
    // ended or the line was blank. expected is the start the reader wanted there.
    struct Case {
        std::string text;
        Fault fault;
        std::string offending;
        std::string expected;
    };
    // Stops after the last tag line, so the cases add the closing empty line themselves. Used
    // bare, it is the NotClosed case.
    const std::string whole = "Request: SENDEIBUSSETDATAGRAM\nSectionName: ABBIGS\nDestination: 1/1/1\nEISType: 1\n"
                              "Payload: 1\n";
    // An expected of "\\n" is a backslash and an n, not a line feed, so the answer stays readable.
    // The std::string with length 12 keeps the zero byte, at which a plain literal would end; it
    // counts up to the "2" and leaves out the last line feed.
    const Case cases[] = {
        {whole + "\n", Fault::None, "", ""},
        {whole + "\nanything after the empty line is not read", Fault::None, "", ""},
        {"request: x\nsectionname: A\ndestination: 1/1/1\neistype: 1\npayload: 1\n\n", Fault::None, "", ""},
        {whole + std::string("\n\0Payload: 2\n", 12), Fault::None, "", ""},
        {whole, Fault::NotClosed, "", "\\n"},
        {whole + "Payload: 2\n\n", Fault::NotClosed, "Payload: 2", "\\n"},
        {"", Fault::RequestLine, "", "Request: "},
        {"Request: SENDEIBUSSETDATAGRAM", Fault::RequestLine, "Request: SENDEIBUSSETDATAGRAM", "Request: "},
        {"Requests: X\n", Fault::RequestLine, "Requests: X", "Request: "},
        {"Request: SENDEIBUSSETDATAGRAM\n", Fault::TagLine, "", "SectionName: "},
        {"Request: X\nSection: A\n", Fault::TagLine, "Section: A", "SectionName: "},
        {"Request: X\nSectionName: A\nDestination: 1/1/1\nEISType: 1\nPayload: 1", Fault::TagLine, "Payload: 1",
         "Payload: "},
        {"Request: X\nSectionName: A|B\nDestination: 1/1/1\nEISType: 1\nPayload: 1\n\n", Fault::BadValue,
         "SectionName: A|B", "SectionName: "},
        {"Request: X\nSectionName: A\nDestination: 1/1/1\r\nEISType: 1\nPayload: 1\n\n", Fault::BadValue,
         "Destination: 1/1/1\r", "Destination: "},
        {"Request: X\nSectionName: A\nDestination: 1/1/1\nEISType: 1\nPayload: 1\t2\n\n", Fault::BadValue,
         "Payload: 1\t2", "Payload: "},
        // Every control character is refused, the last below the blank and DEL
        // as well; the blank itself and bytes past ASCII (a UTF-8 name) are plain.
        {"Request: X\nSectionName: A\nDestination: 1/1/1\nEISType: 1\nPayload: 1\x1f\n\n", Fault::BadValue,
         "Payload: 1\x1f", "Payload: "},
        {"Request: X\nSectionName: A\nDestination: 1/1/1\nEISType: 1\nPayload: 1\x7f\n\n", Fault::BadValue,
         "Payload: 1\x7f", "Payload: "},
        {"Request: X\nSectionName: Sala \xc3\xa8 ~\nDestination: 1/1/1\nEISType: 1\nPayload: 1\n\n", Fault::None, "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the tag rows are set here; the other grammar fields keep their defaults, under
        // which the closing empty line is required.
        const Parse parse = parse_request(c.text, Grammar{kEib});
        EXPECT_EQ(parse.fault, c.fault);
        EXPECT_EQ(parse.offending, c.offending);
        EXPECT_EQ(parse.expected, c.expected);
    }
    // Values come back without their tags and in row order, so values[i] belongs to row i. The
    // word keeps the case it was sent in.
    const Parse ok = parse_request(whole + "\n", Grammar{kEib});
    EXPECT_EQ(ok.request.name, "SENDEIBUSSETDATAGRAM");
    EXPECT_EQ(ok.request.values, (std::vector<std::string>{"ABBIGS", "1/1/1", "1", "1"}));
}

TEST(CommandRequest, WordsWithTagsOfTheirOwn) {
    Grammar grammar;
    grammar.tags_of = two_words;
    // Optional means only that the text may end here. A line with something in it at this place is
    // still refused, as the last check of this test shows.
    grammar.closing_line_optional = true;
    EXPECT_EQ(parse_request("Request: PING\n\n", grammar).fault, Fault::None);
    EXPECT_EQ(parse_request("Request: PING\n", grammar).fault, Fault::None) << "the empty line may be missing";
    // The word reaches two_words as sent and is compared there with ==, unlike the tags, whose
    // case the reader ignores.
    EXPECT_EQ(parse_request("Request: ping\n\n", grammar).fault, Fault::UnknownWord) << "words compared exactly";
    const Parse code = parse_request("Request: SENDCODE\nSectionName: S\nUserCode: 12|34\n", grammar);
    EXPECT_EQ(code.fault, Fault::BadValue);
    EXPECT_EQ(code.offending, "Not-Printed") << "a refused secret line is not shown";
    // Where a secret row is due the whole line is hidden, even under a mistyped tag, since what
    // follows may still be the code. Elsewhere a recognised secret tag stays visible and only its
    // value is masked.
    EXPECT_EQ(parse_request("Request: SENDCODE\nSectionName: S\nUserKode: 1234\n", grammar).offending, "Not-Printed");
    // A secret line where another tag belongs is masked too.
    EXPECT_EQ(parse_request("Request: SENDCODE\nUserCode: 1234\nSectionName: S\n", grammar).offending,
              "UserCode: Not-Printed");
    EXPECT_EQ(parse_request("Request: SENDCODE\nSectionName: S\nUserCode: 1\nUserCode: 1234\n", grammar).offending,
              "UserCode: Not-Printed")
        << "the closing line";
}

// A word refused as it stands is complete after its tag lines, whatever follows.
TEST(CommandRequest, OpenEndedWord) {
    Grammar grammar;
    grammar.tags_of = two_words;
    // Asked per word, so one grammar can hold both kinds: SENDCODE may be followed by anything,
    // PING still needs its empty line.
    grammar.open_ended = [](std::string_view word, const void*) { return word == "SENDCODE"; };
    const Parse open = parse_request("Request: SENDCODE\nSectionName: S\nUserCode: 1\nanything\n", grammar);
    EXPECT_EQ(open.fault, Fault::None);
    EXPECT_EQ(parse_request("Request: SENDCODE\nSectionName: S\nUserCode: 1", grammar).fault, Fault::TagLine)
        << "its tag lines still end with a line feed";
    EXPECT_EQ(parse_request("Request: PING\nanything\n", grammar).fault, Fault::NotClosed) << "other words close";
}

// Lines chosen by a value: "Kind: 1" calls for one more line, "Kind: 2" for two.
constexpr TagRow kByValue[] = {{"Kind: ", "Kind"}, {"One: ", "One"}, {"Two: ", "Two"}};
// Returns the full row list, counting the Kind row already read: "1" gives two rows, Kind and One.
// values[0] is read unchecked, so the grammar's fixed tags must include Kind. The spans point into
// a constant table and stay valid after the parse.
std::span<const TagRow> by_value(const Request& so_far, const void*) {
    if (so_far.values[0] == "1") return std::span(kByValue).first(2);
    if (so_far.values[0] == "2") return kByValue;
    return std::span(kByValue).first(1);
}

TEST(CommandRequest, LinesChosenByAValue) {
    Grammar grammar;
    // Just the row that is always there; by_value settles the rest once its value is known.
    grammar.tags = std::span(kByValue).first(1);
    grammar.more_tags = by_value;
    grammar.trailing_lines_ignored = true;
    const struct {
        std::string text;
        Fault fault;
        std::vector<std::string> values;
    } cases[] = {
        {"Request: X\nKind: 2\nOne: a\nTwo: b\n\n", Fault::None, {"2", "a", "b"}},
        {"Request: X\nKind: 1\nOne: a\nTwo: b\n", Fault::None, {"1", "a"}},  // lines after are not read
        {"Request: X\nKind: 9\nwhatever\n", Fault::None, {"9"}},
        {"Request: X\nKind: 2\nOne: a\n\n", Fault::TagLine, {"2", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Parse parse = parse_request(c.text, grammar);
        EXPECT_EQ(parse.fault, c.fault);
        // Values read before a fault are kept: the last case is refused at its third row and still
        // holds "2" and "a".
        EXPECT_EQ(parse.request.values, c.values);
        // Rows and values pair up one to one only on success; a refused request can hold fewer
        // values than its grammar has rows.
        if (parse.ok()) {
            EXPECT_EQ(parse.tags.size(), c.values.size());
        }
    }
    // The tag named comes from the rows by_value chose, as the fixed tags hold only Kind.
    EXPECT_EQ(parse_request("Request: X\nKind: 2\nOne: a\n\n", grammar).expected, "Two: ");
}

TEST(CommandRequest, AnswerAndRedaction) {
    // The second argument is the digit count, filled with leading zeros: 0 becomes 000 with three
    // and 0000 with four. The answer closes with an empty line, as a request does.
    EXPECT_EQ(answer_text("EIBG", 3, 0), "Response Status: EIBG-000\n\n");
    EXPECT_EQ(answer_text("EIBG", 3, 110), "Response Status: EIBG-110\n\n");
    EXPECT_EQ(answer_text("BENG", 4, 0), "Response Status: BENG-0000\n\n");
    EXPECT_EQ(answer_text("BENG", 4, 1310), "Response Status: BENG-1310\n\n");
    // The tag is found whatever its case and stays as the client wrote it; only the value after it
    // changes.
    EXPECT_EQ(printable("Request: SENDCODE\nSectionName: S\nusercode: 1234\n\n", kWithSecret),
              "Request: SENDCODE\nSectionName: S\nusercode: Not-Printed\n\n");
    // Without a secret row the text passes unchanged, and a missing last line feed is not added.
    EXPECT_EQ(printable("Request: X\nSectionName: S", kEib), "Request: X\nSectionName: S");
}

}  // namespace
