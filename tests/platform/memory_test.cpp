/*
 * Checks string builders, which return their result, and cutters, which rewrite the caller's
 * string and report success as a bool, so each cutter row checks both the flag and the text left
 * behind.
 */
#include <gtest/gtest.h>

#include "memory.h"

namespace {

TEST(Builders, CopyAndConcatenateTreatNullAsEmpty) {
    EXPECT_EQ(zstrcpy(nullptr), "");
    EXPECT_EQ(zstrcat("ab", nullptr), "ab");
    EXPECT_EQ(zstrcat(nullptr, "cd"), "cd");
    EXPECT_EQ(zstrncpy("abc", 5), "abc");
    EXPECT_EQ(zstrncpy("abc", 2), "ab");
    EXPECT_EQ(zstrncpy("", 3), "");
    EXPECT_EQ(zarrcpy(nullptr, 4), "");
    // The expected string needs its explicit length 3: built from the bare literal it would end at
    // the embedded NUL and hold only "a".
    EXPECT_EQ(zarrcpy("a\0b", 3), std::string("a\0b", 3));
}

TEST(Builders, Replace) {
    // Matches are taken left to right without overlap, so "aaa" with "aa" to "b" gives "ba"; an
    // empty search changes nothing, and replacement text is not searched again (".." becomes
    // "....").
    const struct {
        const char *src, *search, *replace, *expected;
    } cases[] = {
        {"a.b.c", ".", "[PERIOD]", "a[PERIOD]b[PERIOD]c"},
        {"a.b.c", ".", "", "abc"},
        {"a.b.c", "x", "y", "a.b.c"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
        {"..", ".", "..", "...."},
    };
    for (const auto& c : cases) EXPECT_EQ(zstrreplace(c.src, c.search, c.replace), c.expected) << c.src;
    // Null differs from "" here: "" deletes the matches, null gives no value once there is a
    // match.
    EXPECT_FALSE(zstrreplace("a.b", ".", nullptr).has_value());
    EXPECT_EQ(zstrreplace("ab", ".", nullptr), "ab");  // nothing to replace: a copy
}

struct CutCase {
    bool (*cutter)(std::string&, size_t);
    const char* input;
    // Counts leading characters to drop, whatever they are: 10 on "HVRA_OWNERX=1" leaves "X=1". A
    // len equal to the input's size can succeed with "", one beyond it fails.
    size_t len;
    const char* expected;
    bool ok;
};

TEST(Cutters, IsolateValues) {
    const CutCase cases[] = {
        {cutparamto, "HVRA_OWNER = hvrasrv", 10, "hvrasrv", true},
        {cutparamto, "HVRA_OWNER=hvrasrv", 10, "hvrasrv", true},
        {cutparamto, "HVRA_OWNER\t==  hvrasrv tail", 10, "hvrasrv", true},
        {cutparamto, "HVRA_OWNERX=1", 10, "X=1", true},
        {cutparamto, "HVRA_OWNER", 10, "", true},
        {cutparamto, "ab", 3, "", false},
        {cutparamto, "", 0, "", false},
        {cutqueryparamto, "Request: 'VALUE' rest", 9, "VALUE", true},
        {cutqueryparamto, "Tag: ~\x1e'v1'", 5, "v1", true},
        {cutqueryparamto, "Tag:", 6, "", false},
        {cut_message_to_trim_newline, "Tag: v\n", 5, "v", true},
        {cut_message_to_trim_newline, "Tag: v\n", 7, "", true},
        {cut_message_to_trim_newline, "Tag: v\n", 8, "", false},
        {cut_message_to_preserve_newline, "Tag: v w\n", 5, "v w\n", true},
        {cut_message_to_preserve_newline, "Tag", 4, "", false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, since the cutter edits it in place; failing rows expect it
        // emptied.
        std::string s = c.input;
        EXPECT_EQ(c.cutter(s, c.len), c.ok) << c.input;
        EXPECT_EQ(s, c.expected) << c.input;
    }
}

}  // namespace
