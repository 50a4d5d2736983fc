// The agent as a process in the test's sandbox: its folder /tmp/qhn/ with
// qhnnet.cfg and sysinfo.txt, the box's LAN interface veth0 (address
// 192.168.7.10, MAC 02:11:22:33:44:55), the sudo stand-in first on PATH, and
// the cloud simulator when a test starts it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cloud_simulator.h"
#include "testsupport.h"

namespace hvratest {

class AgentTest : public ::testing::Test {
protected:
    static constexpr const char* kDir = "/tmp/qhn/";
    static constexpr const char* kMac = "02:11:22:33:44:55";
    static constexpr const char* kLanAddress = "192.168.7.10";

    void SetUp() override {
        make_dirs(kDir);
        write_file(std::string(kDir) + "sysinfo.txt", R"({"sn":"ABC123","model":"QX-1","other":1})");
        ASSERT_EQ(sh("ip link add veth0 address 02:11:22:33:44:55 type veth peer name veth1"
                     " && ip addr add 192.168.7.10/24 dev veth0 && ip link set veth0 up && ip link set veth1 up"),
                  0);
        install_standin("sudo", "/tmp/standins/sudo");
    }

    static int sh(const std::string& command) { return std::system(command.c_str()); }

    // qhnnet.cfg: the test's lines after a base that points the agent at the
    // simulator, with no tunnel and the stamp in the file; a later line wins.
    static std::string config(const std::string& lines) {
        return "dbg=0\ncfg=/tmp/qhn/\ndwr=/tmp/qhn/\novpn=/tmp/qhn/\ntmp=/tmp/qhn/\nwtd=F\nldev=veth0\nodev=tun0\n"
               "wrke=PRD\nnet=1\nhrb=1s\n" +
               CloudSimulator::config_lines() + lines;
    }

    Process start_agent(const std::string& lines, std::vector<std::string> args = {}) {
        write_file(std::string(kDir) + "qhnnet.cfg", config(lines));
        std::vector<std::string> argv = {built("agent/qhnnet"), "-qhc", kDir};
        argv.insert(argv.end(), args.begin(), args.end());
        const char* path = std::getenv("PATH");
        return Process::start_program("qhnnet", target_argv(argv),
                                      {{"PATH", std::string("/tmp/standins:") + (path ? path : "/usr/bin:/bin")}});
    }

    static std::string identity() { return read_file(std::string(kDir) + "qhnnet.json"); }

    static size_t count_of(const std::string& text, const std::string& fragment) {
        size_t count = 0;
        for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
        return count;
    }

    CloudSimulator cloud_;
};

}  // namespace hvratest
