// The known ModBus masters' file: written whole, for the suite's user alone,
// and read back; whatever cannot be read or is not in its form means none
// known.
#include "modbus_known_masters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "modbus_masters_codec.h"
#include "testsupport.h"

namespace {

using alarmbusd::KnownMastersRead;

const std::string kFirstLine = "hvra-modbus-masters 1\n";

class KnownMastersFile : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/hvra-masters-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/alarmbusd_7.masters";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    size_t files() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++n;
        return n;
    }
    std::string dir_;
    std::string path_;
};

// Written whole over the old set, for the suite's user alone, nothing left
// beside it; read back as written.
TEST_F(KnownMastersFile, WrittenWholeAndReadBack) {
    hvratest::write_file(path_, "old text", 0644);
    const std::vector<std::string> masters{"10.0.0.2", "10.0.0.1"};
    const LastingWrite written = alarmbusd::store_known_masters(path_, masters);
    ASSERT_TRUE(written) << std::strerror(written.error);
    struct stat st{};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << st.st_mode;
    EXPECT_EQ(files(), 1u) << "a temporary file was left";
    EXPECT_EQ(hvratest::read_file(path_), alarmbusd::encode_known_masters(masters));
    const KnownMastersRead read = alarmbusd::load_known_masters(path_);
    EXPECT_EQ(read.outcome, KnownMastersRead::Outcome::Read);
    EXPECT_EQ(read.masters, masters);
}

// A file that is not there, damaged or too large for one of ours, not a
// file of ours, or cannot be read: none known, and the reader says which.
TEST_F(KnownMastersFile, WhatCannotBeReadMeansNoneKnown) {
    EXPECT_EQ(alarmbusd::load_known_masters(path_).outcome, KnownMastersRead::Outcome::Missing);
    const struct {
        const char* what;
        std::string text;
        LastingRead::Damage damage;
    } damaged[] = {
        {"cut", kFirstLine + "10.0.0.1\n10.0.0", LastingRead::Damage::None},
        {"too large", kFirstLine + std::string(70 * 1024, 'x'), LastingRead::Damage::TooLarge},
    };
    for (const auto& c : damaged) {
        hvratest::write_file(path_, c.text, 0600);
        const KnownMastersRead read = alarmbusd::load_known_masters(path_);
        EXPECT_EQ(read.outcome, KnownMastersRead::Outcome::Damaged) << c.what;
        EXPECT_EQ(read.damage, c.damage) << c.what;
        EXPECT_TRUE(read.masters.empty()) << c.what;
    }
    std::filesystem::remove(path_);
    std::filesystem::create_directory(path_);
    const KnownMastersRead folder = alarmbusd::load_known_masters(path_);
    EXPECT_EQ(folder.outcome, KnownMastersRead::Outcome::Damaged);
    EXPECT_EQ(folder.damage, LastingRead::Damage::NotAFile);
    // Its folder a file: the open fails, and not for a missing file.
    const KnownMastersRead through_a_file = alarmbusd::load_known_masters(dir_ + "/x/alarmbusd_7.masters");
    EXPECT_EQ(through_a_file.outcome, KnownMastersRead::Outcome::Missing);
    hvratest::write_file(dir_ + "/x", "", 0600);
    const KnownMastersRead unreadable = alarmbusd::load_known_masters(dir_ + "/x/alarmbusd_7.masters");
    EXPECT_EQ(unreadable.outcome, KnownMastersRead::Outcome::Unreadable);
    EXPECT_EQ(unreadable.error, ENOTDIR);
}

// A write that fails leaves the old set as it was and no temporary file.
TEST_F(KnownMastersFile, AFailedWriteLeavesTheOldSet) {
    ASSERT_TRUE(alarmbusd::store_known_masters(path_, {"10.0.0.1"}));
    EXPECT_EQ(alarmbusd::store_known_masters(dir_ + "/gone/alarmbusd_7.masters", {"10.0.0.2"}).failed,
              LastingWrite::Step::MakeTemporary);
    std::filesystem::create_directory(dir_ + "/in-the-way");
    EXPECT_EQ(alarmbusd::store_known_masters(dir_ + "/in-the-way", {"10.0.0.2"}).failed, LastingWrite::Step::Rename)
        << "renamed over a folder";
    EXPECT_EQ(files(), 2u) << "a temporary file was left";
    EXPECT_EQ(alarmbusd::load_known_masters(path_).masters, std::vector<std::string>{"10.0.0.1"});
}

}  // namespace
