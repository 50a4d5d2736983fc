// hvracgi as the web server runs it: QUERY_STRING in, the page and the exit
// status out. The client at /usr/local/bin/hvracmd is a recording stand-in
// (its argv, where its descriptors lead, a canned output and end) for the
// table of queries; the last tests run the real client through lighttpd,
// hvraws and the core on a seeded database.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>

#include <optional>
#include <string>
#include <vector>

#include "lighttpd_server.h"
#include "model_fixture.h"
#include "testsupport.h"

using namespace hvratest;

namespace {

const std::string kHead =
    "Content-type: text/html\n\n<html>\n<head>\n<title>Brenlow CGI elaboration</title>\n</head>\n<body>\n";
const std::string kEnd = "</h3>\n</body></html>\n";
constexpr const char* kCalls = "/var/run/hvracmd.calls";
constexpr const char* kFds = "/var/run/hvracmd.fds";
constexpr const char* kForwarded = "/var/run/hvracmd.forwarded";

struct CgiRun {
    std::string page;
    std::string err;
    int status = -1;  // -1: it did not exit
    int wait_status = -1;
};

// Runs hvracgi with `query` as QUERY_STRING (none when absent), for a caller
// on the box as the web server names it (REMOTE_ADDR; none when absent).
CgiRun run_cgi(const std::optional<std::string>& query, const std::vector<std::string>& args = {},
               const std::optional<std::string>& remote_addr = "127.0.0.1") {
    std::vector<std::string> program = {built("clients/hvracgi/hvracgi")};
    program.insert(program.end(), args.begin(), args.end());
    std::map<std::string, std::string> env;
    if (query) env["QUERY_STRING"] = *query;
    if (remote_addr) env["REMOTE_ADDR"] = *remote_addr;
    Process p = Process::start_program("hvracgi", in_shell("exec \"$0\" \"$@\" >/tmp/cgi.out 2>/tmp/cgi.err", program),
                                       env);
    const int status = p.wait(30s);
    return {read_file("/tmp/cgi.out"), read_file("/tmp/cgi.err"), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            status};
}

std::string client_args(const char* verbose, const std::string& function, const std::string& list) {
    return "<-v><" + std::string(verbose) + "><-t><SOAP><-u><http://127.0.0.1/cgi-bin/hvraws><-f><" + function +
           "><-p><" + list + "><-w><5>\n";
}

class Hvracgi : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("QUERY_STRING");
        unlink(kCalls);
        install_standin("hvracmd", "/usr/local/bin/hvracmd");
    }
    static void client_prints(const std::string& output, const std::string& end = "") {
        write_file("/var/run/hvracmd.output", output);
        write_file("/var/run/hvracmd.exit", end);
        unlink(kCalls);
        unlink(kFds);
        unlink(kForwarded);
    }
};

