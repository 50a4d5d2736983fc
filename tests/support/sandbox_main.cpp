// Test main for programs whose tests start processes, bind fixed paths or read
// syslog: outside the sandbox it re-runs the same program inside hvra-sandbox,
// so a test works the same from ctest and from a shell. In a cross build the
// runner is the host's, and it starts this program through the emulator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process_under_test.h"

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
    return RUN_ALL_TESTS();
}
