// A server's first-served addresses on lasting storage (/etc/hvrad, a
// folder of the sandbox): read at the start and ranked after the addresses
// named first, a damaged file meaning none, the file written whole when the
// list grows, and a failed write tried again at the next rank earned.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "connection_places.h"
#include "lasting_file.h"
#include "testsupport.h"

namespace {

using namespace std::chrono_literals;
using Kind = PlaceVerdict::Kind;

const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
const std::string kPath = "/etc/hvrad/test_7.served";

class KeptPlaces : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove_all(kPath); }
    void TearDown() override { std::filesystem::remove_all(kPath); }
    std::string file() const {
        const LastingRead read = read_lasting_file(kPath, 1 << 16);
        return read.outcome == LastingRead::Outcome::Read ? read.text : "<none>";
    }
    std::vector<std::string> told;
    PeerPlaces places{1, PeerKind::MayOnlyListen, [this](const std::string& line) { told.push_back(line); }};
};

TEST_F(KeptPlaces, RanksReadAtTheStartComeAfterThoseNamedFirstAndBeforeEveryNewcomer) {
    hvratest::write_file(kPath, "hvra-first-served 1\n10.0.0.2\n10.0.0.3\n", 0600);
    const std::vector<std::string> first{"10.0.0.9"};
    places.keep_on(kPath, first, now);
    ASSERT_EQ(told, std::vector<std::string>{"first served: 2 read from " + kPath});
    // A newcomer of this start holds the one place; each carried address
    // takes it in turn from the one ranked after it, never the other way.
    EXPECT_EQ(places.admit(5, "10.0.0.50", now + 1s).kind, Kind::Room);
    EXPECT_EQ(places.admit(6, "10.0.0.3", now + 2s).kind, Kind::GiveWay);
    EXPECT_EQ(places.admit(7, "10.0.0.50", now + 3s).kind, Kind::Refused);
    EXPECT_EQ(places.admit(8, "10.0.0.2", now + 4s).kind, Kind::GiveWay);
    EXPECT_EQ(places.admit(9, "10.0.0.3", now + 5s).kind, Kind::Refused);
    EXPECT_EQ(places.admit(10, "10.0.0.9", now + 6s).kind, Kind::GiveWay);
    EXPECT_EQ(places.admit(11, "10.0.0.2", now + 7s).kind, Kind::Refused);
    EXPECT_EQ(file(), "hvra-first-served 1\n10.0.0.2\n10.0.0.3\n") << "the list did not grow";
}

TEST_F(KeptPlaces, TheFileIsWrittenWholeWhenTheListGrowsAndADamagedOneMeansNone) {
    hvratest::write_file(kPath, "hvra-first-served 1\n10.0.0.2\n10.0.", 0600);
    places.keep_on(kPath, {}, now);
    ASSERT_EQ(told, std::vector<std::string>{"first served: " + kPath + " is damaged, none carried over"});
    EXPECT_EQ(places.admit(5, "10.0.0.4", now).kind, Kind::Room);
    places.left(5);
    EXPECT_EQ(places.admit(6, "10.0.0.2", now + 1s).kind, Kind::Room);
    EXPECT_EQ(places.admit(7, "10.0.0.4", now + 2s).kind, Kind::GiveWay) << "nothing carried: first seen first";
    // First served at 0 s and held since 2 s: at the next newcomer from 10 s
    // on it has earned its rank.
    EXPECT_EQ(places.admit(8, "10.0.0.5", now + kEarnRank).kind, Kind::Refused);
    EXPECT_EQ(file(), "hvra-first-served 1\n10.0.0.4\n");
    struct stat st{};
    ASSERT_EQ(stat(kPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Read back at the next start.
    PeerPlaces next{1, PeerKind::MayOnlyListen, [](const std::string&) {}};
    next.keep_on(kPath, {}, now + 1h);
    EXPECT_EQ(next.admit(5, "10.0.0.5", now + 1h).kind, Kind::Room);
    EXPECT_EQ(next.admit(6, "10.0.0.4", now + 1h + 1s).kind, Kind::GiveWay);
}

TEST_F(KeptPlaces, AWriteThatFailedIsTriedAgainAtTheNextRankEarned) {
    places.keep_on(kPath, {}, now);
    ASSERT_EQ(told, std::vector<std::string>{"first served: none kept yet in " + kPath});
    // A folder at the name: the rename over it fails.
    std::filesystem::create_directory(kPath);
    places.admit(5, "10.0.0.4", now);
    places.admit(6, "10.0.0.5", now + kEarnRank);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[1].find("first served: cannot write " + kPath + " ("), std::string::npos) << told[1];
    std::filesystem::remove_all(kPath);
    places.left(5);
    EXPECT_EQ(places.admit(7, "10.0.0.6", now + 2 * kEarnRank).kind, Kind::Room);
    EXPECT_EQ(places.admit(8, "10.0.0.7", now + 3 * kEarnRank).kind, Kind::Refused);
    EXPECT_EQ(file(), "hvra-first-served 1\n10.0.0.4\n10.0.0.6\n") << "tried again at the next rank earned";
}

// The list keeps the first kKeptRanks (64) to earn their rank; a write that
// failed once the list is full is tried again at the next rank earned.
TEST_F(KeptPlaces, TheListKeepsTheFirstSixtyFourAndAFailedWriteOfItIsTriedAgain) {
    PeerPlaces asking{100, PeerKind::Asks, [this](const std::string& line) { told.push_back(line); }};
    asking.keep_on(kPath, {}, now);
    const auto address = [](int i) { return "10.0.1." + std::to_string(i + 1); };
    for (int i = 0; i < 70; ++i) {
        asking.admit(i + 10, address(i), now);
        asking.asked(i + 10, now);
    }
    std::filesystem::create_directory(kPath);
    for (int i = 0; i < 64; ++i) asking.asked(i + 10, now + kEarnRank + std::chrono::milliseconds(i));
    std::filesystem::remove_all(kPath);
    for (int i = 64; i < 70; ++i) asking.asked(i + 10, now + kEarnRank + std::chrono::milliseconds(i));
    std::string expected = "hvra-first-served 1\n";
    for (int i = 0; i < 64; ++i) expected += address(i) + "\n";
    EXPECT_EQ(file(), expected);
}

}  // namespace
