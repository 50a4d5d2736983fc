// What the ModBus slave's process tests share: a real master run as a
// program of its own (its output, with its exit status when it failed),
// libmodbus's master of the tests (modbus_master.cpp), and a socat pty pair
// whose one end the slave opens as its serial line while the master opens
// the other.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "process_under_test.h"
#include "testsupport.h"

namespace modbustest {

inline std::string run(const std::vector<std::string>& argv,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    hvratest::Process master = hvratest::Process::start_program("master", argv);
    const int status = master.wait(limit);
    return master.output() + (status == 0 ? "" : "[" + hvratest::describe_status(status) + "]");
}

inline std::string libmodbus_master() { return hvratest::built("tests/daemons/alarmbusd/hvra_test_modbus_master"); }

// Two pseudo-terminals joined by socat, named after `name` under /tmp.
struct SocatLine {
    std::string slave_end;   // the slave's serial device
    std::string master_end;  // the master's
    hvratest::Process pair;

    explicit SocatLine(const std::string& name)
        : slave_end("/tmp/" + name + "-slave"),
          master_end("/tmp/" + name + "-master"),
          pair(hvratest::Process::start_program(
              "socat", {"socat", "pty,raw,echo=0,link=" + slave_end, "pty,raw,echo=0,link=" + master_end})) {}

    // Once both ends are there.
    ::testing::AssertionResult ready() {
        return pair.ready(hvratest::when("both ends", [&] {
            struct stat st{};
            return stat(slave_end.c_str(), &st) == 0 && stat(master_end.c_str(), &st) == 0;
        }));
    }
};

}  // namespace modbustest
