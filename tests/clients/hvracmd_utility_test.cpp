// hvracmd's pure pieces: the parameter list, its verbose form, the result
// texts it reads back and the exit status of a result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvracmd_utility.h"
#include "testsupport.h"

using namespace hvracmd;

namespace {

// A missing list, an empty one and one that starts with a bar all give an engaged optional holding
// no items, so a caller can't take them for a refusal. A trailing bar adds no empty item: "a|"
// gives one item, not two.
TEST(ParseParameters, SplitsAtBarsAndStopsAtTheFirstEmptyItem) {
    using List = std::vector<std::string>;
    const struct {
        std::optional<std::string> list;
        List items;
    } cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"a", {"a"}},
        {"a|b c|d", {"a", "b c", "d"}},
        {"a||b", {"a"}},
        {"|a", {}},
        {"a|", {"a"}},
        // What follows the stop is never read, however long.
        {"a||" + std::string(600, 'x'), {"a"}},
    };
    // The assertion guards the dereference below it, since reading an empty optional is undefined.
    for (const auto& c : cases) {
        const auto items = parse_parameters(c.list);
        ASSERT_TRUE(items.has_value()) << c.list.value_or("(none)");
        EXPECT_EQ(*items, c.items) << c.list.value_or("(none)");
    }
}

// Builds a list whose items each repeat one letter: items_of(3, 2) gives "aa|bb|cc". The letters
// start again at 'a' with item 27. Keep length at 1 or more, because an empty item would end the
// list early.
std::string items_of(size_t count, size_t length) {
    std::string list;
    for (size_t i = 0; i < count; ++i) list += (i ? "|" : "") + std::string(length, static_cast<char>('a' + i % 26));
    return list;
}

// Both limits are met in one list: 48 items of 511 characters and 47 bars make 24575 characters.
// The refusals below each pass a single limit by one.
TEST(ParseParameters, HoldsFortyEightItemsOf511CharactersAndRefusesMore) {
    const auto full = parse_parameters(items_of(48, 511));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), 48u);
    EXPECT_EQ(full->back().size(), 511u);

    // The returned optional is merely empty on refusal, so the reason has to be read from the
    // console. The call therefore runs inside the capture.
    std::string console = hvratest::capture_stdout([] { EXPECT_FALSE(parse_parameters(items_of(49, 1))); });
    EXPECT_NE(console.find("utility->parse_parameters error too many parameters, at most 48 are allowed"),
              std::string::npos)
        << console;
    // Parameters are numbered from 1 in the message, so the long item behind "a" is parameter 2.
    console = hvratest::capture_stdout([] { EXPECT_FALSE(parse_parameters("a|" + std::string(512, 'b'))); });
    EXPECT_NE(console.find("utility->parse_parameters error parameter 2 longer than 511 characters"),
              std::string::npos)
        << console;
}

// Which item is hidden depends on kind and function, and the name matches in either case. For
// SERVICE_RUNONELEMENT the hash is hidden both as fifth item and, behind a leading sid, as sixth.
TEST(PrintableParameters, HidesTheSecretItemsOfAKindsFunction) {
    const struct {
        int kind;
        const char* function;
        const char* list;
        const char* shown;
    } cases[] = {
        {KIND_SOAP, "service_login", "admin|s3cret", "admin|Not-Printed"},
        {KIND_SOAP, "SERVICE_RUNONELEMENT", "12|SETVALUE|1|NO-OPTIONALS|h4sh",
         "12|SETVALUE|1|NO-OPTIONALS|Not-Printed"},
        {KIND_SOAP, "SERVICE_RUNONELEMENT", "sid|12|SETVALUE|1|NO-OPTIONALS|h4sh",
         "sid|12|SETVALUE|1|NO-OPTIONALS|Not-Printed"},
        {KIND_SOAP, "SERVICE_QUESSASAISTOPALARM", "sid|4321", "sid|Not-Printed"},
        {KIND_SOAP, "SERVICE_QUESSASAIGETUSERGRANTS", "sid|4321", "sid|Not-Printed"},
        {KIND_TECNOUTLOCAL, "SENDTECNOUTCOMMANDDATAGRAM", "main|123456|ARM|1", "main|Not-Printed|ARM|1"},
        {KIND_BENTELLOCAL, "SENDBENTELCOMMANDDATAGRAM", "main|123456|ARM|1", "main|Not-Printed|ARM|1"},
        // A doubled bar ends the request; the rest is not sent, and not shown either.
        {KIND_SOAP, "SERVICE_LOGIN", "admin||s3cret", "admin||Not-Printed"},
        // The same function name in another kind, or another function: shown as given.
        {KIND_EIBLOCAL, "SERVICE_LOGIN", "admin|s3cret", "admin|s3cret"},
        {KIND_SOAP, "SERVICE_GETELEMENTSTATUS", "sid|12|0", "sid|12|0"},
        {KIND_SOAP, "SERVICE_LOGIN", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable_parameters(c.kind, c.function, c.list), c.shown) << c.function << " " << c.list;
}

// The digits are read as decimal despite leading zeros: "FSMC-011" is 11, where octal would give
// 9.
TEST(DecodeResultString, ReadsTheWholeNumberAfterThePrefix) {
    const struct {
        const char* text;
        int number;
    } cases[] = {
        {"HVCM-0000", 0}, {"HVWS-406", 406},     {"FSMC-011", 11},      {"VIVG-0901", 901},
        {"PESG-3210", 3210}, {"EIBDG-1901", 1901}, {"SOLVOG-2001", 2001},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_result_string(c.text), c.number) << c.text;
}

// The number must fill the rest of the text, so even a trailing newline makes it unreadable. Null
// and empty texts give 502 too, but silently.
TEST(DecodeResultString, GivesFiveHundredTwoForWhatItCannotRead) {
    const struct {
        const char* text;
        const char* line;  // "" when nothing is logged
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"HVCM", "2 - Invalid argument for utility->extract_error_code HVCM "},
        {"HVCM-", "2 - Invalid argument for utility->extract_error_code HVCM- "},
        {"HVCM-12x", "2 - Invalid argument for utility->extract_error_code HVCM-12x "},
        {"HVCM-000\n", "2 - Invalid argument for utility->extract_error_code HVCM-000\n "},
        {"TOOLONGPREFIX-1", "2 - Invalid argument for utility->extract_error_code TOOLONGPREFIX-1 "},
        {"SOLVOG-123456789012", "1 - Invalid argument for utility->extract_error_code SOLVOG-123456789012 "},
        {"HVCM-99999999999", "2 - Invalid argument for utility->extract_error_code HVCM-99999999999 "},
    };
    for (const auto& c : cases) {
        const std::string console =
            hvratest::capture_stdout([&] { EXPECT_EQ(decode_result_string(c.text), 502) << (c.text ? c.text : ""); });
        // Searching for an empty string succeeds in any text, so silence needs an exact
        // comparison.
        if (*c.line == '\0') EXPECT_EQ(console, "");
        else EXPECT_NE(console.find(c.line), std::string::npos) << console;
    }
}

// A parent that waits for the process normally sees just the low eight bits of its status. 3328 is
// 13 * 256 and would arrive as 0, so it becomes 1, while 502 is passed on and arrives as 246.
TEST(ExitStatus, KeepsTheNumberUnlessItsLowByteReadsAsSuccess) {
    const struct {
        int result;
        int status;
    } cases[] = {{0, 0}, {502, 502}, {3210, 3210}, {256, 1}, {3328, 1}, {107, 107}};
    for (const auto& c : cases) EXPECT_EQ(exit_status(c.result), c.status) << c.result;
}

}  // namespace
