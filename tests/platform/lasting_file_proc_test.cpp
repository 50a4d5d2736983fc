// A file kept on lasting storage, in a folder others may write: read only
// when it is a regular file of our own user, written whole or not at all,
// the leftovers of a cut write removed. In the sandbox (root) so that files
// of other users, a full disk and a refused rename can be made.
#include "lasting_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "testsupport.h"
#include "unique_fd.h"

namespace {

using Damage = LastingRead::Damage;
using Outcome = LastingRead::Outcome;
using Step = LastingWrite::Step;

class LastingFile : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/hvra-lasting-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/alarmbusd_7.masters";
    }
    void TearDown() override {
        umount2(dir_.c_str(), MNT_DETACH);
        std::filesystem::remove_all(dir_);
    }
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            found.insert(entry.path().filename().string());
        return found;
    }
    std::string dir_;
    std::string path_;
};

// Written whole over the old file, for our user alone, nothing left beside
// it; read back as written.
TEST_F(LastingFile, WrittenWholeAndReadBack) {
    hvratest::write_file(path_, "old text", 0644);
    const LastingWrite written = write_lasting_file(path_, "new text\n");
    ASSERT_TRUE(written) << lasting_step_text(written.failed) << ": " << std::strerror(written.error);
    struct stat st{};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << st.st_mode;
    EXPECT_EQ(names(), std::set<std::string>{"alarmbusd_7.masters"}) << "a temporary file was left";
    const LastingRead read = read_lasting_file(path_, 64);
    EXPECT_EQ(read.outcome, Outcome::Read);
    EXPECT_EQ(read.text, "new text\n");
}

// What stands at the name and is not a regular file of ours within the bound
// is damaged, never followed or waited on; what cannot be opened is missing
// only when nothing is there.
TEST_F(LastingFile, OnlyARegularFileOfOurOwnUserIsTaken) {
    const std::string elsewhere = dir_ + "/elsewhere";
    hvratest::write_file(elsewhere, "a file of our own", 0600);
    const struct {
        const char* what;
        std::function<void()> make;  // puts it at path_
        Outcome outcome;
        Damage damage;
        int error;
    } cases[] = {
        {"nothing", [] {}, Outcome::Missing, Damage::None, ENOENT},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0); }, Outcome::Damaged, Damage::NotAFile, 0},
        {"a link to a file of ours", [&] { std::filesystem::create_symlink(elsewhere, path_); }, Outcome::Damaged,
         Damage::NotAFile, ELOOP},
        {"a folder", [&] { std::filesystem::create_directory(path_); }, Outcome::Damaged, Damage::NotAFile, 0},
        {"a socket",
         [&] {
             const UniqueFd s(socket(AF_UNIX, SOCK_STREAM, 0));
             sockaddr_un at{};
             at.sun_family = AF_UNIX;
             std::strncpy(at.sun_path, path_.c_str(), sizeof at.sun_path - 1);
             ASSERT_EQ(bind(s.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
         },
         Outcome::Damaged, Damage::NotAFile, ENXIO},
        {"a file of uid 4242",
         [&] {
             hvratest::write_file(path_, "a file of another user", 0644);
             ASSERT_EQ(chown(path_.c_str(), 4242, 4242), 0) << std::strerror(errno);
         },
         Outcome::Damaged, Damage::NotOurs, 0},
        {"too large", [&] { hvratest::write_file(path_, std::string(65, 'x'), 0600); }, Outcome::Damaged,
         Damage::TooLarge, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path_);
        c.make();
        const LastingRead read = read_lasting_file(path_, 64);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.damage, c.damage);
        EXPECT_EQ(read.error, c.error);
        EXPECT_TRUE(read.text.empty());
        if (c.damage == Damage::NotOurs) {
            EXPECT_EQ(read.owner, 4242u);
        }
    }
    // A name whose folder is a file: the open fails for another reason than
    // a missing file (ENOTDIR), which root meets as well as any user.
    const LastingRead through_a_file = read_lasting_file(elsewhere + "/alarmbusd_7.masters", 64);
    EXPECT_EQ(through_a_file.outcome, Outcome::Unreadable);
    EXPECT_EQ(through_a_file.error, ENOTDIR);
}

