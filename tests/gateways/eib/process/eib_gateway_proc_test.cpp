// The EIB gateway as a process in the sandbox, with a real main database
// manager on a seeded database and a real core behind a recording proxy:
// raw command requests and their exact answers, listener lines injected into
// a listener's pipe and what reaches the core, keep-alive, restarts and their
// limit, and SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "EIBGatewayutil.h"
#include "core_fixture.h"
#include "dbmanager_processes.h"
#include "fsmcore_requests.h"
#include "main_manager_fixture.h"
#include "recording_proxy.h"

using namespace std::chrono_literals;
using hvratest::Process;

namespace {

// Sections 1-5, each with a property; group objects on sections 1 and 3.
const char* kSeed =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
    "(1, 'TOLMARTPUART', 'a', 'EIB', 1), (2, 'TOLMARTPUART2', 'b', 'EIB', 1), (3, 'EIBEIBD', 'c', 'EIB', 1), "
    "(4, 'KNXOTHER', 'd', 'EIB', 1), (5, 'eibeibd-floor1', 'e', 'EIB', 1), (6, 'EIBEIBD9', 'off', 'EIB', 0);"
    "INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('HVRA_EIBGROUPS_ADDRESSLEVEL_NOTATION', "
    "'3-Level', 1), ('X', '1', 2), ('HVRA_EIB_EIBDTPUART_LOCATIONURL', 'local:/tmp/eib', 3), ('X', '1', 4), "
    "('X', '1', 5), ('X', '1', 6);"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
    "(901, 'light', 'EIBGROUP', 'EIS_1_Switching', '1/1/1', 3), (902, 'level', 'EIBGROUP', '6', '1/1/2', 3), "
    "(903, 'twin', 'EIBGROUP', '1', '2/2/2', 3), (904, 'twin', 'EIBGROUP', '1', '2/2/2', 3), "
    "(905, 'elsewhere', 'EIBGROUP', '1', '1/1/1', 1);";

class EibGateway : public coretest::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        hvratest::make_dirs("/tmp/hvra_variables/fifos");
        hvratest::make_dirs("/tmp/hvra_variables/db");
        hvratest::write_file(managertest::kDatabase, hvratest::read_file(hvratest::built("db/main.db")), 0600);
        signal(SIGRTMAX - 2, SIG_IGN);
    }
    void TearDown() override {
        gateway_.stop();
        proxy_ = {};
        manager_.stop();
        CoreFixture::TearDown();
    }

    void start_all(bool seeded = true) {
        if (seeded) {
            ASSERT_EQ(managertest::sql(kSeed), "");
        }
        manager_ = hvratest::start_main_manager([] {
            ghvra_database_file = managertest::kDatabase;
            ghvra_log_level = 1;
        });
        ASSERT_TRUE(manager_.ready(hvratest::main_manager_serves()));
        ASSERT_NO_FATAL_FAILURE(start_core());
        proxy_ = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, "/tmp/core-requests");
        gateway_ = Process::start_body("EIB gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_EIBGateway(getppid());
        });
    }
    void start_serving() {
        ASSERT_NO_FATAL_FAILURE(start_all());
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] EIBGateway service loop started pid=")));
        // Each child says it runs: a listener and a speaker for each of the four supported sections.
        ASSERT_TRUE(hvratest::wait_until([this] {
            const std::string out = gateway_.output();
            size_t n = 0;
            for (size_t at = 0; (at = out.find("is not built yet", at)) != std::string::npos; ++at) ++n;
            return n >= 8;
        }));
    }

    struct Exchange {
        std::string reply;
        bool closed = false;
    };
    // Sends `text` and reads until the gateway closes.
    static Exchange raw(const std::string& text, bool then_close_writing = false) {
        Exchange out;
        const UniqueFd fd(make_localtcpclient_socket(ghvra_eibcommand_socket_file));
        if (!fd || !send_whole(fd.get(), text)) return out;
        if (then_close_writing) shutdown(fd.get(), SHUT_WR);
        const IoDeadline deadline = std::chrono::steady_clock::now() + 10s;
        char buffer[1024];
        for (;;) {
            const ssize_t n = recv_before(fd.get(), buffer, sizeof buffer, deadline);
            if (n <= 0) {
                out.closed = n == 0 || errno == ECONNRESET;
                return out;
            }
            out.reply.append(buffer, static_cast<size_t>(n));
        }
    }
    static std::string command(const std::string& name, const std::string& section, const std::string& destination,
                               const std::string& type, const std::string& payload) {
        return "Request: " + name + "\nSectionName: " + section + "\nDestination: " + destination +
               "\nEISType: " + type + "\nPayload: " + payload + "\n\n";
    }

    // The pid of the latest child `body` started for `section`.
    pid_t child(const std::string& body, const std::string& section) const {
        const std::string out = gateway_.output();
        const std::string mark = body + " for section '" + section + "' is not built yet: pid ";
        const size_t at = out.rfind(mark);
        return at == std::string::npos ? 0 : std::stoi(out.substr(at + mark.size()));
    }
    pid_t listener(const std::string& section = "EIBEIBD") const {
        return child("perform_module_eiblistener_eibd_tpuart", section);
    }
    pid_t speaker(const std::string& section = "EIBEIBD") const {
        return child("perform_module_eibspeaker_eibd_tpuart", section);
    }
    // An end of the pipe that child `pid` holds with `access` (O_WRONLY, O_RDONLY), opened anew.
    static UniqueFd pipe_of(pid_t pid, int access) {
        const std::string proc = "/proc/" + std::to_string(pid);
        for (int fd = 0; fd < 64; ++fd) {
            char link[64] = {};
            if (readlink((proc + "/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1) <= 0 ||
                std::string(link).rfind("pipe:", 0) != 0)
                continue;
            const std::string info = hvratest::read_file(proc + "/fdinfo/" + std::to_string(fd));
            const size_t at = info.find("flags:");
            if (at != std::string::npos && static_cast<int>(std::stoul(info.substr(at + 6), nullptr, 8) & O_ACCMODE) == access)
                return UniqueFd(open((proc + "/fd/" + std::to_string(fd)).c_str(), access | O_CLOEXEC));
        }
        return UniqueFd();
    }

    bool printed_soon(const std::string& fragment) const {
        return hvratest::wait_until([&] { return gateway_.printed(fragment); });
    }

    Process manager_;
    hvratest::RecordingProxy proxy_;
    Process gateway_;
};

TEST_F(EibGateway, NoSectionEndsTheProcess) {
    ASSERT_NO_FATAL_FAILURE(start_all(false));
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 1));
    EXPECT_TRUE(gateway_.printed("EIBGatewayutil->perform_EIBGateway error: no EIB/KNX communication way defined"));
}

