// alarmbusd as the core starts it: the answer line and exit status of each
// command line, the runner row read through the real main manager, the
// ModBus command password (single writes, one 17-register write, RESET, the
// one-shot unlock and the lapse) as real masters see it in register 0xFF00,
// and the ordered shutdown on SIGTERM. With the panel simulator and the
// scripted core: the core's calls as panel payloads, the link's state as the
// warning object's report and register 0, a command object's row, the
// sector digest list of the runner row, the panel on a pseudo-terminal. No secret may reach the log or standard output.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <syslog.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "elmo_panel_sim.h"
#include "fsmcore_client.h"
#include "main_manager_fixture.h"
#include "modbus_codec.h"
#include "modbus_masters.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "sockets.h"
#include "process_under_test.h"
#include "emulation.h"
#include "kept_ranks_file.h"
#include "lasting_file.h"
#include "served_addresses_codec.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

using hvratest::Process;

std::string runner_path() { return hvratest::built("daemons/alarmbusd/alarmbusd"); }

std::vector<std::string> runner_argv(std::vector<std::string> args) {
    args.insert(args.begin(), runner_path());
    return args;
}

// The lines the daemon with `pid` logged.
std::vector<std::string> runner_lines(pid_t pid) {
    EXPECT_TRUE(hvratest::syslog_caught_up());
    std::vector<std::string> out;
    const std::string tag = "[" + std::to_string(pid) + "]: ";
    for (const std::string& line : hvratest::syslog_lines())
        if (const size_t at = line.find(tag); at != std::string::npos) out.push_back(line.substr(at + tag.size()));
    return out;
}

bool runner_logged(pid_t pid, const std::string& fragment) {
    for (const std::string& line : runner_lines(pid))
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

size_t runner_count(pid_t pid, const std::string& fragment) {
    const std::vector<std::string> lines = runner_lines(pid);
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(fragment) != std::string::npos;
    }));
}

TEST(AlarmbusdStart, AnswerLinesAndStatuses) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
        int status;
    };
    const std::string missing = "-1, -1\nMissing of Pellix's object ID into parameters\n";
    const Case cases[] = {
        {{}, "-1, -1\n", 1},
        {{"-v"}, "Version 0.6.5\n", 0},
        {{"--id", "5", "-v", "--timer", "300"}, "Version 0.6.5\n", 0},
        {{"--id", "12x"}, "", 0},
        {{"--id"}, missing, 0},
        {{"--timer"}, missing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Process daemon = Process::start_program("alarmbusd", runner_argv(c.args));
        const int status = daemon.wait();
        ASSERT_TRUE(WIFEXITED(status)) << hvratest::describe_status(status);
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(daemon.output(), c.output);
        if (c.args == std::vector<std::string>{"--id", "12x"}) {
            EXPECT_TRUE(runner_logged(daemon.pid(), "Expected a number as Pellix's object ID, but Gived:\"12x\""));
        }
    }
}

// Runner 700: ModBus TCP on 15020 with commands behind a password, the panel
// on an ETRLAN that is not there. Runner 701: the same without a password.
// Runners 702 and 703: the password good for one command, and for 2 s.
// Runners 704 and 705: 700 on 15024 and 15025 at the default log level;
// 706 on 15026 logging up to LOG_INFO. Runner 707: 704 on 15027 and on a
// serial line at the same time.
constexpr const char* kRunnerSeed = R"(
INSERT INTO HVRAD_OBJECT (ID, NAME, DESCRIPTION, PHPCLASS, OPTIONALP) VALUES
 (700, 'elmo', 'El.Mo.', 'hvraElmoCentral',
  'mbcomunicationtype=2|mbipport=15020|mbenablecommand=1|mbpassword=''abcd''|usercode=987654|elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=1|extra=''loglevel=7'''),
 (701, 'elmo', 'El.Mo.', 'hvraElmoCentral',
  'mbcomunicationtype=2|mbipport=15021|mbenablecommand=1|elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=1'),
 (702, 'elmo', 'El.Mo.', 'hvraElmoCentral',
  'mbcomunicationtype=2|mbipport=15022|mbenablecommand=1|mbpassword=ab|mbpwtimeout=-1|elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=1'),
 (703, 'elmo', 'El.Mo.', 'hvraElmoCentral',
  'mbcomunicationtype=2|mbipport=15023|mbenablecommand=1|mbpassword=ab|mbpwtimeout=2|elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=1'),
 (704, 'elmo', 'El.Mo.', 'hvraElmoCentral',
  'mbcomunicationtype=2|mbipport=15024|mbenablecommand=1|mbpassword=''abcd''|elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=1'),
 (705, 'elmo', 'El.Mo.', 'hvraElmoCentral',
  'mbcomunicationtype=2|mbipport=15025|mbenablecommand=1|mbpassword=''abcd''|elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=1'),
 (706, 'elmo', 'El.Mo.', 'hvraElmoCentral',
  'mbcomunicationtype=2|mbipport=15026|mbenablecommand=1|mbpassword=''abcd''|elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=1|extra=''loglevel=6'''),
 (707, 'elmo', 'El.Mo.', 'hvraElmoCentral',
  'mbcomunicationtype=3|mbipport=15027|mbttyport=/tmp/modbus-restart-slave|mbenablecommand=1|mbpassword=''abcd''|elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=1');
)";

class AlarmbusdRunner : public managertest::MainManagerFixture {
protected:
    Process daemon;

    void SetUp() override {
        MainManagerFixture::SetUp();
        ASSERT_EQ(managertest::sql(kRunnerSeed), "");
        start_manager();
    }

    void start(const std::string& id) { start(daemon, id); }
    void start(Process& into, const std::string& id) {
        into = Process::start_program("alarmbusd",
                                      runner_argv({"--id", id, "-verbose", "-i", "--input", "1", "--loop"}));
        ASSERT_TRUE(into.ready(hvratest::prints("0, ")));
        ASSERT_TRUE(
            hvratest::wait_until([&] { return runner_logged(into.pid(), "ModBus Slave Open IP Port Correctly"); }));
    }

    // As the core starts it: its first line read, then its standard output
    // closed; the default log level.
    void start_as_core(Process& into, const std::string& id) {
        into = Process::start_runner("alarmbusd", runner_argv({"--id", id, "--input", "1", "--caller", id, "--loop"}));
        ASSERT_TRUE(into.ready(hvratest::prints("0, ")));
        ASSERT_TRUE(
            hvratest::wait_until([&] { return runner_logged(into.pid(), "ModBus Slave Open IP Port Correctly"); }));
    }

    std::string mbpoll(const std::string& port, std::vector<std::string> more) {
        std::vector<std::string> argv{"mbpoll", "-m", "tcp", "-p", port, "-0", "-1", "-o", "5"};
        argv.insert(argv.end(), more.begin(), more.end());
        Process master = Process::start_program("mbpoll", argv);
        const int status = master.wait(std::chrono::seconds(30));
        return master.output() + (status == 0 ? "" : "[" + hvratest::describe_status(status) + "]");
    }

    // Register 0xFF00 as a master reads it: 1 while commands are open.
    bool unlocked(const std::string& port) {
        const std::string out = mbpoll(port, {"-t", "4", "-r", "65280", "-c", "1", "127.0.0.1"});
        EXPECT_NE(out.find("[65280]: \t"), std::string::npos) << out;
        return out.find("[65280]: \t1") != std::string::npos;
    }
};

