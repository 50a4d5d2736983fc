// Judging a program path as sudo and cron do: owners and write bits of the
// file and of every folder above it, links judged by where they lie and
// where they lead (absolute and relative targets, "..", loops), a missing
// file judged by its folders, and PATH lookup.
#include "program_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testsupport.h"

namespace {

using Verdict = ProgramTrust::Verdict;

// Fixture for judging real files on disk. The tests need root: the tree that SetUp builds must
// belong to uid 0 to pass, and the cases that chown files to other users need that privilege.
class ProgramTrustTest : public testing::Test {
protected:
    std::string root;  // root's, 0755, outside /tmp
    void SetUp() override {
        root = hvratest::runner_folder() + "/trust";
        hvratest::make_dirs(root + "/bin");
        hvratest::write_file(root + "/bin/tool", "#!/bin/sh\n", 0755);
    }
    // Passes uid 0 as the process's own user, so no owner but root is accepted. A test about
    // another user calls judge_program directly.
    ProgramTrust judge(const std::string& path, bool must_exist = true) { return judge_program(path, 0, must_exist); }
};

TEST_F(ProgramTrustTest, RootsFileInRootsFoldersPasses) {
    const ProgramTrust t = judge(root + "/bin/tool");
    EXPECT_TRUE(t.trusted()) << t.reason();
    EXPECT_EQ(t.resolved, root + "/bin/tool");
    EXPECT_TRUE(judge("/bin/sh").trusted()) << judge("/bin/sh").reason();
}

TEST_F(ProgramTrustTest, EachElementIsJudged) {
    // The file itself has mode 0755, so the expected verdict can come only from its folder, /tmp.
    hvratest::write_file("/tmp/tool", "x", 0755);
    hvratest::write_file(root + "/bin/theirs", "x", 0755);
    ASSERT_EQ(chown((root + "/bin/theirs").c_str(), 4242, 4242), 0);
    hvratest::write_file(root + "/bin/groupwrite", "x", 0775);
    // chmod sets the exact bits whatever the umask: under 022, a file created with 0775 ends up
    // 0755 and would not count as writable by its group.
    ASSERT_EQ(chmod((root + "/bin/groupwrite").c_str(), 0775), 0);
    hvratest::make_dirs(root + "/open");
    // 0757 leaves the group without write permission, so the write bit for others must be enough
    // to fail the folder.
    ASSERT_EQ(chmod((root + "/open").c_str(), 0757), 0);
    hvratest::write_file(root + "/open/tool", "x", 0755);
    // mkfifo fails with EEXIST when the name is already there.
    unlink((root + "/bin/fifo").c_str());
    ASSERT_EQ(mkfifo((root + "/bin/fifo").c_str(), 0644), 0);
    // The element is the part of the path that failed, not always its end: for open/tool it is the
    // folder open, though the tool in it is 0755.
    const struct {
        std::string path;
        Verdict verdict;
        std::string element;
    } cases[] = {
        {"/tmp/tool", Verdict::Writable, "/tmp"},
        {root + "/bin/theirs", Verdict::Owner, root + "/bin/theirs"},
        {root + "/bin/groupwrite", Verdict::Writable, root + "/bin/groupwrite"},
        {root + "/open/tool", Verdict::Writable, root + "/open"},
        {root + "/bin/none", Verdict::Missing, root + "/bin/none"},
        {root + "/bin", Verdict::NotAFile, root + "/bin"},
        {root + "/bin/fifo", Verdict::NotAFile, root + "/bin/fifo"},
    };
    for (const auto& c : cases) {
        const ProgramTrust t = judge(c.path);
        EXPECT_EQ(t.verdict, c.verdict) << c.path << ": " << t.reason();
        EXPECT_EQ(t.element, c.element) << c.path;
    }
}

TEST_F(ProgramTrustTest, LinksAreJudgedByWhereTheyLead) {
    hvratest::write_file("/tmp/planted", "x", 0755);
    ASSERT_EQ(symlink("/tmp/planted", (root + "/bin/into-tmp").c_str()), 0);
    ASSERT_EQ(symlink("tool", (root + "/bin/relative").c_str()), 0);
    // Read from the link's own folder: ".." leaves bin, "bin" enters it again, "." stays, and tool
    // is the same file as before.
    ASSERT_EQ(symlink("../bin/./tool", (root + "/bin/up-and-back").c_str()), 0);
    ASSERT_EQ(symlink("loop", (root + "/bin/loop").c_str()), 0);
    // A link in /tmp to root's program: /tmp is where it lies, and others may write there.
    ASSERT_EQ(symlink((root + "/bin/tool").c_str(), "/tmp/to-tool"), 0);

    EXPECT_EQ(judge(root + "/bin/into-tmp").element, "/tmp");
    EXPECT_EQ(judge(root + "/bin/relative").resolved, root + "/bin/tool");
    EXPECT_EQ(judge(root + "/bin/up-and-back").resolved, root + "/bin/tool");
    EXPECT_EQ(judge(root + "/bin/loop").verdict, Verdict::Unreadable);
    EXPECT_EQ(judge(root + "/bin/loop").error, ELOOP);
    EXPECT_EQ(judge("/tmp/to-tool").element, "/tmp");
}

TEST_F(ProgramTrustTest, AMissingFileIsJudgedByItsFolders) {
    // With must_exist false only the last name may be missing. A missing folder above it, like
    // none below, still gives Missing.
    EXPECT_TRUE(judge(root + "/bin/later", false).trusted());
    EXPECT_EQ(judge("/tmp/later", false).element, "/tmp");
    EXPECT_EQ(judge(root + "/none/later", false).verdict, Verdict::Missing);
}

TEST_F(ProgramTrustTest, TheProcessOwnUserCountsAsRoot) {
    hvratest::write_file(root + "/bin/suites", "x", 0755);
    ASSERT_EQ(chown((root + "/bin/suites").c_str(), 4300, 4300), 0);
    // The same file is judged twice and only the uid differs. For 4300 the folders above are still
    // root's, so one path may mix both owners.
    EXPECT_EQ(judge_program(root + "/bin/suites", 0).verdict, Verdict::Owner);
    EXPECT_TRUE(judge_program(root + "/bin/suites", 4300).trusted());
}

TEST_F(ProgramTrustTest, ProgramOnPathIsWhatExecvpRuns) {
    const char* saved = getenv("PATH");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string kept = saved ? saved : "";
    // The first folder does not exist, so the lookup has to go on to the second.
    setenv("PATH", ("/nonexistent:" + root + "/bin").c_str(), 1);
    EXPECT_EQ(program_on_path("tool"), root + "/bin/tool");
    EXPECT_EQ(program_on_path("nothing-of-that-name"), "");
    // A name with a slash is not looked up in PATH and comes back unchanged.
    EXPECT_EQ(program_on_path("./x"), "./x");
    setenv("PATH", kept.c_str(), 1);
}

}  // namespace
