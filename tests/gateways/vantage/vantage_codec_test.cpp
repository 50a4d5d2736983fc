// The Vantage command reader, its answers, the general status and the queue.
#include <gtest/gtest.h>

#include <string>

#include "VANTAGEutil.h"
#include "vantage_codec.h"

using vantage::Fault;
using vantage::Word;

namespace {

// GET-STATUS and EXECUTE take their argument by dropping its first and last character, whatever
// these are, while SET-STATUS needs the comma and the closing bracket. This is why a trailing line
// feed spoils the identifier of the first but not of the second.
TEST(VantageCommand, ReadsTheThreeWordsAndRefusesWhatCannotBeCut) {
    struct Case {
        std::string block;
        Fault fault;
        Word word;
        std::string identifier, value;
    };
    // Fifteen characters are the longest field accepted, sixteen the shortest refused.
    const std::string sixteen(16, '7'), fifteen(15, '7');
    // Words match in either case and end at a space, so "GET-STATUS\n" is an unknown word and not
    // one without argument. "EXECUTE ()" has an empty identifier and is valid, while "EXECUTE x"
    // is too short to lose two characters. Text behind the argument is ignored.
    const Case cases[] = {
        {"GET-STATUS (125)", Fault::None, Word::GetStatus, "125", ""},
        {"get-status (125)", Fault::None, Word::GetStatus, "125", ""},
        {"  GET-STATUS   (125) ignored", Fault::None, Word::GetStatus, "125", ""},
        // A trailing line feed is the argument's last character: the identifier keeps ")".
        {"GET-STATUS (125)\n", Fault::None, Word::GetStatus, "125)", ""},
        {"SET-STATUS (125,80)", Fault::None, Word::SetStatus, "125", "80"},
        {"SET-STATUS (125,80)\n", Fault::None, Word::SetStatus, "125", "80"},
        {"SET-STATUS (125,abc)", Fault::None, Word::SetStatus, "125", "abc"},
        {"Execute (7)", Fault::None, Word::Execute, "7", ""},
        {"EXECUTE ()", Fault::None, Word::Execute, "", ""},
        {"GET-STATUS (" + fifteen + ")", Fault::None, Word::GetStatus, fifteen, ""},
        {"", Fault::NoWord, Word::GetStatus, "", ""},
        {"    ", Fault::NoWord, Word::GetStatus, "", ""},
        {"STATUS (125)", Fault::UnknownWord, Word::GetStatus, "", ""},
        {"GET-STATUS\n", Fault::UnknownWord, Word::GetStatus, "", ""},
        {"GET-STATUS", Fault::NoArgument, Word::GetStatus, "", ""},
        {"GET-STATUS ", Fault::NoArgument, Word::GetStatus, "", ""},
        {"EXECUTE x", Fault::NoArgument, Word::Execute, "", ""},
        {"SET-STATUS (125)", Fault::NoArgument, Word::SetStatus, "", ""},
        {"SET-STATUS (125,80", Fault::NoArgument, Word::SetStatus, "", ""},
        {"GET-STATUS (" + sixteen + ")", Fault::FieldTooLong, Word::GetStatus, "", ""},
        {"SET-STATUS (1," + sixteen + ")", Fault::FieldTooLong, Word::SetStatus, "", ""},
        {"SET-STATUS (" + sixteen + ",1)", Fault::FieldTooLong, Word::SetStatus, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const vantage::Read r = vantage::read_command(c.block);
        EXPECT_EQ(r.fault, c.fault);
        // With no word or an unknown one there is no command to compare; the Word in those rows
        // only fills the column. The other two faults come after the word was recognised, so it
        // must be right even then.
        if (c.fault != Fault::None && c.fault != Fault::NoArgument && c.fault != Fault::FieldTooLong) continue;
        EXPECT_EQ(r.command.word, c.word);
        if (c.fault != Fault::None) continue;
        EXPECT_EQ(r.command.identifier, c.identifier);
        EXPECT_EQ(r.command.value, c.value);
    }
    EXPECT_EQ(vantage::read_command("Bogus (1)").word, "Bogus") << "the word is kept for its line";
}

TEST(VantageCommand, NumbersAndAnswers) {
    struct Case {
        std::string text;
        bool whole;
        int32_t so_far;
    };
    // `so_far` keeps what was read before the text stopped being a number: 12 for "12x", 0 for
    // "abc". A number too large is held at INT32_MAX and is not whole, whereas INT32_MIN itself
    // still fits.
    const Case numbers[] = {
        {"80", true, 80},         {"-5", true, -5},   {"+7", true, 7},           {"abc", false, 0},
        {"12x", false, 12},       {"", false, 0},     {"-", false, 0},           {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN}, {"99999999999999", false, INT32_MAX},
    };
    for (const Case& c : numbers) {
        SCOPED_TRACE(c.text);
        const vantage::Number n = vantage::read_number(c.text);
        EXPECT_EQ(n.whole, c.whole);
        EXPECT_EQ(n.so_far, c.so_far);
    }
    // Three is the least width and not a limit: 1000 keeps four digits, and the sign counts, so -5
    // becomes "-05".
    EXPECT_EQ(vantage::status_answer("125", 42), "FSMC-000 (125,042)\n");
    EXPECT_EQ(vantage::status_answer("125", 5), "FSMC-000 (125,005)\n");
    EXPECT_EQ(vantage::status_answer("125", 1000), "FSMC-000 (125,1000)\n");
    EXPECT_EQ(vantage::status_answer("125", -5), "FSMC-000 (125,-05)\n");
    EXPECT_EQ(vantage::set_answer(0, "125", "80"), "FSMC-000 (125,80)\n");
    // The value goes back as the text that came in, even when it is no number.
    EXPECT_EQ(vantage::set_answer(12, "125", "abc"), "FSMC-012 (125,abc)\n");
    EXPECT_EQ(vantage::execute_answer(0, "7"), "FSMC-000 (7)\n");
    EXPECT_EQ(vantage::execute_answer(6, "7"), "FSMC-006 (7)\n");
}

TEST(VantageGeneralStatus, FieldsBitsAndTheFirstBadField) {
    // A value that no case produces, so an output still holding it was not written.
    constexpr int kUnset = 77;
    struct Case {
        std::string text;
        int result;
        int standby, mute, sleep, loud, volume, program, balance, high, low;
    };
    // The first field is a set of bits: 2 standby, 4 mute, 8 sleep, 32 loud. So 38 = 32 + 4 + 2
    // gives all but sleep, and the 16 in 18 changes no output. A program of 19 arrives as 3,
    // without its 16. Missing fields leave their outputs alone, a seventh field is ignored, and a
    // bad field ends the reading with -1 while the fields before it stay written.
    const Case cases[] = {
        {"38,20,3,0,5,-2", 0, 1, 1, 0, 1, 20, 3, 0, 5, -2},
        {"18", 0, 1, 0, 0, 0, kUnset, kUnset, kUnset, kUnset, kUnset},
        {"0,0,19", 0, 0, 0, 0, 0, 0, 3, kUnset, kUnset, kUnset},
        {"6,x", -1, 1, 1, 0, 0, kUnset, kUnset, kUnset, kUnset, kUnset},
        {"x", -1, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset},
        {"", 0, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset},
        {"40,1,2,3,4,5,99", 0, 0, 0, 1, 1, 1, 2, 3, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int v[9];
        for (int& x : v) x = kUnset;
        EXPECT_EQ(convertvantagemondotpayloadasgeneralstatus(c.text, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                                             v[8]),
                  c.result);
        const int want[9] = {c.standby, c.mute, c.sleep, c.loud, c.volume, c.program, c.balance, c.high, c.low};
        for (int i = 0; i < 9; ++i) EXPECT_EQ(v[i], want[i]) << "output " << i;
    }
    // The reader beneath also names the field that stopped it and keeps its text, which the int
    // result above cannot carry.
    const vantage::GeneralStatus bad = vantage::read_general_status("6,x");
    ASSERT_TRUE(bad.failed);
    EXPECT_EQ(*bad.failed, "volume");
    EXPECT_EQ(bad.failed_text, "x");
}

TEST(VantageQueue, HoldsFiftyNineCommandsOfThirteenBytes) {
    t_vantagezonequeue queue = make_vantagezonequeue();
    // The queue is still empty, so only the length can be the reason for this refusal: 13 bytes
    // pass, 14 do not.
    EXPECT_EQ(vantagemondotqueue_enqueueelement(queue, std::string(14, 'x')), -1);
    for (int i = 0; i < 59; ++i) ASSERT_EQ(vantagemondotqueue_enqueueelement(queue, std::string(13, 'x')), 0) << i;
    EXPECT_EQ(vantagemondotqueue_enqueueelement(queue, "a"), -1);
    // Taking one out makes room for exactly the command that was just refused.
    queue.pop();
    EXPECT_EQ(vantagemondotqueue_enqueueelement(queue, "a"), 0);
}

}  // namespace
