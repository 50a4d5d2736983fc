// The pending-log file form: what a manager reads back from a file that a
// kill or damage may have cut anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pending_log_codec.h"

namespace {

using pendinglog::decode_entries;
using pendinglog::encode_entry;

TEST(PendingLogCodec, EntriesComeBackAsWritten) {
    // The hard statements for a line-like form: an empty one, one holding newlines inside and at
    // its end, and one holding a zero byte. The explicit 9 (4 + 1 + 4) keeps the bytes after that
    // zero, which a plain C string would drop.
    const std::vector<std::string> statements = {"INSERT INTO T VALUES (1);", "", "UPDATE T SET V = 'a\nb';\n",
                                                 std::string("with\0zero", 9)};
    std::string file;
    for (const std::string& s : statements) file += encode_entry(s);
    const auto decoded = decode_entries(file, 4096);
    EXPECT_EQ(decoded.entries, statements);
    EXPECT_EQ(decoded.intact, file.size());
}

TEST(PendingLogCodec, ReadingStopsAtTheFirstEntryThatIsNotWhole) {
    const std::string whole = encode_entry("INSERT INTO T VALUES (1);");
    struct Case {
        const char* name;
        std::string tail;
    };
    // Most tails spoil one thing in an entry of the form length, newline, statement, newline. The
    // 5000-byte one is well formed and fails only against the limit of 4096.
    const std::vector<Case> cases = {
        {"torn length", "2"},
        {"torn statement", "25\nINSERT INTO T VAL"},
        {"statement without its closing newline", "3\nabc"},
        {"closing byte not a newline", "3\nabcd\n"},
        {"length with a leading zero", "03\nabc\n"},
        {"no length", "\nabc\n"},
        {"not a number", "x3\nabc\n"},
        {"longer than any entry", "5000\n" + std::string(5000, 'a') + "\n"},
        {"too many digits to be a length", "1234567890\nabc\n"},
    };
    for (const Case& c : cases) {
        // A good entry follows the damage on purpose: the reader must not pick it up again, and
        // intact must stay at the end of the first entry.
        const auto decoded = decode_entries(whole + c.tail + whole, 4096);
        EXPECT_EQ(decoded.entries, std::vector<std::string>{"INSERT INTO T VALUES (1);"}) << c.name;
        EXPECT_EQ(decoded.intact, whole.size()) << c.name;
    }
    EXPECT_EQ(decode_entries("", 4096).intact, 0u);
}

}  // namespace
