// Each master's password text apart from every other's, and the bound on the
// texts under way: a known master's never gives way to other addresses'.
#include "modbus_password_texts.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(texts.text("10.0.0.1"), "abcd");
    EXPECT_EQ(texts.text("10.0.0.2"), "zzzz");
    EXPECT_EQ(texts.text("10.0.0.3"), "");
    // A text ends at its first zero; a character past the cells is not one.
    texts.set("10.0.0.2", 1, 0, false);
    texts.set("10.0.0.2", PasswordTexts::kLength, 'x', false);
    EXPECT_EQ(texts.text("10.0.0.2"), "z");
    texts.clear("10.0.0.2");
    EXPECT_EQ(texts.text("10.0.0.2"), "");
    EXPECT_EQ(texts.text("10.0.0.1"), "abcd");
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
    EXPECT_EQ(texts.text("10.0.0.1"), "ab") << "a known master's text was pushed out";
    EXPECT_EQ(texts.text("192.168.0.1"), "") << "the bound let it stay";
    EXPECT_EQ(texts.size(), PasswordTexts::kWriters + 1);
    const std::string newest = "172.16." + std::to_string((3 * PasswordTexts::kWriters - 1) / 250) + "." +
                               std::to_string((3 * PasswordTexts::kWriters - 1) % 250);
    EXPECT_EQ(texts.text(newest), "zzzz");
    // An ended text is gone; the others keep to their bound.
    texts.clear("10.0.0.1");
    write(texts, "192.168.0.1", "again");
    EXPECT_EQ(texts.size(), PasswordTexts::kWriters);
    EXPECT_EQ(texts.text("192.168.0.1"), "again");
}

}  // namespace