TEST_F(Hvracgi, QueriesPagesAndClientCalls) {
    const std::string run = "function=service_runonelement&id=12&action=SETVALUE&payload=";
    const std::string red = "\33[0;31m[hvracmd] soapcallsclientutil->make_webservice_request error\33[0;39m\n";
    const std::string verbose = "\33[1;32m<4242>\33[0;39m \33[0;32m";
    const std::string reset = "\33[0;39m\n";
    const std::string status_output = verbose + "[hvracmd] Status: On" + reset + verbose +
                                      "[hvracmd] Current Value: 23" + reset + "HVCM-0000\n";
    const std::string run_call = "Call: service_runonelement,12,SETVALUE,";
    const struct {
        std::string what;
        std::optional<std::string> query;
        std::string output;  // the client's
        std::string end;     // how the client ends
        std::string body;    // the page's body line before kEnd
        int status;
        std::string call;  // the client's argv ("" when it must not run)
    } cases[] = {
        {"no query string", std::nullopt, "HVCM-0000\n", "", "<h3>HVCGI-402", 1, ""},
        {"empty query", "", "HVCM-0000\n", "", "<h3>FSMC-001", 1, ""},
        {"unknown function", "function=SERVICE_TEST&id=1", "HVCM-0000\n", "", "<h3>FSMC-001", 1, ""},
        {"run without payload", "function=SERVICE_RUNONELEMENT&id=1&action=SETVALUE", "", "", "<h3>HVCGI-402", 1,
         ""},
        {"status without id", "function=SERVICE_GETELEMENTSTATUS&xid=1", "", "", "<h3>HVCGI-402", 1, ""},
        {"run", run + "1", "HVCM-0000\n", "", "<h3>" + run_call + "1. Result: HVCGI-0000", 0,
         client_args("OFF", "service_runonelement", "12|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE")},
        {"the service's code", run + "1", "FSMC-017\n", "17", "<h3>" + run_call + "1. Result: FSMC-017", 0,
         client_args("OFF", "service_runonelement", "12|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE")},
        {"an error line before the result", run + "1", red + "HVCM-508\n", "252",
         "<h3>" + run_call + "1. Result: HVCM-508", 0,
         client_args("OFF", "service_runonelement", "12|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE")},
        {"decoding", run + "a+b%41%zz", "HVCM-0000\n", "", "<h3>" + run_call + "a bA?. Result: HVCGI-0000", 0,
         client_args("OFF", "service_runonelement", "12|SETVALUE|a bA?|NO-OPTIONALS|NO-HASHCODE")},
        {"shell characters are one argument", run + "x%27%22%3B+%24HOME+%60id%60+%26%26+rm",
         "HVCM-0000\n", "", "<h3>" + run_call + "x&#39;&quot;; $HOME `id` &amp;&amp; rm. Result: HVCGI-0000", 0,
         client_args("OFF", "service_runonelement", "12|SETVALUE|x'\"; $HOME `id` && rm|NO-OPTIONALS|NO-HASHCODE")},
        // A "|" would add items of the caller's choosing to the client's
        // list (another action, the code slots), a control character lines:
        // such a value is refused and no client runs.
        {"a \"|\" in the id", "function=SERVICE_RUNONELEMENT&id=2%7CSETVALUE%7C0%7CNO-OPTIONALS%7CNO-HASHCODE%7C"
         "&action=X&payload=Y", "HVCM-0000\n", "", "<h3>HVCGI-402", 1, ""},
        {"a \"|\" in the action", run.substr(0, run.find("action=")) + "action=SETVALUE%7C1&payload=1",
         "HVCM-0000\n", "", "<h3>HVCGI-402", 1, ""},
        {"a \"|\" in the payload", run + "1%7CNO-OPTIONALS%7CSupervisor", "HVCM-0000\n", "", "<h3>HVCGI-402", 1, ""},
        {"a line feed in the payload", run + "1%0A", "HVCM-0000\n", "", "<h3>HVCGI-402", 1, ""},
        {"a delete in the payload", run + "1%7F", "HVCM-0000\n", "", "<h3>HVCGI-402", 1, ""},
        {"a \"|\" in the status id", "function=SERVICE_GETELEMENTSTATUS&id=7%7C1", "HVCM-0000\n", "",
         "<h3>HVCGI-402", 1, ""},
        {"a tab in the status id", "function=SERVICE_GETELEMENTSTATUS&id=7%09", "HVCM-0000\n", "", "<h3>HVCGI-402", 1,
         ""},
        {"markup is escaped", run + "%3Cscript%3Ealert(1)%3C/script%3E&id=9", "HVCM-0000\n", "",
         "<h3>" + run_call + "&lt;script&gt;alert(1)&lt;/script&gt;. Result: HVCGI-0000", 0,
         client_args("OFF", "service_runonelement",
                     "12|SETVALUE|<script>alert(1)</script>|NO-OPTIONALS|NO-HASHCODE")},
        {"percent stays", run + "50%25", "HVCM-0000\n", "", "<h3>" + run_call + "50%. Result: HVCGI-0000", 0,
         client_args("OFF", "service_runonelement", "12|SETVALUE|50%|NO-OPTIONALS|NO-HASHCODE")},
        {"output without a result text", run + "1", red, "", "<h3>FSMC-028", 1,
         client_args("OFF", "service_runonelement", "12|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE")},
        {"no output", run + "1", "", "", "<h3>FSMC-028", 1,
         client_args("OFF", "service_runonelement", "12|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE")},
        {"a client killed by a signal", run + "1", "HVCM-0000\n", "KILL",
         "<h3>" + run_call + "1. Result: FSMC-025", 0,
         client_args("OFF", "service_runonelement", "12|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE")},
        {"status", "function=SERVICE_GETELEMENTSTATUS&id=7", status_output, "",
         "<h3>Call: SERVICE_GETELEMENTSTATUS,7. Result: HVCGI-0000. Value:  23", 0,
         client_args("ON", "SERVICE_GETELEMENTSTATUS", "NO-SESSIONID|7|0")},
        {"status id after xid", "xid=5&function=SERVICE_GETELEMENTSTATUS&id=7", status_output, "",
         "<h3>Call: SERVICE_GETELEMENTSTATUS,7. Result: HVCGI-0000. Value:  23", 0,
         client_args("ON", "SERVICE_GETELEMENTSTATUS", "NO-SESSIONID|7|0")},
        {"status without a value line", "function=service_getelementstatus&id=7", "HVCM-0000\n", "",
         "<h3>Call: service_getelementstatus,7. Result: HVCGI-0000. Value: ", 0,
         client_args("ON", "service_getelementstatus", "NO-SESSIONID|7|0")},
        {"status refused by the service", "function=SERVICE_GETELEMENTSTATUS&id=7", red + "HVCM-508\n", "",
         "<h3>Call: SERVICE_GETELEMENTSTATUS,7. Result: HVCM-508. Value: ", 0,
         client_args("ON", "SERVICE_GETELEMENTSTATUS", "NO-SESSIONID|7|0")},
        {"status value escaped", "function=SERVICE_GETELEMENTSTATUS&id=7",
         verbose + "[hvracmd] Current Value: <i>" + reset + "HVCM-0000\n", "",
         "<h3>Call: SERVICE_GETELEMENTSTATUS,7. Result: HVCGI-0000. Value:  &lt;i&gt;", 0,
         client_args("ON", "SERVICE_GETELEMENTSTATUS", "NO-SESSIONID|7|0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client_prints(c.output, c.end);
        const CgiRun cgi = run_cgi(c.query);
        EXPECT_EQ(cgi.page, kHead + c.body + kEnd);
        EXPECT_EQ(cgi.status, c.status);
        EXPECT_EQ(cgi.err, "");
        EXPECT_EQ(read_file(kCalls), c.call);
        // The client's standard input and error lead nowhere: closed, they
        // would be taken by its first sockets.
        if (!c.call.empty()) {
            EXPECT_EQ(read_file(kFds), "0=/dev/null 2=/dev/null\n");
        }
    }
}

// A value too long for the page is cut; the page keeps its closing tags and
// the client still gets the whole value.
TEST_F(Hvracgi, LongValues) {
    client_prints("HVCM-0000\n");
    const std::string payload(1500, 'p');
    const CgiRun cgi = run_cgi("function=SERVICE_RUNONELEMENT&id=1&action=SETVALUE&payload=" + payload);
    const std::string start = kHead + "<h3>Call: SERVICE_RUNONELEMENT,1,SETVALUE,";
    const std::string end = ". Result: HVCGI-0000" + kEnd;
    EXPECT_EQ(cgi.page, start + std::string(1023 - start.size() - end.size(), 'p') + end);
    EXPECT_EQ(cgi.status, 0);
    EXPECT_EQ(read_file(kCalls),
              client_args("OFF", "SERVICE_RUNONELEMENT", "1|SETVALUE|" + payload + "|NO-OPTIONALS|NO-HASHCODE"));
}

TEST_F(Hvracgi, AClientThatCannotStart) {
    unlink("/usr/local/bin/hvracmd");
    CgiRun cgi = run_cgi("function=SERVICE_RUNONELEMENT&id=1&action=SETVALUE&payload=1");
    EXPECT_EQ(cgi.page, kHead + "<h3>Call: SERVICE_RUNONELEMENT,1,SETVALUE,1. Result: FSMC-025" + kEnd);
    EXPECT_EQ(cgi.status, 0);
    cgi = run_cgi("function=SERVICE_GETELEMENTSTATUS&id=1");
    EXPECT_EQ(cgi.page, kHead + "<h3>Call: SERVICE_GETELEMENTSTATUS,1. Result: FSMC-025. Value: " + kEnd);
    EXPECT_EQ(cgi.status, 0);
}

// Only a caller known to be on the box is local. One whose address the web
// server gives and the CGI cannot read, or that has none (the program run
// outside a web server), is a remote caller: its own session goes in the list,
// and the service is told to judge an unknown caller, not the CGI's own call.
TEST_F(Hvracgi, ACallerNotKnownToBeOnTheBoxIsRemote) {
    const std::string query = "function=SERVICE_RUNONELEMENT&id=2&action=SETVALUE&payload=52";
    const struct {
        std::optional<std::string> remote_addr;
        std::string list;
        std::string forwarded;
    } cases[] = {
        {"127.0.0.1", "2|SETVALUE|52|NO-OPTIONALS|NO-HASHCODE", "(unset)\n"},
        {std::nullopt, "NO-SESSIONID|2|SETVALUE|52|NO-OPTIONALS|NO-HASHCODE", "unknown\n"},
        {"", "NO-SESSIONID|2|SETVALUE|52|NO-OPTIONALS|NO-HASHCODE", "unknown\n"},
        {"192.0.2.7", "NO-SESSIONID|2|SETVALUE|52|NO-OPTIONALS|NO-HASHCODE", "192.0.2.7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote_addr ? "[" + *c.remote_addr + "]" : "(unset)");
        client_prints("HVCM-0000\n");
        const CgiRun cgi = run_cgi(query, {}, c.remote_addr);
        EXPECT_EQ(cgi.status, 0);
        EXPECT_EQ(read_file(kCalls), client_args("OFF", "SERVICE_RUNONELEMENT", c.list));
        EXPECT_EQ(read_file(kForwarded), c.forwarded);
    }
}

TEST_F(Hvracgi, AnyOptionGivesTheUsage) {
    const std::string usage =
        "\n[hvracgi]. Halvora FSM Daemon Server - CGI Application - Use for GET http requests.\nUsage: " +
        built("clients/hvracgi/hvracgi") + " <only throught web server> \nOptions:\n   -h: displays help\n\n";
    for (const char* option : {"-h", "-?", "-x"}) {
        SCOPED_TRACE(option);
        const CgiRun cgi = run_cgi("function=SERVICE_TEST", {option});
        EXPECT_EQ(cgi.status, 1);
        EXPECT_EQ(cgi.page, "");
        EXPECT_EQ(cgi.err, usage);
    }
    EXPECT_FALSE(path_exists(kCalls));
}

TEST_F(Hvracgi, SegmentationFaultLine) {
    client_prints("HVCM-0000\n");
    write_file("/var/run/hvracmd.sleep", "60");
    Process cgi = Process::start_program("hvracgi", {built("clients/hvracgi/hvracgi")},
                                         {{"QUERY_STRING", "function=SERVICE_GETELEMENTSTATUS&id=1"}});
    ASSERT_TRUE(cgi.ready(when("the client runs", [] { return path_exists(kCalls); })));
    kill(cgi.pid(), SIGSEGV);
    EXPECT_TRUE(exited_with(cgi.wait(), 1));
    EXPECT_EQ(cgi.output(), "");
    ASSERT_TRUE(syslog_caught_up());
    bool found = false;
    for (const auto& e : syslog_entries())
        if (e.message == "Hvracgi has received a 'Segmentation Fault' signal: check code")
            found = e.priority == (LOG_LOCAL0 | LOG_CRIT);
    EXPECT_TRUE(found);
}

// ---- Through lighttpd, hvraws and the core -----------------------------------------------

class HvracgiSuite : public coretest::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // A numeric virtual object: a SETVALUE is stored, no bus is needed.
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, STATUS_ID, CURRENT_VALUE, VALUES_TYPE, IS_BOOLEAN) "
                      "VALUES (400, 'setpoint', 'VIRTUALOBJECT', 1, '0', 'NUMERIC', 0);"),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        // The real client where the CGI starts it.
        make_dirs("/usr/local/bin");
        const std::string client = built("clients/hvracmd/hvracmd");
        unlink("/usr/local/bin/hvracmd");
        if (exec_path(client, "/usr/local/bin/hvracmd") == client) {
            ASSERT_EQ(symlink(client.c_str(), "/usr/local/bin/hvracmd"), 0);
        }
        install_standin("loginmanager", "/tmp/standins/loginmanager");
        write_file("/tmp/hvracgi-login.answer", "Response Status: LGMG-0\n");
        login_ = Process::start_program("login manager", {"/tmp/standins/loginmanager"},
                                        {{"LOGINMANAGER_ANSWER", "/tmp/hvracgi-login.answer"},
                                         {"LOGINMANAGER_RECORD", "/tmp/hvracgi-login.requests"}});
        ASSERT_TRUE(login_.ready(prints("login manager listening")));
        ASSERT_NO_FATAL_FAILURE(web_.start(built("webservice/hvraws"), "hvraws"));
        ASSERT_NO_FATAL_FAILURE(web_.serve(built("clients/hvracgi/hvracgi"), "hvracgi"));
    }
    void TearDown() override {
        web_.stop();
        ModelFixture::TearDown();
        // A later test of the same program (run whole from a shell, in one
        // sandbox) starts a core without a manager: it must not find this
        // manager's FIFO left without a reader.
        unlink(ghvra_database_fifo.c_str());
    }
    Process login_;
    LighttpdServer web_;
};

