// hvraws as the web front end meets it: a real lighttpd in the sandbox runs
// it as a CGI at "/cgi-bin/hvraws", SOAP requests arrive over HTTP from
// 127.0.0.1 or from another address of the host, with or without the
// forwarded list a proxy writes. Behind it stand the login-manager stand-in
// on 127.0.0.1:45300 and, at the core's socket, a scripted core that records
// each request and answers what the case says; the real core answers the
// test and version requests.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "dbmanager_codec.h"
#include "deadline_io.h"
#include "dbmanager_processes.h"
#include "emulation.h"
#include "envutil.h"
#include "fake_gateway.h"
#include "lighttpd_server.h"
#include "manager_test_support.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace hvratest;

namespace {

// The base fixture starts its scripted core at this path, so hvraws finds it where it looks for
// the core. TheCoreUnreachable stops that process and also unlinks the path.
constexpr const char* kCorePath = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
constexpr const char* kCoreRecord = "/tmp/core.requests";
// Both this file and the record above are handed to RecordingProxy::start_scripted. core_answers
// rewrites this one between calls, so a test can change what the core says without starting it
// again.
constexpr const char* kCoreAnswers = "/tmp/core.answers";
constexpr const char* kLoginAnswer = "/tmp/loginmanager.answer";
constexpr const char* kLoginRecord = "/tmp/loginmanager.requests";
// The tables below also spell this address out as a literal, for instance in forwarded lists and
// expected client addresses, so a change here has to be carried into them.
constexpr const char* kRemote = "192.0.2.7";  // an address of the host that is not loopback
constexpr const char* kRelayHost = "10.8.0.5";  // one in the remote-access relay's range

using Members = std::vector<std::pair<std::string, std::string>>;

// Works character by character on the input, so the ampersand of an entity it has just written is
// not escaped again. The payload "a&b" goes out as "a&amp;b". Quotes stay as they are, because the
// result is used as element text and not inside an attribute.
std::string xml_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string xml_unescaped(std::string text) {
    // The ampersand entity must come last. For the text "&amp;lt;" the pass for "&lt;" finds
    // nothing, and the last pass then gives "&lt;", the text that was meant. With the ampersand
    // first, the same input would end up as "<".
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#xA;", "\n"}, {"&amp;", "&"}};
    // Each replacement makes the text shorter, so the search from the start comes to an end. Text
    // without any of the entities is returned unchanged.
    for (const auto& [from, to] : entities)
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, strlen(from), to);
    return text;
}

// Who calls: the source address of the connection, and the forwarded list.
struct Caller {
    std::string source = {};     // empty: 127.0.0.1
    std::string forwarded = {};  // sent as X-Forwarded-For when set
    // Decides whether the header is sent at all, so a list set without this flag stays unused. It
    // also allows a header that is present with an empty value, which is different from no header.
    bool has_forwarded = false;
    // Sent as a header line of its own and not joined to the first, so a case can show how two
    // lists in one request are judged. It does not depend on has_forwarded.
    std::string second = {};     // a second X-Forwarded-For header, when not empty
};
const Caller kLocal{};
const Caller kStranger{kRemote};
Caller forwarded(const std::string& list) { return {"", list, true}; }

struct SoapAnswer {
    HttpReply http;
    // Kept as a list and not as a map, so a comparison with an expected Members value also checks
    // the order of the members and notices an extra or repeated one.
    Members members;  // the answer's members in order
    bool fault = false;
    std::string faultstring;
    // Returns the first member of that name. A name that does not occur gives a marker text and
    // not an empty string, so an expected empty value cannot be met by a member that is not there.
    std::string operator[](const std::string& name) const {
        for (const auto& [n, v] : members)
            if (n == name) return v;
        return "(absent)";
    }
};

// Builds a complete envelope by hand, posts it through lighttpd and takes the reply apart again.
// Nothing is asserted here: a fault, an odd reply or an empty one comes back in the SoapAnswer,
// and the calling test judges it.
SoapAnswer soap_call(const std::string& element, const Members& members, const Caller& caller = kLocal) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:ns=\"urn:xmethods-hvraws\"><SOAP-ENV:Body><ns:" +
        element + ">";
    // Only the values are escaped. The names go out as written and in the given order, so a case
    // can leave a member out, send it empty or use a name of its own such as "objectID".
    for (const auto& [name, value] : members) body += "<" + name + ">" + xml_escaped(value) + "</" + name + ">";
    body += "</ns:" + element + "></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
    std::vector<std::string> headers = {"SOAPAction: \"urn:xmethods-hvraws\""};
    if (caller.has_forwarded) headers.push_back("X-Forwarded-For: " + caller.forwarded);
    if (!caller.second.empty()) headers.push_back("X-Forwarded-For: " + caller.second);
    SoapAnswer answer;
    answer.http = http_post("/cgi-bin/hvraws", body, caller.source, headers);
    const std::string& xml = answer.http.body;
    std::smatch m;
    // Faults are looked for first, since a fault reply holds no response element for the
    // operation. On a fault the members stay empty and the text is unescaped, so the quotes around
    // a method name can be compared directly.
    if (std::regex_search(xml, m, std::regex("<faultstring>([^<]*)</faultstring>"))) {
        answer.fault = true;
        answer.faultstring = xml_unescaped(m[1]);
        return answer;
    }
    const std::string open = "<ns:" + element + "Response>";
    const size_t from = xml.find(open);
    const size_t to = xml.find("</ns:" + element + "Response>");
    // Without a complete response element the answer goes back with no members and with fault
    // false. Any comparison with expected members then fails, and the raw reply is still in http.
    if (from == std::string::npos || to == std::string::npos) return answer;
    const std::string inner = xml.substr(from + open.size(), to - from - open.size());
    // Two forms of a member are recognised, both with optional attributes.
    // "<result>HVCM-0000</result>" fills groups 1 and 2, and the back reference makes the closing
    // tag match the opening one. "<result/>" fills group 3 alone. The value may not contain "<",
    // which an escaped value does not.
    const std::regex member("<([A-Za-z0-9_-]+)(?: [^>]*)?>([^<]*)</\\1>|<([A-Za-z0-9_-]+)(?: [^>]*)?/>");
    for (auto it = std::sregex_iterator(inner.begin(), inner.end(), member); it != std::sregex_iterator(); ++it) {
        // Group 1 takes part in the match only for the form with a closing tag. The self-closing
        // form is stored as a member with an empty value, so both spellings of an empty member
        // compare equal.
        if ((*it)[1].matched) answer.members.emplace_back((*it)[1], xml_unescaped((*it)[2]));
        else answer.members.emplace_back((*it)[3], "");
    }
    return answer;
}

// A reply in the core's plain form, for the scripted core to give. The operations that talk to the
// core in the length-managed form need framed() instead; CoreRow::framed says which is which.
std::string plain(int code, const std::vector<std::string_view>& params = {}) {
    return fsmcodec::plain_reply(code, params);
}
std::string framed(int code, const std::vector<std::string_view>& params = {}) {
    return fsmcodec::lengthmgm_reply(code, params);
}

std::vector<std::string> login_requests() {
    std::vector<std::string> out;
    const std::string all = read_file(kLoginRecord);
    const std::string end = "--end of request--\n";
    size_t from = 0;
    for (size_t at; (at = all.find(end, from)) != std::string::npos; from = at + end.size())
        out.push_back(all.substr(from, at - from));
    return out;
}

// The complete text expected for one session check. Comparing it whole shows which client address
// hvraws worked out, and that the session id added no line of its own.
std::string login_request(const std::string& address, const std::string& session) {
    return "Request: CHECKEXISTINGLOGIN\nIPAddress: " + address + "\nSessionID: " + session + "\n\n";
}

// The sandbox's loopback with more addresses, for callers that are not local:
// a stranger and a host in the relay's range.
void add_remote_address() {
    // The addresses go on the loopback interface, so a connection can use them as its source. The
    // "|| true" lets a repeated set-up pass when an address is already there, which "ip addr add"
    // reports as an error.
    for (const char* address : {kRemote, kRelayHost})
        ASSERT_EQ(std::system((std::string("ip addr add ") + address + "/32 dev lo 2>/dev/null || true").c_str()), 0);
}

// Puts a web server in front of hvraws and scripted peers behind it. A test sets what the peers
// will say, makes a SOAP call and then reads from the records what reached them. The derived
// database fixture adds more peers to the same arrangement.
class Hvraws : public testing::Test {
protected:
    // The socket folder has to exist before the core is started in it, and the web server comes
    // last, so its first request already finds the peers listening. The starting login answer
    // accepts a session; a test about refusals has to write another one.
    void SetUp() override {
        make_dirs("/tmp/hvra_variables/sockets");
        // An ASSERT inside a helper leaves only that helper. This wrapper makes the set-up stop as
        // well, so the test body does not run on half a set-up.
        ASSERT_NO_FATAL_FAILURE(add_remote_address());
        core_ = RecordingProxy::start_scripted(kCorePath, kCoreRecord, kCoreAnswers);
        ASSERT_NO_FATAL_FAILURE(start_login_manager());
        login_answers("Response Status: LGMG-0\n");
        ASSERT_NO_FATAL_FAILURE(web_.start(built("webservice/hvraws"), "hvraws"));
    }

    void start_login_manager() {
        install_standin("loginmanager", "/tmp/standins/loginmanager");
        write_file(kLoginRecord, "");
        login_ = Process::start_program("login manager", {"/tmp/standins/loginmanager"},
                                        {{"LOGINMANAGER_ANSWER", kLoginAnswer}, {"LOGINMANAGER_RECORD", kLoginRecord}});
        // Waits for the line that announces the listening socket. A call made earlier could be
        // refused the connection and would then look like the case without a login manager.
        ASSERT_TRUE(login_.ready(prints("login manager listening")));
    }
    static void login_answers(const std::string& text) { write_file(kLoginAnswer, text); }
    // Replies are given in the order listed, one for each request that arrives, which the batch
    // test relies on when it scripts two different answers for a single SOAP call.
    static void core_answers(const std::vector<std::string>& replies) {
        RecordingProxy::script(kCoreAnswers, replies);
    }
    // Clears what the peers have recorded and leaves the answers alone. The address test depends
    // on that: it scripts the core once before its loop and calls this in each round.
    void forget() {
        core_.clear();
        write_file(kLoginRecord, "");
    }

    // Members are destroyed in the reverse of this order, so the web server goes before the login
    // manager and the core that its CGI talks to.
    RecordingProxy core_;
    Process login_;
    LighttpdServer web_;
};

// ---- The program's frame --------------------------------------------------------------------

TEST(HvrawsProgram, AnyOptionShowsTheUsage) {
    // A known option, the question mark and an unknown letter are expected to end alike: status 1,
    // nothing on standard output and the usage text on standard error.
    for (const char* option : {"-h", "-?", "-x"}) {
        SCOPED_TRACE(option);
        const std::string out = "/tmp/hvraws.out", err = "/tmp/hvraws.err";
        // The shell does the redirections and then replaces itself by exec, so the process waited
        // for is hvraws and the status is its own. The paths are in the command text, while the
        // program and its option arrive as "$0" and "$@" and need no quoting.
        Process p = Process::start_program(
            "hvraws", in_shell("exec \"$0\" \"$@\" >" + out + " 2>" + err, {built("webservice/hvraws"), option}));
        const int status = p.wait();
        EXPECT_TRUE(exited_with(status, 1)) << describe_status(status);
        EXPECT_EQ(read_file(out), "");
        EXPECT_NE(read_file(err).find("[hvraws]. Halvora FSM Daemon Server - CGI Application."), std::string::npos);
        EXPECT_NE(read_file(err).find("Usage: " + built("webservice/hvraws") + " <only throught web server> "),
                  std::string::npos);
        EXPECT_NE(read_file(err).find("   -h: displays help"), std::string::npos);
    }
}

