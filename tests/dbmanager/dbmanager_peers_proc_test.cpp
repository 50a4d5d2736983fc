// Who the managers' request endpoints serve: the main, track and energy-guard
// managers each, on their TCP port on 127.0.0.1 and on its unix twin. A local
// user (uid 4242, no supplementary group) and the web server's user (uid 33)
// are refused before anything they send is read, with one line naming the
// uid; their statement changes nothing. Root, the suite's user (the user the
// manager runs as) and a set-group-id CGI (the suite's group as its effective
// group, on the unix socket) are answered as before.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "dbmanager_clients.h"
#include "dbmanager_codec.h"
#include "dbmanager_processes.h"
#include "envutil.h"
#include "manager_test_support.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

using hvratest::Process;
using namespace std::chrono_literals;

using StatementClient = int (*)(int, const std::string&, const std::string&, const std::string&, const std::string&,
                                std::string&, std::string&, std::string&, std::string&);

struct ManagerCase {
    const char* name;
    const char* head;  // of its refusal line
    std::function<Process()> start;
    hvratest::ReadySign serves;
    StatementClient client;
    const int* port;
    const std::string* query_socket;
    // The statement a peer sends, marked with `who`, and what tells that it
    // was stored.
    std::function<std::string(const std::string& who)> statement;
    std::function<bool(const std::string& who)> stored;
};

// Sends `statement` as the caller it runs in; the reply's status line, or the
// client's code.
std::string send_update(const ManagerCase& c, const std::string& statement) {
    std::string length, status, payload_length, payload;
    const int rc = c.client(*c.port, "DML-SQL", "UPDATE", std::to_string(statement.size()), statement, length,
                            status, payload_length, payload);
    if (rc != 0) return "client code " + std::to_string(rc);
    return payload.substr(0, payload.find('\n'));
}

std::string as_peer(uid_t uid, gid_t gid, bool unix_socket, const ManagerCase& c, const std::string& who,
                    std::optional<gid_t> supplementary = std::nullopt) {
    return hvratest::as_user(
        uid, gid,
        [&] {
            if (unix_socket) dbmanager_requests_through_local_sockets();
            return send_update(c, c.statement(who));
        },
        supplementary);
}

const char* kMain = "/etc/hvrad/Halvora.db";

bool wait_until_contains(const std::string& file, const std::string& text) {
    return hvratest::wait_until(
        [&] { return hvratest::path_exists(file) && hvratest::read_file(file).find(text) != std::string::npos; });
}

std::string main_value(const std::string& file, const std::string& table) {
    return hvratest::sqlite_exec(file, "SELECT group_concat(V, ',') FROM " + table + ";");
}

std::vector<ManagerCase> managers() {
    return {
        {"main", "DBManagerutil->perform_DBManager",
         [] {
             return hvratest::start_main_manager([] {
                 ghvra_database_file = kMain;
                 ghvra_log_level = 3;
                 gverbose = 1;
             });
         },
         hvratest::main_manager_serves(), dbmanager_socket_request, &ghvra_database_internet_port,
         &ghvra_database_socket_file,
         [](const std::string& who) { return "UPDATE T SET V = V || '" + who + "';"; },
         [](const std::string& who) { return main_value(kMain, "T").find(who) != std::string::npos; }},
        {"track", "DBManagerTrack->perform_DBManagerTrack",
         [] { return hvratest::start_track_manager([] { ghvra_log_level = 3;
                 gverbose = 1; }); }, hvratest::track_manager_serves(),
         dbmanager_track_socket_request, &ghvra_database_trk_internet_port, &ghvra_database_trk_socket_file,
         // The track manager keeps it in its log, written through to the pending file.
         [](const std::string& who) { return "UPDATE HVRAD_TRACK SET TRACKED_OBJVALUE = '" + who + "';"; },
         [](const std::string& who) {
             return hvratest::path_exists("/tmp/hvra_variables/db/HalvoraTrack.pending") &&
                    hvratest::read_file("/tmp/hvra_variables/db/HalvoraTrack.pending").find(who) != std::string::npos;
         }},
        {"energy guard", "DBManagerQuessaEnergyGuard->perform_DBManagerQuessaEnergyGuard",
         [] { return hvratest::start_energy_guard_manager([] { ghvra_log_level = 3;
                 gverbose = 1; }); },
         hvratest::energy_guard_manager_serves(), dbmanager_quessaenergyguard_socket_request,
         &ghvra_database_qeg_internet_port, &ghvra_database_qeg_socket_file,
         [](const std::string& who) { return "UPDATE HVRAD_QEG_TRACK SET TVALUE = TVALUE || '" + who + "';"; },
         [](const std::string& who) {
             return hvratest::sqlite_exec(ghvra_database_qeg_file, "SELECT group_concat(TVALUE, ',') FROM HVRAD_QEG_TRACK;")
                        .find(who) != std::string::npos;
         }},
    };
}