TEST_F(EibGateway, CommandsAndTheirAnswers) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    EXPECT_TRUE(gateway_.printed("[hvrad] Found 5 communication ways for EIB/KNX bus"));
    EXPECT_TRUE(gateway_.printed("EIB Communication section type unsupported 'KNXOTHER'"));
    const std::string set = "SENDEIBUSSETDATAGRAM";
    const std::string get = "SENDEIBUSGETDATAGRAM";
    struct Case {
        std::string request;
        std::string answer;  // "" for a connection closed unanswered
        std::string speaker_line = {};  // what the named section's speaker then reads
    };
    const Case cases[] = {
        {command(set, "TOLMARTPUART", "1/1/1", "1", "1"), "Response Status: EIBG-000\n\n",
         "for section 'TOLMARTPUART' drops 'SETVALUE|1/1/1|1|1'"},
        {command(get, "EIBEIBD", "1/2/3", "EIS_5_Value", "0"), "Response Status: EIBG-000\n\n",
         "for section 'EIBEIBD' drops 'GETVALUE|1/2/3|EIS_5_Value|0'"},
        // The exact name first, in any case; the prefix rule after it.
        {command(set, "tolmartpuart2", "1/1/3", "1", "0"), "Response Status: EIBG-000\n\n",
         "for section 'TOLMARTPUART2' drops 'SETVALUE|1/1/3|1|0'"},
        {command(set, "TOLMARTPUART7", "1/1/4", "1", "0"), "Response Status: EIBG-000\n\n",
         "for section 'TOLMARTPUART' drops 'SETVALUE|1/1/4|1|0'"},
        {command(set, "TOLMARTPUART", "1/1/x", "1", "1"), "Response Status: EIBG-111\n\n"},
        {command(set, "TOLMARTPUART", "1/1/1", "EIS_99", "1"), "Response Status: EIBG-112\n\n"},
        {command(set, "TOLMARTPUART", "1/1/1", "1", "2"), "Response Status: EIBG-113\n\n"},
        {command(set, "NOSUCH", "1/1/1", "1", "1"), "Response Status: EIBG-110\n\n"},
        {command(set, "KNXOTHER", "1/1/1", "1", "1"), "Response Status: EIBG-110\n\n"},
        {command("SENDEIBUSMAGIC", "TOLMARTPUART", "1/1/1", "1", "1"), "Response Status: EIBG-108\n\n"},
        // Malformed: no answer.
        {command(set, "TOLMARTPUART", "1/1/1", "1", "1").substr(0, 86) + "\nPayload: 2\n\n", ""},
        {"Request: " + set + "\nSectionName: TOLMARTPUART\nDestination: 1/1/1\nEISType: 1\nPayload: 1\nPayload: 2\n\n", ""},
        {command(set, "TOLMARTPUART|1", "1/1/1", "1", "1"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const Exchange e = raw(c.request);
        EXPECT_TRUE(e.closed);
        EXPECT_EQ(e.reply, c.answer);
        if (!c.speaker_line.empty()) {
            EXPECT_TRUE(printed_soon(c.speaker_line));
        }
    }
    EXPECT_TRUE(gateway_.printed("No communication section named 'NOSUCH' found"));
    EXPECT_TRUE(gateway_.printed("[hvrad] New request on local EIBGateway socket <"));
    EXPECT_TRUE(gateway_.printed(">: Request: 'SENDEIBUSSETDATAGRAM', Section: 'TOLMARTPUART', Destination: '1/1/1', "
                                 "EISType: '1', Payload: '1'"));
    EXPECT_TRUE(gateway_.printed("not a local well formed request, request tag: 'Payload: 2' not parsed as '\\n'"));

    // Only the request line, then the end: the warning names the tag that is missing.
    EXPECT_EQ(raw("Request: " + set + "\n", true).reply, "");
    EXPECT_TRUE(printed_soon("request tag: '' not parsed as 'SectionName: '"));

    // A client that sends nothing is dropped after its deadline; the gateway serves on.
    const UniqueFd silent(make_localtcpclient_socket(ghvra_eibcommand_socket_file));
    char byte;
    EXPECT_EQ(recv_before(silent.get(), &byte, 1, std::chrono::steady_clock::now() + 15s), 0);
    EXPECT_EQ(raw(command(set, "TOLMARTPUART", "1/1/1", "1", "0")).reply, "Response Status: EIBG-000\n\n");
}

TEST_F(EibGateway, FullSpeakerPipeAnswers109) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    const std::string set = command("SENDEIBUSSETDATAGRAM", "eibeibd-floor1", "1/1/1", "1", "1");
    // A full pipe: the stopped speaker reads nothing; its pipe is made small.
    const pid_t stopped = speaker("eibeibd-floor1");
    ASSERT_GT(stopped, 0);
    {
        const UniqueFd end = pipe_of(stopped, O_RDONLY);
        ASSERT_TRUE(end);
        ASSERT_GT(fcntl(end.get(), F_SETPIPE_SZ, 4096), 0);
    }
    kill(stopped, SIGSTOP);
    int posted = 0;
    std::string answer;
    while ((answer = raw(set).reply) == "Response Status: EIBG-000\n\n" && posted < 1000) ++posted;
    EXPECT_EQ(answer, "Response Status: EIBG-109\n\n");
    EXPECT_GT(posted, 10);
    EXPECT_TRUE(gateway_.printed("EIBGatewayutil->perform_EIBGateway error: write failed with error"));

}

