// Test main for programs whose tests start processes, bind fixed paths or read
// syslog: outside the sandbox it re-runs the same program inside hvra-sandbox,
// so a test works the same from ctest and from a shell. In a cross build the
// runner is the host's, and it starts this program through the emulator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "process_under_test.h"

namespace {

// Each test starts on an empty syslog capture, as it does when ctest runs it
// alone in a sandbox of its own: a line an earlier test of the program caught
// would otherwise count for this one (a message expected once seen twice, a
// line expected absent found).
class FreshSyslogPerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        const char* path = getenv("HVRA_SANDBOX_SYSLOG");
        if (path == nullptr) return;
        [[maybe_unused]] const int cleared = truncate(path, 0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (getenv("HVRA_SANDBOX") == nullptr) {
        std::vector<char*> args;
        args.push_back(const_cast<char*>(HVRA_SANDBOX_BIN));
        for (const char* dir : {HVRA_SOURCE_DIR, HVRA_BINARY_DIR}) {
            args.push_back(const_cast<char*>("--keep"));
            args.push_back(const_cast<char*>(dir));
        }
        args.push_back(const_cast<char*>("--"));
        static char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        if (n <= 0) return 125;
        self[n] = '\0';
        static const std::vector<std::string> command = hvratest::target_argv({self});
        for (const auto& word : command) args.push_back(const_cast<char*>(word.c_str()));
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(HVRA_SANDBOX_BIN, args.data());
        perror("exec hvra-sandbox");
        return 125;
    }
    testing::InitGoogleTest(&argc, argv);
    // The listener list owns what it is given.
    testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<FreshSyslogPerTest>().release());
    return RUN_ALL_TESTS();
}
