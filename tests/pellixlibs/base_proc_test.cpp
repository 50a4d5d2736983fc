// The framework's base functions and its logging, in a process that named
// its edition: listeners on chosen ports, hex texts, eth0's raw address with
// and without such an interface, and the exact bytes of each log function on
// the console and in the system log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <optional>
#include <string>

#include "Cstylecode.h"
#include "framework_editions.h"
#include "logging.h"
#include "pseudo_terminal.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace hvratest;

namespace {

class Base : public testing::Test {
protected:
    void SetUp() override {
        pellix::use_edition(pellix::kEdition006);
        openlogfile();
    }
    void TearDown() override { closelogfile(); }
    static std::string pid() { return std::to_string(getpid()); }
};

TEST_F(Base, ListenersOnChosenPorts) {
    int first = 0, second = 0;
    const UniqueFd a(make_internet_socket_randomport(&first, 4));
    const UniqueFd b(make_internet_socket_randomport(&second, 4));
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(b.valid());
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NE(first, second);
    // Bound to the loopback address only: the core calls on 127.0.0.1.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(getsockname(a.get(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(bound.sin_port), first);

    const UniqueFd fixed(make_internet_socket(first + 1 == 65536 ? 45170 : first + 1, 4));
    ASSERT_TRUE(fixed.valid());
    length = sizeof bound;
    ASSERT_EQ(getsockname(fixed.get(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);

    // The socket creators' lines carry the framework's head.
    const std::string out = capture_stdout([] { EXPECT_EQ(make_local_socket("/nonexistent/dir/x.socket", 4), -1); });
    EXPECT_NE(out.find("pellixlib Cstylecode->make_local_socket bind failed with error 'No such file or directory'"),
              std::string::npos)
        << out;
}

TEST_F(Base, HexTextAndVersion) {
    const unsigned char bytes[] = {0x0A, 0xFF, 0x00};
    EXPECT_EQ(convert_bytearraytohexstring(2, bytes), "0AFF");
    EXPECT_EQ(convert_bytearraytohexstring(0, bytes), "0A");
    EXPECT_EQ(convert_bytearraytohexstring(3, bytes), "0AFF00");
    EXPECT_EQ(convert_bytearraytohexstring(2, nullptr), std::nullopt);
    EXPECT_EQ(libcbase_get_version(), "0.0.5 [rev.16094]");
    pellix::use_edition(pellix::kEdition004);
    EXPECT_EQ(libcbase_get_version(), "0.0.5 [rev.15553]");
}

void set_error(std::optional<std::string>& to, size_t limit, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void set_error(std::optional<std::string>& to, size_t limit, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    format_last_error(to, limit, format, ap);
    va_end(ap);
}

// The last error of the framework's classes: the call's text, never more
// than the limit less one characters, and a null format keeps the old one.
TEST(LastError, TheTextOfTheCallCutToItsLimit) {
    const std::string long_text(300, 'x');
    const struct {
        const char* name;
        size_t limit;
        std::string argument;
        std::string expected;
    } cases[] = {
        {"short", 256, "45000", "port <45000>"},
        {"one under the limit", 256, std::string(248, 'x'), "port <" + std::string(248, 'x') + ">"},
        {"at the limit", 256, std::string(249, 'x'), "port <" + std::string(249, 'x')},
        {"far beyond", 256, long_text, "port <" + std::string(249, 'x')},
        {"a small limit", 4, "1", "por"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> error;
        set_error(error, c.limit, "port <%s>", c.argument.c_str());
        EXPECT_EQ(error, c.expected);
    }
    std::optional<std::string> kept = "earlier";
    set_error(kept, 256, nullptr);
    EXPECT_EQ(kept, "earlier");
}

TEST_F(Base, RawMacOfEth0) {
    std::optional<std::array<unsigned char, 6>> mac;
    const std::string out = capture_stdout([&] { EXPECT_EQ(getlocalrawmac(mac), -1); });
    EXPECT_EQ(mac, std::nullopt);
    EXPECT_NE(out.find("pellixlib Cstylecode->getlocalmac error: No MAC: ioctl function fail for interface eth0"),
              std::string::npos)
        << out;

    // A veth pair stands in for the box's first Ethernet interface.
    ASSERT_EQ(system("ip link add eth0 address 02:11:22:33:44:55 type veth peer name eth0peer"), 0);
    EXPECT_EQ(getlocalrawmac(mac), 0);
    EXPECT_EQ(mac, (std::array<unsigned char, 6>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
}

// What `write` puts on standard output when that is a terminal.
std::string on_a_terminal(const std::function<void()>& write) {
    PseudoTerminal terminal;
    const int slave = open(terminal.device_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const int saved = dup(STDOUT_FILENO);
    if (slave < 0 || saved < 0) return "no terminal";
    fflush(stdout);
    dup2(slave, STDOUT_FILENO);
    console_changed();
    write();
    dup2(saved, STDOUT_FILENO);
    console_changed();
    close(saved);
    close(slave);
    return terminal.receive(4096, std::chrono::milliseconds(200));
}

// The same bytes without their colour sequences.
std::string plain(std::string text) {
    for (size_t at; (at = text.find("\33[")) != std::string::npos;) text.erase(at, text.find('m', at) - at + 1);
    return text;
}

// Each function's console bytes (whatever the log level) and its system-log
// priority; the system log gets the message alone. The colours go only to a
// terminal: a daemon's console is mostly a file or a pipe.
TEST_F(Base, LogLines) {
    ghvra_log_level = 0;
    gverbose = 0;
    const std::string p = pid();
    const struct {
        const char* what;
        void (*write)(const char*, ...);
        std::string console;
        int priority;  // -1: no system-log line
    } cases[] = {
        {"error", error, "\33[1;31m<" + p + ">\33[0;39m \33[0;31mpellixlib text error\33[0;39m\n", LOG_ERR},
        {"warning", warning, "\33[1;33m<" + p + ">\33[0;39m \33[0;33mpellixlib text warning\33[0;39m\n", LOG_WARNING},
        {"debug", debug, "\33[1;34m<" + p + ">\33[0;39m \33[0;34mpellixlib text debug\33[0;39m\n", LOG_DEBUG},
        {"verbose_debug", verbose_debug, "\33[1;34m<" + p + ">\33[0;39m \33[0;34mtext verbose_debug\33[0;39m\n",
         LOG_DEBUG},
        {"info", info, "\33[1;30m\33[0;39m text info\n", -1},
        {"logged_info", logged_info, "", LOG_ERR},
        {"verbose_info", verbose_info, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(on_a_terminal([&] { c.write("text %s", c.what); }), c.console);
        EXPECT_EQ(capture_stdout([&] { c.write("text %s", c.what); }), plain(c.console));
    }
    ASSERT_TRUE(syslog_caught_up());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int found = -1;
        for (const auto& entry : syslog_entries())
            if (entry.message == std::string("text ") + c.what) found = entry.priority;
        EXPECT_EQ(found, c.priority < 0 ? -1 : (LOG_LOCAL0 | c.priority));
    }
    // Under the program's own name.
    EXPECT_TRUE(syslog_contains("pellixlibs_proc_tests[" + p + "]: text error"));
}

// The SCS daemon's edition: logged_info writes nothing.
TEST_F(Base, OlderEditionLoggedInfo) {
    pellix::use_edition(pellix::kEdition004);
    logged_info("%s", "kept out");
    error("%s", "an error");
    ASSERT_TRUE(syslog_caught_up());
    EXPECT_TRUE(syslog_contains("an error"));
    EXPECT_FALSE(syslog_contains("kept out"));
}

}  // namespace
