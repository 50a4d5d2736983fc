// The warning answer's partition flags taken into a partition's status byte:
// which byte and bit are read, which status bits change, and the debug lines
// of the changes in the table's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging.h"
#include "securforce_partition_flags.h"
#include "testsupport.h"

namespace {

// The console lines' texts, without the pid, the process tag and the colours.
std::vector<std::string> messages(const std::string& console) {
    std::vector<std::string> out;
    for (size_t start = 0, end; (end = console.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = console.substr(start, end - start);
        const size_t tag = line.find("] ");
        if (tag != std::string::npos) line.erase(0, tag + 2);
        const size_t colour = line.find('\x1b');
        if (colour != std::string::npos) line.erase(colour);
        out.push_back(line);
    }
    return out;
}

// Two flags in bytes 2 and 1 (the table's order is not the bytes' order).
constexpr paneldec::PartitionFlag kFlags[] = {
    {2, 0x10, "NOT READY", "READY"},
    {1, 0x80, "EXCLUDED", "NOT EXCLUDED"},
};

TEST(PanelPartitionFlags, StatusTakesEachFlagOfItsPartitionBit) {
    struct Case {
        const char* payload;  // bytes 0, 1, 2 in hex
        int number;
        uint8_t before;
        uint8_t after;
        std::vector<std::string> words;  // the debug lines' last words, in order
    };
    const Case cases[] = {
        {"000001", 1, 0x00, 0x10, {"NOT READY"}},
        {"000101", 1, 0x00, 0x90, {"NOT READY", "EXCLUDED"}},
        {"000000", 1, 0x90, 0x00, {"READY", "NOT EXCLUDED"}},
        // A flag the status already says is left alone, unlogged; the next is still taken.
        {"FF01FF", 1, 0x9F, 0x9F, {}},
        {"000101", 1, 0x10, 0x90, {"EXCLUDED"}},
        // Partition 3 reads bit 2 only; the other partitions' bits are not its own.
        {"00FBFB", 3, 0x00, 0x00, {}},
        {"000404", 3, 0x00, 0x90, {"NOT READY", "EXCLUDED"}},
        // Bits of the status byte that no flag names stay as they were.
        {"0000aa", 2, 0x6F, 0x7F, {"NOT READY"}},
        // Partition 8: the top bit; byte 0 is never read.
        {"FF8000", 8, 0x10, 0x80, {"READY", "EXCLUDED"}},
    };
    const int level = ghvra_log_level;
    ghvra_log_level = 3;
    for (const Case& c : cases) {
        uint8_t status = c.before;
        const std::string console =
            hvratest::capture_stdout([&] { paneldec::take_partition_flags(c.payload, "HEAD", c.number, status, kFlags); });
        EXPECT_EQ(status, c.after) << c.payload << " partition " << c.number;
        std::vector<std::string> expected;
        for (const std::string& word : c.words)
            expected.push_back("HEAD partition " + std::to_string(c.number) + " " + word);
        EXPECT_EQ(messages(console), expected) << c.payload << " partition " << c.number;
    }
    ghvra_log_level = level;
}

}  // namespace
