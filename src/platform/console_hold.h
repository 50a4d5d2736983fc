// Holding back the console copies of log lines for a while: a script runner
// whose first line of standard output is its status for the core logs its
// start-up (the settings reader's warnings, a failed database request) after
// that line, not before it. The syslog copies go out at once. For a
// process's start, before it starts threads.
#pragma once

#include <string>

class ConsoleHold {
public:
    // Holds the console copies from now on, unless a hold already does.
    ConsoleHold();
    // Releases what is still held.
    ~ConsoleHold();
    ConsoleHold(const ConsoleHold&) = delete;
    ConsoleHold& operator=(const ConsoleHold&) = delete;

    // Writes the lines held so far, in order, and holds no more.
    void release();

private:
    std::string held_;
    bool holding_ = false;
};