TEST_F(AlarmbusdRunner, PasswordUnlocksCommandsAndSigtermShutsDownInOrder) {
    if (hvratest::i386_emulated()) GTEST_SKIP() << hvratest::kNoI386Threads;
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    start("700");
    const std::string port = "15020";
    EXPECT_FALSE(unlocked(port));

    // Characters one by one, then 1 to the send register.
    mbpoll(port, {"-t", "4", "-r", "65281", "127.0.0.1", "97"});
    mbpoll(port, {"-t", "4", "-r", "65282", "127.0.0.1", "98"});
    mbpoll(port, {"-t", "4", "-r", "65283", "127.0.0.1", "99"});
    mbpoll(port, {"-t", "4", "-r", "65284", "127.0.0.1", "100"});
    mbpoll(port, {"-t", "4", "-r", "65297", "127.0.0.1", "1"});
    ASSERT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), "Send Password: SUCCESS"); }));
    EXPECT_TRUE(unlocked(port));

    mbpoll(port, {"-t", "4", "-r", "65297", "127.0.0.1", "2"});
    ASSERT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), "Send Password: RESET"); }));
    EXPECT_FALSE(unlocked(port));

    // A wrong password changes nothing.
    mbpoll(port, {"-t", "4", "-r", "65281", "127.0.0.1", "120"});
    mbpoll(port, {"-t", "4", "-r", "65297", "127.0.0.1", "1"});
    ASSERT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), "Send Password: FAIL"); }));
    EXPECT_FALSE(unlocked(port));

    // One 17-register write from 0xFF01: the characters and the send
    // register; sent again until the wrong one's hold-off is over.
    std::vector<std::string> write{"-t", "4", "-r", "65281", "127.0.0.1", "97", "98", "99", "100"};
    for (int i = 4; i < 17; ++i) write.push_back(i == 16 ? "1" : "0");
    EXPECT_TRUE(hvratest::wait_until([&] {
        mbpoll(port, write);
        return unlocked(port);
    }));

    ASSERT_EQ(kill(daemon.pid(), SIGTERM), 0);
    const int status = daemon.wait();
    ASSERT_TRUE(WIFEXITED(status)) << hvratest::describe_status(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::vector<std::string> lines = runner_lines(daemon.pid());
    const std::vector<std::string> shutdown = {"Ricevuto il segnale: SIGTERM", "Closing ModBus Communication",
                                               "Closing El.Mo. Communication", "Closing Gateway Communication",
                                               "Closing Module \"El.Mo.Daemon for PELLIX\""};
    size_t next = 0;
    for (const std::string& line : lines)
        if (next < shutdown.size() && line.find(shutdown[next]) != std::string::npos) ++next;
    EXPECT_EQ(next, shutdown.size()) << "missing from " << next << ": " << testing::PrintToString(lines);

    // The verbose echo shows the row with its secrets masked; neither the
    // log (at debug level, LOGLEVEL 7) nor the output holds one.
    const std::string output = daemon.output();
    EXPECT_NE(output.find("SQL Restituisce: "), std::string::npos);
    EXPECT_NE(output.find("mbpassword=********"), std::string::npos);
    for (const char* secret : {"abcd", "987654"}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
        for (const std::string& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    // A password character's register write shows 0 as its value.
    for (const std::string& line : lines) {
        int type = 0, first = 0, second = 0;
        const size_t at = line.find("Type ");
        if (line.find("ModBus Event") == std::string::npos || at == std::string::npos) continue;
        if (std::sscanf(line.c_str() + at, "Type %d, Parameter1 %d, Parameter2 %d", &type, &first, &second) != 3)
            continue;
        if (type == 6 && first >= 0xFF01 && first <= 0xFF10) {
            EXPECT_EQ(second, 0) << line;
        }
    }
}

// While the password is not given, the slave itself refuses every write that
// would act: a command coil, the link register, the unlock flag. The master
// gets the exception, and the daemon hears of none of them.
// Verbose, with its standard output a FIFO whose reader took the status
// line and then reads nothing: the daemon's traces (a loop pass, a core call)
// meet a full pipe, and the calls on its port are answered all the same.
TEST_F(AlarmbusdRunner, AFullConsoleDoesNotHoldTheDaemonUp) {
    if (hvratest::i386_emulated()) GTEST_SKIP() << hvratest::kNoI386Threads;
    const char* fifo = "/tmp/console.fifo";
    ASSERT_EQ(mkfifo(fifo, 0600), 0);
    UniqueFd reader(open(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    ASSERT_EQ(fcntl(reader.get(), F_SETPIPE_SZ, 4096), 4096);
    daemon = Process::start_program(
        "alarmbusd", hvratest::in_shell(std::string("exec \"$0\" \"$@\" >") + fifo,
                                        runner_argv({"--id", "700", "-verbose", "-i", "--input", "1", "--loop"})));
    std::string status;
    ASSERT_TRUE(hvratest::wait_until([&] {
        for (char c; read(reader.get(), &c, 1) == 1;) {
            status += c;
            if (c == '\n') return true;
        }
        return false;
    })) << status;
    ASSERT_EQ(status.rfind("0, ", 0), 0u) << status;
    const int port = std::stoi(status.substr(3));
    // Whatever room is left is filled through a description of the test's own.
    UniqueFd filler(open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(filler);
    const std::string page(4096, 'f');
    while (write(filler.get(), page.data(), page.size()) > 0) {
    }
    while (write(filler.get(), "f", 1) == 1) {
    }
    for (int i = 0; i < 3; ++i) {
        UniqueFd fd(make_internettcpclient_socket("127.0.0.1", port));
        ASSERT_TRUE(fd);
        ASSERT_TRUE(send_whole(fd.get(), fsmcodec::plain_request("SERVICE_RUNONELEMENT",
                                                                 {"700", "RUN", "1", "NO-OPTIONALS", "NO-HASHCODE", "700"},
                                                                 "5")));
        pollfd answer{fd.get(), POLLIN, 0};
        ASSERT_EQ(poll(&answer, 1, 20000), 1) << "call " << i << " not answered";
    }
    EXPECT_TRUE(runner_logged(daemon.pid(), "logging->console standard output is full"));
}

TEST_F(AlarmbusdRunner, LockedSlaveRefusesWritesWithAnException) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    start("700");
    const std::string port = "15020";
    const struct {
        const char* what;
        std::vector<std::string> write;
    } cases[] = {
        {"a command coil of sector 3", {"-t", "0", "-r", "12291", "127.0.0.1", "1"}},
        {"the link register", {"-t", "4", "-r", "0", "127.0.0.1", "1"}},
        {"the unlock flag", {"-t", "4", "-r", "65280", "127.0.0.1", "1"}},
        {"the unlock flag in a multiple write", {"-t", "4", "-r", "65280", "127.0.0.1", "1", "97"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = mbpoll(port, c.write);
        EXPECT_NE(out.find("Illegal data address"), std::string::npos) << out;
        EXPECT_FALSE(unlocked(port));
    }
    for (const std::string& line : runner_lines(daemon.pid())) {
        EXPECT_EQ(line.find("Handling Event Write"), std::string::npos) << line;
        EXPECT_EQ(line.find("Sending To EL.Mo."), std::string::npos) << line;
    }
}

TEST_F(AlarmbusdRunner, CommandsWithoutPasswordAreOpenFromTheStart) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    start("701");
    EXPECT_TRUE(unlocked("15021"));
    // A reset needs a password to lock anything.
    mbpoll("15021", {"-t", "4", "-r", "65297", "127.0.0.1", "2"});
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return runner_logged(daemon.pid(), "Send Password: RESET FAIL: Password is Empty"); }));
    EXPECT_TRUE(unlocked("15021"));
    // Nor does a 17-register write whose text is not the (empty) password:
    // the two ways of sending a password agree.
    std::vector<std::string> write{"-t", "4", "-r", "65281", "127.0.0.1", "120", "121"};
    for (int i = 2; i < 17; ++i) write.push_back(i == 16 ? "1" : "0");
    mbpoll("15021", write);
    ASSERT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), "SET Password[15]"); }));
    EXPECT_TRUE(unlocked("15021"));
    // Open commands, but no panel link: a coil command could not go out, so
    // the master hears so (04) instead of a success that sends nothing.
    EXPECT_NE(mbpoll("15021", {"-t", "0", "-r", "12291", "127.0.0.1", "1"}).find("Slave device or server failure"),
              std::string::npos);
    EXPECT_FALSE(runner_logged(daemon.pid(), "Sending To EL.Mo. Device"));
}

// Each wrong password holds the next try off for longer: a try inside the
// wait is refused even when it is right, and the waits grow.
TEST_F(AlarmbusdRunner, WrongPasswordsHoldTheNextTryOffForLonger) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    start("700");
    const std::string port = "15020";
    const auto send = [&](const std::string& text) {
        std::vector<std::string> write{"-t", "4", "-r", "65281", "127.0.0.1"};
        for (int i = 0; i < 17; ++i)
            write.push_back(i < static_cast<int>(text.size()) ? std::to_string(text[i]) : i == 16 ? "1" : "0");
        mbpoll(port, write);
    };
    const auto count = [&](const std::string& fragment) { return runner_count(daemon.pid(), fragment); };
    send("abcx");
    ASSERT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), "1 wrong in a row, next try in 1 s"); }));
    send("abcd");
    ASSERT_TRUE(hvratest::wait_until([&] { return count("Send Password: REFUSED") == 1; }));
    EXPECT_FALSE(unlocked(port));
    // Once the wait is over a wrong one doubles it.
    ASSERT_TRUE(hvratest::wait_until([&] {
        send("abcy");
        return runner_logged(daemon.pid(), "2 wrong in a row, next try in 2 s");
    }));
    ASSERT_TRUE(hvratest::wait_until([&] {
        send("abcz");
        return runner_logged(daemon.pid(), "3 wrong in a row, next try in 4 s");
    }));
    EXPECT_FALSE(unlocked(port));
    // The right one after the wait opens the commands and ends the count.
    ASSERT_TRUE(hvratest::wait_until(
        [&] {
            send("abcd");
            return unlocked(port);
        },
        std::chrono::seconds(20)));
    send("abcx");
    EXPECT_TRUE(hvratest::wait_until([&] { return count("1 wrong in a row, next try in 1 s") == 2; }));
}

// One FC16 from 0xFF01: the characters of `text`, and with `send` 1 in the
// send register 0xFF11 (17 registers; 16 without).
modbus::Bytes password_write(const std::string& text, bool send = true) {
    const size_t count = send ? 17 : 16;
    modbus::Bytes pdu{16, 0xFF, 0x01, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(2 * count)};
    for (size_t i = 0; i < count; ++i) {
        pdu.push_back(0);
        pdu.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : i == 16 ? 1 : 0);
    }
    return modbus::tcp_frame(1, 0, 1, pdu);
}

