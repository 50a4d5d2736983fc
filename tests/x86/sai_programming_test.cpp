// The SAI programming machine over recorded effects: the transitions by
// state, programming-enable flag and frame, with the answers each writes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sai_programming.h"

namespace sai_programming_test {

// What the machine did, in order, as short texts.
struct Recorder {
    int flag = 1;
    int state = 0;
    std::vector<std::string> done;

    SaiProgrammingEffects effects() {
        SaiProgrammingEffects fx;
        fx.read_flag = [this] {
            done.push_back("read flag");
            return flag;
        };
        fx.write_flag = [this](int v) { done.push_back("flag " + std::to_string(v)); };
        fx.state = [this] { return state; };
        fx.save_state = [this](int s) {
            state = s;
            done.push_back("state " + std::to_string(s));
            return 0;
        };
        fx.address_response = [this] {
            done.push_back("PHYSICALADDRESSRESPONSE");
            return ssize_t{1};
        };
        fx.descriptor_response = [this](std::string_view type, std::string_view dest) {
            done.push_back("DEVICEDESCRIPTORRESPONSE|" + std::string(type) + "|" + std::string(dest));
            return ssize_t{1};
        };
        fx.property_response = [this](std::string_view s, std::string_view d, std::string_view oi,
                                      std::string_view pid, std::string_view si, std::string_view ec,
                                      std::string_view p) {
            done.push_back("PROPRESPONSE|" + std::string(s) + "|" + std::string(d) + "|" + std::string(oi) + "|" +
                           std::string(pid) + "|" + std::string(si) + "|" + std::string(ec) + "|" + std::string(p));
            return ssize_t{1};
        };
        fx.assign_address = [this](uint16_t a) { done.push_back("assign " + std::to_string(a)); return 0; };
        return fx;
    }
};

// Own address 1.1.250 (0x11FA), configurator 1.1.4 (0x1104).
SaiDeviceAddresses addresses() { return {0x11FA, "1.1.250", 0x1104, "1.1.4"}; }

constexpr std::string_view kAuth20 = "0102030405060708090A";

// The listener line's fields, held for the case's life.
struct Fields {
    std::string source, destination, frame_type, data_length, payload;
    SaiFrame frame() const { return {source, destination, frame_type, data_length, payload}; }
};

struct Case {
    const char* name;
    int state;
    int flag;
    Fields frame;
    int state_after;
    std::vector<std::string> done;
};

class SaiProgramming : public ::testing::TestWithParam<Case> {};

TEST_P(SaiProgramming, MovesAndAnswersAsItsTableSays) {
    const Case& c = GetParam();
    Recorder r;
    r.state = c.state;
    r.flag = c.flag;
    EXPECT_TRUE(sai_programming_frame(addresses(), c.frame.frame(), r.effects()));
    EXPECT_EQ(r.state, c.state_after);
    EXPECT_EQ(r.done, c.done);
}

const std::string kProp = "PROPRESPONSE|1.1.250|1.1.4|01|CE|";

INSTANTIATE_TEST_SUITE_P(
    Frames, SaiProgramming,
    ::testing::Values(
        Case{"AddressReadEnabled", 4, 1, {"1.1.4", "0.0.0", "PHYSICALADDRESSREAD", "   0", ""}, 1,
             {"read flag", "state 1", "PHYSICALADDRESSRESPONSE"}},
        Case{"AddressReadDisabled", 4, 0, {"1.1.4", "0.0.0", "physicaladdressread", "   0", ""}, 4, {"read flag"}},
        Case{"AddressReadFlagUnreadable", 0, -1, {"1.1.4", "0.0.0", "PHYSICALADDRESSREAD", "   0", ""}, 0,
             {"read flag"}},
        Case{"AddressWriteSame", 0, 1, {"1.1.4", "0.0.0", "PHYSICALADDRESSWRITE", "   2", "11FA"}, 1,
             {"read flag", "state 1", "PHYSICALADDRESSRESPONSE"}},
        Case{"AddressWriteOther", 0, 1, {"1.1.4", "0.0.0", "PHYSICALADDRESSWRITE", "   2", "11FB"}, 1,
             {"read flag", "state 1", "assign 4603"}},
        Case{"AddressWriteDisabled", 3, 0, {"1.1.4", "0.0.0", "PHYSICALADDRESSWRITE", "   2", "11FB"}, 3,
             {"read flag"}},
        Case{"RestartInState1", 1, 1, {"1.1.4", "1.1.250", "RESTART", "   0", ""}, 4,
             {"read flag", "state 4", "flag 0"}},
        Case{"RestartInState1ForAnother", 1, 1, {"1.1.4", "1.1.251", "RESTART", "   0", ""}, 1, {"read flag"}},
        Case{"RestartInState3", 3, 1, {"1.1.4", "1.1.250", "RESTART", "   0", ""}, 3, {"read flag"}},
        Case{"RestartDisabled", 1, 0, {"1.1.4", "1.1.250", "RESTART", "   0", ""}, 1, {"read flag"}},
        Case{"DescriptorType00", 0, 0, {"1.1.4", "1.1.250", "DEVICEDESCRIPTORREAD", "   1", "00"}, 0,
             {"DEVICEDESCRIPTORRESPONSE|00|1.1.4"}},
        // The sender refuses the type with its own line; the machine only hands it on.
        Case{"DescriptorType01", 0, 0, {"1.1.4", "1.1.250", "DEVICEDESCRIPTORREAD", "   1", "01"}, 0,
             {"DEVICEDESCRIPTORRESPONSE|01|1.1.4"}},
        Case{"DescriptorForAnother", 0, 1, {"1.1.4", "1.1.9", "DEVICEDESCRIPTORREAD", "   1", "00"}, 0, {}},
        Case{"DescriptorEmpty", 0, 1, {"1.1.4", "1.1.250", "DEVICEDESCRIPTORREAD", "   0", ""}, 0, {}},
        // Start of programming sets state 3 whatever the flag says.
        Case{"PropertyStart", 4, 0, {"1.1.4", "1.1.250", "UNICASTPROPERTY", "   5", "01CE5001A400070001"}, 3,
             {"state 3", kProp + "01|5|A400070001"}},
        Case{"PropertyAuth1", 3, 1,
             {"1.1.4", "1.1.250", "UNICASTPROPERTY", "  14", "01CE5006" + std::string(kAuth20)}, 3,
             {kProp + "06|5|" + std::string(kAuth20)}},
        Case{"PropertyAuth2", 3, 1,
             {"1.1.4", "1.1.250", "UNICASTPROPERTY", "  14", "01CE5010" + std::string(kAuth20)}, 3,
             {kProp + "10|5|" + std::string(kAuth20)}},
        Case{"PropertyEnd", 3, 1, {"1.1.4", "1.1.250", "UNICASTPROPERTY", "   5", "01CE501AA4000700"}, 4,
             {"state 4", kProp + "1A|5|A4000700"}},
        Case{"PropertyOtherStep", 3, 1, {"1.1.4", "1.1.250", "UNICASTPROPERTY", "   5", "01CE5002A4000700"}, 3, {}},
        Case{"PropertyOtherPid", 3, 1, {"1.1.4", "1.1.250", "UNICASTPROPERTY", "   5", "01CD5001A400070001"}, 3,
             {}},
        Case{"PropertyForeignSource", 0, 1, {"1.1.7", "1.1.250", "UNICASTPROPERTY", "   5", "01CE5001A400070001"},
             0, {}},
        Case{"PropertyForAnother", 0, 1, {"1.1.4", "1.1.9", "UNICASTPROPERTY", "   5", "01CE5001A400070001"}, 0,
             {}},
        Case{"PropertyBadLength", 0, 1, {"1.1.4", "1.1.250", "UNICASTPROPERTY", "  5x", "01CE5001A400070001"}, 0,
             {}},
        Case{"PropertyShort", 0, 1, {"1.1.4", "1.1.250", "UNICASTPROPERTY", "   5", "01CE50"}, 0, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// The decoder always gives four or five values (empty past the data), so a
// short authentication step is echoed as it came, never refused for its count.
TEST(SaiProgrammingCounts, AShortAuthenticationStepIsEchoedAsItCame) {
    for (const std::string_view start : {"006", "010"}) {
        Recorder r;
        r.state = 3;
        const std::string payload = "01CE5" + std::string(start) + "01020304";
        const Fields f{"1.1.4", "1.1.250", "UNICASTPROPERTY", "   5", payload};
        EXPECT_TRUE(sai_programming_frame(addresses(), f.frame(), r.effects()));
        EXPECT_EQ(r.done, std::vector<std::string>{kProp + std::string(start.substr(1)) + "|5|01020304"}) << start;
    }
}

TEST(SaiProgrammingCounts, WithoutAConfiguratorAnySourceMayProgram) {
    Recorder r;
    SaiDeviceAddresses a = addresses();
    a.configurator = -1;
    EXPECT_TRUE(sai_programming_frame(a, {"1.1.7", "1.1.250", "UNICASTPROPERTY", "   5", "01CE5001A400070001"},
                                      r.effects()));
    EXPECT_EQ(r.state, 3);
}

TEST(SaiProgrammingCounts, OtherFrameTypesAreNotTaken) {
    for (const char* type : {"UNICASTFUNCTION", "MULTICASTGROUP", "PHYSICALADDRESSRESPONSE"}) {
        Recorder r;
        EXPECT_FALSE(sai_programming_frame(addresses(), {"1.1.4", "1.1.250", type, "   1", "00"}, r.effects()));
        EXPECT_TRUE(r.done.empty());
    }
}

TEST(SaiResume, StatesOneAndThreeSendTheirLastAnswer) {
    const struct {
        int state;
        std::vector<std::string> done;
    } cases[] = {{0, {}},
                 {1, {"PHYSICALADDRESSRESPONSE"}},
                 {3, {"PROPRESPONSE|1.1.250|1.1.4|1|1|1|5|A400070001"}},
                 {4, {}}};
    for (const auto& c : cases) {
        Recorder r;
        r.state = c.state;
        sai_resume_programming(addresses(), r.effects());
        EXPECT_EQ(r.done, c.done) << c.state;
    }
}

}  // namespace sai_programming_test