class ManagerPeers : public testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"/tmp/hvra_variables/sockets", "/tmp/hvra_variables/fifos", "/tmp/hvra_variables/db"})
            hvratest::make_dirs(folder);
        hvratest::write_file(kMain, hvratest::read_file(hvratest::built("db/main.db")), 0600);
        dbmtest::sql(kMain, "CREATE TABLE T (ID INTEGER PRIMARY KEY, V TEXT); INSERT INTO T VALUES (1, 'v');");
        const std::string track = hvratest::read_file(hvratest::built("db/track.db"));
        hvratest::write_file(ghvra_database_trk_file, track, 0600);
        hvratest::write_file("/tmp/hvra_variables/db/HalvoraTrack.db", track, 0600);
        hvratest::write_file(ghvra_database_qeg_file, hvratest::read_file(hvratest::built("db/energyguard.db")), 0600);
        dbmtest::sql(ghvra_database_qeg_file,
                     "INSERT INTO HVRAD_QEG_TRACK (TNAME, TVALUE, THOUR) VALUES ('meter', 'v', 10);");
        signal(SIGRTMAX - 2, SIG_IGN);
    }
    // The track manager's logs outlive it on the RAM disk; the next test of
    // this program would take them back.
    void TearDown() override {
        for (const char* log : {"/tmp/hvra_variables/db/HalvoraTrack.pending",
                                "/tmp/hvra_variables/db/HalvoraTrackPrivilege.pending"})
            unlink(log);
    }
};