// A connection to the slave's `port` from the loopback address `from`, a
// host of its own to the slave; none when it cannot connect.
UniqueFd connection_from(const char* from, int port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in own{};
    own.sin_family = AF_INET;
    inet_pton(AF_INET, from, &own.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
        connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        fd.reset();
    return fd;
}

// FC16 writes sent together in one segment by a master at the loopback
// address `from`; true once each is answered.
bool writes_from(const char* from, int port, const std::vector<modbus::Bytes>& writes) {
    const UniqueFd fd = connection_from(from, port);
    if (!fd) return false;
    modbus::Bytes segment;
    for (const modbus::Bytes& write : writes) segment.insert(segment.end(), write.begin(), write.end());
    if (send(fd.get(), segment.data(), segment.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(segment.size()))
        return false;
    const size_t expected = 12 * writes.size();
    size_t got = 0;
    uint8_t answers[4096];
    pollfd p{fd.get(), POLLIN, 0};
    while (got < expected && poll(&p, 1, 5000) == 1) {
        const ssize_t n = recv(fd.get(), answers, sizeof answers, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return got == expected;
}

// A password written in one FC16 (0xFF01-0xFF11) by a master at `from`.
bool password_from(const char* from, int port, const std::string& text) {
    return writes_from(from, port, {password_write(text)});
}

// Each password is judged by the text its own write carried, whatever the
// writes after it left in the registers: in one segment, the right password
// 25 times, each followed by other characters written without a send, and
// last a wrong one. The slave answers them faster than the daemon's loop,
// which logs each character's write, reads their records.
TEST_F(AlarmbusdRunner, APasswordIsTheTextItsOwnWriteCarried) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    start("706");
    std::vector<modbus::Bytes> writes;
    for (int i = 0; i < 25; ++i) {
        writes.push_back(password_write("abcd"));
        writes.push_back(password_write("zzzz", false));
    }
    writes.push_back(password_write("abcx"));
    ASSERT_TRUE(writes_from("127.0.0.2", 15026, writes));
    const auto judged = [&] {
        return runner_count(daemon.pid(), "wrong in a row, next try in") +
               runner_count(daemon.pid(), "Send Password: REFUSED");
    };
    // The last write's verdict follows its own record's line.
    ASSERT_TRUE(hvratest::wait_until([&] {
        return runner_count(daemon.pid(), "ModBus Event \"ModBus Message\", Type 16") == writes.size() &&
               judged() > 0;
    })) << "not every write was read";
    EXPECT_EQ(judged(), 1u) << "a right password was judged by the characters written after it";
    EXPECT_TRUE(unlocked("15026"));
}

// Another host's wrong passwords never hold off a master that unlocked
// before: its right one, sent at once, opens the commands, and the other
// host's count goes on where it was.
TEST_F(AlarmbusdRunner, WrongPasswordsNeverHoldOffAKnownMaster) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    start("700");
    const auto wrong_lines = [&] {
        std::vector<std::string> found;
        for (const std::string& line : runner_lines(daemon.pid()))
            if (line.find("wrong in a row, next try in") != std::string::npos) found.push_back(line);
        return found;
    };
    ASSERT_TRUE(password_from("127.0.0.3", 15020, "abcd"));
    ASSERT_TRUE(hvratest::wait_until([&] { return unlocked("15020"); }));
    mbpoll("15020", {"-t", "4", "-r", "65297", "127.0.0.1", "2"});
    ASSERT_TRUE(hvratest::wait_until([&] { return !unlocked("15020"); }));
    ASSERT_TRUE(password_from("127.0.0.2", 15020, "abcx"));
    ASSERT_TRUE(hvratest::wait_until([&] { return wrong_lines().size() == 1; }));
    ASSERT_TRUE(password_from("127.0.0.3", 15020, "abcd"));
    // The right text in one write opens the commands without a line of its own.
    EXPECT_TRUE(hvratest::wait_until([&] { return unlocked("15020"); }))
        << "the real master was held off by another host's wrong try";
    EXPECT_FALSE(runner_logged(daemon.pid(), "Send Password: REFUSED"));
    // The other host's next wrong one, once its own wait is over, doubles it.
    ASSERT_TRUE(hvratest::wait_until([&] {
        password_from("127.0.0.2", 15020, "abcy");
        return wrong_lines().size() == 2;
    }));
    EXPECT_NE(wrong_lines().back().find("2 wrong in a row, next try in 2 s"), std::string::npos)
        << wrong_lines().back();
}

// One register written (FC06) by a master, as its frame.
modbus::Bytes register_write(uint16_t address, uint16_t value) {
    const modbus::Bytes pdu{6, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    return modbus::tcp_frame(1, 0, 1, pdu);
}

// A master's password is judged on what it wrote. While another host writes
// the password cells by FC16 back to back (wrong texts, with the send
// register and without), a known master sends its password cell by cell
// (four FC06 writes, then 1 to 0xFF11, each on a connection of its own, as
// mbpoll does), and the other host's writes are read between each of its
// steps: each such sequence unlocks at once, and none is judged wrong
// (no "FAIL", no wait of the master's own). In the last sequence more
// addresses than the daemon keeps texts for write the cells between the
// master's last character and its send: a known master's text stays.
TEST_F(AlarmbusdRunner, AMastersCellByCellPasswordIsItsOwnWhileAnotherHostWritesTheCells) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    start_as_core(daemon, "704");
    const char* master = "127.0.1.1";
    ASSERT_TRUE(password_from(master, 15024, "abcd"));
    ASSERT_TRUE(hvratest::wait_until([&] { return unlocked("15024"); }));

    std::atomic<bool> halt{false};
    std::atomic<size_t> written{0};
    const std::vector<modbus::Bytes> segment{password_write("zzzz", false), password_write("zzzz", false),
                                             password_write("zzzy"), password_write("zzzz", false)};
    std::thread other([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!halt && std::chrono::steady_clock::now() < until)
            if (writes_from("127.0.1.9", 15024, segment)) written += segment.size();
    });
    // Once the other host's writes sent after this point have been answered,
    // the slave has handed them on after the master's last write.
    const auto other_writes_after = [&] {
        const size_t now = written;
        return hvratest::wait_until([&] { return written >= now + 2 * segment.size(); });
    };
    // 1,100 addresses, more than the texts kept for addresses not known (1,024).
    std::vector<std::string> many;
    for (int i = 0; i < 1100; ++i)
        many.push_back("127.0." + std::to_string(10 + i / 250) + "." + std::to_string(1 + i % 250));
    int unlocks = 0;
    constexpr int kTries = 4;
    for (int round = 0; round < kTries; ++round) {
        ASSERT_TRUE(writes_from(master, 15024, {register_write(0xFF11, 2)}));  // a reset: locked
        ASSERT_TRUE(hvratest::wait_until([&] { return !unlocked("15024"); }));
        const std::string password = "abcd";
        for (size_t i = 0; i < password.size(); ++i) {
            ASSERT_TRUE(writes_from(master, 15024, {register_write(static_cast<uint16_t>(0xFF01 + i),
                                                                   static_cast<uint16_t>(password[i]))}));
            ASSERT_TRUE(other_writes_after());
        }
        if (round == kTries - 1) {
            for (const std::string& from : many)
                ASSERT_TRUE(writes_from(from.c_str(), 15024, {password_write("zzzz", false)}));
        }
        ASSERT_TRUE(writes_from(master, 15024, {register_write(0xFF11, 1)}));
        if (hvratest::wait_until([&] { return unlocked("15024"); }, std::chrono::seconds(5))) ++unlocks;
    }
    halt = true;
    other.join();
    EXPECT_EQ(unlocks, kTries) << "of " << kTries << " cell-by-cell sequences of the known master while another host wrote "
                               << written << " times";
    EXPECT_GT(runner_count(daemon.pid(), "wrong in a row"), 0u) << "the other host's sends were never judged";

    // A send ends the master's text: a send again, no character written
    // since, is a wrong password of its own.
    ASSERT_TRUE(writes_from(master, 15024, {register_write(0xFF11, 2)}));
    ASSERT_TRUE(hvratest::wait_until([&] { return !unlocked("15024"); }));
    const size_t wrong_before = runner_count(daemon.pid(), "wrong in a row");
    ASSERT_TRUE(writes_from(master, 15024, {register_write(0xFF11, 1)}));
    EXPECT_TRUE(hvratest::wait_until([&] { return runner_count(daemon.pid(), "wrong in a row") == wrong_before + 1; }))
        << "the text sent before was judged again";
    EXPECT_FALSE(unlocked("15024"));
}

// A cell-by-cell text of a master not yet known, pushed out of the texts
// kept for such addresses by 1,100 others that each write a cell between its
// characters, is no text: its send is refused without a wrong try counted
// against it, and its next whole text unlocks at once (no wait of the count
// it shares with every other address).
TEST_F(AlarmbusdRunner, ACellByCellTextPushedOutByOtherWritersIsNoWrongTry) {
    start_as_core(daemon, "704");
    const char* master = "127.0.6.1";
    const auto cell = [](const char* from, int at, char character) {
        return writes_from(from, 15024, {register_write(static_cast<uint16_t>(0xFF01 + at),
                                                        static_cast<uint16_t>(character))});
    };
    ASSERT_TRUE(cell(master, 0, 'a'));
    ASSERT_TRUE(cell(master, 1, 'b'));
    for (int i = 0; i < 1100; ++i) {
        const std::string from = "127.0." + std::to_string(10 + i / 250) + "." + std::to_string(1 + i % 250);
        ASSERT_TRUE(cell(from.c_str(), 0, 'z')) << from;
    }
    ASSERT_TRUE(cell(master, 2, 'c'));
    ASSERT_TRUE(cell(master, 3, 'd'));
    ASSERT_TRUE(writes_from(master, 15024, {register_write(0xFF11, 1)}));
    // The whole text again, sent at once: read, unless the send before
    // counted a wrong try whose wait it now meets.
    for (int at = 0; at < 4; ++at) ASSERT_TRUE(cell(master, at, "abcd"[at]));
    ASSERT_TRUE(writes_from(master, 15024, {register_write(0xFF11, 1)}));
    EXPECT_TRUE(hvratest::wait_until([&] { return unlocked("15024"); })) << "its next text was held off";
    EXPECT_EQ(runner_count(daemon.pid(), "wrong in a row"), 0u) << "the rest of a text that gave way was judged";
    EXPECT_FALSE(runner_logged(daemon.pid(), "Send Password: REFUSED, next try in"));
}

// Wrong passwords sent in turn from each of `from` (a connection for each
// try) to the slave on `port`, from start() until stop(); `answered`
// counts the tries the slave answered, `rounds` the passes over `from`.
class Guesser {
public:
    Guesser(std::vector<std::string> from, int port) : from_(std::move(from)), port_(port) {}
    ~Guesser() { stop(); }

    void start() {
        thread_ = std::thread([this] {
            // Bounded in count and time whatever the test does.
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            for (int guess = 0; guess < 1000000 && !halt_ && std::chrono::steady_clock::now() < until; ++guess) {
                char text[8];
                std::snprintf(text, sizeof text, "%04d", guess % 10000);
                if (password_from(from_[guess % from_.size()].c_str(), port_, text))
                    ++answered;
                else  // no slave there yet (or now): a host tries again a little later
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if ((guess + 1) % from_.size() == 0) ++rounds;
            }
        });
    }
    void stop() {
        halt_ = true;
        if (thread_.joinable()) thread_.join();
    }

    std::atomic<size_t> answered{0};
    std::atomic<size_t> rounds{0};

private:
    std::vector<std::string> from_;
    int port_;
    std::atomic<bool> halt_{false};
    std::thread thread_;
};

// 300 loopback addresses, each a host of its own to the slave.
std::vector<std::string> crowd_hosts() {
    std::vector<std::string> hosts;
    for (int i = 0; i < 300; ++i)
        hosts.push_back("127.0." + std::to_string(2 + i / 250) + "." + std::to_string(1 + i % 250));
    return hosts;
}

// The daemon's password verdicts on wrong tries: those read, the refusals
// logged one each (the first of a wait), and the refusals the count lines at
// the waits' ends give.
struct Verdicts {
    size_t read = 0;
    size_t first_refused = 0;
    size_t counted = 0;
    size_t lines = 0;   // every line about the ModBus password
    std::string kinds;  // of those three in order: 'W' read, 'F' first refused, 'C' counted, '?' else
};
Verdicts verdicts(pid_t pid) {
    Verdicts v;
    for (const std::string& line : runner_lines(pid)) {
        if (line.find("ModBus") == std::string::npos || line.find("Password") == std::string::npos) continue;
        ++v.lines;
        unsigned long long refused = 0;
        int wait = 0;
        char kind = '?';
        if (line.find("wrong in a row, next try in") != std::string::npos) {
            ++v.read;
            kind = 'W';
        } else if (line.find("Send Password: REFUSED, next try in") != std::string::npos) {
            ++v.first_refused;
            kind = 'F';
        } else if (const size_t at = line.find("ModBus Call for Send Password: ");
                   at != std::string::npos &&
                   std::sscanf(line.c_str() + at, "ModBus Call for Send Password: %llu REFUSED during a wait of %d s",
                               &refused, &wait) == 2) {
            v.counted += refused;
            kind = 'C';
        }
        v.kinds += kind;
    }
    return v;
}

// However many addresses a host guesses from, it gets no more of its
// passwords read than one address guessing alone: 300 loopback addresses
// guess at runner 704 while one address guesses at runner 705 for the same
// seconds. Meanwhile a master that unlocked 704 before opens it at its first
// try.
TEST_F(AlarmbusdRunner, ManyAddressesGuessNoFasterThanOneAndAKnownMasterStillOpens) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    start("704");
    Process alone;
    start(alone, "705");
    ASSERT_TRUE(password_from("127.0.1.1", 15024, "abcd"));
    ASSERT_TRUE(hvratest::wait_until([&] { return unlocked("15024"); }));
    mbpoll("15024", {"-t", "4", "-r", "65297", "127.0.0.1", "2"});
    ASSERT_TRUE(hvratest::wait_until([&] { return !unlocked("15024"); }));

    Guesser crowd(crowd_hosts(), 15024);
    Guesser single({"127.0.9.1"}, 15025);
    const auto window_end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    crowd.start();
    single.start();
    ASSERT_TRUE(hvratest::wait_until([&] { return crowd.rounds > 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(password_from("127.0.1.1", 15024, "abcd"));
    EXPECT_TRUE(hvratest::wait_until([&] { return unlocked("15024"); }))
        << "the known master was held off by the others' guesses";
    // Both guess on for the same seconds: the reads are compared, not timed.
    std::this_thread::sleep_until(window_end);
    crowd.stop();
    single.stop();

    // Each wrong try is read ("wrong in a row") or refused unread, and the
    // refused ones are counted once their wait is over; the right one leaves
    // no line at this log level.
    const auto judged = [](pid_t pid) {
        const Verdicts v = verdicts(pid);
        return v.read + v.counted;
    };
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return judged(daemon.pid()) == crowd.answered && judged(alone.pid()) == single.answered; },
        std::chrono::seconds(60)));
    const size_t crowd_reads = verdicts(daemon.pid()).read;
    const size_t single_reads = verdicts(alone.pid()).read;
    EXPECT_GE(single_reads, 1u);
    EXPECT_LE(crowd_reads, 2 * single_reads) << crowd_reads << " of " << crowd.answered << " from 300 addresses, "
                                            << single_reads << " of " << single.answered << " from one alone";
}