TEST_F(EibGateway, ListenerLinesReachTheCore) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    const UniqueFd pipe = pipe_of(listener(), O_WRONLY);
    ASSERT_TRUE(pipe);
    const auto put = [&](const std::string& bytes) {
        ASSERT_EQ(write(pipe.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    const auto received = [&] { return proxy_.named(fsmreq::RECEIVEEIBUSDATAGRAM); };
    // Two lines in one read.
    put("RECDGRAM|SOURCEPHYSICALADDRESS_UNKNOWN|1/1/1|MULTICASTGROUP|1|01\n"
        "RECDGRAM|1.1.5|1/1/2|MULTICASTGROUP|1|7F\n");
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == 2; }));
    // One line over two reads, around a line of another kind.
    put("RECDGRAM|1.1.5|1/1/1|MULTI");
    ASSERT_TRUE(printed_soon("From EIB/KNX bus listener 'EIBEIBD' 'RECDGRAM|1.1.5|1/1/1|MULTI'"));
    put("CASTGROUP|1|00\n");
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == 3; }));
    const auto r = received();
    EXPECT_EQ(r[0].params, (std::vector<std::string>{"1/1/1", "901", "1"}));
    EXPECT_EQ(r[1].params, (std::vector<std::string>{"1/1/2", "902", "127"}));
    EXPECT_EQ(r[2].params, (std::vector<std::string>{"1/1/1", "901", "0"}));

    // Lines that reach nobody, each with its line.
    put("RECDGRAM|1.1.5|1/7/7|MULTICASTGROUP|1|01\n");
    ASSERT_TRUE(printed_soon("No Halvora - Object found with the group address '1/7/7' for the communication "
                             "section 'EIBEIBD'"));
    put("RECDGRAM|1.1.5|2/2/2|MULTICASTGROUP|1|01\n");
    ASSERT_TRUE(printed_soon("more than one EIBGroup object with same group address found on database"));
    put("RECDGRAM|1.1.5|1.1.9|PHYSICALADDRESSREAD|0|00\n");
    ASSERT_TRUE(printed_soon("unknown or unimplemented FrameType 'PHYSICALADDRESSREAD' from eiblisteners (source "
                             "physical address '1.1.5', destination '1.1.9', payload '00'), ignoring notify"));
    put("NOTIFY|x\nRECDGRAM|1.1.5|1/1/1\n");
    ASSERT_TRUE(printed_soon("unknown Request 'NOTIFY' from eiblisteners, ignoring notify"));
    ASSERT_TRUE(printed_soon("strtok failed parsing 'FrameType' tag"));
    EXPECT_EQ(received().size(), 3u);

    // A listener that fills its buffer without ending a line ends the gateway.
    const std::string endless(262144 + 4096, 'A');
    for (size_t at = 0; at < endless.size(); at += 4096) put(endless.substr(at, 4096));
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 1));
    EXPECT_TRUE(gateway_.printed("buffer overflow reading the current datagram from eib listener"));
}