TEST_F(ManagerPeers, OnlyRootTheSuitesUserAndItsGroupsProgramsAreServed) {
    for (const ManagerCase& c : managers()) {
        SCOPED_TRACE(c.name);
        Process manager = c.start();
        ASSERT_TRUE(manager.ready(c.serves));
        const std::string twin = dbmcodec::request_socket_path(*c.query_socket);
        ASSERT_TRUE(hvratest::path_exists(twin)) << twin;

        const struct {
            uid_t uid;
            gid_t gid;
            bool unix_socket;
            const char* who;
            bool served;
            std::optional<gid_t> supplementary = std::nullopt;
        } peers[] = {
            // The port: refused unread, the client sees the connection end (310 or 311).
            {hvratest::kStrangerUid, hvratest::kStrangerUid, false, "stranger-tcp", false},
            {hvratest::kWebUserUid, hvratest::kWebUserUid, false, "web-tcp", false},
            // Its twin is the suite group's, 0660: neither may connect (308).
            {hvratest::kStrangerUid, hvratest::kStrangerUid, true, "stranger-unix", false},
            {hvratest::kWebUserUid, hvratest::kWebUserUid, true, "web-unix", false},
            // A second try of the same uid: refused again, counted, no second line.
            {hvratest::kStrangerUid, hvratest::kStrangerUid, false, "stranger-again", false},
            // Root, on both, after the refusals.
            {0, 0, false, "root-tcp", true},
            {0, 0, true, "root-unix", true},
            // A set-group-id CGI: the web server's user with the suite's group
            // (the manager's own) as its effective group, on the unix twin.
            {hvratest::kWebUserUid, getegid(), true, "cgi-unix", true},
            // The same on the port: the port serves users, not groups.
            {hvratest::kWebUserUid, getegid(), false, "cgi-tcp", false},
            // The web server's user that holds the suite's group as a
            // supplementary one (as an earlier package left it): the mode
            // lets it connect, the manager refuses it unread (311).
            {hvratest::kWebUserUid, hvratest::kWebUserUid, true, "member-unix", false, getegid()},
        };
        for (const auto& p : peers) {
            SCOPED_TRACE(p.who);
            const std::string answer = as_peer(p.uid, p.gid, p.unix_socket, c, p.who, p.supplementary);
            if (p.served) {
                EXPECT_EQ(answer, "Response: DBMG-000");
                EXPECT_TRUE(c.stored(p.who));
            } else {
                if (p.unix_socket && !p.supplementary)
                    EXPECT_EQ(answer, "client code 308");
                else  // closed unread: the client's send (310) or its read (311) meets the end
                    EXPECT_TRUE(answer == "client code 310" || answer == "client code 311") << answer;
                EXPECT_FALSE(c.stored(p.who));
            }
        }
        // A refusal line for each uid, before any request: the request's text never reaches the log.
        const std::string out = manager.output();
        const std::string refused = std::string(c.head) + " error: connection refused at internet endpoint: its peer's "
                                                          "socket belongs to uid ";
        for (const uid_t uid : {hvratest::kStrangerUid, hvratest::kWebUserUid}) {
            const std::string line = refused + std::to_string(uid) + ", neither root nor the suite's user";
            const size_t at = out.find(line);
            EXPECT_NE(at, std::string::npos) << line << "\n" << out;
            EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "logged once per uid";
        }
        EXPECT_NE(out.find(std::string(c.head) + " error: connection refused at local request endpoint: its peer's "
                                                 "socket belongs to uid 33, neither root nor the suite's user"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("stranger"), std::string::npos) << out;
        EXPECT_TRUE(hvratest::exited_with(manager.stop(), 0));
    }
}

// The suite's user is the user the manager runs as, not only root: a main
// manager that runs as uid 4300 serves 4300 and root, and refuses 4242.
TEST_F(ManagerPeers, TheSuitesUserIsTheOneTheManagerRunsAs) {
    constexpr uid_t kSuite = 4300;
    for (const char* path : {kMain, "/tmp/hvra_variables/sockets", "/tmp/hvra_variables/fifos", "/etc/hvrad"})
        ASSERT_EQ(chown(path, kSuite, kSuite), 0) << path;
    Process manager = hvratest::start_main_manager([] {
        ghvra_database_file = kMain;
        ghvra_log_level = 3;
                 gverbose = 1;
        if (setgroups(0, nullptr) != 0 || setgid(kSuite) != 0 || setuid(kSuite) != 0) _exit(3);
    });
    ASSERT_TRUE(manager.ready(hvratest::main_manager_serves()));
    const ManagerCase c = managers()[0];
    const std::string stranger = as_peer(hvratest::kStrangerUid, hvratest::kStrangerUid, false, c, "stranger");
    EXPECT_TRUE(stranger == "client code 310" || stranger == "client code 311") << stranger;
    EXPECT_EQ(as_peer(kSuite, kSuite, false, c, "suite"), "Response: DBMG-000");
    EXPECT_EQ(as_peer(0, 0, false, c, "root"), "Response: DBMG-000");
    EXPECT_EQ(main_value(kMain, "T"), "vsuiteroot\n");
    EXPECT_TRUE(hvratest::exited_with(manager.stop(), 0));
}

// A peer whose owner cannot be told is refused: here one that connected,
// sent its whole request and closed while the manager was stopped, so that
// its socket has no owner left by the time the manager takes the connection.
TEST_F(ManagerPeers, APeerWhoseOwnerIsNotKnownIsRefused) {
    const ManagerCase c = managers()[0];
    Process manager = c.start();
    ASSERT_TRUE(manager.ready(c.serves));
    const std::string not_known =
        std::string(c.head) + " error: connection refused at internet endpoint: its peer's owner is not known (";
    // First a probe that connects and leaves without a byte, as the swapper
    // asks whether the port is up: dropped without a word, as before.
    ASSERT_EQ(kill(manager.pid(), SIGSTOP), 0);
    const std::string probed = hvratest::as_user(hvratest::kStrangerUid, hvratest::kStrangerUid, [&] {
        return std::string(UniqueFd(make_internettcpclient_socket("127.0.0.1", *c.port)) ? "connected" : "not");
    });
    ASSERT_EQ(probed, "connected");
    ASSERT_EQ(kill(manager.pid(), SIGCONT), 0);
    EXPECT_EQ(as_peer(0, 0, false, c, ""), "Response: DBMG-000");
    EXPECT_EQ(manager.output().find(not_known), std::string::npos) << manager.output();

    ASSERT_EQ(kill(manager.pid(), SIGSTOP), 0);
    const std::string sent = hvratest::as_user(hvratest::kStrangerUid, hvratest::kStrangerUid, [&] {
        const std::string statement = c.statement("gone");
        const std::string text = dbmcodec::statement_request("DML-SQL", "UPDATE", std::to_string(statement.size()),
                                                             statement);
        UniqueFd fd(make_internettcpclient_socket("127.0.0.1", *c.port));
        if (!fd) return std::string("no connection");
        return std::string(send(fd.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) ? "sent"
                                                                                                            : "cut");
    });
    ASSERT_EQ(sent, "sent");
    ASSERT_EQ(kill(manager.pid(), SIGCONT), 0);
    EXPECT_TRUE(manager.ready(hvratest::prints(not_known)));
    // Root is served after it, and the statement that came before never ran.
    EXPECT_EQ(as_peer(0, 0, false, c, "root"), "Response: DBMG-000");
    EXPECT_EQ(main_value(kMain, "T"), "vroot\n");
    EXPECT_TRUE(hvratest::exited_with(manager.stop(), 0));
}

// The track inserts go to the privilege process's socket, a unix socket of
// the suite's group like the twins: a set-group-id CGI is served there too,
// the web server's user with the group only as a supplementary one is not.
TEST_F(ManagerPeers, TrackInsertsOfTheSuitesGroupReachThePrivilegeProcess) {
    const ManagerCase c = managers()[1];
    Process manager = c.start();
    ASSERT_TRUE(manager.ready(c.serves));
    const auto insert = [](const std::string& who) {
        const std::string statement =
            "INSERT INTO HVRAD_TRACK (TRACKED_OBJID, TRACKED_OBJVALUE, TRACK_TIME, TRACK_DATE, TRACK_DAYOFWEEK, "
            "TRACK_OPTIONALS) VALUES ('1', '" + who + "', '10:00:00', '2024-05-01', '3', 'NO-OPTIONALS');";
        std::string length, status, payload_length, payload;
        dbmanager_requests_through_local_sockets();
        const int rc = dbmanager_track_socket_request(ghvra_database_trk_internet_port, "DML-SQL", "INSERT",
                                                      std::to_string(statement.size()), statement, length, status,
                                                      payload_length, payload);
        return rc == 0 ? payload.substr(0, payload.find('\n')) : "client code " + std::to_string(rc);
    };
    EXPECT_EQ(hvratest::as_user(hvratest::kWebUserUid, getegid(), [&] { return insert("cgi"); }),
              "Response: DBMG-000");
    const std::string member = hvratest::as_user(
        hvratest::kWebUserUid, hvratest::kWebUserUid, [&] { return insert("member"); }, getegid());
    EXPECT_TRUE(member == "client code 310" || member == "client code 311") << member;
    const std::string pending = "/tmp/hvra_variables/db/HalvoraTrackPrivilege.pending";
    EXPECT_TRUE(wait_until_contains(pending, "cgi"));
    EXPECT_EQ(hvratest::read_file(pending).find("member"), std::string::npos);
    EXPECT_TRUE(hvratest::exited_with(manager.stop(), 0));
}

}  // namespace
