// The order of a lasting write's syncs, which no power cut in a test can
// show: this program is linked with fsync and rename wrapped (see
// CMakeLists.txt), so each call is recorded, with the file its descriptor
// names, and then made. The temporary file must reach the disk before the
// rename puts it at the name, and the folder after it; without the first, a
// cut can leave the name on an empty file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lasting_file.h"

namespace {
std::vector<std::string> gcalls;
bool grecording = false;

std::string path_of(int fd) {
    char target[PATH_MAX];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return n < 0 ? "?" : std::string(target, static_cast<size_t>(n));
}
}  // namespace

extern "C" int __real_fsync(int fd);
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __wrap_fsync(int fd) {
    if (grecording) gcalls.push_back("fsync " + path_of(fd));
    return __real_fsync(fd);
}
extern "C" int __wrap_rename(const char* from, const char* to) {
    if (grecording) gcalls.push_back(std::string("rename ") + from + " " + to);
    return __real_rename(from, to);
}

namespace {

TEST(LastingFileSync, TheTemporaryFileIsSyncedBeforeTheRenameAndTheFolderAfter) {
    char dir[] = "/tmp/hvra-lasting-sync-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The recorded paths are the kernel's, without links in them.
    const std::string folder = std::filesystem::canonical(dir).string();
    const std::string path = folder + "/first_served";
    gcalls.clear();
    grecording = true;
    const LastingWrite written = write_lasting_file(path, "10.0.0.7\n");
    grecording = false;
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(written) << lasting_step_text(written.failed);
    ASSERT_EQ(gcalls.size(), 3u) << ::testing::PrintToString(gcalls);
    const std::string temporary = gcalls[0].substr(gcalls[0].find(' ') + 1);
    EXPECT_TRUE(temporary.starts_with(path + ".")) << gcalls[0];
    EXPECT_EQ(gcalls[1], "rename " + temporary + " " + path);
    EXPECT_EQ(gcalls[2], "fsync " + folder);
}

}  // namespace