TEST_F(EibGateway, KeepAliveAnswersTheCore) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    kill(gateway_.pid(), SIGRTMAX - 3);
    ASSERT_TRUE(hvratest::wait_until([&] { return proxy_.count(fsmreq::PROCESSKEEPALIVERESPONSE) == 1; }));
    EXPECT_EQ(proxy_.named(fsmreq::PROCESSKEEPALIVERESPONSE)[0].params.at(0), "EIBGateway");
    EXPECT_TRUE(gateway_.printed("[hvrad] EIBGateway received a HVRA_PROCESS_SIGALIVE_REQUEST from watchdog"));
}

TEST_F(EibGateway, RestartsAreCountedForExactNamesUpToTheLimit) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    const pid_t speaker_before = speaker();
    // Five counted restarts of the EIBEIBD listener; its speaker stays.
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        const pid_t old = listener();
        ASSERT_GT(old, 0);
        kill(old, SIGKILL);
        ASSERT_TRUE(printed_soon("[hvrad] The " + std::to_string(old) + " has exited, trying to reactivate it..."));
        ASSERT_TRUE(hvratest::wait_until([&] { return listener() != old; }));
    }
    EXPECT_EQ(speaker(), speaker_before);
    EXPECT_TRUE(hvratest::process_alive(speaker_before));
    // The sixth exit is answered by the limit line, and by no new child.
    const auto limit_lines = [&] {
        const std::string out = gateway_.output();
        const std::string line = "EIBGatewayutil->eibsuitecheck with error: loop counter for EIBD-TPUART "
                                 "connections limit reached, stop the cyclical startup of communication sections "
                                 "to avoid out of memory...";
        size_t n = 0;
        for (size_t at = 0; (at = out.find(line, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    // A child's end reaches the gateway's loop before a command sent after
    // it: a command served is the sign that its suite check has run.
    const auto after_the_check = [&](pid_t killed) {
        ASSERT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(killed); }));
        EXPECT_EQ(raw(command("SENDEIBUSSETDATAGRAM", "TOLMARTPUART", "1/1/1", "1", "1")).reply,
                  "Response Status: EIBG-000\n\n");
    };
    const pid_t last = listener();
    kill(last, SIGKILL);
    ASSERT_NO_FATAL_FAILURE(after_the_check(last));
    EXPECT_GE(limit_lines(), 1u);
    EXPECT_EQ(listener(), last);

    // From now on nothing is restarted, also an uncounted child; a command
    // for a speaker that is gone is not posted.
    const size_t before = limit_lines();
    const pid_t gone = speaker("eibeibd-floor1");
    kill(gone, SIGKILL);
    ASSERT_NO_FATAL_FAILURE(after_the_check(gone));
    EXPECT_GT(limit_lines(), before);
    EXPECT_EQ(speaker("eibeibd-floor1"), gone);
    EXPECT_EQ(raw(command("SENDEIBUSSETDATAGRAM", "eibeibd-floor1", "1/1/1", "1", "1")).reply,
              "Response Status: EIBG-109\n\n");
}

