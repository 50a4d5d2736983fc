// A file's whole text without a C++ stream, and the reader of the process's
// own mappings that is built on it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "emulation.h"
#include "process_kit.h"
#include "whole_file.h"

namespace {

class WholeFile : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/hvra-whole-file-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string written(const std::string& name, const std::string& text) const {
        const std::string path = dir + "/" + name;
        FILE* f = fopen(path.c_str(), "w");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        return path;
    }
};

TEST_F(WholeFile, ReadsToTheEndOrTellsWhyNot) {
    // Longer than one read, no newline at its end, a NUL inside.
    std::string long_text;
    for (int i = 0; i < 3000; ++i) long_text += "line " + std::to_string(i) + "\n";
    long_text += std::string("last\0byte", 9);
    EXPECT_EQ(whole_file_text(written("long", long_text)), long_text);
    EXPECT_EQ(whole_file_text(written("empty", "")), std::string());

    errno = 0;
    EXPECT_EQ(whole_file_text(dir + "/missing"), std::nullopt);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(whole_file_text(dir), std::nullopt) << "a folder opens but does not read";
    EXPECT_EQ(errno, EISDIR);
}

// The program's own code mapping gets its one private page (the byte written
// back through /proc/self/mem), read from every line of /proc/self/maps.
TEST(CodeMappingsOnFork, EveryPrivateCodeMappingHoldsAPageOfItsOwn) {
    if (hvratest::under_emulation())
        GTEST_SKIP() << "under qemu-user /proc/self/smaps and /proc/self/mem are the emulator's: the copy leaves "
                        "the program's code alone there";
    const auto private_code_kb = [] {
        const std::string smaps = whole_file_text("/proc/self/smaps").value_or("");
        long kb = 0;
        bool code = false;
        for (size_t from = 0, end = 0; from < smaps.size(); from = end + 1) {
            end = smaps.find('\n', from);
            if (end == std::string::npos) end = smaps.size();
            const std::string line = smaps.substr(from, end - from);
            if (line.find(" r-xp ") != std::string::npos) code = true;
            else if (line.find(" ---p ") != std::string::npos || line.find(" r--p ") != std::string::npos ||
                     line.find(" rw-p ") != std::string::npos)
                code = false;
            if (code && line.rfind("Private_Dirty:", 0) == 0) kb += std::stol(line.substr(14));
        }
        return kb;
    };
    const long before = private_code_kb();
    prockit::copy_code_mappings_on_fork();
    // The program, libc, libstdc++, libm, libgcc_s, the loader, SQLite at least.
    EXPECT_GE(private_code_kb() - before, 5 * 4) << "from " << before << " kB";
}

}  // namespace