// A master that unlocked before keeps its own count across a start of the
// daemon, also one that ended without a word (SIGKILL, as at a power cut),
// and the serial line has a count of its own from the start: restarted while
// 300 addresses guess from before it is back, a TCP master that unlocked
// before and the RTU master each unlock at their first try, inside the wait
// the guessers made.
TEST_F(AlarmbusdRunner, KnownMastersAndTheSerialLineOutlastARestartUnderGuessing) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    ASSERT_TRUE(hvratest::installed("socat", "socat"));
    modbustest::SocatLine line("modbus-restart");
    ASSERT_TRUE(line.ready());
    // The daemon says its port is open before it sets up the policies of
    // its commands and the pipe of its records: a password written in
    // between is refused, or taken and never judged. The masters come once
    // the panel's link starts, which follows the whole set-up.
    const auto set_up = [&] {
        return hvratest::wait_until(
            [&] { return runner_logged(daemon.pid(), "Starting Connection Thread [ OK ]"); });
    };
    start_as_core(daemon, "707");
    ASSERT_TRUE(set_up());
    ASSERT_TRUE(password_from("127.0.1.1", 15027, "abcd"));
    ASSERT_TRUE(hvratest::wait_until([&] { return unlocked("15027"); }));
    struct stat kept{};
    EXPECT_EQ(stat("/etc/hvrad/alarmbusd_707.masters", &kept), 0) << "the known masters are not kept";
    EXPECT_EQ(kept.st_mode & 0777, 0600u) << std::oct << kept.st_mode;
    ASSERT_EQ(kill(daemon.pid(), SIGKILL), 0);
    daemon.wait();

    Guesser crowd(crowd_hosts(), 15027);
    crowd.start();
    start_as_core(daemon, "707");
    ASSERT_TRUE(set_up());
    // The guessers own the shared count: its wait is 8 s when the masters try.
    ASSERT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), "4 wrong in a row, next try in 8 s"); },
                                     std::chrono::seconds(60)));
    ASSERT_TRUE(password_from("127.0.1.1", 15027, "abcd"));
    EXPECT_TRUE(hvratest::wait_until([&] { return unlocked("15027"); }))
        << "the TCP master that unlocked before the restart met the guessers' count";
    mbpoll("15027", {"-t", "4", "-r", "65297", "127.0.0.1", "2"});
    ASSERT_TRUE(hvratest::wait_until([&] { return !unlocked("15027"); }));
    std::vector<std::string> rtu{modbustest::libmodbus_master(), "rtu", line.master_end, "9600", "1",
                                 "write-registers", "65281", "97", "98", "99", "100"};
    for (int i = 4; i < 17; ++i) rtu.push_back(i == 16 ? "1" : "0");
    EXPECT_EQ(modbustest::run(rtu), "ok\n");
    EXPECT_TRUE(hvratest::wait_until([&] { return unlocked("15027"); }))
        << "the RTU master met the guessers' count";
    EXPECT_FALSE(runner_logged(daemon.pid(), "Known ModBus Masters")) << "the kept masters could not be read back";
}

// The syslog level of the first line of the daemon with `pid` that holds
// `fragment` ("<pri>date ident[pid]: msg"), -1 when there is none.
int runner_level(pid_t pid, const std::string& fragment) {
    EXPECT_TRUE(hvratest::syslog_caught_up());
    const std::string tag = "[" + std::to_string(pid) + "]: ";
    for (const std::string& line : hvratest::syslog_lines()) {
        const size_t at = line.find(tag);
        if (at == std::string::npos || line.find(fragment, at) == std::string::npos) continue;
        return line.starts_with("<") ? std::stoi(line.substr(1)) & 7 : -1;
    }
    return -1;
}

// Where in the daemon's lines the first that holds `fragment` is.
size_t runner_line_at(pid_t pid, const std::string& fragment) {
    const std::vector<std::string> lines = runner_lines(pid);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(fragment) != std::string::npos) return i;
    return lines.size();
}