TEST_F(EibGateway, UncountedRestartsArePacedAndNeverLimited) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    // Each new listener is killed as soon as it shows: the next one comes
    // no sooner than a second after it started.
    auto shown = std::chrono::steady_clock::now();
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE(round);
        const pid_t old = listener("eibeibd-floor1");
        kill(old, SIGKILL);
        ASSERT_TRUE(hvratest::wait_until([&] { return listener("eibeibd-floor1") != old; }));
        const auto now = std::chrono::steady_clock::now();
        if (round > 1) {
            EXPECT_GT(now - shown, 700ms);
        }
        shown = now;
    }
    EXPECT_FALSE(gateway_.printed("limit reached"));
}

TEST_F(EibGateway, SigtermLeavesNothing) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    std::vector<pid_t> children;
    for (const auto& p : hvratest::process_table())
        if (p.ppid == gateway_.pid()) children.push_back(p.pid);
    EXPECT_EQ(children.size(), 8u) << "a listener and a speaker for each of the four supported sections";
    EXPECT_EQ(raw(command("SENDEIBUSSETDATAGRAM", "TOLMARTPUART", "1/1/1", "1", "1")).reply, "Response Status: EIBG-000\n\n");
    kill(gateway_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 0));
    EXPECT_TRUE(gateway_.printed("[hvrad] Total EIB request served: 0000000000"));
    for (const pid_t child : children) {
        EXPECT_TRUE(gateway_.printed("[hvrad] Sending SIGTERM to process group " + std::to_string(child)));
        EXPECT_TRUE(gateway_.printed("[hvrad] Sending SIGKILL to process group " + std::to_string(child)));
        EXPECT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(child); })) << child;
    }
    EXPECT_FALSE(gateway_.printed("has exited, trying to reactivate it"));
}

}  // namespace
