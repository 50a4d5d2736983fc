// The web service's text helpers and its record-file unit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "storageutil.h"
#include "hvraws_text.h"
#include "unique_fd.h"

namespace {

using namespace hvraws;

TEST(Utf8, CountsCharactersNotBytes) {
    const struct {
        std::string text;
        size_t chars;
    } cases[] = {
        {"", 0},
        {"SELECT 1", 8},
        {"àèì", 3},
        {"\xE2\x82\xAC", 1},                  // three bytes
        {"\xF0\x9F\x98\x80x", 2},             // four bytes and one
        {std::string("ab\0cd", 5), 2},        // a zero byte ends the text
        {"\x80\x80", 0},                      // stray continuation bytes count nothing
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_strlen(c.text), c.chars) << c.text;
}

TEST(Utf8, StatementEscapes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"UPDATE T SET V='<select'", "UPDATE T SET V='select'"},
        {"<s<S<a<A", "sSaA"},
        {"<<s", "<s"},
        {"<<<s", "<<s"},
        {"<x <", "<x <"},
        // The "<a" pass comes after the "<s" passes: the sign it leaves stays.
        {"<<as", "<as"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_statement_escapes(c.in), c.out) << c.in;
    EXPECT_FALSE(strip_statement_escapes(""));
}

TEST(Utf8, CharacterHelpers) {
    const struct {
        std::string text;
        size_t at, length;
    } lengths[] = {
        {"a", 0, 1},        {"é", 0, 2},           {"\xE2\x82\xAC", 0, 3}, {"\xF0\x9F\x98\x80", 0, 4},
        {"\xC3", 0, 0},     {"\xC3" "a", 0, 0},    {"\x80", 0, 0},         {"\xF8\x80\x80\x80\x80", 0, 0},
        {"a", 1, 0},        {"\xE2\x82", 0, 0},
    };
    for (const auto& c : lengths) EXPECT_EQ(utf8_char_length(c.text, c.at), c.length) << c.text;
    EXPECT_TRUE(utf8_is_valid("àèì SELECT"));
    EXPECT_FALSE(utf8_is_valid("abc\xC3"));

    std::string text = "aéb";
    EXPECT_FALSE(utf8_remove_char(text, 2));  // inside é
    EXPECT_TRUE(utf8_remove_char(text, 1));
    EXPECT_EQ(text, "ab");
    EXPECT_TRUE(utf8_insert_char(text, 1, "€"));
    EXPECT_EQ(text, "a€b");
    EXPECT_FALSE(utf8_insert_char(text, 9, "x"));
    EXPECT_FALSE(utf8_insert_char(text, 0, "xy"));  // not one character

    text = "a--b--c";
    EXPECT_TRUE(replace_first(text, "--", "+"));
    EXPECT_EQ(text, "a+b--c");
    EXPECT_TRUE(replace_all_repeatedly(text, "--", "-"));
    EXPECT_EQ(text, "a+b-c");
    text = "aaab";
    EXPECT_TRUE(replace_all_repeatedly(text, "ab", "b"));  // new occurrences formed by the replacement
    EXPECT_EQ(text, "b");
    EXPECT_FALSE(replace_all_repeatedly(text, "b", "bb"));  // would never end
    EXPECT_EQ(text, "b");
    text = "aab";
    // No "ab" in "bbaa", yet every round forms a new one: stopped at the bound.
    EXPECT_FALSE(replace_all_repeatedly(text, "ab", "bbaa"));
    EXPECT_EQ(escape_zero_bytes(std::string("a\0b", 3)), "a\\0b");
    EXPECT_EQ(without_trailing_newline("line\n"), "line");
    EXPECT_EQ(without_trailing_newline("line"), "line");
}

class RecordFile : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/hvraws-records-XXXXXX";
        const UniqueFd fd(mkstemp(name));
        ASSERT_TRUE(fd.valid());
        path_ = name;
    }
    void TearDown() override { unlink(path_.c_str()); }
    std::string path_;
};

TEST_F(RecordFile, RecordLayout) {
    storage_entry e;
    e.numbers = {0x01020304, 2, 3, 4, 0xFFFFFFFF};
    e.texts = {"one", std::string(63, 'x'), "three", ""};
    StorageRecord r{};
    ASSERT_EQ(store_strorage_entry(e, r), 0);
    EXPECT_EQ(r[0], 0x01);
    EXPECT_EQ(r[3], 0x04);
    EXPECT_EQ(r[16], 0xFF);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[20])), "one");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[148])), "three");
    for (size_t i = 404; i < 512; ++i) ASSERT_EQ(r[i], 0);
    storage_entry back;
    retrieve_storage_entry(r, back);
    EXPECT_EQ(back.numbers, e.numbers);
    EXPECT_EQ(back.texts, e.texts);
    // A text that fills its field without a closing zero is read to the field's end.
    r.fill('y');
    retrieve_storage_entry(r, back);
    EXPECT_EQ(back.texts[0], std::string(64, 'y'));
    EXPECT_EQ(back.texts[3], std::string(128, 'y'));
    // Never cut.
    e.texts[0] = std::string(64, 'x');
    EXPECT_EQ(store_strorage_entry(e, r), -1);
}

TEST_F(RecordFile, RamToStorageAndBack) {
    std::vector<storage_entry> entries(3);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].IsValid = i != 1;
        entries[i].numbers[0] = static_cast<std::uint32_t>(i);
        entries[i].texts[2] = "entry " + std::to_string(i);
    }
    ASSERT_EQ(ram2storage(path_, entries), 0);
    std::vector<storage_entry> loaded;
    ASSERT_EQ(storage2ram(path_, loaded), 0);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].texts[2], "entry 0");
    EXPECT_EQ(loaded[1].texts[2], "entry 2");
    for (const auto& e : loaded) {
        EXPECT_TRUE(e.IsValid);
        EXPECT_EQ(e.numbers[1], 2u);
    }
    // A count larger than the file: the records there are, no more.
    entries = {loaded[0]};
    entries[0].numbers[1] = 1000;
    StorageRecord r{};
    ASSERT_EQ(store_strorage_entry(entries[0], r), 0);
    {
        const UniqueFd fd(open_clean_storage(path_));
        ASSERT_EQ(put_file_record(fd.get(), r), 512);
    }
    ASSERT_EQ(storage2ram(path_, loaded), 0);
    EXPECT_EQ(loaded.size(), 1u);
    // A record cut short is an error.
    ASSERT_EQ(truncate(path_.c_str(), 600), 0);
    {
        const UniqueFd fd(open_storage(path_));
        ASSERT_EQ(get_file_record(fd.get(), r), 512);
        EXPECT_EQ(get_file_record(fd.get(), r), -1);
    }
    ASSERT_EQ(truncate(path_.c_str(), 0), 0);
    ASSERT_EQ(storage2ram(path_, loaded), 0);
    EXPECT_TRUE(loaded.empty());
}

}  // namespace