// One read of the lock register on `fd`, as a reading SCADA master polls;
// true once answered (a value or a refusal).
bool poll_once(int fd) {
    const modbus::Bytes read = modbus::tcp_frame(1, 0, 1, std::vector<uint8_t>{3, 0xFF, 0x00, 0, 1});
    if (send(fd, read.data(), read.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(read.size())) return false;
    pollfd p{fd, POLLIN, 0};
    uint8_t answer[64];
    return poll(&p, 1, 5000) == 1 && recv(fd, answer, sizeof answer, 0) > 0;
}

// `count` addresses (`prefix` and 1, 2, ...), each keeping one connection to
// the slave on `port` and guessing on it a few times a second (a write
// answered or refused), or polling (`polls`: a read); one cut, refused or not
// answered connects again at its next turn. `answered` counts each
// address's tries answered.
class KeptGuessers {
public:
    KeptGuessers(int port, size_t count, std::string prefix = "127.0.3.", bool polls = false)
        : answered(count), port_(port), prefix_(std::move(prefix)), polls_(polls), links_(count) {
        thread_ = std::thread([this] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
            for (int guess = 0; !done_ && std::chrono::steady_clock::now() < until; ++guess) {
                for (size_t i = 0; i < links_.size() && !done_; ++i) {
                    const std::string from = prefix_ + std::to_string(i + 1);
                    if (!links_[i]) links_[i] = connection_from(from.c_str(), port_);
                    if (links_[i] && (polls_ ? poll_once(links_[i].get()) : try_once(links_[i].get(), guess)))
                        ++answered[i];
                    else
                        links_[i].reset();
                }
                hvratest::wait_until([&] { return done_.load(); }, std::chrono::milliseconds(200));
            }
        });
    }
    ~KeptGuessers() {
        done_ = true;
        thread_.join();
    }
    std::vector<size_t> answered_now() const {
        std::vector<size_t> now;
        for (const auto& a : answered) now.push_back(a);
        return now;
    }
    // Every address had a try answered since `before` (of answered_now).
    bool all_answered_since(const std::vector<size_t>& before) const {
        for (size_t i = 0; i < answered.size(); ++i)
            if (answered[i] <= before[i]) return false;
        return true;
    }

    std::vector<std::atomic<size_t>> answered;

private:
    static bool try_once(int fd, int guess) {
        char text[8];
        std::snprintf(text, sizeof text, "%04d", guess % 10000);
        const modbus::Bytes write = password_write(text);
        if (send(fd, write.data(), write.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(write.size())) return false;
        pollfd p{fd, POLLIN, 0};
        uint8_t answer[64];
        return poll(&p, 1, 5000) == 1 && recv(fd, answer, sizeof answer, 0) > 0;
    }
    int port_;
    std::string prefix_;
    bool polls_;
    std::vector<UniqueFd> links_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A master that unlocked before (in the masters file) gets its place and
// unlocks at its first try after a kill of the daemon (SIGKILL, as at a
// power cut) while 32 addresses keep a connection each and keep guessing:
// they take every place again as soon as the slave is back, before it.
TEST_F(AlarmbusdRunner, AKnownMasterUnlocksAtItsFirstTryAfterAKillWhileThirtyTwoKeepGuessing) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    start_as_core(daemon, "705");
    ASSERT_TRUE(password_from("127.0.0.5", 15025, "abcd"));
    ASSERT_TRUE(hvratest::wait_until([&] { return unlocked("15025"); }));
    mbpoll("15025", {"-t", "4", "-r", "65297", "127.0.0.1", "2"});
    ASSERT_TRUE(hvratest::wait_until([&] { return !unlocked("15025"); }));
    KeptGuessers crowd(15025, 32);
    std::vector<size_t> before = crowd.answered_now();
    ASSERT_TRUE(hvratest::wait_until([&] { return crowd.all_answered_since(before); }, std::chrono::seconds(60)));
    ASSERT_EQ(kill(daemon.pid(), SIGKILL), 0);
    daemon.wait();
    start_as_core(daemon, "705");
    before = crowd.answered_now();
    ASSERT_TRUE(hvratest::wait_until([&] { return crowd.all_answered_since(before); }, std::chrono::seconds(60)))
        << "the 32 did not take every place again";
    EXPECT_TRUE(password_from("127.0.0.5", 15025, "abcd")) << "the known master's try was not answered";
    EXPECT_TRUE(unlocked("15025")) << "the known master did not unlock at its first try";
    for (const std::string& line : runner_lines(daemon.pid()))
        EXPECT_FALSE(line.find("Refused connection") != std::string::npos &&
                     line.find("ip is : 127.0.0.5 ") != std::string::npos)
            << line;
}

// A flood of 70 addresses that each poll twice, kEarnRank apart, and go;
// then a master new to the slave that only reads (it never unlocks, so it
// never becomes a known master) and earns a rank of its own, kept beside the
// flood's; the daemon is killed (SIGKILL, as at a power cut). The flood's
// times in the file are set back eight days, as a week without them would
// leave it: started again while 32 of the flood's addresses keep a
// connection each and poll, the master's polls are answered.
TEST_F(AlarmbusdRunner, AMasterThatCameAfterAFloodPollsAfterAKillOnceTheFloodHasBeenGoneAWeek) {
    const std::string path = "/etc/hvrad/alarmbusd_705.served";
    start_as_core(daemon, "705");
    const auto flood = [](int i) { return "127.0.4." + std::to_string(i + 1); };
    constexpr int kFlood = 70;
    for (int round = 0; round < 2; ++round) {
        // Served again kEarnRank after the first service: a time to let pass, not a descriptor to wait on.
        if (round == 1) std::this_thread::sleep_for(kEarnRank);
        // Sixteen at a time, fewer than the places: each is served, none gives way.
        for (int batch = 0; batch < kFlood; batch += 16) {
            std::vector<UniqueFd> links;
            for (int i = batch; i < std::min(batch + 16, kFlood); ++i) {
                links.push_back(connection_from(flood(i).c_str(), 15025));
                ASSERT_TRUE(links.back() && poll_once(links.back().get())) << flood(i);
            }
        }
    }
    const auto kept = [&] {
        const LastingRead read = read_lasting_file(path, 1 << 16);
        return decode_served_addresses(read.text, ServedAddresses::kBound).value_or(std::vector<KeptRank>{});
    };
    const auto holds_master = [&] {
        const auto ranks = kept();
        return std::any_of(ranks.begin(), ranks.end(), [](const KeptRank& r) { return r.address == "127.0.9.1"; });
    };
    UniqueFd master = connection_from("127.0.9.1", 15025);
    ASSERT_TRUE(master && poll_once(master.get()));
    // It polls on until its rank is kept.
    EXPECT_TRUE(hvratest::wait_until([&] { return poll_once(master.get()) && holds_master(); },
                                     kEarnRank + kRewriteAfterChange + std::chrono::seconds(20)))
        << "the master that came after the flood is not kept";
    master.reset();
    ASSERT_EQ(kill(daemon.pid(), SIGKILL), 0);
    daemon.wait();
    std::vector<KeptRank> aged = kept();
    const int64_t week_ago = std::chrono::duration_cast<std::chrono::seconds>(
                                 (std::chrono::system_clock::now() - std::chrono::hours(8 * 24)).time_since_epoch())
                                 .count();
    for (KeptRank& r : aged)
        if (r.address.starts_with("127.0.4.")) r.last_served = week_ago;
    hvratest::write_file(path, encode_served_addresses(aged), 0600);

    start_as_core(daemon, "705");
    KeptGuessers crowd(15025, 32, "127.0.4.", /*polls=*/true);
    const std::vector<size_t> before = crowd.answered_now();
    ASSERT_TRUE(hvratest::wait_until([&] { return crowd.all_answered_since(before); }, std::chrono::seconds(60)))
        << "the 32 did not take every place";
    int answered = 0;
    for (int i = 0; i < 6; ++i) {
        if (!master) master = connection_from("127.0.9.1", 15025);
        if (master && poll_once(master.get()))
            ++answered;
        else
            master.reset();
    }
    EXPECT_EQ(answered, 6) << "of the master's polls after the start";
}

// How the daemon with `pid` first told of its IP port: "open", "refused", or
// "" while it has told nothing of it.
std::string first_listener_line(pid_t pid) {
    for (const std::string& line : runner_lines(pid)) {
        if (line.find("ModBus Slave Open IP Port Correctly") != std::string::npos) return "open";
        if (line.find("ModBus Slave Fail to Open IP Port") != std::string::npos) return "refused";
    }
    return "";
}

// A master's connection to the slave on `port` from `from`, kept open and
// idle once one poll (FC03 of 0xFF00) was answered on it; none before that.
UniqueFd served_connection(const char* from, int port) {
    UniqueFd fd = connection_from(from, port);
    const modbus::Bytes read = modbus::tcp_frame(1, 0, 1, modbus::Bytes{3, 0xFF, 0x00, 0, 1});
    if (!fd || send(fd.get(), read.data(), read.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(read.size()))
        return {};
    pollfd p{fd.get(), POLLIN, 0};
    uint8_t answer[64];
    if (poll(&p, 1, 5000) != 1 || recv(fd.get(), answer, sizeof answer, 0) <= 0) return {};
    return fd;
}

// A restart meets the killed daemon's connections: two masters' idle ones,
// open at a SIGKILL, leave the killed daemon's ends in FIN-WAIT-2. The new
// daemon opens its port at its first try and answers the first poll (within
// mbpoll's 5-s time-out), at each of three restarts. A second daemon on the
// port while one listens is still refused it, and the first serves on.
TEST_F(AlarmbusdRunner, ARestartOpensThePortAtOnceAndASecondDaemonIsRefusedIt) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    const auto started = [&](Process& into) {
        into = Process::start_runner("alarmbusd",
                                     runner_argv({"--id", "705", "--input", "1", "--caller", "705", "--loop"}));
        return into.ready(hvratest::prints("0, ")) &&
               hvratest::wait_until([&] { return !first_listener_line(into.pid()).empty(); });
    };
    const auto first_poll = [&] {
        return mbpoll("15025", {"-t", "4", "-r", "65280", "-c", "1", "127.0.0.1"}).find("[65280]: \t") !=
               std::string::npos;
    };
    ASSERT_TRUE(started(daemon));
    constexpr int kRestarts = 3;
    int answered = 0;
    for (int round = 0; round < kRestarts; ++round) {
        SCOPED_TRACE(round);
        std::vector<UniqueFd> idle;
        for (const char* from : {"127.0.7.1", "127.0.7.2"}) {
            UniqueFd fd;
            // A daemon refused its port at its start opens it within a minute.
            ASSERT_TRUE(hvratest::wait_until([&] { return static_cast<bool>(fd = served_connection(from, 15025)); },
                                             std::chrono::seconds(90)));
            idle.push_back(std::move(fd));
        }
        ASSERT_EQ(kill(daemon.pid(), SIGKILL), 0);
        daemon.wait();
        ASSERT_TRUE(started(daemon));
        const std::string opened = first_listener_line(daemon.pid());
        const bool polled = first_poll();
        if (opened == "open" && polled) ++answered;
        EXPECT_EQ(opened, "open") << "the restarted daemon was refused its port";
        EXPECT_TRUE(polled) << "the first poll after the restart was not answered";
    }
    EXPECT_EQ(answered, kRestarts) << "restarts whose first poll was answered";

    Process second;
    ASSERT_TRUE(started(second));
    EXPECT_EQ(first_listener_line(second.pid()), "refused") << "a second daemon listens on the port";
    EXPECT_TRUE(first_poll()) << "the daemon that listened stopped serving";
}

// What the daemon finds of its known masters at its start, it says, before
// its port opens (a master's first try must meet the masters read): a file
// read, none yet, and what is damaged: a text not in the file's form, and
// whatever is not a regular file of the daemon's own user (a folder, a FIFO,
// which must not hold the daemon, a link, a file of another user), none
// known then. The losses are error lines, which the shipped log mask keeps.
// Files a cut write left beside it are removed. At the next unlock a fresh
// file replaces what was not taken; a folder cannot be replaced, which is
// told.
TEST_F(AlarmbusdRunner, TheKnownMastersFileAsFoundAtTheStart) {
    const std::string path = "/etc/hvrad/alarmbusd_706.masters";
    const std::string ours = "/etc/hvrad/masters-of-ours";
    const std::string fresh = "hvra-modbus-masters 1\n127.0.1.2\n";
    const std::string damaged = "Known ModBus Masters: " + path + " is damaged, none known";
    // Another process's write lease on the file: the daemon's open, which
    // does not wait, is refused (EWOULDBLOCK). The lease's break is told to
    // this process by SIGIO, ignored here.
    UniqueFd lease;
    enum class After { Nothing, Replaced, CannotWrite };
    const struct {
        const char* what;
        std::function<void()> make;
        std::string line;
        int level;
        After after;
    } cases[] = {
        {"read",
         [&] {
             hvratest::write_file(path, "hvra-modbus-masters 1\n127.0.1.1\n", 0600);
             hvratest::write_file(path + ".aB3xZ9", "hvra-modbus-masters 1\n", 0600);
         },
         "Known ModBus Masters: 1 read from " + path, LOG_INFO, After::Nothing},
        {"missing", [] {}, "Known ModBus Masters: none kept yet in " + path, LOG_INFO, After::Nothing},
        {"damaged", [&] { hvratest::write_file(path, "hvra-modbus-masters 1\n127.0.1.1\n127.0.", 0600); },
         damaged + " (not in its form)", LOG_ERR, After::Replaced},
        {"a folder", [&] { std::filesystem::create_directory(path); }, damaged + " (not a regular file)", LOG_ERR,
         After::CannotWrite},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, damaged + " (not a regular file)", LOG_ERR,
         After::Replaced},
        {"a link to a file of ours",
         [&] {
             hvratest::write_file(ours, "hvra-modbus-masters 1\n127.0.1.1\n", 0600);
             std::filesystem::create_symlink(ours, path);
         },
         damaged + " (not a regular file)", LOG_ERR, After::Replaced},
        {"a file of uid 4242",
         [&] {
             hvratest::write_file(path, "hvra-modbus-masters 1\n127.0.1.1\n", 0600);
             ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
         },
         damaged + " (a file of uid 4242, not of uid 0)", LOG_ERR, After::Replaced},
        {"held by another process's lease",
         [&] {
             hvratest::write_file(path, "hvra-modbus-masters 1\n127.0.1.1\n", 0600);
             signal(SIGIO, SIG_IGN);
             lease.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
             ASSERT_TRUE(lease);
             ASSERT_EQ(fcntl(lease.get(), F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);
         },
         "Known ModBus Masters: cannot read " + path + " (" + std::strerror(EWOULDBLOCK) + "), none known", LOG_ERR,
         After::Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        c.make();
        start("706");
        EXPECT_TRUE(runner_logged(daemon.pid(), c.line));
        EXPECT_EQ(runner_level(daemon.pid(), c.line), c.level);
        EXPECT_LT(runner_line_at(daemon.pid(), "Known ModBus Masters: "),
                  runner_line_at(daemon.pid(), "ModBus Slave Open IP Port Correctly"))
            << "the port opened before the known masters were read";
        if (c.what == std::string("read")) {
            EXPECT_FALSE(hvratest::path_exists(path + ".aB3xZ9")) << "a cut write's file was left";
            EXPECT_TRUE(runner_logged(daemon.pid(), "Known ModBus Masters: temporary files of a cut write of " +
                                                        path + " removed: 1"));
        }
        if (c.after != After::Nothing) {
            ASSERT_TRUE(password_from("127.0.1.2", 15026, "abcd"));
            ASSERT_TRUE(hvratest::wait_until([&] { return unlocked("15026"); }))
                << "a master that unlocks with no masters known";
        }
        if (c.after == After::Replaced) {
            // Whoever wrote what was there, only the master that unlocked now is known.
            struct stat st{};
            ASSERT_TRUE(hvratest::wait_until([&] {
                return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && hvratest::read_file(path) == fresh;
            })) << "no fresh file in the place of what was not taken";
            EXPECT_EQ(st.st_uid, geteuid());
            EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << st.st_mode;
        }
        if (c.after == After::CannotWrite) {
            const std::string cannot = "Known ModBus Masters: cannot write " + path + " (Is a directory)";
            EXPECT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), cannot); }));
            EXPECT_EQ(runner_level(daemon.pid(), cannot), LOG_ERR);
        }
        if (hvratest::path_exists(ours)) {
            EXPECT_EQ(hvratest::read_file(ours), "hvra-modbus-masters 1\n127.0.1.1\n") << "written through a link";
        }
        daemon.stop();
        lease.reset();
    }
}

