// The known ModBus masters' text both ways: what is written reads back in
// its order, and every damage reads as none known.
#include "modbus_masters_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modbus_password_backoff.h"

namespace {

// Every valid text begins with this exact line; the number is part of the match, so a 2 in its
// place is refused.
const std::string kHeader = "hvra-modbus-masters 1\n";

TEST(KnownMastersText, ReadsBackWhatItWrote) {
    // A list at the limit of kMasters, which must still be accepted. Splitting i by 200 keeps each
    // octet in range and each address distinct: i = 201 gives 10.1.1.1.
    std::vector<std::string> full;
    for (size_t i = 0; i < alarmbusd::PasswordBackoff::kMasters; ++i)
        full.push_back("10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200));
    for (const std::vector<std::string>& masters :
         {std::vector<std::string>{}, std::vector<std::string>{"192.168.1.20"},
          std::vector<std::string>{"10.0.0.2", "255.255.255.255", "10.0.0.1"}, full}) {
        SCOPED_TRACE(masters.size());
        const std::string text = alarmbusd::encode_known_masters(masters);
        // The result is an optional, so the empty list must come back as a present, empty vector
        // and not as nullopt.
        EXPECT_EQ(alarmbusd::decode_known_masters(text), masters) << text;
    }
    // Pins the exact text, since a change made to both encoder and decoder would pass the round
    // trip.
    EXPECT_EQ(alarmbusd::encode_known_masters({"10.0.0.2", "10.0.0.1"}), kHeader + "10.0.0.2\n10.0.0.1\n");
}

TEST(KnownMastersText, ADamagedTextMeansNoneKnown) {
    std::string too_many = kHeader;
    // The <= adds one line past the limit; each line is valid and unique, so only their number is
    // wrong.
    for (size_t i = 0; i <= alarmbusd::PasswordBackoff::kMasters; ++i)
        too_many += "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200) + "\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no first line", "10.0.0.1\n"},
        {"another form", "hvra-modbus-masters 2\n10.0.0.1\n"},
        {"the first line cut", "hvra-modbus-mast"},
        {"the last line cut", kHeader + "10.0.0.1\n10.0.0.2"},
        {"an empty line", kHeader + "10.0.0.1\n\n"},
        {"no address", kHeader + "master\n"},
        {"a short address", kHeader + "10.0.1\n"},
        {"an octet too big", kHeader + "10.0.0.256\n"},
        {"leading zeros", kHeader + "10.0.0.01\n"},
        {"a trailing space", kHeader + "10.0.0.1 \n"},
        {"a carriage return", kHeader + "10.0.0.1\r\n"},
        {"a zero byte", kHeader + std::string("10.0.0.1\0\n", 10)},
        {"IPv6", kHeader + "::1\n"},
        {"the serial line", kHeader + "0.0.0.0\n"},
        {"an address twice", kHeader + "10.0.0.1\n10.0.0.2\n10.0.0.1\n"},
        {"more than the back-off keeps", too_many},
    };
    // One bad line discards the valid ones before it too: the answer is nullopt, never a partial
    // list.
    for (const auto& c : cases) EXPECT_EQ(alarmbusd::decode_known_masters(c.text), std::nullopt) << c.what;
}

}  // namespace