TEST_F(HvracgiSuite, SetValueThenReadItsStatus) {
    HttpReply reply = http_get("/cgi-bin/hvracgi?function=SERVICE_RUNONELEMENT&id=400&action=SETVALUE&payload=21");
    ASSERT_TRUE(reply.answered) << web_.error_log();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "<html>\n<head>\n<title>Brenlow CGI elaboration</title>\n</head>\n<body>\n"
                          "<h3>Call: SERVICE_RUNONELEMENT,400,SETVALUE,21. Result: HVCGI-0000" + kEnd);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 400;", "21\n"));

    reply = http_get("/cgi-bin/hvracgi?function=SERVICE_GETELEMENTSTATUS&id=400");
    ASSERT_TRUE(reply.answered) << web_.error_log();
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("<h3>Call: SERVICE_GETELEMENTSTATUS,400. Result: HVCGI-0000. Value:  21" + kEnd),
              std::string::npos)
        << reply.body;
    // The status call carries no session: the login manager was asked about it.
    EXPECT_NE(read_file("/tmp/hvracgi-login.requests").find("NO-SESSIONID"), std::string::npos);
}

// The login manager refuses the session: the page shows the code the web
// service answered, through the client.
TEST_F(HvracgiSuite, ARefusedSessionShowsTheServicesCode) {
    write_file("/tmp/hvracgi-login.answer", "Response Status: LGMG-3\n");
    const HttpReply reply = http_get("/cgi-bin/hvracgi?function=SERVICE_GETELEMENTSTATUS&id=400");
    ASSERT_TRUE(reply.answered) << web_.error_log();
    // The login manager's refusal (3) is the service's answer; its value
    // placeholder is what the client shows.
    EXPECT_EQ(reply.body, "<html>\n<head>\n<title>Brenlow CGI elaboration</title>\n</head>\n<body>\n"
                          "<h3>Call: SERVICE_GETELEMENTSTATUS,400. Result: FSMC-003. Value:  Unknown-Value" + kEnd);
}