// A write of the known masters that the disk refuses is told and tried again
// at the next unlock of a known master, although the set did not change
// since: the file holds the master once there is room again.
TEST_F(AlarmbusdRunner, AKnownMastersWriteRefusedIsTriedAgainAtTheNextUnlock) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    const std::string path = "/etc/hvrad/alarmbusd_706.masters";
    start("706");
    // /etc/hvrad made small (the sandbox's own tmpfs), then filled.
    struct statvfs fs{};
    ASSERT_EQ(statvfs("/etc/hvrad", &fs), 0);
    const unsigned long long used = (fs.f_blocks - fs.f_bfree) * fs.f_frsize;
    const std::string size = "size=" + std::to_string(used + (1 << 20));
    ASSERT_EQ(mount("tmpfs", "/etc/hvrad", "tmpfs", MS_REMOUNT | MS_NOSUID, size.c_str()), 0) << std::strerror(errno);
    const std::string filler = "/etc/hvrad/filler";
    {
        const UniqueFd fill(open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(fill);
        const std::string block(4096, 'f');
        while (write(fill.get(), block.data(), block.size()) > 0) {
        }
    }
    ASSERT_TRUE(password_from("127.0.1.2", 15026, "abcd"));
    const std::string cannot = "Known ModBus Masters: cannot write " + path + " (No space left on device)";
    ASSERT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), cannot); }));
    EXPECT_EQ(runner_level(daemon.pid(), cannot), LOG_ERR);
    EXPECT_FALSE(hvratest::path_exists(path));
    EXPECT_TRUE(unlocked("15026")) << "a set that cannot be kept still unlocks";

    std::filesystem::remove(filler);
    mbpoll("15026", {"-t", "4", "-r", "65297", "127.0.0.1", "2"});
    ASSERT_TRUE(hvratest::wait_until([&] { return !unlocked("15026"); }));
    ASSERT_TRUE(password_from("127.0.1.2", 15026, "abcd"));
    ASSERT_TRUE(hvratest::wait_until([&] { return unlocked("15026"); }));
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return hvratest::path_exists(path) && hvratest::read_file(path) == "hvra-modbus-masters 1\n127.0.1.2\n"; }))
        << "the refused write was not tried again at the next unlock";
    EXPECT_EQ(runner_count(daemon.pid(), "Known ModBus Masters: cannot write"), 1u);
}

// Guessing does not flood the log: of the tries refused inside a wait only
// the first leaves a line, and the wait's end one line with their count; of
// the connections (one for each try) only the first of each address leaves
// its lines, and the rest are counted once a minute. 300 addresses guessing
// for a minute leave a few dozen password lines and a few hundred lines in
// all however many tries they made, and every try is told of: read, or
// counted refused.
TEST_F(AlarmbusdRunner, GuessingForAMinuteLeavesAFewHundredLines) {
    start_as_core(daemon, "704");
    Guesser crowd(crowd_hosts(), 15024);
    crowd.start();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    crowd.stop();
    // The wait the last read try began (up to 16 s) has to end first.
    EXPECT_TRUE(hvratest::wait_until(
        [&] {
            const Verdicts v = verdicts(daemon.pid());
            return v.read + v.counted == crowd.answered;
        },
        std::chrono::seconds(60)))
        << verdicts(daemon.pid()).read << " read, " << verdicts(daemon.pid()).counted << " counted refused of "
        << crowd.answered;
    const Verdicts v = verdicts(daemon.pid());
    EXPECT_GT(v.counted, v.first_refused) << "no count line told of more than its first refusal";
    EXPECT_LE(v.lines, 36u) << v.lines << " password lines for " << crowd.answered << " tries";
    // Each wait in the log's order: its read, its first refusal, its count
    // before the next read.
    EXPECT_TRUE(std::regex_match(v.kinds, std::regex("(W(FC)?)+"))) << v.kinds;
    // The buffer lines of the first connection of each address, and the
    // count of the others told.
    const size_t sent = runner_count(daemon.pid(), "Send Buffer Size = ");
    EXPECT_GE(sent, 1u);
    EXPECT_LE(sent, crowd_hosts().size());
    EXPECT_EQ(runner_count(daemon.pid(), "Receive Buffer Size = "), sent);
    EXPECT_GE(runner_count(daemon.pid(), "ModBus Slave connections not logged one by one since the last count: "), 1u);
    const size_t lines = runner_lines(daemon.pid()).size();
    EXPECT_LE(lines, 800u) << lines << " lines for " << crowd.answered << " tries";
    std::printf("%zu lines of alarmbusd, %zu buffer line pairs, for %zu tries from 300 addresses\n", lines, sent,
                static_cast<size_t>(crowd.answered));
}

// An unlock that ends by itself: after one coil command (timeout -1), or
// once its seconds have passed.
TEST_F(AlarmbusdRunner, PasswordOneShotAndLapse) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    struct Case {
        const char* id;
        const char* port;
        bool one_shot;
    };
    for (const Case& c : {Case{"702", "15022", true}, Case{"703", "15023", false}}) {
        SCOPED_TRACE(c.id);
        start(c.id);
        mbpoll(c.port, {"-t", "4", "-r", "65281", "127.0.0.1", "97", "98"});
        mbpoll(c.port, {"-t", "4", "-r", "65297", "127.0.0.1", "1"});
        ASSERT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), "Send Password: SUCCESS"); }));
        if (c.one_shot) {
            EXPECT_TRUE(unlocked(c.port));
            // A coil of sector 3 (0x3003). No panel is there: the command
            // cannot go out, so it is refused (04) at once and the unlock
            // is not spent on it. (With the panel: AlarmbusdModBusCommands.)
            EXPECT_NE(mbpoll(c.port, {"-t", "0", "-r", "12291", "127.0.0.1", "1"}).find("Slave device or server failure"),
                      std::string::npos);
            EXPECT_TRUE(unlocked(c.port));
            EXPECT_FALSE(runner_logged(daemon.pid(), "Sending To EL.Mo. Device"));
            EXPECT_FALSE(runner_logged(daemon.pid(), "Clearing Password"));
        } else {
            EXPECT_TRUE(hvratest::wait_until([&] { return !unlocked(c.port); }));
            EXPECT_FALSE(runner_logged(daemon.pid(), "Clearing Password"));
        }
        daemon.stop();
    }
}

// The panel on an ETRLAN simulator, the scripted core at the core's socket:
// the link going up clears the warning object through the core, a disarm
// call on sector 3 reaches the panel before its status poll, and SIGTERM's
// link-closed report still reaches the core.
// Whatever the slave tells from its listener's opening on reaches the loop:
// the records pipe is open before the port, so that a master's first write
// is told, as the listener's own status record is, which comes first.
TEST_F(AlarmbusdRunner, TheRecordsPipeIsOpenBeforeThePort) {
    start("706");
    EXPECT_TRUE(hvratest::wait_until([&] {
        return runner_logged(daemon.pid(), "ModBus Event \"ModBus System\", Type 0, Parameter1 0, Parameter2 0");
    })) << "the listener's opening was never told to the loop";
}

// A master's read is told to the loop where the log keeps its info line:
// runner 706 asks for info lines in its EXTRA, read after the command line.
TEST_F(AlarmbusdRunner, AReadIsLoggedWhereTheMaskKeepsInfoLines) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    start_as_core(daemon, "706");
    EXPECT_FALSE(unlocked("15026"));
    EXPECT_TRUE(hvratest::wait_until([&] {
        return runner_logged(daemon.pid(), "ModBus Event \"ModBus Message\", Type 3, Parameter1 65280, Parameter2 1");
    })) << "the read was never told to the loop";
}

