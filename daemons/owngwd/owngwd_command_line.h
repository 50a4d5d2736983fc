// owngwd's command line as the core starts its runner: the runner id, the
// caller (which must not be another object), the command port, offline
// mode, version and log levels. Logs each step; never prints or exits
// itself: the record says what the daemon prints and with which status it
// ends, so that the whole table can be checked without a process.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace owngwd {

inline constexpr const char* kDaemonName = "owngwd";
inline constexpr const char* kDaemonVersion = "0.15.2";
// What the core reads when the daemon cannot start.
inline constexpr const char* kFailureLine = "-1, -1\n";

struct CommandLine {
    int RunnerId = -1;
    int CallerId = -1;
    std::string InputValue = "NO-VALUE";
    std::string CallerValue = "NO-VALUE";
    int GatewayPort = -1;  // -1: a port the system chooses
    bool ScsOffline = false;

    // Set when the daemon ends here: what it prints, then its result
    // (0 for the version, -1 for a refused command line).
    std::optional<int> result;
    std::string printed;
};

// `args` holds argv with the program name first (empty for an empty
// command line).
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace owngwd