// A caller on another host gets no more through the CGI than through the web
// service: the service judges that caller's address and the session it
// gives, not the CGI's own call from the box.
TEST_F(HvracgiSuite, ARemoteCallerMeetsTheServicesSessionCheck) {
    const std::string remote = "192.0.2.7";  // an address of the host that is not loopback
    ASSERT_EQ(std::system(("ip addr add " + remote + "/32 dev lo 2>/dev/null || true").c_str()), 0);
    const auto get = [&](const std::string& target) { return http_request("GET", target, {}, remote, {}, {}); };
    const auto login_asked = [](const std::string& address, const std::string& session) {
        return read_file("/tmp/hvracgi-login.requests")
                   .find("Request: CHECKEXISTINGLOGIN\nIPAddress: " + address + "\nSessionID: " + session + "\n") !=
               std::string::npos;
    };
    const std::string head = "<html>\n<head>\n<title>Brenlow CGI elaboration</title>\n</head>\n<body>\n";

    // No session: the login manager refuses, and nothing changes.
    write_file("/tmp/hvracgi-login.answer", "Response Status: LGMG-3\n");
    HttpReply reply = get("/cgi-bin/hvracgi?function=SERVICE_RUNONELEMENT&id=400&action=SETVALUE&payload=22");
    ASSERT_TRUE(reply.answered) << web_.error_log();
    EXPECT_EQ(reply.body, head + "<h3>Call: SERVICE_RUNONELEMENT,400,SETVALUE,22. Result: FSMC-003" + kEnd);
    EXPECT_TRUE(login_asked(remote, "NO-SESSIONID")) << read_file("/tmp/hvracgi-login.requests");
    EXPECT_EQ(sql("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 400;"), "0\n");
    // A forwarded list of the caller's own does not make it local.
    reply = http_request("GET", "/cgi-bin/hvracgi?function=SERVICE_RUNONELEMENT&id=400&action=SETVALUE&payload=23",
                         {}, remote, {"X-Forwarded-For: 127.0.0.1"}, {});
    ASSERT_TRUE(reply.answered) << web_.error_log();
    EXPECT_EQ(reply.body, head + "<h3>Call: SERVICE_RUNONELEMENT,400,SETVALUE,23. Result: FSMC-003" + kEnd);
    EXPECT_EQ(sql("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 400;"), "0\n");

    // A session the login manager knows for that address: the change is made.
    write_file("/tmp/hvracgi-login.answer", "Response Status: LGMG-0\n");
    reply = get("/cgi-bin/hvracgi?function=SERVICE_RUNONELEMENT&id=400&action=SETVALUE&payload=24&session=s-1");
    ASSERT_TRUE(reply.answered) << web_.error_log();
    EXPECT_EQ(reply.body, head + "<h3>Call: SERVICE_RUNONELEMENT,400,SETVALUE,24. Result: HVCGI-0000" + kEnd);
    EXPECT_TRUE(login_asked(remote, "s-1")) << read_file("/tmp/hvracgi-login.requests");
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 400;", "24\n"));

    // The status read is judged the same way.
    reply = get("/cgi-bin/hvracgi?function=SERVICE_GETELEMENTSTATUS&id=400&session=s-2");
    ASSERT_TRUE(reply.answered) << web_.error_log();
    EXPECT_NE(reply.body.find("Result: HVCGI-0000. Value:  24"), std::string::npos) << reply.body;
    EXPECT_TRUE(login_asked(remote, "s-2")) << read_file("/tmp/hvracgi-login.requests");
    // A session holding "|" is refused like any other value.
    reply = get("/cgi-bin/hvracgi?function=SERVICE_GETELEMENTSTATUS&id=400&session=s%7C1");
    ASSERT_TRUE(reply.answered) << web_.error_log();
    EXPECT_EQ(reply.body, head + "<h3>HVCGI-402" + kEnd);
}

