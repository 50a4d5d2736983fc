// Solvo individual address texts: the strtok-like splitting, the number rule
// of each part and the range check, as a table.
#include <gtest/gtest.h>

#include <string>

#include "Solvoutil.h"
#include "testsupport.h"
#include "logging.h"

namespace {

TEST(SolvoPhysicalAddress, TextToNumber) {
    const struct {
        const char* text;
        int32_t address;
        bool range_line;
    } cases[] = {
        {"1.1.5", 0x1105, false},
        {"15.15.255", 0xFFFF, false},
        {"0.0.0", 0, false},
        {"..1..2..3", 0x1203, false},  // repeated and leading separators are skipped
        {" 1. 2. 3", 0x1203, false},   // blanks before a number
        {"1.2.3.4", 0x1203, false},    // parts after the third are ignored
        {"1.2", -1, false},
        {"1..2", -1, false},
        {"1.2.x", -1, false},
        {"1.2.3 ", -1, false},
        {"", -1, false},
        {"16.0.0", -1, true},
        {"1.16.0", -1, true},
        {"1.1.256", -1, true},
        {"-1.0.0", -1, true},  // held as 65535
    };
    const int saved = gverbose;
    gverbose = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t address = 0;
        const std::string console =
            hvratest::capture_stdout([&] { address = convert_hexstringtosolvophysicaladdress(c.text); });
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(console.find("physical addresses must live between 0.0.0 and 15.15.255") != std::string::npos,
                  c.range_line)
            << console;
    }
    EXPECT_EQ(convert_hexstringtosolvophysicaladdress(nullptr), -1);
    gverbose = saved;
}

}  // namespace