// The first-served file's losses are error lines, as the masters file's are
// (the shipped log mask keeps them): one damaged at the start, and one that
// cannot be written when a master earns its rank (a folder at its name,
// which is damaged at the start too).
TEST_F(AlarmbusdRunner, TheFirstServedFilesLossesAreErrorLines) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    const std::string path = "/etc/hvrad/alarmbusd_705.served";
    const std::string head = "ModBus Slave connections first served: ";
    hvratest::write_file(path, "not a list of addresses\n", 0600);
    start_as_core(daemon, "705");
    const std::string damaged = head + path + " is damaged, none carried over";
    EXPECT_TRUE(runner_logged(daemon.pid(), damaged));
    EXPECT_EQ(runner_level(daemon.pid(), damaged), LOG_ERR);
    daemon.stop();

    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    start_as_core(daemon, "705");
    EXPECT_EQ(runner_level(daemon.pid(), damaged), LOG_ERR);
    // A master that polls on is served again after its first service's
    // 10 s, and earns its rank.
    const std::string cannot = head + "cannot write " + path + " (";
    EXPECT_TRUE(hvratest::wait_until(
        [&] {
            mbpoll("15025", {"-t", "4", "-r", "65280", "-c", "1", "127.0.0.1"});
            return runner_logged(daemon.pid(), cannot);
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(runner_level(daemon.pid(), cannot), LOG_ERR);
}

class AlarmbusdEndToEnd : public managertest::MainManagerFixture {
protected:
    static constexpr const char* kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
    static constexpr const char* kUp = "801|SETVALUE|0|NO-OPTIONALS|NO-HASHCODE|EL.MO.MODULE";
    static constexpr const char* kDown = "801|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE|EL.MO.MODULE";
    std::unique_ptr<hvratest::ElmoPanelSim> sim;
    hvratest::RecordingProxy core;
    Process daemon;
    int port = 0;

    hvratest::ElmoPanelSim& panel() { return *sim; }

    void SetUp() override {
        MainManagerFixture::SetUp();
        sim = on_pty() ? std::make_unique<hvratest::ElmoPanelSim>() : std::make_unique<hvratest::ElmoPanelSim>(0);
        panel().connects();
        panel().logs_in(0x06);
        for (const uint8_t code : {uint8_t{'?'}, uint8_t{'^'}, uint8_t{','}, uint8_t{0x2D}}) panel().acknowledges(code);
        const std::string link =
            on_pty() ? "elmocomunicationtype=0|ttyport=" + panel().device_path() + "|ttyspeed=9600"
                     : "elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=" + std::to_string(panel().port());
        const std::string row = link + "|username=5|usercode=123456|elmoaddress=1" + row_more();
        ASSERT_EQ(managertest::sql("INSERT INTO HVRAD_OBJECT (ID, NAME, DESCRIPTION, PHPCLASS, CURRENT_VALUE, MSP, "
                                   "OPTIONALP) VALUES (800, 'elmo', 'El.Mo.', 'hvraElmoCentral', '', '', '" +
                                   row +
                                   "'), (801, '', 'centralwarning_communication', 'hvraElmoCentralWarning', '1', ''"
                                   ", NULL), (810, 'sector 3', 'sector', 'hvraElmoSector', '', '3', NULL), (811, '', "
                                   "'cmd_arm', 'hvraElmoSectorChild', '1', '', NULL);"
                                   "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (800, 801), "
                                   "(800, 810), (810, 811);" +
                                   more_seed()),
                  "");
        start_manager();
        core = hvratest::RecordingProxy::start_scripted(kCoreSocket, "/tmp/core.record", "/tmp/core.answers");
        hvratest::RecordingProxy::script("/tmp/core.answers", core_replies());
        if (stdout_closed())
            daemon = Process::start_runner("alarmbusd", runner_argv({"--id", "800", "--input", "1", "--caller", "800",
                                                                     "--loop", "--timer", "0"}));
        else
            daemon = Process::start_program("alarmbusd", runner_argv({"--id", "800", "-d", "--input", "1", "--loop"}));
        ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
        port = std::stoi(daemon.output().substr(3));
    }

    std::vector<std::string> reports() const { return core.joined("SERVICE_RUNONELEMENT"); }
    virtual std::vector<std::string> core_replies() const { return {fsmcodec::plain_reply(0, {})}; }
    virtual bool on_pty() const { return false; }
    // Started as the core starts it (its argv, its default logging): its
    // standard output a pipe that the core read the first line from and
    // closed.
    virtual bool stdout_closed() const { return false; }
    // More runner-row items, and more objects and relations.
    virtual std::string row_more() const { return ""; }
    virtual std::string more_seed() const { return ""; }

    void call(const std::string& caller, const std::string& value) {
        UniqueFd fd(make_internettcpclient_socket("127.0.0.1", port));
        ASSERT_TRUE(fd);
        ASSERT_TRUE(send_whole(fd.get(), fsmcodec::plain_request("SERVICE_RUNONELEMENT",
                                                                 {caller, "RUN", value, "NO-OPTIONALS", "NO-HASHCODE",
                                                                  caller},
                                                                 "5")));
    }

    // The keep-connect thread waits 5 s before its first connect.
    ::testing::AssertionResult link_up() {
        if (hvratest::wait_until([&] { return reports() == std::vector<std::string>{kUp}; },
                                 std::chrono::seconds(30)))
            return ::testing::AssertionSuccess();
        std::string all;
        for (const std::string& line : runner_lines(daemon.pid()))
            if (line.find("RUN") == std::string::npos && line.find("Looping") == std::string::npos)
                all += line + "\n";
        return ::testing::AssertionFailure() << testing::PrintToString(reports()) << "\n" << all;
    }

    // True when the panel got each of `commands` (payloads) from frame
    // `from` on, in order, and then a poll with `poll`.
    bool commands_then_poll(size_t from, const std::vector<std::vector<uint8_t>>& commands, uint8_t poll) {
        const std::vector<std::vector<uint8_t>> frames = panel().frames();
        size_t next = 0;
        for (size_t i = from; i < frames.size(); ++i) {
            const std::vector<uint8_t>& frame = frames[i];
            if (frame.size() <= 4) continue;
            if (next < commands.size() && frame.size() > 4 + commands[next].size() &&
                std::equal(commands[next].begin(), commands[next].end(), frame.begin() + 4))
                ++next;
            else if (next == commands.size() && frame[4] == poll)
                return true;
        }
        return false;
    }
};

TEST_F(AlarmbusdEndToEnd, LinkUpDisarmAndShutdownReachCoreAndPanel) {
    if (hvratest::i386_emulated()) GTEST_SKIP() << hvratest::kNoI386Threads;
    ASSERT_TRUE(link_up());
    const size_t from = panel().frames().size();
    call("811", "0");
    EXPECT_TRUE(hvratest::wait_until([&] { return commands_then_poll(from, {{0x2D, 0x02, 0x09, 0x00, 0x03}}, '?'); }))
        << panel().codes();
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return runner_logged(daemon.pid(), "Comando DISInserimento M-> Settore[3]"); }));

    ASSERT_EQ(kill(daemon.pid(), SIGTERM), 0);
    const int status = daemon.wait();
    ASSERT_TRUE(WIFEXITED(status)) << hvratest::describe_status(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(reports(), (std::vector<std::string>{kUp, kDown}));
    for (const std::string& line : runner_lines(daemon.pid()))
        EXPECT_EQ(line.find("123456"), std::string::npos) << line;
    EXPECT_EQ(daemon.output().find("123456"), std::string::npos);
}

// Below sector 3: the maximum-security command and the exclusion command
// (which walks the sector's inputs 2 and 5); input 2 with its own exclusion
// command, and input 300, whose number needs both bytes. Register 0 on
// ModBus TCP 15030 shows the link.
class AlarmbusdCommands : public AlarmbusdEndToEnd {
protected:
    std::string row_more() const override { return "|mbcomunicationtype=2|mbipport=15030"; }
    std::string more_seed() const override {
        return "INSERT INTO HVRAD_OBJECT (ID, NAME, DESCRIPTION, PHPCLASS, CURRENT_VALUE, MSP, OPTIONALP) VALUES "
               "(812, '', 'cmd_arm_priority', 'hvraElmoSectorChild', '0', '', NULL), "
               "(813, '', 'cmd_exclude', 'hvraElmoSectorChild', '1', '', NULL), "
               "(820, 'input 2', 'input', 'hvraElmoInput', '', '2', NULL), "
               "(821, '', 'cmd_exclude', 'hvraElmoInputChild', '1', '', NULL), "
               "(830, 'input 5', 'input', 'hvraElmoInput', '', '5', NULL), "
               "(840, 'input 300', 'input', 'hvraElmoInput', '', '300', NULL), "
               "(841, '', 'cmd_exclude', 'hvraElmoInputChild', '1', '', NULL);"
               "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (810, 812), (810, 813), "
               "(800, 820), (810, 820), (820, 821), (800, 830), (810, 830), (800, 840), (840, 841);";
    }

    // Register 0 as a master reads it.
    std::string register_zero() {
        Process master = Process::start_program(
            "mbpoll", {"mbpoll", "-m", "tcp", "-p", "15030", "-0", "-1", "-o", "5", "-t", "4", "-r", "0", "-c", "1",
                       "127.0.0.1"});
        master.wait(std::chrono::seconds(30));
        const std::string out = master.output();
        const size_t at = out.find("[0]: \t");
        return at == std::string::npos ? out : out.substr(at + 6, 1);
    }
};

TEST_F(AlarmbusdCommands, CoreCallsGivePanelPayloadsThenThePoll) {
    ASSERT_TRUE(link_up());
    struct Case {
        const char* caller;
        const char* value;
        std::vector<std::vector<uint8_t>> commands;
        uint8_t poll;
        const char* line;
    };
    const Case cases[] = {
        {"811", "1", {{0x2D, 1, 9, 0, 3}}, '?', "Comando Inserimento M-> Settore[3]"},
        {"812", "1", {{0x2D, 24, 9, 0, 3}}, '?', "Comando Inserimento MAX Sicurezza -> Settore[3]"},
        {"812", "0", {{0x2D, 25, 9, 0, 3}}, '?', "Comando DISInserimento MAX Sicurezza -> Settore[3]"},
        {"821", "1", {{0x2D, 1, 10, 0, 2}}, ',', "Comando Escludi -> Ingresso[2]"},
        {"821", "0", {{0x2D, 2, 10, 0, 2}}, ',', "Comando Escludi -> Ingresso[2]"},
        {"813", "1", {{0x2D, 1, 10, 0, 2}, {0x2D, 1, 10, 0, 5}}, ',', "Comando Escludi -> Settore[3] --- Ingresso[5]"},
        {"841", "1", {{0x2D, 1, 10, 0x01, 0x2C}}, ',', "Comando Escludi -> Ingresso[300]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caller) + "=" + c.value);
        const size_t from = panel().frames().size();
        call(c.caller, c.value);
        EXPECT_TRUE(hvratest::wait_until([&] { return commands_then_poll(from, c.commands, c.poll); }))
            << panel().codes();
        EXPECT_TRUE(runner_logged(daemon.pid(), c.line));
    }
    EXPECT_EQ(reports(), std::vector<std::string>{kUp}) << "a call reports nothing of its own";
}

// The link going down shows as the warning object's SETVALUE 1 and register
// 0 at 0; the panel hangs up on the poll and no longer answers a connect.
TEST_F(AlarmbusdCommands, LinkDownIsReportedAndClearsRegisterZero) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    ASSERT_TRUE(link_up());
    EXPECT_TRUE(hvratest::wait_until([&] { return register_zero() == "1"; })) << register_zero();
    panel().forget('!');
    panel().answer('?', hvratest::ElmoPanelSim::Script{{}, std::chrono::milliseconds(0), true});
    EXPECT_TRUE(hvratest::wait_until([&] { return reports() == std::vector<std::string>{kUp, kDown}; },
                                     std::chrono::seconds(30)))
        << testing::PrintToString(reports());
    EXPECT_EQ(register_zero(), "0");
}

