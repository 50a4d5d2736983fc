// Each master's password text apart from every other's, and the bound on the
// texts under way: a known master's never gives way to other addresses', and
// a text that gave way is none.
#include "modbus_password_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using alarmbusd::PasswordTexts;

void write(PasswordTexts& texts, const std::string& master, const std::string& text, bool known = false) {
    for (size_t i = 0; i < text.size(); ++i) texts.set(master, i, text[i], known);
}

TEST(PasswordTexts, EachMasterWritesItsOwn) {
    PasswordTexts texts;
    write(texts, "10.0.0.1", "ab", true);
    write(texts, "10.0.0.2", "zzzz");
    texts.set("10.0.0.1", 2, 'c', true);
    texts.set("10.0.0.1", 3, 'd', true);
    EXPECT_EQ(texts.text("10.0.0.1", true), "abcd");
    EXPECT_EQ(texts.text("10.0.0.2", false), "zzzz");
    EXPECT_EQ(texts.text("10.0.0.3", true), "") << "a known master that wrote nothing";
    EXPECT_EQ(texts.text("10.0.0.3", false), std::nullopt) << "an address that wrote nothing has no text";
    // A text ends at its first zero; a character past the cells is not one.
    texts.set("10.0.0.2", 1, 0, false);
    texts.set("10.0.0.2", PasswordTexts::kLength, 'x', false);
    EXPECT_EQ(texts.text("10.0.0.2", false), "z");
    texts.clear("10.0.0.2");
    EXPECT_EQ(texts.text("10.0.0.2", false), std::nullopt);
    EXPECT_EQ(texts.text("10.0.0.1", true), "abcd");
}

// A whole text fills every cell: a character past the last is not written
// over the text's end.
TEST(PasswordTexts, ACharacterPastTheLastCellLeavesAWholeTextAsItIs) {
    PasswordTexts texts;
    const std::string whole(PasswordTexts::kLength, 'p');
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known);
        const std::string master = known ? "10.0.0.1" : "10.0.0.2";
        write(texts, master, whole, known);
        texts.set(master, PasswordTexts::kLength, 'x', known);
        texts.set(master, PasswordTexts::kLength + 1, 'y', known);
        EXPECT_EQ(texts.text(master, known), whole);
    }
}

// What an address writes after its text gave way is only the rest of it: no
// text, until it writes the first character again.
TEST(PasswordTexts, ATextThatGaveWayIsNone) {
    PasswordTexts texts;
    write(texts, "192.168.0.1", "ab");
    for (size_t i = 0; i < PasswordTexts::kWriters; ++i)
        texts.set("172.16." + std::to_string(i / 250) + "." + std::to_string(i % 250), 0, 'z', false);
    EXPECT_EQ(texts.text("192.168.0.1", false), std::nullopt) << "pushed out, and still a text";
    texts.set("192.168.0.1", 2, 'c', false);
    texts.set("192.168.0.1", 3, 'd', false);
    EXPECT_EQ(texts.text("192.168.0.1", false), std::nullopt) << "the rest judged as a text";
    write(texts, "192.168.0.1", "abcd");
    EXPECT_EQ(texts.text("192.168.0.1", false), "abcd");
}

// More addresses than the bound: the one written to longest ago goes, never
// a known master's, however many others write.
TEST(PasswordTexts, ManyAddressesPushOutOnlyEachOther) {
    PasswordTexts texts;
    write(texts, "10.0.0.1", "ab", true);
    write(texts, "192.168.0.1", "first");
    for (size_t i = 0; i < 3 * PasswordTexts::kWriters; ++i) {
        write(texts, "172.16." + std::to_string(i / 250) + "." + std::to_string(i % 250), "zzzz");
        if (i == 0) write(texts, "192.168.0.1", "first");  // written again after the first other
    }
    EXPECT_EQ(texts.text("10.0.0.1", true), "ab") << "a known master's text was pushed out";
    EXPECT_EQ(texts.text("192.168.0.1", false), std::nullopt) << "the bound let it stay";
    EXPECT_EQ(texts.size(), PasswordTexts::kWriters + 1);
    const std::string newest = "172.16." + std::to_string((3 * PasswordTexts::kWriters - 1) / 250) + "." +
                               std::to_string((3 * PasswordTexts::kWriters - 1) % 250);
    EXPECT_EQ(texts.text(newest, false), "zzzz");
    // An ended text is gone; the others keep to their bound.
    texts.clear("10.0.0.1");
    write(texts, "192.168.0.1", "again");
    EXPECT_EQ(texts.size(), PasswordTexts::kWriters);
    EXPECT_EQ(texts.text("192.168.0.1", false), "again");
}

}  // namespace
