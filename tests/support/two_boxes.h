// Two boxes on one LAN, for the tests of the neighbour federation: each box is
// a sandbox of its own (its own network, mount and process namespaces) that
// runs a suite (hvra-box: the main database manager and the core); the two
// are joined by a veth pair, 10.45.0.1/24 on box A and 10.45.0.2/24 on box B,
// each end named eth0 inside its box and carrying the multicast groups.
//
// The test process stays outside both boxes and reaches into them through
// /proc/<box>/root (the box's database, its core's socket and output) and by
// entering a box's network namespace (raw peers on the LAN).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "dbsettings_core.h"
#include "emulation.h"
#include "envutil.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

class Box {
public:
    // Starts the box's sandbox; it then waits for `interface` to appear in its
    // network namespace, and names it eth0 with `address` ("A.B.C.D/N").
    ::testing::AssertionResult start(const std::string& name, const std::string& interface,
                                     const std::string& address, bool remoting = true) {
        address_ = address.substr(0, address.find('/'));
        // The sandbox runner is the host's program; the box is the target's,
        // through the emulator of a cross build.
        std::vector<std::string> argv{HVRA_SANDBOX_BIN, "--keep", HVRA_SOURCE_DIR, "--keep", HVRA_BINARY_DIR, "--"};
        for (auto& word : target_argv({built("tests/hvra-box"), "--interface", interface, "--address", address,
                                       "--remoting", remoting ? "1" : "0"}))
            argv.push_back(std::move(word));
        sandbox_ = Process::start_program(name, argv);
        // Only then does its network namespace exist.
        return sandbox_.ready(prints("box waiting for"), 20s);
    }
    ::testing::AssertionResult ready() { return sandbox_.ready(prints("box ready"), 40s); }

    // The sandbox runner: it lives in the box's network and mount namespaces.
    pid_t pid() const { return sandbox_.pid(); }
    const std::string& ip() const { return address_; }
    // A path inside the box, as the test process reaches it.
    std::string path(const std::string& inside) const { return "/proc/" + std::to_string(pid()) + "/root" + inside; }

    // SQLite resolves the link /proc/<box>/root to "/": the box's database
    // file is only reached from inside its mount namespace.
    std::string sql(const std::string& statement) const {
        return inside([statement] { return sqlite_exec("/etc/hvrad/Halvora.db", statement); });
    }
    // A request to the box's core on its local socket.
    int request(std::string_view name, const std::vector<std::string>& params, std::vector<std::string>* out = nullptr,
                std::string_view waittime = FSMCORE_WAITTIME) const {
        return fsmcore_request(path(ghvra_fsmcommand_socket_file), name, params, out, waittime);
    }
    std::string core_output() const { return read_file(path(logged("core"))); }

    // A plain request from this box's side of the LAN to the neighbour port
    // of `host`, as a raw peer: the client's result.
    int neighbour_request(const std::string& host, std::string_view name, const std::vector<std::string>& values) const {
        return in_network([&] {
            std::vector<hvrad_fsmparam> slots(values.size());
            for (size_t i = 0; i < values.size(); ++i) slots[i].assign(values[i]);
            return fsmcore_m2mrequeststatic(host, "45199", name, slots, nullptr, nullptr);
        });
    }

    // Runs `fn` in a child that has entered the box's network namespace; its
    // result, or -1 when it could not enter.
    int in_network(const std::function<int()>& fn) const {
        const pid_t child = fork();
        if (child == 0) _exit(enter(CLONE_NEWNET, "net") ? fn() : 255);
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
    }

    // Runs `fn` in a child that has entered the box's network and mount
    // namespaces; what it returns, or "error: cannot enter the box".
    std::string inside(const std::function<std::string()>& fn) const {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return "error: pipe";
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            std::string out = "error: cannot enter the box";
            if (enter(CLONE_NEWNET, "net") && (enter(CLONE_NEWNS, "mnt") || (under_emulation() && root_in_box())))
                out = fn();
            const bool written = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
            _exit(written ? 0 : 1);
        }
        close(fds[1]);
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        if (child > 0) waitpid(child, &status, 0);
        return out;
    }

    void stop() { sandbox_.stop(); }

private:
    bool enter(int kind, const char* name) const {
        const UniqueFd ns(open(("/proc/" + std::to_string(pid()) + "/ns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
        return ns && setns(ns.get(), kind) == 0;
    }

    // qemu-user keeps a thread of its own in a forked child, and the kernel
    // lets only a single-threaded process enter a mount namespace: an
    // emulated child takes the box's root instead, which reaches the same
    // files.
    bool root_in_box() const {
        return chroot(("/proc/" + std::to_string(pid()) + "/root").c_str()) == 0 && chdir("/") == 0;
    }

    // The file the box named for a process's output ("log core /tmp/...").
    std::string logged(const std::string& process) const {
        const std::string out = sandbox_.output();
        const std::string tag = "log " + process + " ";
        const size_t at = out.find(tag);
        if (at == std::string::npos) return "/nonexistent";
        return out.substr(at + tag.size(), out.find('\n', at) - at - tag.size());
    }

    Process sandbox_;
    std::string address_;
};

class TwoBoxes : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure())
            for (const Box* box : {&a_, &b_}) std::cout << "---- core of box " << box->ip() << "\n" << box->core_output();
        a_.stop();
        b_.stop();
    }

    void start_boxes(bool remoting_a = true, bool remoting_b = true) {
        ASSERT_TRUE(a_.start("box A", "hvra-lan-a", "10.45.0.1/24", remoting_a));
        ASSERT_TRUE(b_.start("box B", "hvra-lan-b", "10.45.0.2/24", remoting_b));
        ASSERT_NO_FATAL_FAILURE(run({"ip", "link", "add", "hvra-lan-a", "type", "veth", "peer", "name", "hvra-lan-b"}));
        ASSERT_NO_FATAL_FAILURE(run({"ip", "link", "set", "hvra-lan-a", "netns", std::to_string(a_.pid())}));
        ASSERT_NO_FATAL_FAILURE(run({"ip", "link", "set", "hvra-lan-b", "netns", std::to_string(b_.pid())}));
        ASSERT_TRUE(a_.ready());
        ASSERT_TRUE(b_.ready());
    }

    static void run(const std::vector<std::string>& argv) {
        Process p = Process::start_program("", argv);
        const int status = p.wait(10s);
        ASSERT_TRUE(exited_with(status, 0)) << argv[1] << " " << argv[2] << ": " << p.output();
    }

    Box a_;
    Box b_;
};

}  // namespace hvratest