// A write that fails leaves the old file and no temporary one, and says
// where it failed.
TEST_F(LastingFile, AFailedWriteLeavesTheOldFile) {
    ASSERT_TRUE(write_lasting_file(path_, "old\n"));
    const LastingWrite no_folder = write_lasting_file(dir_ + "/gone/alarmbusd_7.masters", "new\n");
    EXPECT_EQ(no_folder.failed, Step::MakeTemporary);
    EXPECT_EQ(no_folder.error, ENOENT);
    std::filesystem::create_directory(dir_ + "/in-the-way");
    const LastingWrite over_a_folder = write_lasting_file(dir_ + "/in-the-way", "new\n");
    EXPECT_EQ(over_a_folder.failed, Step::Rename);
    EXPECT_EQ(over_a_folder.error, EISDIR);
    EXPECT_EQ(names(), (std::set<std::string>{"alarmbusd_7.masters", "in-the-way"})) << "a temporary file was left";
    EXPECT_EQ(read_lasting_file(path_, 64).text, "old\n");
}

// A full disk refuses the write, and the old file stays; once there is room
// again the same write goes through.
TEST_F(LastingFile, AFullDiskRefusesTheWriteUntilThereIsRoom) {
    ASSERT_EQ(mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    ASSERT_TRUE(write_lasting_file(path_, "old\n"));
    const std::string filler = dir_ + "/filler";
    {
        const UniqueFd fill(open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(fill);
        const std::string block(4096, 'f');
        while (write(fill.get(), block.data(), block.size()) > 0) {
        }
    }
    const LastingWrite full = write_lasting_file(path_, std::string(8192, 'n'));
    EXPECT_EQ(full.failed, Step::Write);
    EXPECT_EQ(full.error, ENOSPC);
    EXPECT_EQ(names(), (std::set<std::string>{"alarmbusd_7.masters", "filler"})) << "a temporary file was left";
    EXPECT_EQ(read_lasting_file(path_, 64).text, "old\n");
    std::filesystem::remove(filler);
    EXPECT_TRUE(write_lasting_file(path_, std::string(8192, 'n')));
    EXPECT_EQ(read_lasting_file(path_, 8192).text, std::string(8192, 'n'));
}

// Where the folder is sticky, a file of another user cannot be replaced by a
// process that is neither its owner nor root: the rename is refused, and the
// caller hears it at that step.
TEST_F(LastingFile, AnotherUsersFileInAStickyFolderCannotBeReplaced) {
    ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
    hvratest::write_file(path_, "another user's\n", 0644);
    ASSERT_EQ(chown(path_.c_str(), 4243, 4243), 0);
    hvratest::Process suite_user = hvratest::Process::fork_function([this] {
        if (setresgid(4242, 4242, 4242) != 0 || setresuid(4242, 4242, 4242) != 0) return 10;
        const LastingWrite written = write_lasting_file(path_, "ours\n");
        if (written.failed != Step::Rename) return 11;
        return written.error == EPERM ? 0 : 12;
    });
    const int status = suite_user.wait(std::chrono::seconds(10));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(names(), std::set<std::string>{"alarmbusd_7.masters"}) << "a temporary file was left";
    EXPECT_EQ(hvratest::read_file(path_), "another user's\n");
}

// At the start, what cut writes left beside the file goes: our own regular
// files with mkstemp's names, nothing else.
TEST_F(LastingFile, TheLeftoversOfCutWritesAreRemoved) {
    hvratest::write_file(path_, "kept\n", 0600);
    for (const char* name : {"alarmbusd_7.masters.aB3xZ9", "alarmbusd_7.masters.000000"})
        hvratest::write_file(dir_ + "/" + name, "cut", 0600);
    const std::set<std::string> kept{
        "alarmbusd_7.masters",
        "alarmbusd_7.masters.short",     // not mkstemp's six letters
        "alarmbusd_7.masters.ab-cd!",    // not letters and digits
        "alarmbusd_8.masters.aB3xZ9",    // another file's
        "alarmbusd_7.masters.Linked",    // a link
        "alarmbusd_7.masters.Others",    // another user's
    };
    hvratest::write_file(dir_ + "/alarmbusd_7.masters.short", "", 0600);
    hvratest::write_file(dir_ + "/alarmbusd_7.masters.ab-cd!", "", 0600);
    hvratest::write_file(dir_ + "/alarmbusd_8.masters.aB3xZ9", "", 0600);
    std::filesystem::create_symlink(path_, dir_ + "/alarmbusd_7.masters.Linked");
    hvratest::write_file(dir_ + "/alarmbusd_7.masters.Others", "", 0600);
    ASSERT_EQ(chown((dir_ + "/alarmbusd_7.masters.Others").c_str(), 4242, 4242), 0);
    const LastingLeftovers leftovers = remove_cut_writes(path_);
    EXPECT_EQ(leftovers.removed, 2u);
    EXPECT_EQ(leftovers.error, 0);
    EXPECT_EQ(names(), kept);
    EXPECT_EQ(remove_cut_writes(dir_ + "/gone/alarmbusd_7.masters").error, ENOENT);
}

}  // namespace