// A command object the panel's status changes goes to its row, not to the
// core: sector 3 no longer armed turns cmd_arm 811 to 0.
TEST_F(AlarmbusdCommands, ChangedCommandObjectUpdatesItsRow) {
    ASSERT_TRUE(link_up());
    // General status: nine section lengths, then one byte each; no sector armed.
    panel().reports('?', {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0x02, 0x00, 0, 0, 0});
    const auto row = [] {
        return hvratest::sqlite_exec(managertest::kDatabase, "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 811;");
    };
    EXPECT_TRUE(hvratest::wait_until([&] { return row() == "0\n"; })) << row();
    EXPECT_TRUE(runner_logged(daemon.pid(), "UPDATE hvrad_object SET current_value=0 where ID=811;"));
    for (const std::string& report : reports()) EXPECT_NE(report.rfind("811|", 0), 0u) << report;
}

// The sector digest list of the runner row's EXTRA: sector 3 armed and not
// ready to arm. By default "ready" (6) is not listed and "armed" (5) gives
// the digest; listed first, "not ready" wins.
// ModBus commands behind a password good for one command (timeout -1), on
// ModBus TCP 15031, with the panel there.
class AlarmbusdModBusCommands : public AlarmbusdEndToEnd {
protected:
    std::string row_more() const override {
        return "|mbcomunicationtype=2|mbipport=15031|mbenablecommand=1|mbpassword=ab|mbpwtimeout=-1";
    }

    // Sends `frames` in one write on a fresh connection and gives the
    // `length` bytes of their answers (fewer when they did not come).
    std::vector<uint8_t> exchange(const std::vector<std::vector<uint8_t>>& frames, size_t length) {
        UniqueFd fd(make_internettcpclient_socket("127.0.0.1", 15031));
        EXPECT_TRUE(fd);
        std::string bytes;
        for (const auto& frame : frames) bytes.append(frame.begin(), frame.end());
        EXPECT_TRUE(send_whole(fd.get(), bytes));
        std::vector<uint8_t> got;
        hvratest::wait_until([&] {
            uint8_t part[256];
            const ssize_t n = recv(fd.get(), part, sizeof part, MSG_DONTWAIT);
            if (n > 0) got.insert(got.end(), part, part + n);
            return got.size() >= length;
        });
        return got;
    }
    static std::vector<uint8_t> adu(uint8_t transaction, std::vector<uint8_t> pdu) {
        std::vector<uint8_t> frame{0, transaction, 0, 0, 0, static_cast<uint8_t>(pdu.size() + 1), 1};
        for (const uint8_t byte : pdu) frame.push_back(byte);
        return frame;
    }
};

// A coil answered success is a command sent: of two ON writes to sector 3's
// coil in one read, the first is answered and reaches the panel, the second
// (the password spent by the first) is refused at once, not answered
// success and dropped on the daemon's next pass.
TEST_F(AlarmbusdModBusCommands, OneShotPasswordAnswersOnlyTheCommandThatGoesOut) {
    if (hvratest::i386_emulated()) GTEST_SKIP() << hvratest::kNoI386Threads;
    ASSERT_TRUE(link_up());
    exchange({adu(1, {6, 0xFF, 0x01, 0, 'a'}), adu(2, {6, 0xFF, 0x02, 0, 'b'}), adu(3, {6, 0xFF, 0x11, 0, 1})}, 36);
    ASSERT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), "Send Password: SUCCESS"); }));
    const size_t from = panel().frames().size();
    const std::vector<uint8_t> on = {5, 0x30, 0x03, 0xFF, 0};
    std::vector<uint8_t> expected = adu(4, on);
    const std::vector<uint8_t> refused = {0, 5, 0, 0, 0, 3, 1, 0x85, 2};
    expected.insert(expected.end(), refused.begin(), refused.end());
    EXPECT_EQ(exchange({adu(4, on), adu(5, on)}, expected.size()), expected);
    // The panel gets the one command (and polls go on after it).
    EXPECT_TRUE(hvratest::wait_until([&] { return commands_then_poll(from, {{0x2D, 1, 9, 0, 3}}, '?'); }))
        << panel().codes();
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return runner_logged(daemon.pid(), "Sending To EL.Mo. Device ID 3 of Type 9, Value 1"); }));
    EXPECT_TRUE(runner_logged(daemon.pid(), "Clearing Password"));
}

struct DigestCase {
    const char* name;
    const char* extra;
    const char* digest;
};
void PrintTo(const DigestCase& c, std::ostream* out) { *out << c.name; }

class AlarmbusdDigest : public AlarmbusdEndToEnd, public testing::WithParamInterface<DigestCase> {
protected:
    std::string row_more() const override { return GetParam().extra; }
    std::string more_seed() const override {
        return "INSERT INTO HVRAD_OBJECT (ID, NAME, DESCRIPTION, PHPCLASS, CURRENT_VALUE, MSP, OPTIONALP) VALUES "
               "(840, '', 'armed', 'hvraElmoSectorChild', '0', '', NULL), "
               "(841, '', 'ready', 'hvraElmoSectorChild', '0', '', NULL), "
               "(842, '', 'digest', 'hvraElmoSectorChild', '255', '', NULL);"
               "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (810, 840), (810, 841), "
               "(810, 842);";
    }
};

TEST_P(AlarmbusdDigest, RunnerRowChoosesTheSectorDigest) {
    ASSERT_TRUE(link_up());
    // General status: nine section lengths, then one byte each; sector 3 armed.
    panel().reports('?', {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0x02, 0x20, 0, 0, 0});
    const std::string armed = "840|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE|EL.MO.MODULE";
    const auto digests = [&] {
        std::vector<std::string> out;
        for (const std::string& report : reports())
            if (report.rfind("842|", 0) == 0) out.push_back(report);
        return out;
    };
    ASSERT_TRUE(hvratest::wait_until([&] {
        const std::vector<std::string> all = reports();
        return std::find(all.begin(), all.end(), armed) != all.end();
    })) << testing::PrintToString(reports());
    // A call is served on a later pass than the status: every report of that
    // pass has gone by then.
    call("811", "1");
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return runner_logged(daemon.pid(), "Comando Inserimento M-> Settore[3]"); }));
    EXPECT_EQ(digests(), std::vector<std::string>{std::string("842|SETVALUE|") + GetParam().digest +
                                                   "|NO-OPTIONALS|NO-HASHCODE|EL.MO.MODULE"});
}

INSTANTIATE_TEST_SUITE_P(Lists, AlarmbusdDigest,
                         testing::Values(DigestCase{"Default", "", "5"},
                                         DigestCase{"NotReadyFirst", "|extra=''SECTORDIGEST=6;5''", "6"}),
                         [](const testing::TestParamInfo<DigestCase>& c) { return std::string(c.param.name); });

// The same link on a pseudo-terminal as a serial panel.
class AlarmbusdOnPty : public AlarmbusdEndToEnd {
protected:
    bool on_pty() const override { return true; }
};

TEST_F(AlarmbusdOnPty, LinkUpAndACallReachThePanel) {
    ASSERT_TRUE(link_up());
    const size_t from = panel().frames().size();
    call("811", "1");
    EXPECT_TRUE(hvratest::wait_until([&] { return commands_then_poll(from, {{0x2D, 0x01, 0x09, 0x00, 0x03}}, '?'); }))
        << panel().codes();
    // The daemon's console is a pipe here, as a log file is on the box: its
    // lines come without colour sequences.
    const std::string output = daemon.output();
    EXPECT_NE(output.find("Using Port " + panel().device_path() + " in Default Mode\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("\33["), std::string::npos) << output;
}

// A core that refuses the first report gets it again on a later pass, and
// once it took it, no more.
class AlarmbusdRefusingCore : public AlarmbusdEndToEnd {
protected:
    std::vector<std::string> core_replies() const override {
        return {fsmcodec::plain_reply(2, {}), fsmcodec::plain_reply(0, {})};
    }
};

TEST_F(AlarmbusdRefusingCore, AReportIsSentAgainUntilTheCoreTakesIt) {
    const std::string up = kUp;
    ASSERT_TRUE(hvratest::wait_until([&] { return reports() == std::vector<std::string>{up, up}; },
                                     std::chrono::seconds(30)))
        << testing::PrintToString(reports());
    // A call makes a pass; the delivered report is not sent again.
    call("811", "1");
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return runner_logged(daemon.pid(), "Comando Inserimento M-> Settore[3]"); }));
    EXPECT_EQ(reports(), (std::vector<std::string>{up, up}));
    EXPECT_TRUE(runner_logged(daemon.pid(), "Errore contattando pellix server: "));
    // The end line of each report says how it went.
    const std::vector<std::string> lines = runner_lines(daemon.pid());
    const auto has = [](const char* fragment) {
        return [fragment](const std::string& line) { return line.find(fragment) != std::string::npos; };
    };
    const auto refused = std::find_if(lines.begin(), lines.end(), has("Errore contattando pellix server: "));
    const auto end = std::find_if(refused, lines.end(), has("Alarmbusd_SetValue((string)801, (string)0)[END]"));
    ASSERT_NE(end, lines.end());
    EXPECT_NE(end->find("[END]: FAILED"), std::string::npos) << *end;
    EXPECT_NE(std::find_if(end + 1, lines.end(), has("Alarmbusd_SetValue((string)801, (string)0)[END]: OK")),
              lines.end())
        << "the delivered one";
}

class AlarmbusdStdoutClosed : public AlarmbusdEndToEnd {
protected:
    bool stdout_closed() const override { return true; }
};

// The panel up and polled, it idles quietly and goes on serving its port.
TEST_F(AlarmbusdStdoutClosed, ServesWithItsStandardOutputClosed) {
    if (hvratest::i386_emulated()) GTEST_SKIP() << hvratest::kNoI386Threads;
    ASSERT_TRUE(link_up());
    EXPECT_TRUE(hvratest::idles_quietly(daemon, 40));
    std::vector<hvrad_fsmparam> slots(6);
    const char* values[] = {"800", "RUN", "NO-PAYLOAD", "NO-OPTIONALS", "NO-HASHCODE", "0"};
    for (size_t i = 0; i < slots.size(); ++i) slots[i].assign(values[i]);
    const int answer = gtwtech_requeststatic(port, "SERVICE_RUNONELEMENT", slots, nullptr, nullptr, "5");
    EXPECT_TRUE(answer != 6 && answer != 7 && answer != 8) << answer;
}

}  // namespace
