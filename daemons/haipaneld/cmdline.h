// haipaneld's command line as the core starts a runner: "--id", "--input",
// "--caller", "--loop", "--timer" and "-v", compared without regard to case.
// Unknown arguments are skipped; a number option whose value reads as 0 leaves
// its field 0 and the value is examined as the next option.
#pragma once

#include <string>
#include <vector>

class cmdline {
public:
    explicit cmdline(const std::vector<std::string>& args);
    virtual ~cmdline() = default;

    int getLoopValue() const { return loop; }
    long getTimerValue() const { return timer; }
    long getRunnerIDValue() const { return runnerid; }
    long getCallerIDValue() const { return callerid; }
    std::string getCallerValue() const { return callervalue; }
    int getVersionFlag() const { return version; }

private:
    int loop = 0;
    long timer = 0;
    long runnerid = 0;
    long callerid = 0;
    std::string callervalue;
    int version = 0;
};