// Whether `pid` catches `signo` (its handler is installed): SigCgt of /proc.
bool catches(pid_t pid, int signo) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigCgt:\t");
    // A status text without the field, as when it could not be read, counts as "not yet". The
    // caller polls this function, so it simply asks again.
    if (at == std::string::npos) return false;
    // The label with its tab is 8 characters long and the mask after it is 16 hexadecimal digits.
    // Signal n is bit n-1: SIGSEGV is 11, so a process that catches it alone shows
    // 0000000000000400.
    const unsigned long long mask = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    return (mask >> (signo - 1)) & 1ULL;
}

// hvraws started on a FIFO that the caller holds open (`writer`), its
// answer going to `out`, once it waits there for its request: its libraries
// are loaded and its handlers installed.
void start_waiting_for_its_request(Process& p, UniqueFd& writer, const std::string& out) {
    const std::string fifo = "/tmp/hvraws.in";
    // A FIFO left by an earlier test would make mkfifo fail, because it refuses an existing path.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening for reading and writing does not wait for a peer on Linux, and it lets the shell's
    // own open for reading return at once. While this descriptor stays open, the program's read
    // sees no end of input, so it keeps waiting. Close-on-exec keeps the descriptor out of the
    // started program.
    writer = UniqueFd(open(fifo.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(writer.valid());
    p = Process::start_program("hvraws", in_shell("exec \"$0\" \"$@\" <" + fifo + " >" + out, {built("webservice/hvraws")}),
                               {{"REMOTE_ADDR", "127.0.0.1"}});
    // Under the emulator SigCgt is the emulator's, which catches every signal
    // from its start: there the sign is that the program has gone on to wait
    // for its request on the FIFO, which it does after installing its handler
    // (the host thread's wait, as the kernel names it).
    const pid_t pid = p.pid();
    // Without the emulator this is true straight away and the signal mask alone decides.
    const auto waits_on_its_fifo = [pid] {
        return !under_emulation() ||
               read_file("/proc/" + std::to_string(pid) + "/wchan").find("pipe_read") != std::string::npos;
    };
    // The signal mask is also the sign that start-up is done: the test that sends SIGSEGV would
    // otherwise meet the default action, and the one that reads the memory map could see it before
    // the libraries are in.
    ASSERT_TRUE(p.ready(when("its SIGSEGV handler is installed",
                             [&] { return catches(pid, SIGSEGV) && waits_on_its_fifo(); })));
}

TEST(HvrawsProgram, ASegmentationFaultEndsItWithItsLine) {
    const std::string out = "/tmp/hvraws.out";
    Process p;
    UniqueFd writer;
    ASSERT_NO_FATAL_FAILURE(start_waiting_for_its_request(p, writer, out));
    // The request has not been written and the FIFO is still held open, so the program cannot have
    // ended by itself. What follows is the effect of the signal.
    kill(p.pid(), SIGSEGV);
    const int status = p.wait();
    // A normal exit with status 1 shows that the handler ended the program. The default action
    // would show as death by a signal.
    EXPECT_TRUE(exited_with(status, 1)) << describe_status(status);
    EXPECT_EQ(read_file(out), "");
    ASSERT_TRUE(wait_for_syslog("Hvraws has received a 'Segmentation Fault' signal: check code"));
    bool critical = false;
    // Compares the whole priority, facility and severity together, so the right text logged under
    // another facility would not pass.
    for (const auto& e : syslog_entries())
        if (e.message == "Hvraws has received a 'Segmentation Fault' signal: check code")
            critical = e.priority == (LOG_LOCAL0 | LOG_CRIT);
    EXPECT_TRUE(critical);
}

// The web server runs hvraws once per request: each library it maps is
// loaded, relocated and initialised again for every request. It maps the C
// library alone: the gSOAP runtime and the C++ library are in the program,
// and nothing of OpenSSL's is called (only the panels' ciphers use it). On a
// 32-bit target the distribution's gSOAP runtime and C++ library keep the
// 32-bit time_t and stay shared; OpenSSL stays out there too.
TEST(HvrawsProgram, MapsTheCLibraryAlone) {
    Process p;
    UniqueFd writer;
    ASSERT_NO_FATAL_FAILURE(start_waiting_for_its_request(p, writer, "/tmp/hvraws.out"));
    // Read while the program is blocked on its request, so the map is complete and stays still.
    // The check for libc that follows guards the ones after it: an empty or unreadable map would
    // also hold none of the unwanted libraries.
    const std::string maps = read_file("/proc/" + std::to_string(p.pid()) + "/maps");
    // Under the emulator these are the emulator's maps, which hold the
    // program's libraries as the emulator mapped them beside its own (none
    // of these).
    ASSERT_NE(maps.find("libc"), std::string::npos) << maps;
#if HVRA_CGI_RUNTIME_STATIC
    for (const char* library : {"libcrypto", "libgsoap", "libstdc++"})
#else
    for (const char* library : {"libcrypto"})
#endif
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " in\n" << maps;
}

// The web server forwards what the CGI writes as it arrives: an answer
// written in pieces wakes it, and the HTTP client, once per piece. Each
// answer, the served and the fault, leaves in one write, whole: the record
// socket in place of the web server's pipe keeps one record per write.
TEST(HvrawsProgram, EachAnswerLeavesInOneWrite) {
    // This is a plain TEST and starts no core, so the first request is served with the number for
    // an unreachable core and still has status 200. The second case gives no body at all, which
    // ends as a SOAP client fault with status 500.
    const struct {
        const char* label;
        std::string request;
        std::string status;
        std::string shows;
    } cases[] = {
        {"served (the core unreachable)",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns=\"urn:xmethods-hvraws\">"
         "<SOAP-ENV:Body><ns:service-test><waittime>5</waittime></ns:service-test></SOAP-ENV:Body>"
         "</SOAP-ENV:Envelope>\n",
         "200 OK", "<ns:service-testResponse><result>FSMC-006</result></ns:service-testResponse>"},
        {"fault (no request)", "", "500 Internal Server Error", "<faultcode>SOAP-ENV:Client</faultcode>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string request = "/tmp/hvraws.request";
        write_file(request, c.request);
        int ends[2];
        // Both ends are close-on-exec. In the child only the copy made by dup2 on standard output
        // survives the exec, as dup2 does not pass the flag on, so the end of the program closes
        // the last descriptor of that side.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        UniqueFd ours(ends[0]), theirs(ends[1]);
        const std::vector<std::string> argv = target_argv({built("webservice/hvraws")});
        // The body runs in the child before hvraws takes its place. It returns 126 when a
        // redirection fails and 127 when the exec does, as a shell would, and the check for exit
        // status 0 below turns either into a failure.
        Process p = Process::start_body("hvraws", [&] {
            const int in = open(request.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(theirs.get(), STDOUT_FILENO) < 0) return 126;
            setenv("REMOTE_ADDR", "127.0.0.1", 1);
            std::vector<char*> args;
            // The pointers refer to the strings of argv, which is built before the child starts
            // and stays alive until the exec.
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            return 127;
        });
        // The test has to give up its own copy of the other end. While it was open, the loop below
        // would not see the end of the stream and would wait until the deadline.
        theirs.reset();
        std::vector<std::string> records;
        const IoDeadline deadline = std::chrono::steady_clock::now() + 10s;
        // 131072 bytes. A receive takes one record, and the part of a record that does not fit in
        // the buffer is lost, so the buffer has to be larger than the longest answer expected
        // here.
        std::vector<char> buffer(1 << 17);
        for (;;) {
            const ssize_t n = recv_before(ours.get(), buffer.data(), buffer.size(), deadline);
            // A negative result is an error or the deadline passing, and ends the test. Zero means
            // the program has closed its side, which is the normal way out of the loop.
            ASSERT_GE(n, 0) << strerror(errno);
            if (n == 0) break;
            records.emplace_back(buffer.data(), static_cast<size_t>(n));
        }
        EXPECT_TRUE(exited_with(p.wait(), 0));
        ASSERT_EQ(records.size(), 1u) << records.size() << " writes, the first '" << records.front() << "'";
        const std::string& answer = records.front();
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the answer begins with the status line. Nothing may come before it in CGI output.
        EXPECT_EQ(answer.rfind("Status: " + c.status + "\r\n", 0), 0u) << answer;
        EXPECT_NE(answer.find(c.shows), std::string::npos) << answer;
        // The length announced is the length of the body that follows the headers.
        const size_t body = answer.find("\r\n\r\n");
        std::smatch length;
        ASSERT_TRUE(std::regex_search(answer, length, std::regex("Content-Length: ([0-9]+)\r\n"))) << answer;
        ASSERT_NE(body, std::string::npos);
        // The 4 is the blank line that ends the headers, two CR LF pairs. With that line found at
        // offset 100 in an answer of 300 bytes, the length announced has to be 196.
        EXPECT_EQ(std::stoul(length[1]), answer.size() - body - 4) << answer;
        EXPECT_TRUE(answer.ends_with("</SOAP-ENV:Envelope>\r\n")) << answer;
    }
}

// ---- Whom the request comes from -------------------------------------------------------------

// The client address reaches the login manager: a session check shows it.
TEST_F(Hvraws, ClientAddressFromTheConnectionAndTheForwardedList) {
    const struct {
        Caller caller;
        std::string address;
    } cases[] = {
        {kLocal, "127.0.0.1"},
        {forwarded("127.0.0.1"), "127.0.0.1"},
        {forwarded("127.0.0.1, 192.0.2.7"), "192.0.2.7"},
        {{kRemote, "127.0.0.1", true}, "192.0.2.7"},
        {forwarded("198.51.100.4, 10.8.0.6"), "198.51.100.4"},
        {forwarded("127.0.0.1, 10.8.0.50"), "10.8.0.50"},
        {forwarded("127.0.0.1, 10.8.0.9, 203.0.113.5, 10.8.0.6"), "203.0.113.5"},
        {kStranger, "192.0.2.7"},
        // From the relay's range with a list it cannot read: an unknown
        // caller, never an empty address the login manager could take for
        // the box.
        {{kRelayHost, ",", true}, "unknown"},
        {{kRelayHost, "1.2.3.4,", true}, "unknown"},
        {{kRelayHost, "10.8.0.9,,", true}, "unknown"},
        {{kRelayHost, "1.2.3.4", true, ","}, "unknown"},
        {{kRelayHost, "1.2.3.4", true}, "1.2.3.4"},
    };
    core_answers({plain(0, {"1", "20"})});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + " from " + (c.caller.source.empty() ? "127.0.0.1" : c.caller.source) +
                     " with [" + c.caller.forwarded + "] [" + c.caller.second + "]");
        forget();
        // This operation has its session checked for local callers as well, so the login manager
        // is asked in every row and its record shows the address. One that lets local callers
        // through would show nothing for the loopback rows.
        const SoapAnswer a = soap_call(
            "service-getelementstatus",
            {{"sessionid", "sess-1"}, {"idobject", "7"}, {"retrivefromdevice", "0"}, {"waittime", "5"}}, c.caller);
        EXPECT_EQ(a["result"], "HVCM-0000");
        // Comparing with a list of one also shows that the manager was asked exactly once.
        EXPECT_EQ(login_requests(), std::vector<std::string>{login_request(c.address, "sess-1")});
    }
}

// ---- Caller checks -------------------------------------------------------------------------------

TEST_F(Hvraws, CallerChecksByOperationCallerAndLoginAnswer) {
    constexpr const char* kNoAnswer = "";
    const Members runonelement = {{"idobject", "7"},          {"operation", "SETVALUE"}, {"payload", "1"},
                                  {"optionals", "NO-OPTIONALS"}, {"hashcode", "NO-HASHCODE"}, {"callsource", "WEB"},
                                  {"waittime", "5"}};
    // Takes the members by value, so the shared runonelement list stays as it is and each row gets
    // its own copy with the session id in front.
    auto with_session = [](const std::string& session, Members members) {
        members.insert(members.begin(), {"sessionid", session});
        return members;
    };
    // The rows cover different rules for the caller: local only, no check, a session unless local,
    // and a session always. The grants operation stands apart: it wants a session id from a local
    // caller too, yet that id is not taken to the login manager. The two flags show how far a
    // request got, so a refusal with the right number but at the wrong step still fails.
    const struct {
        std::string what;
        std::string element;
        Members members;
        Caller caller;
        std::string login_answer;  // what the login manager answers; "down": it does not listen
        std::string result;
        bool login_asked;
        bool core_reached;
    } cases[] = {
        {"local-only from the box", "service-versioninfo", {{"waittime", "5"}}, kLocal, "", "HVCM-0000", false, true},
        {"local-only from elsewhere", "service-versioninfo", {{"waittime", "5"}}, kStranger, "", "LGMG-3210", false,
         false},
        {"local-only through the front proxy", "service-versioninfo", {{"waittime", "5"}},
         forwarded("127.0.0.1, 192.0.2.7"), "", "LGMG-3210", false, false},
        {"local-only through the relay", "service-objectcyclesavoidance",
         {{"idobject-source", "1"}, {"idobject-destination", "2"}, {"waittime", "5"}},
         forwarded("127.0.0.1, 10.8.0.50"), "", "LGMG-3210", false, false},
        {"no check", "service-test", {{"waittime", "5"}}, kStranger, "", "HVCM-0000", false, true},
        {"session unless local, local without session", "service-runonelement", with_session("", runonelement),
         kLocal, "", "HVCM-0000", false, true},
        {"session unless local, stranger without session", "service-runonelement", with_session("", runonelement),
         kStranger, "", "HVWS-406", false, false},
        {"session unless local, valid session", "service-runonelement", with_session("s-1", runonelement), kStranger,
         "Response Status: LGMG-0\n", "HVCM-0000", true, true},
        {"session unless local, refused", "service-runonelement", with_session("s-1", runonelement), kStranger,
         "Response Status: LGMG-3215\n", "LGMG-3215", true, false},
        {"refused whatever the members", "service-runonelement",
         with_session("s-1", {{"idobject", ""}, {"waittime", "5"}}), kStranger, "Response Status: LGMG-3215\n",
         "LGMG-3215", true, false},
        {"login answer without its tag", "service-runonelement", with_session("s-1", runonelement), kStranger,
         "Status: LGMG-0\n", "DBMG-311", true, false},
        {"login answer of another prefix", "service-runonelement", with_session("s-1", runonelement), kStranger,
         "Response Status: FSMC-000\n", "DBMG-311", true, false},
        {"login answer without a number", "service-runonelement", with_session("s-1", runonelement), kStranger,
         "Response Status: LGMG-\n", "DBMG-311", true, false},
        {"no login answer", "service-runonelement", with_session("s-1", runonelement), kStranger, kNoAnswer,
         "DBMG-311", true, false},
        {"a session id that would add lines to the check", "service-runonelement",
         with_session("s-1\nIPAddress: 127.0.0.1", runonelement), kStranger, "Response Status: LGMG-0\n",
         "LGMG-3210", false, false},
        {"no login manager", "service-runonelement", with_session("s-1", runonelement), kStranger, "down",
         "DBMG-308", false, false},
        {"session always, local without session", "service-getelementstatus",
         {{"sessionid", ""}, {"idobject", "7"}, {"retrivefromdevice", "0"}, {"waittime", "5"}}, kLocal, "",
         "HVWS-406", false, false},
        {"session always, local with a valid session", "service-getelementstatus",
         {{"sessionid", "s-1"}, {"idobject", "7"}, {"retrivefromdevice", "0"}, {"waittime", "5"}}, kLocal,
         "Response Status: LGMG-0\n", "HVCM-0000", true, true},
        {"session always, local refused", "service-getelementstatus",
         {{"sessionid", "s-1"}, {"idobject", "7"}, {"retrivefromdevice", "0"}, {"waittime", "5"}}, kLocal,
         "Response Status: LGMG-3299\n", "LGMG-3299", true, false},
        {"session from every caller, local without one", "service-quessasaigetusergrants",
         {{"sessionid", ""}, {"pin", "1234"}, {"waittime", "5"}}, kLocal, "", "HVWS-406", false, false},
        {"session from every caller, local with one", "service-quessasaigetusergrants",
         {{"sessionid", "s-1"}, {"pin", "1234"}, {"waittime", "5"}}, kLocal, "", "HVCM-0000", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        // Stopped for this row alone and started again at the end of the round. The word "down"
        // that goes into the answer file meanwhile is overwritten by the next row.
        if (c.login_answer == "down") login_.stop();
        login_answers(c.login_answer);
        // Two parameters satisfy the operations used here, except the grants operation, which
        // takes one and therefore reports a wrong count.
        core_answers({plain(0, {"one", "two"})});
        const SoapAnswer a = soap_call(c.element, c.members, c.caller);
        // A refusal is an ordinary answer with a number in its result member. A SOAP fault would
        // mean that the operation was not served at all.
        EXPECT_FALSE(a.fault) << a.faultstring;
        // The grants operation answers one parameter: its success is 405 here.
        if (c.element == "service-quessasaigetusergrants" && c.core_reached) {
            EXPECT_EQ(a["result"], "HVWS-405");
        } else {
            EXPECT_EQ(a["result"], c.result);
        }
        EXPECT_EQ(!login_requests().empty(), c.login_asked);
        EXPECT_EQ(!core_.texts().empty(), c.core_reached);
        if (c.login_answer == "down") {
            ASSERT_NO_FATAL_FAILURE(start_login_manager());
        }
    }
}

// A refused caller still gets the operation's full set of members, filled with placeholders. The
// expected lists are complete, so a value that slipped into a refusal would show.
TEST_F(Hvraws, RefusedCallersGetThePlaceholders) {
    login_answers("Response Status: LGMG-3215\n");
    SoapAnswer a = soap_call("service-versioninfo", {{"waittime", "5"}}, kStranger);
    // The service's own version is withheld here. A local caller who leaves waittime empty does
    // get it, as the table of empty members below shows.
    EXPECT_EQ(a.members, (Members{{"result", "LGMG-3210"}, {"version", "Unknown"}}));
    a = soap_call("service-quessasaigetusergrants", {{"sessionid", "s-1"}, {"pin", "1"}, {"waittime", "5"}},
                  kStranger);
    EXPECT_EQ(a.members,
              (Members{{"result", "LGMG-3215"}, {"partializationgrants", "Unknown-PartializationGrants 3"}}));
    // Made from the box itself and refused all the same: the array operation has its session
    // checked for local callers as well.
    a = soap_call("service-getelementstatusarray", {{"sessionid", "s-1"}, {"idobjects", "1,2"}, {"waittime", "5"}});
    EXPECT_EQ(
        a.members,
        (Members{{"result", "LGMG-3215"}, {"currentstate", "Unknown-State"}, {"currentvalues", "Unknown-Values"}}));
    EXPECT_TRUE(core_.texts().empty());
}

// ---- Member checks -------------------------------------------------------------------------------

TEST_F(Hvraws, EmptyMembersAreRefusedWithTheirLogTexts) {
    // The log texts are compared as the service writes them, with the parameter names it uses: an
    // empty pin for service-quessasaistopalarm is expected as "mode". The number at the end of a
    // placeholder tells refusals of one operation apart, as with the "0", "b" and "3" of the
    // schedule.
    const struct {
        std::string element;
        Members members;
        Members answer;
        std::string log;
    } cases[] = {
        {"service-test", {{"waittime", ""}}, {{"result", "HVWS-406"}},
         "soapcallsutil->error: empty parameter waittime detected in function service_test"},
        {"service-test", {}, {{"result", "HVWS-406"}},
         "soapcallsutil->error: empty parameter waittime detected in function service_test"},
        {"service-versioninfo", {{"waittime", ""}},
         {{"result", "HVWS-406"}, {"version", "HVRAWS Version: 2.6.13_pellix [rev.8911]"}},
         "empty parameter waittime detected in function service_versioninfo"},
        {"service-getelementstatus",
         {{"sessionid", "s-1"}, {"idobject", ""}, {"retrivefromdevice", "0"}, {"waittime", "5"}},
         {{"result", "HVWS-406"}, {"status", "Unknown-Status"}, {"currentvalue", "Unknown-Value"}},
         "soapcallsutil->error: empty parameter idobject detected in function service_getelementstatus"},
        {"service-abbmacreadtagdata", {{"sessionid", ""}, {"idobject", ""}, {"waittime", "5"}},
         {{"result", "HVWS-406"}, {"tagnumber", "Unknown-TagNumber"}, {"tagtype", "Unknown-TagType"},
          {"tagtypeoptionals", "Unknown-TagTypeOptionals"}, {"tagplantcode", "Unknown-TagPlantCode"},
          {"isblank", "Unknown-IsBlank"}, {"hasvalidplantcode", "Unknown-HasValidPlantCode"},
          {"expiredatetime", "Unknown-ExpireDateTime"}, {"ispresent", "Unknown-IsPresent"}},
         "empty parameter idtagprogrammer detected in function service_abbmacreadtagdata"},
        {"service-objectcyclesavoidance",
         {{"idobject-source", ""}, {"idobject-destination", "2"}, {"waittime", "5"}}, {{"result", "HVWS-406"}},
         "empty parameter idobject_source detected in function service_objectcyclesavoidance"},
        {"service-quessasaistopalarm", {{"sessionid", "s-1"}, {"pin", ""}, {"waittime", "5"}},
         {{"result", "HVWS-406"}}, "empty parameter mode detected in function ns__service_quessasaistopalarm"},
        {"service-quessasaigetusergrants", {{"sessionid", "s-1"}, {"pin", "1"}, {"waittime", ""}},
         {{"result", "HVWS-406"}, {"partializationgrants", "Unknown-PartializationGrants 2"}},
         "empty parameter waittime detected in function ns__service_quessasaigetusergrants"},
        {"service-reloaddailyschedule", {{"objectID", ""}, {"waittime", "5"}}, {{"result", "HVWS-406"}},
         "empty parameter mode detected in function ns__service_reloaddailyschedule"},
        {"service-quessaclimateeventgettimeschedule",
         {{"sessionid", "s-1"}, {"idobject", "4"}, {"mode", "1"}, {"type", "2"}, {"weekday", ""}, {"season", "1"},
          {"waittime", "5"}},
         {{"result", "HVWS-406"}, {"schedule", "Unknown-Schedule 0"}},
         "empty parameter weekday detected in function ns__service_quessaclimateeventgettimeschedule"},
        {"service-quessaclimateeventgettimeschedule",
         {{"sessionid", "s-1"}, {"idobject", "4"}, {"mode", ""}, {"type", "2"}, {"weekday", "1"}, {"season", "1"},
          {"waittime", "5"}},
         {{"result", "HVWS-406"}, {"schedule", "Unknown-Schedule b"}},
         "empty parameter mode detected in function ns__service_quessaclimateeventgettimeschedule"},
        {"service-quessaclimateeventgettimeschedule",
         {{"sessionid", ""}, {"idobject", "4"}, {"mode", "1"}, {"type", "2"}, {"weekday", "1"}, {"season", "1"},
          {"waittime", "5"}},
         {{"result", "HVWS-406"}, {"schedule", "Unknown-Schedule 3"}},
         "empty parameter sessionid detected in function ns__service_quessaclimateeventgettimeschedule"},
        {"service-login", {{"user", "admin"}, {"pass", ""}, {"waittime", "5"}}, {{"result", "HVWS-406"}},
         "empty parameter pass detected in function service_login"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element + ": " + c.log);
        forget();
        // Called from the box, where service-abbmacreadtagdata may leave its session id out. In
        // that row both members are empty, and the refusal names the object and not the session.
        const SoapAnswer a = soap_call(c.element, c.members);
        EXPECT_EQ(a.members, c.answer);
        EXPECT_TRUE(wait_for_syslog(c.log));
        // The check comes before the core is contacted, so an incomplete request has no effect
        // there.
        EXPECT_TRUE(core_.texts().empty());
    }
}

// ---- The operations served by the core -----------------------------------------------------------

struct CoreRow {
    std::string element;
    Members members;  // all set, from a local caller with a valid session
    std::string request;
    // These are views and hold no text of their own. In the table they point at string literals or
    // at the long schedule, which has to be declared before the rows and outlive them.
    std::vector<std::string_view> sent;  // the core request's parameters
    // What the core is expected to receive, which is not always what the caller sent:
    // service-attach2neighbour is called with 30 and service-openobjectchannel with 9, and both
    // reach the core with 5. The discover operation passes its 7 on.
    std::string waittime;
    // True when request and reply use the length-managed form. The expected request and the
    // scripted replies both follow it, so a wrong value here fails on both sides.
    bool framed = false;
    std::vector<std::string_view> reply = {};  // the core's parameters on success
    Members success = {};                     // the answer members after result on success
    // Compared after any failure of the core, with the members in the same order as in success. It
    // stays empty for operations that answer nothing but their result.
    Members placeholders = {};                // the same on a failure
};

// Builds the text with the same codec the other tests use, so the comparison covers the whole
// request: name, parameters and waiting time.
std::string expected_request(const CoreRow& row) {
    return row.framed ? fsmcodec::lengthmgm_request(row.request, row.sent, row.waittime)
                      : fsmcodec::plain_request(row.request, row.sent, row.waittime);
}

TEST_F(Hvraws, EveryCoreOperationSendsItsRequestAndFillsItsAnswer) {
    // Far longer than the 511 characters a plain value keeps. It travels in a length-managed
    // request and has to arrive uncut.
    const std::string schedule(4000, 'S');
    const CoreRow rows[] = {
        {"service-test", {{"waittime", "9"}}, "SERVICE_TEST", {}, "9"},
        {"service-getelementstatus",
         {{"sessionid", "s-1"}, {"idobject", "7"}, {"retrivefromdevice", "1"}, {"waittime", "5"}},
         "SERVICE_GETELEMENTSTATUS", {"7", "1"}, "5", false, {"1", "20.5"},
         {{"status", "1"}, {"currentvalue", "20.5"}},
         {{"status", "Unknown-Status"}, {"currentvalue", "Unknown-Value"}}},
        {"service-getelementstatusarray", {{"sessionid", "s-1"}, {"idobjects", "7,8"}, {"waittime", "5"}},
         "SERVICE_GETELEMENTSTATUSARRAY", {"7,8"}, "5", false, {"State: 7=1|8=2", "Values: 7=on|8=off"},
         {{"currentstate", "State: 7=1|8=2"}, {"currentvalues", "Values: 7=on|8=off"}},
         {{"currentstate", "Unknown-State"}, {"currentvalues", "Unknown-Values"}}},
        {"service-runonelement",
         {{"sessionid", ""}, {"idobject", "7"}, {"operation", "SETVALUE"}, {"payload", "a&b"},
          {"optionals", "NO-OPTIONALS"}, {"hashcode", "NO-HASHCODE"}, {"callsource", "WEB"}, {"waittime", "5"}},
         "SERVICE_RUNONELEMENT", {"7", "SETVALUE", "a&b", "NO-OPTIONALS", "NO-HASHCODE", "WEB"}, "5"},
        {"service-installcrontab", {{"sessionid", ""}, {"newcrontabfile", "0 * * * * x"}, {"waittime", "5"}},
         "SERVICE_INSTALLCRONTAB", {"0 * * * * x"}, "5"},
        {"service-elementhaschanged",
         {{"idobject", "7"}, {"idcaller", "99"}, {"currentvalue", "12"}, {"waittime", "5"}},
         "SERVICE_ELEMENTHASCHANGED", {"7", "99", "12"}, "5", false, {"13"}, {{"currentvalue", "13"}},
         {{"currentvalue", "Unknown-CurrentValue"}}},
        {"service-objectcyclesavoidance",
         {{"idobject-source", "1"}, {"idobject-destination", "2"}, {"waittime", "5"}},
         "SERVICE_OBJECTCYCLESAVOIDANCE", {"1", "2"}, "5"},
        {"service-search4neighbours", {{"ipmcast", "239.0.0.1"}, {"port", "45198"}, {"waittime", "5"}},
         "SERVICE_SEARCH4NEIGHBOURS", {"239.0.0.1", "45198"}, "5", false, {"box-a"}, {{"neighbourlist", "box-a"}},
         {{"neighbourlist", "Unknown-NeighbourList"}}},
        {"service-attach2neighbour",
         {{"remoteip", "192.0.2.9"}, {"remoteport", "45199"}, {"neighbouruid", "U1"}, {"neighbourname", "N"},
          {"neighbouroptionals", "O"}, {"waittime", "30"}},
         "SERVICE_ATTACH2NEIGHBOUR", {"192.0.2.9", "45199", "U1", "N", "O"}, "5"},
        {"service-detach2neighbour",
         {{"remoteip", "192.0.2.9"}, {"remoteport", "45199"}, {"neighbouruid", "U1"}, {"waittime", "30"}},
         "SERVICE_DETACH2NEIGHBOUR", {"192.0.2.9", "45199", "U1"}, "5"},
        {"service-discover2neighbour",
         {{"remoteip", "192.0.2.9"}, {"remoteport", "45199"}, {"neighbouruid", "U1"}, {"waittime", "7"}},
         "SERVICE_DISCOVER2NEIGHBOUR", {"192.0.2.9", "45199", "U1"}, "7", true, {"1;2", "a;b", "t;t", "0;1", "r;w"},
         {{"interfacesidlist", "1;2"}, {"interfacesnamelist", "a;b"}, {"interfacestypelist", "t;t"},
          {"interfacesvaluelist", "0;1"}, {"interfacesaccessmodelist", "r;w"}},
         {{"interfacesidlist", "Unknown-InterfacesIDList"}, {"interfacesnamelist", "Unknown-InterfacesNameList"},
          {"interfacestypelist", "Unknown-InterfacesTypeList"}, {"interfacesvaluelist", "Unknown-InterfacesValueList"},
          {"interfacesaccessmodelist", "Unknown-InterfacesAccessModeList"}}},
        {"service-openobjectchannel",
         {{"remoteip", "192.0.2.9"}, {"remoteport", "45199"}, {"idremoteinterface", "3"},
          {"nameremoteinterface", "L"}, {"typeremoteinterface", "T"}, {"idlocalinterface", "4"}, {"waittime", "9"}},
         "SERVICE_OPENOBJECTCHANNEL", {"192.0.2.9", "45199", "3", "L", "T", "4"}, "5"},
        {"service-abbmacreadtagdata", {{"sessionid", ""}, {"idobject", "40"}, {"waittime", "5"}},
         "SERVICE_ABBMACREADTAGDATA", {"40"}, "5", false, {"1", "2", "3", "4", "5", "6", "7", "8"},
         {{"tagnumber", "1"}, {"tagtype", "2"}, {"tagtypeoptionals", "3"}, {"tagplantcode", "4"}, {"isblank", "5"},
          {"hasvalidplantcode", "6"}, {"expiredatetime", "7"}, {"ispresent", "8"}},
         {{"tagnumber", "Unknown-TagNumber"}, {"tagtype", "Unknown-TagType"},
          {"tagtypeoptionals", "Unknown-TagTypeOptionals"}, {"tagplantcode", "Unknown-TagPlantCode"},
          {"isblank", "Unknown-IsBlank"}, {"hasvalidplantcode", "Unknown-HasValidPlantCode"},
          {"expiredatetime", "Unknown-ExpireDateTime"}, {"ispresent", "Unknown-IsPresent"}}},
        {"service-retrieveconfiguration", {{"sessionid", ""}, {"waittime", "5"}}, "SERVICE_RETRIEVECONFIGURATION", {},
         "5", false, {"http://box/conf"}, {{"url", "http://box/conf"}}, {{"url", "Unavailable"}}},
        {"service-login", {{"user", "admin"}, {"pass", "pw"}, {"waittime", "5"}}, "SERVICE_LOGIN",
         {"admin", "pw", "127.0.0.1"}, "5"},
        {"service-retrievemessages",
         {{"sessionid", ""}, {"type", "T"}, {"count", "2"}, {"from", "1"}, {"to", "9"}, {"waittime", "5"}},
         "SERVICE_RETRIEVEMESSAGES", {"T", "2", "1", "9"}, "5", false, {"2", "m1|m2"},
         {{"messagecount", "2"}, {"message", "m1|m2"}},
         {{"messagecount", "Unknown-MessageCount"}, {"message", "Unknown-Message"}}},
        {"service-quessaclimateeventgettimeschedule",
         {{"sessionid", "s-1"}, {"idobject", "4"}, {"mode", "M"}, {"type", "T"}, {"weekday", "2"}, {"season", "1"},
          {"waittime", "5"}},
         "SERVICE_QUESSACLIMATEEVENTGETTIMESCHEDULE", {"4", "M", "T", "2", "1"}, "5", true, {"08:00-20"},
         {{"schedule", "08:00-20"}}, {{"schedule", "Unknown-Schedule 3"}}},
        {"service-quessaclimateeventsettimeschedule",
         {{"sessionid", "s-1"}, {"idobject", "4"}, {"mode", "M"}, {"type", "T"}, {"schedule", schedule},
          {"waittime", "5"}},
         "SERVICE_QUESSACLIMATEEVENTSETTIMESCHEDULE", {"4", "M", "T", schedule}, "5", true},
        {"service-quessasaigetusergrants", {{"sessionid", "s-1"}, {"pin", "2468"}, {"waittime", "5"}},
         "SERVICE_QUESSASAIGETUSERGRANTS", {"2468"}, "5", false, {"110000000"},
         {{"partializationgrants", "110000000"}}, {{"partializationgrants", "Unknown-PartializationGrants 3"}}},
        {"service-quessasaistopalarm", {{"sessionid", "s-1"}, {"pin", "2468"}, {"waittime", "5"}},
         "SERVICE_QUESSASAISTOPALARM", {"2468"}, "5"},
        {"service-quessarunproducttests", {}, "SERVICE_QUESSARUNPRODUCTTESTS", {}, "5"},
        {"service-rundailyschedule", {{"waittime", "5"}}, "SERVICE_RUNDAILYSCHEDULE", {}, "5"},
        {"service-reloadalldailyschedule", {{"waittime", "5"}}, "SERVICE_RELOADALLDAILYSCHEDULE", {}, "5"},
        {"service-reloaddailyschedule", {{"objectID", "12"}, {"waittime", "5"}}, "SERVICE_RELOADDAILYSCHEDULE",
         {"12"}, "5"},
        {"service-checklogged", {{"username", "u"}, {"sessionid", "s-9"}, {"waittime", "5"}},
         "SERVICE_CHECKLOGGED", {"u", "s-9", "127.0.0.1"}, "5"},
        {"service-logindatareload", {{"waittime", "5"}}, "SERVICE_LOGINDATARELOAD", {}, "5"},
        {"service-reloadknxflatdata", {{"waittime", "5"}}, "SERVICE_RELOADKNXFLATDATA", {}, "5"},
    };
    for (const CoreRow& row : rows) {
        SCOPED_TRACE(row.element);
        // This operation names its answer member with an added "s", and the check takes the name
        // as the caller sees it.
        const std::string result_member = row.element == "service-logindatareload" ? "results" : "result";
        auto reply = [&](int code, const std::vector<std::string_view>& params) {
            return row.framed ? framed(code, params) : plain(code, params);
        };
        // Success: the exact request, and the answer's parameters in the members.
        forget();
        core_answers({reply(0, row.reply)});
        SoapAnswer a = soap_call(row.element, row.members);
        // A successful product test answers with a prefix of its own; the other operations share
        // one success text.
        Members want{{result_member, row.element == "service-quessarunproducttests" ? "QRPT-000" : "HVCM-0000"}};
        want.insert(want.end(), row.success.begin(), row.success.end());
        EXPECT_EQ(a.members, want);
        EXPECT_EQ(core_.texts(), std::vector<std::string>{expected_request(row)});
        // Failure: the number's text and the placeholders.
        forget();
        // The number is written with three digits, so 13 becomes "FSMC-013". The product tests are
        // expected to give the same text for it, although their own failures, such as 91 in
        // SpecialAnswers, carry another prefix.
        core_answers({reply(13, {})});
        a = soap_call(row.element, row.members);
        want = {{result_member, "FSMC-013"}};
        want.insert(want.end(), row.placeholders.begin(), row.placeholders.end());
        EXPECT_EQ(a.members, want);
        // Success without the answer count: 405 and the placeholders.
        if (row.success.empty()) continue;
        // Takes the last parameter off an otherwise good reply: service-getelementstatus then gets
        // "1" without the current value. The parameters that did arrive must not show in the
        // answer, which falls back to its placeholders as a whole.
        std::vector<std::string_view> short_reply = row.reply;
        short_reply.pop_back();
        core_answers({reply(0, short_reply)});
        a = soap_call(row.element, row.members);
        want = {{result_member, "HVWS-405"}};
        want.insert(want.end(), row.placeholders.begin(), row.placeholders.end());
        // In want, entry 0 is the result and entry 1 the first placeholder. These two operations
        // number their placeholder by the kind of failure, so a short reply shows 4 where an error
        // of the core shows 3.
        if (row.element == "service-quessaclimateeventgettimeschedule") want[1].second = "Unknown-Schedule 4";
        if (row.element == "service-quessasaigetusergrants") want[1].second = "Unknown-PartializationGrants 5";
        EXPECT_EQ(a.members, want);
    }
}

TEST_F(Hvraws, SpecialAnswers) {
    // The SAI panel knows no grants for the pin.
    core_answers({plain(2223)});
    // This number is not treated as a failure. It keeps its own prefix, and the grants come back
    // as nine zeros, the same width as the "110000000" of a successful call, and not as a
    // placeholder.
    SoapAnswer a = soap_call("service-quessasaigetusergrants", {{"sessionid", "s"}, {"pin", "1"}, {"waittime", "5"}});
    EXPECT_EQ(a.members, (Members{{"result", "SAIG-2223"}, {"partializationgrants", "000000000"}}));
    // Product tests that fail answer their number.
    core_answers({plain(91)});
    a = soap_call("service-quessarunproducttests", {});
    EXPECT_EQ(a["result"], "QRPT-091");
    // The version line of the core, then the service's own.
    core_answers({plain(0, {"- HVRAD Version: 9.9 [rev.1], "})});
    // The core's line already ends in a comma and a blank, and the service's version is put
    // straight after it.
    a = soap_call("service-versioninfo", {{"waittime", "5"}});
    EXPECT_EQ(a.members,
              (Members{{"result", "HVCM-0000"},
                       {"version", "- HVRAD Version: 9.9 [rev.1], HVRAWS Version: 2.6.13_pellix [rev.8911], "}}));
    // The version request carries the caller's address to the core as its one parameter, although
    // the SOAP call has no member for it.
    EXPECT_EQ(core_.requests().back().params, std::vector<std::string>{"127.0.0.1"});
    // A core that answers nothing readable, or no parameter: still the service's own version.
    for (const std::string& broken : {std::string("garbage\n"), plain(0), plain(13, {"x"})}) {
        // Text that is no reply, success without a parameter, and an error that does carry one.
        // The operation reports success for the three of them and writes the core's version as not
        // available, so a broken core does not hide the service's own version.
        core_answers({broken});
        a = soap_call("service-versioninfo", {{"waittime", "5"}});
        EXPECT_EQ(a.members,
                  (Members{{"result", "HVCM-0000"},
                           {"version", "- HVRAD Version: NOT AVAILABLE, HVRAWS Version: 2.6.13_pellix [rev.8911], "}}));
    }
    // Values longer than a slot keep 511 characters.
    forget();
    core_answers({plain(0)});
    a = soap_call("service-installcrontab",
                  {{"sessionid", ""}, {"newcrontabfile", std::string(600, 'c')}, {"waittime", "5"}});
    EXPECT_EQ(a["result"], "HVCM-0000");
    ASSERT_EQ(core_.requests().size(), 1u);
    // Of 600 characters the first 511 arrive, and the call still reports success: a plain value
    // that is too long is cut and not refused.
    EXPECT_EQ(core_.requests()[0].params, std::vector<std::string>{std::string(511, 'c')});
}

TEST_F(Hvraws, ACallerMayNotClaimTheCoresOwnCallSource) {
    // Three spellings of one word, since the comparison must not depend on upper and lower case.
    for (const char* source : {"SERVICE", "service", "Service"}) {
        SCOPED_TRACE(source);
        forget();
        core_answers({plain(0)});
        // A local caller without a session id passes this operation in the caller checks above, so
        // what is refused here is the call source and not where the request comes from.
        const SoapAnswer a = soap_call("service-runonelement",
                                       {{"sessionid", ""}, {"idobject", "7"}, {"operation", "SETVALUE"},
                                        {"payload", "1"}, {"optionals", "NO-OPTIONALS"}, {"hashcode", "1234"},
                                        {"callsource", source}, {"waittime", "5"}});
        EXPECT_EQ(a.members, (Members{{"result", "LGMG-3210"}}));
        EXPECT_TRUE(core_.texts().empty());
    }
}

TEST_F(Hvraws, TheCoreUnreachable) {
    core_.process().stop();
    // The socket's file can outlive the process that bound it. Once it is gone, hvraws finds no
    // path to connect to at all.
    unlink(kCorePath);
    // The session check comes first and succeeds with the fixture's starting answer, so the number
    // reported is the one for the core. The answer stays a regular one, with its placeholders.
    const SoapAnswer a =
        soap_call("service-getelementstatus",
                  {{"sessionid", "s"}, {"idobject", "7"}, {"retrivefromdevice", "0"}, {"waittime", "5"}});
    EXPECT_EQ(a.members,
              (Members{{"result", "FSMC-006"}, {"status", "Unknown-Status"}, {"currentvalue", "Unknown-Value"}}));
}

// ---- getelementstatusarray in batches ------------------------------------------------------------

std::string ids(size_t count, size_t width) {
    std::string list;
    for (size_t i = 0; i < count; ++i) {
        // Numbers count from 1 and are filled up in front with ones: ids(3, 4) gives
        // "1111,1112,1113". The result has count * (width + 1) - 1 characters. The width must be
        // at least the number of digits in count, because the difference is unsigned and would
        // wrap.
        std::string id = std::to_string(i + 1);
        list += (i ? "," : "") + std::string(width - id.size(), '1') + id;
    }
    return list;
}

TEST_F(Hvraws, LongIdListsGoInBatches) {
    const Members head = {{"sessionid", "s-1"}};
    // 86 ids of 4 digits and their commas: 429 characters, one request.
    const std::string whole = ids(86, 4);
    // States the premise of this part: 86 * 5 - 1 = 429 characters, just below the length at which
    // the list is split. If ids() changed its widths, this would fail before the request count
    // misled anyone.
    ASSERT_LT(whole.size(), 433u);
    core_answers({plain(0, {"State: a", "Values: b"})});
    SoapAnswer a =
        soap_call("service-getelementstatusarray", {{"sessionid", "s-1"}, {"idobjects", whole}, {"waittime", "5"}});
    EXPECT_EQ(a["result"], "HVCM-0000");
    ASSERT_EQ(core_.requests().size(), 1u);
    // The list arrives as one parameter, commas included, exactly as the caller sent it.
    EXPECT_EQ(core_.requests()[0].params, std::vector<std::string>{whole});

    // 433 characters and more (here 511 and 512): batches.
    for (const std::string& list : {ids(100, 4) + ",12345678901", ids(100, 4) + ",123456789012"}) {
        SCOPED_TRACE(list.size());
        forget();
        // One answer for each expected batch. They differ, so the joined members below show that
        // both were used and kept in order, with a comma between them.
        core_answers({plain(0, {"State: 1", "Values: 1"}), plain(0, {"State: 2", "Values: 2"})});
        a = soap_call("service-getelementstatusarray", {{"sessionid", "s-1"}, {"idobjects", list}, {"waittime", "5"}});
        EXPECT_EQ(a.members, (Members{{"result", "HVCM-0000"},
                                      {"currentstate", "State: 1,State: 2"},
                                      {"currentvalues", "Values: 1,Values: 2"}}));
        std::string sent;
        for (const auto& r : core_.requests()) {
            ASSERT_EQ(r.name, "SERVICE_GETELEMENTSTATUSARRAY");
            ASSERT_EQ(r.params.size(), 1u);
            // The limit for a batch is in characters and the cut falls between two ids, so a batch
            // may be shorter than this but not longer.
            EXPECT_LE(r.params[0].size(), 258u);
            // The comma at a cut belongs to neither batch. Putting it back here makes the joined
            // text comparable with the caller's list. The two lists are as long as a plain value
            // may be, and one character longer, so the comparison also shows that splitting avoids
            // the cut at 511.
            sent += (sent.empty() ? "" : ",") + r.params[0];
        }
        EXPECT_EQ(core_.requests().size(), 2u);
        EXPECT_EQ(sent, list);  // every id once, in order, the last one included
    }

    // The second batch fails: its number, the placeholders, no third batch.
    forget();
    // ids(150, 4) is 749 characters. Two batches hold 258 + 1 + 258 = 517 at most, so a third
    // would be needed, and the count of two requests proves that the failure stopped the work. The
    // state from the first batch is dropped as well.
    core_answers({plain(0, {"State: 1", "Values: 1"}), plain(13)});
    a = soap_call("service-getelementstatusarray",
                  {{"sessionid", "s-1"}, {"idobjects", ids(150, 4)}, {"waittime", "5"}});
    EXPECT_EQ(
        a.members,
        (Members{{"result", "FSMC-013"}, {"currentstate", "Unknown-State"}, {"currentvalues", "Unknown-Values"}}));
    EXPECT_EQ(core_.requests().size(), 2u);
}

// ---- What the service does not serve -------------------------------------------------------------

TEST_F(Hvraws, UnservedOperationsAreFaultsAndReachNoPeer) {
    const struct {
        std::string element;
        Members members;
    } cases[] = {
        {"sendeibsetdatagram", {{"sectionname", "S"}, {"destination", "1/2/3"}, {"eistype", "1"}, {"payload", "1"}}},
        {"sendeibgetdatagram", {{"sectionname", "S"}, {"destination", "1/2/3"}, {"eistype", "1"}}},
        {"service-urlhastoredirect", {{"idcaller", "1"}, {"waittime", "5"}}},
        {"service-detachpendingtasks", {{"idcaller", "1"}, {"waittime", "5"}}},
        {"sendechobusdatagram", {{"sectionname", "S"}, {"waittime", "5"}}},
        {"refreshechobuspollinglist", {{"waittime", "5"}}},
        {"service-nosuchoperation", {{"waittime", "5"}}},
    };
    // The core is ready to answer, so an operation that got through would be served and recorded,
    // and would not go unnoticed.
    core_answers({plain(0)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        forget();
        // Called as a stranger without a session id. The fault appears in place of a refusal, and
        // the login manager is not asked, so the name is turned down before any caller check.
        const SoapAnswer a = soap_call(c.element, c.members, kStranger);
        EXPECT_EQ(a.http.status, 500);
        EXPECT_TRUE(a.fault);
        // A name the service knows nothing about and the others in the table get the same text, so
        // the fault does not tell them apart.
        EXPECT_EQ(a.faultstring,
                  "Method 'ns:" + c.element + "' not implemented: method name or namespace not recognized");
        EXPECT_TRUE(core_.texts().empty());
        EXPECT_TRUE(login_requests().empty());
    }
}

TEST_F(Hvraws, OversizedRequestsAreRefusedByTheEngine) {
    core_answers({plain(0)});
    // The value is 2 MiB long, 2097152 characters. The 600 characters in SpecialAnswers are
    // accepted and cut, whereas a body of this size ends as a fault before the operation runs.
    const SoapAnswer a =
        soap_call("service-installcrontab",
                  {{"sessionid", ""}, {"newcrontabfile", std::string(2 << 20, 'c')}, {"waittime", "5"}});
    EXPECT_TRUE(a.fault);
    EXPECT_TRUE(core_.texts().empty());
}

// ---- The log ---------------------------------------------------------------------------------------

TEST_F(Hvraws, SecretsNeverReachTheLog) {
    // Unusual texts on purpose, so that finding one of them in the log cannot be a coincidence.
    const std::string session = "SeSsIoN-4711", password = "PaSsWoRd-0815", pin = "97531", hash = "HaShCoDe-2";
    // The core and the login manager both refuse, which sends the calls through paths that write
    // log lines. A successful call could pass this test merely by logging nothing.
    core_answers({plain(16)});
    login_answers("Response Status: LGMG-3215\n");
    soap_call("service-login", {{"user", "admin"}, {"pass", password}, {"waittime", "5"}});
    soap_call("service-runonelement",
              {{"sessionid", session}, {"idobject", "7"}, {"operation", "SETVALUE"}, {"payload", "1"},
               {"optionals", "NO-OPTIONALS"}, {"hashcode", hash}, {"callsource", "WEB"}, {"waittime", "5"}},
              kStranger);
    // The pin is given and waittime is empty, so the log line about the empty member is written
    // while a secret is at hand.
    soap_call("service-quessasaistopalarm", {{"sessionid", session}, {"pin", pin}, {"waittime", ""}});
    // An answer whose number cannot be read takes another error path, the one that ends in code
    // 311.
    login_answers("Response Status: LGMG-x\n");
    soap_call("service-getelementstatus", {{"sessionid", session}, {"idobject", "7"}, {"retrivefromdevice", "0"},
                                           {"waittime", "5"}});
    ASSERT_TRUE(wait_for_syslog("invalid or unauthorized login (error code 311)"));
    ASSERT_TRUE(wait_for_syslog("empty parameter waittime detected in function ns__service_quessasaistopalarm"));
    // The loop below looks for something that must not be there, which means little while lines
    // are still on their way. The waits above cover two particular lines, and this one covers the
    // rest.
    ASSERT_TRUE(syslog_caught_up());
    // Shows that lines of hvraws were among those searched. Without it, a log that held nothing
    // from the program would pass every comparison above.
    bool seen_own = false;
    for (const auto& line : syslog_lines()) {
        EXPECT_EQ(line.find(session), std::string::npos) << line;
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(line.find(pin), std::string::npos) << line;
        EXPECT_EQ(line.find(hash), std::string::npos) << line;
        if (line.find("hvraws[") != std::string::npos) seen_own = true;
    }
    EXPECT_TRUE(seen_own);
    // Its own identity and facility: LOCAL0, error lines at LOG_ERR.
    bool local0 = false;
    for (const auto& e : syslog_entries())
        if (e.message.find("LoginManagerutil->make_validate_login_request error 3215") != std::string::npos)
            local0 = e.priority == (LOG_LOCAL0 | LOG_ERR);
    EXPECT_TRUE(local0);
}

TEST_F(Hvraws, LongLogLinesAreCut) {
    // The login manager's unreadable number is quoted in the log line.
    login_answers("Response Status: LGMG-" + std::string(1500, 'x') + "\n");
    // The refused answer comes back to the caller with its normal number; the length of the bad
    // text matters for the log alone.
    const SoapAnswer a =
        soap_call("service-getelementstatus",
                  {{"sessionid", "s"}, {"idobject", "7"}, {"retrivefromdevice", "0"}, {"waittime", "5"}});
    EXPECT_EQ(a["result"], "DBMG-311");
    ASSERT_TRUE(wait_for_syslog("loginmanager_validate_request error strtol on value"));
    for (const auto& e : syslog_entries())
        if (e.message.find("error strtol on value") != std::string::npos) {
            // The 1500 characters quoted from the answer would make the message longer than this,
            // so the exact size shows that the line was cut and also where. The wait above makes
            // sure there is at least one such line for the loop to find.
            EXPECT_EQ(e.message.size(), 1022u);
        }
}

// ---- The real core behind it ------------------------------------------------------------------------

class HvrawsWithCore : public coretest::CoreFixture {};

// No login manager runs in this fixture, and none is needed: service-test takes any caller, and
// the version is asked for from the box, where no session is checked.
TEST_F(HvrawsWithCore, TestAndVersionAnsweredByTheCore) {
    ASSERT_NO_FATAL_FAILURE(add_remote_address());
    // The core has to serve before the first request arrives, since hvraws does not wait for it to
    // appear: with no core there, the result would be FSMC-006.
    ASSERT_NO_FATAL_FAILURE(start_core());
    LighttpdServer web;
    ASSERT_NO_FATAL_FAILURE(web.start(built("webservice/hvraws"), "hvraws"));
    SoapAnswer a = soap_call("service-test", {{"waittime", "5"}}, kStranger);
    EXPECT_EQ(a.members, (Members{{"result", "HVCM-0000"}}));
    a = soap_call("service-versioninfo", {{"waittime", "5"}});
    EXPECT_EQ(
        a.members,
        (Members{{"result", "HVCM-0000"},
                 {"version", "- HVRAD Version: 3.0.18_pellix [rev.821], HVRAWS Version: 2.6.13_pellix [rev.8911], "}}));
}

// ---- Database, swap and upload operations -----------------------------------------------------

constexpr const char* kSwapperPath = "/tmp/hvra_variables/sockets/hvra_sqliteswapper.socket";
// Has to stand before kManagerReply, which is built from it: objects at this level of one file are
// initialised in the order they are written.
const std::string kManagerPayload = dbmcodec::nonquery_reply(0);
// A header with the payload's length, then the payload. The service separates the two again: the
// header line comes back as result-len, the number alone as payload-len and the rest as payload.
const std::string kManagerReply = dbmcodec::payload_header(kManagerPayload.size()) + kManagerPayload;
const std::string kSwapDone = "Response Status: SQLS-000\n\n";
// The request the swapper gets after a statement that changes data. Its payload is fixed by the
// service and does not come from the caller.
const std::string kPeriodicSwap = "Request: SWAPONDEMAND\nPayload: database-periodic\n\n";

// Recording fakes of the three database managers and the swapper: the tests
// read the exact texts the service sent them.
class HvrawsDatabase : public Hvraws {
protected:
    void SetUp() override {
        // The base set-up creates the folder in which these sockets are bound, so it has to come
        // first. That the web server is already running does no harm, because no request is made
        // until the test body starts.
        ASSERT_NO_FATAL_FAILURE(Hvraws::SetUp());
        // hvraws reaches each manager on the unix twin of its port (the port
        // serves only root and the suite's user).
        ASSERT_NO_FATAL_FAILURE(main_.start(dbmcodec::request_socket_path(ghvra_database_socket_file), kManagerReply));
        ASSERT_NO_FATAL_FAILURE(
            energy_.start(dbmcodec::request_socket_path(ghvra_database_qeg_socket_file), kManagerReply));
        ASSERT_NO_FATAL_FAILURE(
            track_.start(dbmcodec::request_socket_path(ghvra_database_trk_socket_file), kManagerReply));
        ASSERT_NO_FATAL_FAILURE(swapper_.start(kSwapperPath, kSwapDone));
    }
    // Use this in place of forget() between the rounds here; forget() does not clear the managers
    // or the swapper, and their requests from the round before would be counted again.
    void forget_all() {
        forget();
        for (FakeGateway* peer : {&main_, &energy_, &track_, &swapper_}) peer->clear();
    }

    FakeGateway main_, energy_, track_, swapper_;
};

// The tests below rely on these positions: entry 0 is the session id, entry 2 the type, and the
// last one waittime, in front of which databaseport is inserted. A new member has to leave them
// where they are.
Members statement_members(const std::string& type, const std::string& length, const std::string& statement,
                          const std::string& function = "DML-SQL") {
    return {{"sessionid", "s-1"}, {"function", function},   {"type", type},
            {"statement-len", length}, {"statement", statement}, {"waittime", "5"}};
}
// Counts UTF-8 characters by leaving out continuation bytes, those of the form 10xxxxxx. The
// letter "à" is the bytes C3 A0: C3 is counted and A0 is not, so the text with three accented
// letters has 32 bytes and counts 29.
std::string chars(const std::string& text) {
    size_t n = 0;
    for (const unsigned char c : text) n += (c & 0xC0) != 0x80;
    return std::to_string(n);
}

TEST_F(HvrawsDatabase, StatementOperationChecksLengthTypeAndEscapes) {
    const std::string update = "UPDATE T SET V='<select 1'";  // 26 characters
    const std::string accented = "SELECT * FROM T WHERE N='àèì'";  // three two-byte characters
    const std::string none;  // nothing reaches the manager
    // The caller's length is in characters, the length sent on for a change is in bytes after
    // unescaping. "UPDATE T SET N='é<s'" counts 20 characters; without the "<" it has 19, but "é"
    // takes two bytes, so 20 is sent. In the insert, "<<s" becomes "<s" and is not looked at
    // again, and "<x" is no escape. The length made of 31 zeros and an 8 has the right value and
    // is refused for its size.
    const struct {
        std::string name;
        Members members;
        std::string result;
        std::string sent;  // what the manager received
        std::string log;
    } cases[] = {
        {"update unescaped, byte length sent", statement_members("UPDATE", "26", update), "HVCM-0000",
         dbmcodec::statement_request("DML-SQL", "UPDATE", "25", "UPDATE T SET V='select 1'"), ""},
        {"insert: four passes, each without looking back",
         statement_members("insert", chars("INSERT <a<A<S<<s<x"), "INSERT <a<A<S<<s<x"), "HVCM-0000",
         dbmcodec::statement_request("DML-SQL", "insert", "14", "INSERT aAS<s<x"), ""},
        {"update with characters of two bytes", statement_members("UPDATE", chars("UPDATE T SET N='é<s'"),
                                                                  "UPDATE T SET N='é<s'"),
         "HVCM-0000", dbmcodec::statement_request("DML-SQL", "UPDATE", "20", "UPDATE T SET N='és'"), ""},
        {"select: length in characters, sent unchanged", statement_members("SELECT", chars(accented), accented),
         "HVCM-0000", dbmcodec::statement_request("DML-SQL", "SELECT", chars(accented), accented), ""},
        {"select escapes stay", statement_members("select", chars("SELECT '<s'"), "SELECT '<s'"), "HVCM-0000",
         dbmcodec::statement_request("DML-SQL", "select", "11", "SELECT '<s'"), ""},
        {"byte length refused", statement_members("SELECT", std::to_string(accented.size()), accented), "HVWS-402",
         none, "statement_len 32 and the length of statement 29 are different in function "
               "service_databasesocketoperation"},
        {"type differs from the statement", statement_members("DELETE", "8", "SELECT 1"), "HVWS-402", none,
         "statement type and the first part of statement are different in function service_databasesocketoperation"},
        {"type longer than the statement", statement_members("DELETE", "3", "DEL"), "HVWS-402", none, ""},
        {"length not a number", statement_members("SELECT", "8x", "SELECT 1"), "HVWS-402", none,
         "soapcallsutil->error: invalid statement_len parameter detected in function service_databasesocketoperation"},
        {"length over 31 characters", statement_members("SELECT", std::string(31, '0') + "8", "SELECT 1"),
         "HVWS-402", none, ""},
        {"empty statement", statement_members("SELECT", "0", ""), "HVWS-406", none,
         "soapcallsutil->error: empty parameter statement detected in function service_databasesocketoperation"},
        {"empty function", statement_members("SELECT", "8", "SELECT 1", ""), "HVWS-406", none,
         "soapcallsutil->error: empty parameter request detected in function service_databasesocketoperation"},
        {"function the client refuses", statement_members("DELETE", "8", "DELETE 1", "RUN-SQL"), "DBMG-309", none,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget_all();
        const SoapAnswer a = soap_call("service-databasesocketoperation", c.members);
        EXPECT_EQ(a["result"], c.result);
        if (c.result == "HVCM-0000") {
            // On success result-len is the manager's whole header line, while payload-len is the
            // number alone. A refusal fills both with placeholders of their own.
            EXPECT_EQ(a["result-len"], "Response payload length: " + std::to_string(kManagerPayload.size()));
            EXPECT_EQ(a["payload-len"], std::to_string(kManagerPayload.size()));
            EXPECT_EQ(a["payload"], kManagerPayload);
            // Waits until the fake has recorded a request, as its record is written by another
            // party than the web reply just read.
            ASSERT_TRUE(main_.received(1));
            EXPECT_EQ(main_.requests(), std::vector<std::string>{c.sent});
        } else {
            EXPECT_EQ(a["result-len"], "Unknown-Result_Length");
            EXPECT_EQ(a["payload-len"], "Unknown-Payload_Length");
            EXPECT_EQ(a["payload"], "Unknown-Payload");
            // The client connects before it checks the function: a
            // connection without a request may arrive.
            for (const std::string& r : main_.requests()) EXPECT_EQ(r, "");
        }
        if (!c.log.empty()) {
            EXPECT_TRUE(wait_for_syslog(c.log));
        }
        // A change is swapped to flash once the manager was asked, a read never.
        const bool swapped = c.members[2].second != "SELECT" && c.members[2].second != "select" &&
                             (c.result == "HVCM-0000" || c.result == "DBMG-309");
        // A swap is waited for only where one is due. In the other rows the comparison below
        // expects an empty list, which covers the refusals with 402 and 406 as well as the reads.
        if (swapped) {
            ASSERT_TRUE(swapper_.received(1));
        }
        // The row with the function RUN-SQL belongs to the swapped ones: the client turned it
        // down, so the manager got no request, yet the operation had gone as far as asking.
        EXPECT_EQ(swapper_.requests(), swapped ? std::vector<std::string>{kPeriodicSwap} : std::vector<std::string>{});
        EXPECT_TRUE(core_.texts().empty());
    }
}

TEST_F(HvrawsDatabase, AFailedChangeIsSwappedAllTheSame) {
    // With nobody listening the change cannot have been made, and the caller gets DBMG-308 with
    // placeholders. The swap request goes out even so.
    main_.stop();
    const SoapAnswer a = soap_call("service-databasesocketoperation", statement_members("DELETE", "8", "DELETE 1"));
    EXPECT_EQ(a.members, (Members{{"result-len", "Unknown-Result_Length"},
                                  {"result", "DBMG-308"},
                                  {"payload-len", "Unknown-Payload_Length"},
                                  {"payload", "Unknown-Payload"}}));
    ASSERT_TRUE(swapper_.received(1));
    EXPECT_EQ(swapper_.requests(), std::vector<std::string>{kPeriodicSwap});
}

TEST_F(HvrawsDatabase, StatementCallersNeedASessionUnlessLocal) {
    SoapAnswer a = soap_call("service-databasesocketoperation", statement_members("SELECT", "8", "SELECT 1"));
    EXPECT_EQ(a["result"], "HVCM-0000");
    // The first call does carry a session id. From the box it is not checked, so the login manager
    // hears nothing of it.
    EXPECT_TRUE(login_requests().empty());
    forget_all();
    Members no_session = statement_members("SELECT", "8", "SELECT 1");
    no_session[0].second = "";
    a = soap_call("service-databasesocketoperation", no_session, kStranger);
    EXPECT_EQ(a["result"], "HVWS-406");
    login_answers("Response Status: LGMG-3201\n");
    a = soap_call("service-databasesocketoperation", statement_members("SELECT", "8", "SELECT 1"), kStranger);
    EXPECT_EQ(a["result"], "LGMG-3201");
    // Two calls were made by the stranger and one question was asked: the call with the empty
    // session id was refused before the login manager came into it.
    EXPECT_EQ(login_requests(), std::vector<std::string>{login_request(kRemote, "s-1")});
    EXPECT_TRUE(main_.requests().empty());
    EXPECT_TRUE(swapper_.requests().empty());
}

TEST_F(HvrawsDatabase, MultiDatabaseOperationGoesToThePortsManager) {
    // Holds an escape that the single-database operation would remove. Here it has to reach the
    // manager as it is, together with the wrong length of 999.
    const std::string escaped = "UPDATE T SET V='<select'";
    const struct {
        std::string port;
        FakeGateway* manager;
    } cases[] = {{"45168", &main_}, {"45169", &energy_}, {"45167", &track_}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        forget_all();
        // No length test, no type test, no unescaping.
        Members m = statement_members("UPDATE", "999", escaped);
        // Placed before waittime, where the statement members end for this operation.
        m.insert(m.end() - 1, {"databaseport", c.port});
        const SoapAnswer a = soap_call("service-multidatabasesocketoperation", m);
        EXPECT_EQ(a["result"], "HVCM-0000");
        EXPECT_EQ(a["payload"], kManagerPayload);
        ASSERT_TRUE(c.manager->received(1));
        // Checked on the manager that belongs to the port. The three fakes give the same reply, so
        // the record alone shows where the statement went.
        EXPECT_EQ(c.manager->requests(),
                  std::vector<std::string>{dbmcodec::statement_request("DML-SQL", "UPDATE", "999", escaped)});
        ASSERT_TRUE(swapper_.received(1));
        EXPECT_EQ(swapper_.requests(), std::vector<std::string>{kPeriodicSwap});
    }
    // A number that is no served port, a text, and a valid port with a letter after it. The last
    // shows that the whole text has to be a number, not just its beginning.
    const struct {
        std::string port;
        std::string log;
    } refused[] = {
        {"45170", "soapcallsutil->error: unsupported databaseport 45170 detected in function "
                  "service_multidatabasesocketoperation, supported ports are [45168, 45169, 45167]"},
        {"abc", "soapcallsutil->error: non numeric parameter databaseport abc detected in function "
                "service_multidatabasesocketoperation"},
        {"45168x", "non numeric parameter databaseport 45168x"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.port);
        forget_all();
        Members m = statement_members("SELECT", "8", "SELECT 1");
        m.insert(m.end() - 1, {"databaseport", c.port});
        const SoapAnswer a = soap_call("service-multidatabasesocketoperation", m);
        // A refused port leaves the other members empty, without the "Unknown" placeholders that
        // the single-database operation uses.
        EXPECT_EQ(a.members, (Members{{"result-len", ""}, {"result", "HVWS-402"}, {"payload-len", ""},
                                      {"payload", ""}}));
        EXPECT_TRUE(wait_for_syslog(c.log));
        for (FakeGateway* peer : {&main_, &energy_, &track_, &swapper_}) EXPECT_TRUE(peer->requests().empty());
    }
    // The sessionid is required from a local caller too; a SELECT is not swapped.
    forget_all();
    Members m = statement_members("SELECT", "8", "SELECT 1");
    m.insert(m.end() - 1, {"databaseport", "45167"});
    // The same list serves both calls: first with the session id blanked, then with it back in
    // place.
    m[0].second = "";
    EXPECT_EQ(soap_call("service-multidatabasesocketoperation", m)["result"], "HVWS-406");
    m[0].second = "s-1";
    EXPECT_EQ(soap_call("service-multidatabasesocketoperation", m)["result"], "HVCM-0000");
    ASSERT_TRUE(track_.received(1));
    EXPECT_TRUE(swapper_.requests().empty());
}

// Both statement operations in front of the real main manager: a text that
// tries more than its one statement, or a statement that reaches a file, is
// answered with the manager's refusal in the payload, and nothing of it ran.
TEST_F(HvrawsDatabase, StatementsReachTheRealManagerAsOneStatementOrNone) {
    // The real manager serves at the same place as this fake, so the fake has to give it up first.
    main_.stop();
    const std::string file = "/etc/hvrad/Halvora.db";
    hvratest::make_dirs("/tmp/hvra_variables/fifos");
    hvratest::make_dirs("/tmp/hvra_variables/db");
    write_file(file, read_file(built("db/main.db")), 0600);
    // One table with one row. If any of the statements sent below had run against it, the SELECT
    // at the end would no longer find exactly this row.
    hvratest::sqlite_exec(file, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT); INSERT INTO T VALUES (1, 'lamp');");
    // Set before the manager is started, because an ignored signal stays ignored in the processes
    // started from here. The default action of a real-time signal is to end the process.
    signal(SIGRTMAX - 2, SIG_IGN);
    Process manager = hvratest::start_main_manager([] { ghvra_log_level = 3; });
    ASSERT_TRUE(manager.ready(hvratest::main_manager_serves()));

    // The refusal travels inside the payload. The exchange with the manager itself succeeds, so
    // the result member still reads HVCM-0000 and the payload has to be looked at.
    const std::string refused = dbmcodec::nonquery_reply(dbmg::type_not_served);
    for (const auto& attack : dbmtest::statement_attacks("T")) {
        SCOPED_TRACE(attack.name);
        Members m = statement_members(attack.type, chars(attack.statement), attack.statement);
        m.insert(m.end() - 1, {"databaseport", "45168"});
        const SoapAnswer a = soap_call("service-multidatabasesocketoperation", m, kStranger);
        EXPECT_EQ(a["result"], "HVCM-0000");
        EXPECT_EQ(a["payload"], refused);
    }
    // Its first word matches the type SELECT and its length is right, so the service's own checks
    // let it through. The refusal covers the whole text, and the DELETE in second place does not
    // run.
    const std::string select_then_delete = "SELECT * FROM T; DELETE FROM T;";
    SoapAnswer a = soap_call("service-databasesocketoperation",
                             statement_members("SELECT", chars(select_then_delete), select_then_delete), kStranger);
    EXPECT_EQ(a["payload"], refused);
    for (const char* planted : {dbmtest::kCopyFile, dbmtest::kPlantedFile})
        EXPECT_FALSE(hvratest::path_exists(planted)) << planted << " was written";

    // A closing semicolon and blanks after it still make one statement and are accepted. The reply
    // counts two rows, the line of column names and the one data row, which also shows that the
    // table came through unharmed.
    const std::string select = "SELECT NAME FROM T;  ";
    a = soap_call("service-databasesocketoperation", statement_members("SELECT", chars(select), select), kStranger);
    EXPECT_EQ(a["payload"], "Response: DBMG-000\nNextRows: 2\nRow000001: 'NAME'\nRow000002: 'lamp'\n\n");
}

TEST_F(HvrawsDatabase, UploadTestsTheFileBeforeTheSession) {
    main_.stop();
    ASSERT_NO_FATAL_FAILURE(
        main_.start(dbmcodec::request_socket_path(ghvra_database_socket_file), "Response: DBMG-000\n"));
    // Session id and file name are needed even from the box, and are tested before the login
    // manager is asked. An empty or absent waittime is no reason to refuse here, unlike in most
    // other operations of the table of empty members.
    const struct {
        Members members;
        Caller caller;
        std::string result;
        bool asks_login;
    } cases[] = {
        {{{"sessionid", ""}, {"hvralfile", "/tmp/a.sql"}, {"waittime", ""}}, kLocal, "HVWS-406", false},
        {{{"sessionid", "s-1"}, {"hvralfile", ""}, {"waittime", "5"}}, kLocal, "HVWS-406", false},
        {{{"sessionid", "s-1"}, {"hvralfile", "/tmp/a.sql"}, {"waittime", ""}}, kLocal, "HVCM-0000", true},
        {{{"sessionid", "s-1"}, {"hvralfile", "/tmp/a.sql"}}, kStranger, "HVCM-0000", true},
    };
    // The fake's reply here is a bare status line without the header that statement replies carry,
    // and the caller gets the result member alone.
    for (const auto& c : cases) {
        forget_all();
        const SoapAnswer a = soap_call("service-uploadhvralfile", c.members, c.caller);
        EXPECT_EQ(a.members, (Members{{"result", c.result}}));
        EXPECT_EQ(login_requests().size(), c.asks_login ? 1u : 0u);
        if (c.result == "HVCM-0000") {
            ASSERT_TRUE(main_.received(1));
            EXPECT_EQ(main_.requests(), std::vector<std::string>{dbmcodec::upload_request("UPLOAD-HVRAL-FILE",
                                                                                         "/tmp/a.sql")});
        } else {
            EXPECT_TRUE(main_.requests().empty());
        }
    }
    forget_all();
    login_answers("Response Status: LGMG-3205\n");
    EXPECT_EQ(soap_call("service-uploadhvralfile", {{"sessionid", "s-1"}, {"hvralfile", "/tmp/a.sql"}})["result"],
              "LGMG-3205");
    // A refused session stops the upload before the database manager hears of the file.
    EXPECT_TRUE(main_.requests().empty());
    // With the session accepted again and the manager gone, the failure reported is the one for a
    // manager that cannot be reached.
    main_.stop();
    login_answers("Response Status: LGMG-0\n");
    EXPECT_EQ(soap_call("service-uploadhvralfile", {{"sessionid", "s-1"}, {"hvralfile", "/tmp/a.sql"}})["result"],
              "DBMG-308");
}

TEST_F(HvrawsDatabase, SwapAndFlushOnDemand) {
    // An empty payload is treated differently by the two operations: the swap request then has no
    // payload line, while the flush request carries "Payload: 0". Neither needs a session id or a
    // waittime from the box, and a stranger without a session id is refused before the swapper is
    // contacted.
    const struct {
        std::string element;
        Members members;
        Caller caller;
        std::string result;
        std::string sent;  // empty: nothing reaches the swapper
    } cases[] = {
        {"service-swapondemand", {{"sessionid", ""}, {"payload", ""}, {"waittime", ""}}, kLocal, "HVCM-0000",
         "Request: SWAPONDEMAND\n\n"},
        {"service-swapondemand", {{"payload", "engine"}}, kLocal, "HVCM-0000",
         "Request: SWAPONDEMAND\nPayload: engine\n\n"},
        {"service-swapondemand", {{"sessionid", ""}, {"payload", "engine"}}, kStranger, "HVWS-406", ""},
        {"service-swapondemand", {{"sessionid", "s-1"}, {"payload", "engine"}}, kStranger, "HVCM-0000",
         "Request: SWAPONDEMAND\nPayload: engine\n\n"},
        {"service-flushondemand", {{"payload", ""}, {"waittime", ""}}, kLocal, "HVCM-0000",
         "Request: FLUSHONDEMAND\nPayload: 0\n\n"},
        {"service-flushondemand", {{"payload", "flush-now-external"}}, kStranger, "HVWS-406", ""},
        {"service-flushondemand", {{"sessionid", "s-1"}, {"payload", "flush-now-external"}}, kStranger, "HVCM-0000",
         "Request: FLUSHONDEMAND\nPayload: flush-now-external\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element + " " + c.sent);
        forget_all();
        const SoapAnswer a = soap_call(c.element, c.members, c.caller);
        EXPECT_EQ(a.members, (Members{{"result", c.result}}));
        if (c.sent.empty()) {
            EXPECT_TRUE(swapper_.requests().empty());
        } else {
            ASSERT_TRUE(swapper_.received(1));
            EXPECT_EQ(swapper_.requests(), std::vector<std::string>{c.sent});
        }
    }
    // A session the login manager refuses: its number, and nothing reaches the swapper.
    login_answers("Response Status: LGMG-3205\n");
    for (const char* element : {"service-swapondemand", "service-flushondemand"}) {
        SCOPED_TRACE(element);
        forget_all();
        EXPECT_EQ(soap_call(element, {{"sessionid", "s-1"}, {"payload", "engine"}}, kStranger)["result"], "LGMG-3205");
        EXPECT_EQ(login_requests().size(), 1u);
        EXPECT_TRUE(swapper_.requests().empty());
    }
    login_answers("Response Status: LGMG-0\n");
    // The swapper's own refusal, and no swapper at all.
    swapper_.stop();
    // The swapper's number is handed through as the result. With no swapper to connect to, the
    // last call gets 702, so a caller can tell a refusal from an absent service.
    ASSERT_NO_FATAL_FAILURE(swapper_.start(kSwapperPath, "Response Status: SQLS-705\n\n"));
    EXPECT_EQ(soap_call("service-swapondemand", {{"payload", "bogus"}})["result"], "SQLS-705");
    swapper_.stop();
    unlink(kSwapperPath);
    EXPECT_EQ(soap_call("service-flushondemand", {{"payload", ""}})["result"], "SQLS-702");
}

// Without REMOTE_ADDR there is no client address: every operation that
// judges its caller refuses it outright, and the login manager is never asked
// about an empty address.
TEST_F(HvrawsDatabase, AnEmptyClientAddressIsRefusedWithoutAskingTheLoginManager) {
    // The members are ready-made XML because these requests go to the program's standard input. A
    // web server in between would set the very variable that has to be absent.
    const struct {
        const char* element;
        const char* members;
    } cases[] = {
        {"service-swapondemand", "<sessionid>s-1</sessionid><payload>engine</payload>"},
        // Session unless local, and session always.
        {"service-runonelement",
         "<sessionid>s-1</sessionid><idobject>7</idobject><operation>SETVALUE</operation><payload>1</payload>"
         "<optionals>NO-OPTIONALS</optionals><hashcode>NO-HASHCODE</hashcode><callsource>WEB</callsource>"
         "<waittime>5</waittime>"},
        {"service-getelementstatus",
         "<sessionid>s-1</sessionid><idobject>7</idobject><retrivefromdevice>0</retrivefromdevice><waittime>5</waittime>"},
    };
    const std::string request = "/tmp/unaddressed.request", out = "/tmp/unaddressed.out";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        write_file(request, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
                                        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                        "xmlns:ns=\"urn:xmethods-hvraws\"><SOAP-ENV:Body><ns:") +
                                c.element + ">" + c.members + "</ns:" + c.element +
                                "></SOAP-ENV:Body></SOAP-ENV:Envelope>\n");
        // Both variables are unset in the shell, since the program inherits the environment of the
        // test. Clearing the forwarded list too leaves no other source for an address.
        Process p = Process::start_program(
            "hvraws", in_shell("unset REMOTE_ADDR HTTP_X_FORWARDED_FOR; exec \"$0\" \"$@\" <" + request + " >" + out,
                               {built("webservice/hvraws")}));
        const int status = p.wait();
        // The refusal is a complete SOAP answer, so the program ends normally with status 0.
        EXPECT_TRUE(exited_with(status, 0)) << describe_status(status);
        EXPECT_NE(read_file(out).find("<result>LGMG-3210</result>"), std::string::npos) << read_file(out);
        // The log names the function and not the element: "service-swapondemand" appears there as
        // "ns__service_swapondemand". The empty quotes at the end of the expected line are the
        // address itself.
        const std::string function = std::regex_replace(c.element, std::regex("-"), "_");
        EXPECT_TRUE(wait_for_syslog("soapcallsutil->ns__" + function + ": invalid or unauthorized source address ''"));
    }
    EXPECT_TRUE(login_requests().empty());
    EXPECT_TRUE(swapper_.requests().empty());
}

}  // namespace