// A host in the relay's range whose forwarded list cannot be read is no
// caller on the box: without a session nothing changes, and the login manager
// is asked about an unknown caller, never about an empty address.
TEST_F(HvracgiSuite, AnUnreadableCallerFromTheRelaysRangeIsRemote) {
    const std::string relay_host = "10.8.0.5";
    ASSERT_EQ(std::system(("ip addr add " + relay_host + "/32 dev lo 2>/dev/null || true").c_str()), 0);
    write_file("/tmp/hvracgi-login.answer", "Response Status: LGMG-3\n");
    const std::vector<std::vector<std::string>> header_cases = {
        {"X-Forwarded-For: ,"},
        {"X-Forwarded-For: 1.2.3.4,"},
        {"X-Forwarded-For: 10.8.0.9,,"},
        {"X-Forwarded-For: 1.2.3.4", "X-Forwarded-For: ,"},
    };
    const std::string head = "<html>\n<head>\n<title>Brenlow CGI elaboration</title>\n</head>\n<body>\n";
    for (const auto& headers : header_cases) {
        SCOPED_TRACE(headers.back());
        unlink("/tmp/hvracgi-login.requests");
        const HttpReply reply = http_request(
            "GET", "/cgi-bin/hvracgi?function=SERVICE_RUNONELEMENT&id=400&action=SETVALUE&payload=52", {}, relay_host,
            headers, {});
        ASSERT_TRUE(reply.answered) << web_.error_log();
        EXPECT_EQ(reply.body, head + "<h3>Call: SERVICE_RUNONELEMENT,400,SETVALUE,52. Result: FSMC-003" + kEnd);
        EXPECT_NE(read_file("/tmp/hvracgi-login.requests")
                      .find("Request: CHECKEXISTINGLOGIN\nIPAddress: unknown\nSessionID: NO-SESSIONID\n"),
                  std::string::npos)
            << read_file("/tmp/hvracgi-login.requests");
        EXPECT_EQ(sql("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 400;"), "0\n");
    }
}

}  // namespace
