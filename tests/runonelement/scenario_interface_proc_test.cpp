// Events, scenarios, remotable interfaces and virtual objects through the
// real core (whose servants run the engine) and the main manager on a
// fixture database, with the recording proxy in front of the core to see the
// commands a scenario sends and the relations an object fires (CLOCK objects
// as observable targets), and a recording TCP peer on loopback as the
// neighbour box of the remotable interfaces.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "envutil.h"
#include "file_lock.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recorded_core_fixture.h"
#include "recording_tcp_peer.h"
#include "request_codec.h"
#include "logging.h"

using namespace coretest;
using hvratest::wait_until;
using namespace std::chrono_literals;

namespace {

class EngineObjects : public hvratest::RecordedCoreFixture {
protected:

    static int roe(const std::string& id, const std::string& operation, const std::string& payload,
                   const std::string& optionals = "NO-OPTIONALS", const std::string& caller = "WEB") {
        return request(fsmreq::SERVICE_RUNONELEMENT, {id, operation, payload, optionals, "NO-HASHCODE", caller});
    }
    // Objects by (id, TYPE, STATUS_ID, CURRENT_VALUE, MSP, OPTIONALP, VALUES_TYPE, IS_STOPPABLE, IS_BOOLEAN).
    static void objects(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, STATUS_ID, CURRENT_VALUE, MSP, OPTIONALP, VALUES_TYPE, "
                      "IS_STOPPABLE, IS_BOOLEAN) VALUES " +
                      rows + ";"),
                  "");
    }
    // CLOCK objects, current value "-", to be driven.
    static void clocks(std::initializer_list<int> ids) {
        for (const int id : ids)
            ASSERT_NO_FATAL_FAILURE(objects("(" + std::to_string(id) + ", 'CLOCK', 1, '-', '', '', '', 0, 0)"));
    }
    // Relations by (parent, child, condition, action, value, order, web tipology).
    static void relations(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                      "ACTION_VALUE, ORDER_NUM, RELATION_WEB_TIPOLOGY) VALUES " +
                      rows + ";"),
                  "");
    }
    static std::string values_of(const std::string& ids) {
        return "SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (" + ids + ") ORDER BY ID;";
    }
    static std::string status_of(int id) {
        return "SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = " + std::to_string(id) + ";";
    }
    // The SERVICE_RUNONELEMENT requests for the objects `ids`, in the order
    // they went out, their six values joined by "|".
    std::vector<std::string> sent_to(std::initializer_list<int> ids) const {
        std::vector<std::string> out;
        for (const auto& r : proxy_.named(fsmreq::SERVICE_RUNONELEMENT)) {
            bool wanted = false;
            for (const int id : ids) wanted = wanted || (!r.params.empty() && r.params[0] == std::to_string(id));
            if (!wanted) continue;
            std::string joined;
            for (const auto& p : r.params) joined += (joined.empty() ? "" : "|") + p;
            out.push_back(joined);
        }
        return out;
    }
    // True once no run holds scenario `id` any more (its servant let go of it).
    static bool let_go(int id) {
        return wait_until([id] {
            return static_cast<bool>(take_file_lock(ghvra_tmp_dir + "/scenario_" + std::to_string(id) + ".lock"));
        });
    }
    std::vector<std::string> status_writes(int id) const {
        std::vector<std::string> out;
        for (const auto& r : proxy_.named(fsmreq::UPDATESCENARIOOBJECTSTATUS))
            if (r.params.size() == 2 && r.params[0] == std::to_string(id)) out.push_back(r.params[1]);
        return out;
    }

};

std::string command(int id, const char* value, const char* optionals = "NO-OPTIONALS") {
    return std::to_string(id) + "|SETVALUE|" + value + "|" + optionals + "|NO-HASHCODE|SERVICE";
}

// ---- Events and scenarios ----------------------------------------------------------------

// Three commands twice, in relation order, status 2 while running and 1
// after; a second EXECUTE meanwhile is refused; the replies of the states
// and of the iteration counts.
TEST_F(EngineObjects, PlainScenario) {
    ASSERT_NO_FATAL_FAILURE(objects("(100, 'SCENARIO', 1, '', '2', 'command_delay=0.5', '', 0, 0), "
                                    "(104, 'SCENARIO', 2, '', '1', '', '', 0, 0), "
                                    "(105, 'SCENARIO', 3, '', '1', '', '', 0, 0), "
                                    "(106, 'SCENARIO', 1, '', '2x', '', '', 0, 0), "
                                    "(107, 'SCENARIO', 1, '', '-1', '', '', 0, 0), "
                                    "(108, 'SCENARIO', 1, '', '0', '', '', 0, 0), "
                                    "(109, 'SCENARIO', 1, '', '', '', '', 0, 0), "
                                    "(110, 'EVENT', 1, '', '', '', '', 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(clocks({101, 102, 103}));
    ASSERT_NO_FATAL_FAILURE(relations("(100, 102, 'NO-CONDITION', 'SETVALUE', 'b', 2, ''), "
                                      "(100, 101, '1', 'SETVALUE', 'a', 1, ''), "
                                      "(100, 103, 'NO-CONDITION', 'SETVALUE', 'c', 3, ''), "
                                      "(108, 101, 'NO-CONDITION', 'SETVALUE', 'never', 1, '')"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());

    EXPECT_EQ(roe("100", "EXECUTE", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(eventually(status_of(100), "2\n"));
    EXPECT_EQ(roe("100", "EXECUTE", "NO-PAYLOAD"), 35);
    EXPECT_TRUE(wait_until([&] { return sent_to({101, 102, 103}).size() == 6; }));
    EXPECT_TRUE(eventually(status_of(100), "1\n"));
    EXPECT_EQ(sent_to({101, 102, 103}), (std::vector<std::string>{command(101, "a"), command(102, "b"),
                                                                   command(103, "c"), command(101, "a"),
                                                                   command(102, "b"), command(103, "c")}));
    EXPECT_TRUE(eventually(values_of("101, 102, 103"), "101|a\n102|b\n103|c\n"));

    // The core sets every scenario to 1 at its start: the states come after.
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET STATUS_ID = ID - 102 WHERE ID IN (104, 105);"), "");
    const struct {
        const char* id;
        int reply;
    } refusals[] = {{"104", 35}, {"105", 40}, {"106", 12}, {"107", 12}};
    for (const auto& r : refusals) EXPECT_EQ(roe(r.id, "EXECUTE", "NO-PAYLOAD"), r.reply) << r.id;
    EXPECT_EQ(roe("105", "STOPEXECUTION", "NO-PAYLOAD"), 40);
    EXPECT_TRUE(status_writes(104).empty());
    EXPECT_EQ(sql(status_of(106)), "1\n");

    // No iteration, and no commands: each answers 0 and passes through 2 back to 1.
    EXPECT_EQ(roe("108", "EXECUTE", "NO-PAYLOAD"), 0);
    EXPECT_EQ(roe("109", "EXECUTE", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(wait_until([&] { return status_writes(108).size() == 2 && status_writes(109).size() == 2; }));
    EXPECT_EQ(status_writes(108), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(status_writes(109), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(sent_to({101}).size(), 2u);  // the two of scenario 100 only

    EXPECT_EQ(roe("110", "RAISE", "NO-PAYLOAD"), 19);
}

// Two EXECUTEs of one scenario that come together: both servants read the
// status 1 (the run's status writes are held from the database here, as
// they are while the core has not passed them on yet), yet one runs and the
// other is answered 35; the commands go once.
TEST_F(EngineObjects, TwoExecutesTogetherRunTheScenarioOnce) {
    ASSERT_NO_FATAL_FAILURE(objects("(150, 'SCENARIO', 1, '', '1', 'command_delay=1', '', 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(clocks({151, 152}));
    ASSERT_NO_FATAL_FAILURE(relations("(150, 151, 'NO-CONDITION', 'SETVALUE', '1', 1, ''), "
                                      "(150, 152, 'NO-CONDITION', 'SETVALUE', '2', 2, '')"));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const std::string answers = "/tmp/core-answers";
    hvratest::RecordingProxy::script_for(answers, fsmreq::UPDATESCENARIOOBJECTSTATUS,
                                         {fsmcodec::plain_reply(0, {}), fsmcodec::plain_reply(0, {})});
    proxy_ = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, kRecord, answers);
    const auto execute = [] { return roe("150", "EXECUTE", "NO-PAYLOAD"); };
    auto first = std::async(std::launch::async, execute);
    auto second = std::async(std::launch::async, execute);
    std::vector<int> replies = {first.get(), second.get()};
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(replies, (std::vector<int>{0, 35}));
    EXPECT_TRUE(let_go(150));
    EXPECT_EQ(sent_to({151, 152}), (std::vector<std::string>{command(151, "1"), command(152, "2")}));
    EXPECT_EQ(status_writes(150), (std::vector<std::string>{"2", "1"}));
    // Once the run is over the scenario runs again.
    EXPECT_EQ(execute(), 0);
    EXPECT_TRUE(let_go(150));
    hvratest::RecordingProxy::script_for(answers, fsmreq::UPDATESCENARIOOBJECTSTATUS, {});
}

// A scenario whose lock file cannot be made, its folder missing, runs all
// the same, unguarded against a twin, and says why.
TEST_F(EngineObjects, AScenarioWithoutItsLockFileStillRuns) {
    ASSERT_NO_FATAL_FAILURE(objects("(160, 'SCENARIO', 1, '', '1', '', '', 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(clocks({161}));
    ASSERT_NO_FATAL_FAILURE(relations("(160, 161, 'NO-CONDITION', 'SETVALUE', 'x', 1, '')"));
    // The core's servants inherit the folder of their locks.
    const std::string kept = ghvra_tmp_dir;
    struct Restore {
        const std::string& kept;
        ~Restore() { ghvra_tmp_dir = kept; }
    } restore{kept};
    ghvra_tmp_dir = "/tmp/no-such-folder";
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    EXPECT_EQ(roe("160", "EXECUTE", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(wait_until([&] { return sent_to({161}).size() == 1; }));
    EXPECT_TRUE(wait_until([&] {
        return core_.printed("160: cannot take the scenario's lock in '/tmp/no-such-folder': No such file or directory");
    })) << core_.output();
}

// Something other than a regular file at the lock's path (a symbolic link,
// a folder, a FIFO, a socket), which anyone who may write the folder can put
// there, is neither followed nor run beside:
// the EXECUTE is refused as for a held lock, the line names the path, no
// command goes out, and a symbolic link's target is not made.
TEST_F(EngineObjects, AScenarioWhoseLockIsNotARegularFileIsRefused) {
    ASSERT_NO_FATAL_FAILURE(objects("(170, 'SCENARIO', 1, '', '1', '', '', 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(clocks({171}));
    ASSERT_NO_FATAL_FAILURE(relations("(170, 171, 'NO-CONDITION', 'SETVALUE', 'x', 1, '')"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    const std::string lock = ghvra_tmp_dir + "/scenario_170.lock";
    const std::string target = "/tmp/lock-target";
    const struct {
        const char* what;
        std::function<int()> plant;
        std::function<void()> remove;
    } cases[] = {
        {"a symbolic link", [&] { return symlink(target.c_str(), lock.c_str()); }, [&] { unlink(lock.c_str()); }},
        {"a folder", [&] { return mkdir(lock.c_str(), 0700); }, [&] { rmdir(lock.c_str()); }},
        {"a FIFO", [&] { return mkfifo(lock.c_str(), 0600); }, [&] { unlink(lock.c_str()); }},
        {"a socket",
         [&] {
             const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
             sockaddr_un at{};
             at.sun_family = AF_UNIX;
             lock.copy(at.sun_path, sizeof at.sun_path - 1);
             return bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at);
         },
         [&] { unlink(lock.c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.plant(), 0) << lock;
        const size_t from = core_.output().size();
        EXPECT_EQ(roe("170", "EXECUTE", "NO-PAYLOAD"), 35);
        EXPECT_TRUE(wait_until([&] {
            return core_.output().find("170: the scenario's lock '" + lock + "' is not a regular file", from) !=
                   std::string::npos;
        })) << core_.output().substr(from);
        c.remove();
    }
    struct stat made{};
    EXPECT_NE(lstat(target.c_str(), &made), 0) << "the link's target was made";
    EXPECT_EQ(sent_to({171}), std::vector<std::string>{});
    EXPECT_EQ(status_writes(170), std::vector<std::string>{});
    // A regular file there is the lock itself.
    EXPECT_EQ(roe("170", "EXECUTE", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(wait_until([&] { return sent_to({171}).size() == 1; }));
}

// The wait between commands: whole seconds from one second on (2.5 waits
// 2 s), none for a delay beyond a minute.
TEST_F(EngineObjects, ScenarioCommandDelay) {
    ASSERT_NO_FATAL_FAILURE(objects("(120, 'SCENARIO', 1, '', '1', 'command_delay=2.5', '', 0, 0), "
                                    "(130, 'SCENARIO', 1, '', '1', 'command_delay=61', '', 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(clocks({121, 122, 131, 132}));
    ASSERT_NO_FATAL_FAILURE(relations("(120, 121, 'NO-CONDITION', 'SETVALUE', '1', 1, ''), "
                                      "(120, 122, 'NO-CONDITION', 'SETVALUE', '2', 2, ''), "
                                      "(130, 131, 'NO-CONDITION', 'SETVALUE', '1', 1, ''), "
                                      "(130, 132, 'NO-CONDITION', 'SETVALUE', '2', 2, '')"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());

    // The time from the first command's arrival to the second's.
    const auto gap = [&](int first, int second) {
        EXPECT_TRUE(wait_until([&] { return sent_to({first}).size() == 1; }));
        const auto t1 = std::chrono::steady_clock::now();
        EXPECT_TRUE(wait_until([&] { return sent_to({second}).size() == 1; }));
        return std::chrono::steady_clock::now() - t1;
    };
    EXPECT_EQ(roe("120", "EXECUTE", "NO-PAYLOAD"), 0);
    EXPECT_GE(gap(121, 122), 1800ms);
    EXPECT_EQ(roe("130", "EXECUTE", "NO-PAYLOAD"), 0);
    EXPECT_LT(gap(131, 132), 1500ms);
    EXPECT_TRUE(hvratest::wait_for_syslog("validate_scenario_commandsdelay error: invalid numeric argument for "
                                          "command_delay='61', allowed values from 1 ms to 1 minute expressed in "
                                          "seconds, we assume 0 as delay between commands"));
}

// Five commands a second apart, stopped during the third: the fourth and
// fifth never run, no second iteration starts, the status is 1 and the
// scenario's registrations are gone, while a wait of another kind that names
// the scenario's id as its caller stays.
TEST_F(EngineObjects, StoppableScenario) {
    ASSERT_NO_FATAL_FAILURE(objects("(200, 'SCENARIO', 1, '', '2', 'command_delay=1', '', 1, 0), "
                                    "(210, 'SCENARIO', 1, '', '1', '', '', 2, 0), "
                                    "(220, 'SCENARIO', 1, '', '1', '', '', 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(clocks({201, 202, 203, 204, 205, 211}));
    ASSERT_NO_FATAL_FAILURE(relations("(200, 201, 'NO-CONDITION', 'SETVALUE', '1', 1, ''), "
                                      "(200, 202, 'NO-CONDITION', 'SETVALUE', '2', 2, ''), "
                                      "(200, 203, 'NO-CONDITION', 'SETVALUE', '3', 3, ''), "
                                      "(200, 204, 'NO-CONDITION', 'SETVALUE', '4', 4, ''), "
                                      "(200, 205, 'NO-CONDITION', 'SETVALUE', '5', 5, ''), "
                                      "(210, 211, 'NO-CONDITION', 'SETVALUE', 'x', 1, '')"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    const std::string registrations =
        "SELECT COUNT(*) FROM HVRAD_REQUEST WHERE CALLER_ID = '200' AND TYPE = 'SCENARIOEXECUTION';";
    // Written first, so its row comes before the scenario's own registration.
    ASSERT_EQ(sql("INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, CALLER_ID) "
                  "VALUES (77, 'EIBSYNCREAD', 100, 2147483647, " +
                  std::to_string(getpid()) + ", '200');"),
              "");

    EXPECT_EQ(roe("200", "STOPEXECUTION", "NO-PAYLOAD"), 24);  // not running
    EXPECT_EQ(roe("220", "STOPEXECUTION", "NO-PAYLOAD"), 12);  // not stoppable
    EXPECT_EQ(roe("210", "STOPEXECUTION", "NO-PAYLOAD"), 12);  // stoppable only by another value

    EXPECT_EQ(roe("200", "EXECUTE", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(wait_until([&] { return sent_to({203}).size() == 1; }));
    EXPECT_EQ(roe("200", "STOPEXECUTION", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(wait_until([&] { return core_.printed("[hvrad] Stoppable scenario '200' stopped!"); }));
    EXPECT_EQ(sent_to({201, 202, 203, 204, 205}),
              (std::vector<std::string>{command(201, "1", "CAN-STOP-BY-200"), command(202, "2", "CAN-STOP-BY-200"),
                                        command(203, "3", "CAN-STOP-BY-200")}));
    EXPECT_TRUE(eventually(status_of(200), "1\n"));
    EXPECT_TRUE(eventually(registrations, "0\n"));
    EXPECT_EQ(sql("SELECT OBJECT_ID, TYPE FROM HVRAD_REQUEST;"), "77|EIBSYNCREAD\n");

    // Is_Stoppable 2 runs the stoppable way, registering its command.
    EXPECT_EQ(roe("210", "EXECUTE", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(wait_until([&] { return sent_to({211}).size() == 1; }));
    EXPECT_EQ(sent_to({211}).front(), command(211, "x", "CAN-STOP-BY-210"));
    EXPECT_TRUE(eventually(status_of(210), "1\n"));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST WHERE CALLER_ID = '210';", "0\n"));
}

// A run whose commands cannot be loaded after it wrote the status 2 puts
// the status back and leaves no registration: the next EXECUTE runs again
// instead of being refused as running.
TEST_F(EngineObjects, FailedRunReleasesTheScenario) {
    ASSERT_NO_FATAL_FAILURE(objects("(230, 'SCENARIO', 1, '', '1', '', '', 0, 0), "
                                    "(240, 'SCENARIO', 1, '', '1', '', '', 1, 0)"));
    ASSERT_NO_FATAL_FAILURE(relations("(230, NULL, 'NO-CONDITION', 'SETVALUE', 'x', 1, ''), "
                                      "(240, NULL, 'NO-CONDITION', 'SETVALUE', 'x', 1, '')"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    for (const int id : {230, 240}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(roe(std::to_string(id), "EXECUTE", "NO-PAYLOAD"), 0);
        EXPECT_TRUE(wait_until([&] { return status_writes(id).size() == 2; }));
        EXPECT_EQ(status_writes(id), (std::vector<std::string>{"2", "1"}));
        EXPECT_TRUE(eventually(status_of(id), "1\n"));
        EXPECT_TRUE(let_go(id));
        EXPECT_EQ(roe(std::to_string(id), "EXECUTE", "NO-PAYLOAD"), 0);
        EXPECT_TRUE(wait_until([&] { return status_writes(id).size() == 4; }));
    }
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "0\n"));
    EXPECT_EQ(proxy_.count(fsmreq::INSERTREQUEST), 2u);  // the stoppable one registered each time
}

// ---- Remotable interfaces ----------------------------------------------------------------

constexpr int kNeighbourPort = 45312;

class RemotableInterfaces : public EngineObjects {
protected:
    void SetUp() override {
        EngineObjects::SetUp();
        // The box's own address, as the daemon reads it at its start.
        ghvra_ipaddress = "127.0.0.1";
        // Attached neighbours (an unpaired row, without a UID, goes at the core's start).
        ASSERT_EQ(sql("INSERT INTO HVRAD_NEIGHBOUR (ID, HOST_IP_ADDRESS, HOST_PORT, HOST_STATUS, HOST_UID) VALUES "
                      "(1, '127.0.0.1', " +
                      std::to_string(kNeighbourPort) + ", 'ONLINE', 'UID-1'), (2, 'box.local', 45199, 'ONLINE', 'UID-2');"),
                  "");
    }
    void TearDown() override {
        neighbour_.stop();
        ghvra_ipaddress.reset();
        EngineObjects::TearDown();
    }
    void start_neighbour() {
        neighbour_ = hvratest::RecordingTcpPeer::start(kNeighbourPort, "/tmp/neighbour-received",
                                                       {{"Response Status: FSMC-000\nParameter Count: 0\n\n"}});
    }
    static std::string m2m(const std::string& operation, const std::string& value, const std::string& side) {
        return fsmcodec::neighbour_plain_request(fsmreq::M2MRUNONELEMENT, {"31", operation, value, side, "127.0.0.1"});
    }

    hvratest::RecordingTcpPeer neighbour_;
};

TEST_F(RemotableInterfaces, ClientSide) {
    ASSERT_NO_FATAL_FAILURE(objects("(300, 'REMOTABLEINTERFACE', 1, '0', '31', '1', 'BOOLEAN', 0, 1), "
                                    "(301, 'REMOTABLEINTERFACE', 1, '0', '31', 'x1', 'BOOLEAN', 0, 1), "
                                    "(302, 'REMOTABLEINTERFACE', 1, '0', '31', '9', 'BOOLEAN', 0, 1), "
                                    "(303, 'REMOTABLEINTERFACE', 1, '0', '31', '2', 'BOOLEAN', 0, 1)"));
    ASSERT_NO_FATAL_FAILURE(clocks({304}));
    ASSERT_NO_FATAL_FAILURE(relations("(300, 304, 'NO-CONDITION', 'SETVALUE', '$VAL', 1, '')"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    ASSERT_NO_FATAL_FAILURE(start_neighbour());

    // SETVALUE passes the value on and leaves the local one to the neighbour's report.
    EXPECT_EQ(roe("300", "SETVALUE", "1", "CLIENTSIDE"), 0);
    EXPECT_EQ(neighbour_.received(), std::vector<std::string>{m2m("SETVALUE", "1", "CLIENTSIDE")});
    EXPECT_EQ(roe("300", "SETVALUE", "0", "CLIENTSIDE"), 0);  // the value held: nothing sent
    EXPECT_EQ(neighbour_.received().size(), 1u);
    EXPECT_EQ(sql(values_of("300")), "300|0\n");

    // CHANGEVALUE stores first, then tells the neighbour to store it too.
    EXPECT_EQ(roe("300", "CHANGEVALUE", "1", "clientside"), 0);
    EXPECT_TRUE(wait_until([&] { return neighbour_.received().size() == 2; }));
    EXPECT_EQ(neighbour_.received().back(), m2m("CHANGEVALUE", "1", "SERVERSIDE"));
    EXPECT_TRUE(eventually(values_of("300"), "300|1\n"));
    EXPECT_TRUE(sent_to({304}).empty());  // no local relation fires on the client side

    const struct {
        const char* id;
        const char* operation;
        const char* side;
        int reply;
    } failures[] = {
        {"300", "SETVALUE", "BOTHSIDES", 12},     {"300", "CHANGEVALUE", "NO-OPTIONALS", 12},
        {"301", "SETVALUE", "CLIENTSIDE", 13},    {"302", "SETVALUE", "CLIENTSIDE", 16},
        {"302", "CHANGEVALUE", "CLIENTSIDE", 16}, {"302", "SETVALUE", "SERVERSIDE", 16},
        {"303", "SETVALUE", "CLIENTSIDE", 6},  // a neighbour row naming a host, not an address
    };
    for (const auto& f : failures)
        EXPECT_EQ(roe(f.id, f.operation, "7", f.side), f.reply) << f.id << " " << f.operation << " " << f.side;
    EXPECT_EQ(neighbour_.received().size(), 2u);

    // A neighbour that is gone: the client's code.
    neighbour_.stop();
    EXPECT_EQ(roe("300", "SETVALUE", "0", "CLIENTSIDE"), 6);
    EXPECT_EQ(sql(values_of("300, 301, 302, 303")), "300|1\n301|0\n302|0\n303|0\n");
}

// The server side stores and fires, leaving out the relations that lead
// back to the neighbour; the relation conditions follow the interface's
// Is_Boolean.
TEST_F(RemotableInterfaces, ServerSide) {
    ASSERT_NO_FATAL_FAILURE(objects("(310, 'REMOTABLEINTERFACE', 1, '0', '31', '1', 'BOOLEAN', 0, 1), "
                                    "(320, 'REMOTABLEINTERFACE', 1, '0', '31', '1', 'NUMERIC', 0, 0), "
                                    "(330, 'REMOTABLEINTERFACE', 1, '0', '31', '9', 'BOOLEAN', 0, 1)"));
    ASSERT_NO_FATAL_FAILURE(clocks({311, 312, 313, 314, 321, 322}));
    ASSERT_NO_FATAL_FAILURE(relations("(310, 311, 'NO-CONDITION', 'SETVALUE', '$VAL', 1, ''), "
                                      "(310, 312, '1', 'SETVALUE', '$NVAL', 2, ''), "
                                      "(310, 313, 'NO-CONDITION', 'changevalue', '$VAL', 3, ''), "
                                      "(310, 314, 'NO-CONDITION', 'SETVALUE', 'x', 4, 'remotableinterface_relation'), "
                                      "(320, 321, 'NO-CONDITION', 'SETVALUE', '$VAL', 1, ''), "
                                      "(320, 322, '1', 'SETVALUE', 'y', 2, '')"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    ASSERT_NO_FATAL_FAILURE(start_neighbour());

    EXPECT_EQ(roe("310", "SETVALUE", "1", "SERVERSIDE", "SERVICE"), 0);
    EXPECT_TRUE(eventually(values_of("310, 311, 312"), "310|1\n311|1\n312|0\n"));
    EXPECT_EQ(sent_to({311, 312}), (std::vector<std::string>{command(311, "1"), command(312, "0")}));
    EXPECT_EQ(roe("320", "CHANGEVALUE", "1", "SERVERSIDE", "SERVICE"), 0);
    EXPECT_TRUE(eventually(values_of("320, 321"), "320|1\n321|1\n"));
    EXPECT_TRUE(wait_until([&] {
        return core_.printed("[hvrad] Remotable interface value set successfully") &&
               core_.printed("[hvrad] Remotable interface value changed successfully");
    }));
    EXPECT_TRUE(sent_to({313, 314, 322}).empty());

    // A server-side CHANGEVALUE needs no neighbour row; SETVALUE looks it up on both sides.
    EXPECT_EQ(roe("330", "CHANGEVALUE", "1", "SERVERSIDE", "SERVICE"), 0);
    EXPECT_TRUE(eventually(values_of("330"), "330|1\n"));
    EXPECT_TRUE(neighbour_.received().empty());
}

// ---- Virtual objects -----------------------------------------------------------------------

TEST_F(EngineObjects, VirtualObjectTypes) {
    ASSERT_NO_FATAL_FAILURE(objects("(400, 'VIRTUALOBJECT', 1, '0', '', '', 'NUMERIC', 0, 0), "
                                    "(401, 'VIRTUALOBJECT', 1, '0', '', '', 'boolean', 0, 0), "
                                    "(402, 'VIRTUALOBJECT', 1, '0', '', '', 'FLOATING', 0, 0), "
                                    "(403, 'VIRTUALOBJECT', 1, '0', '', '', 'STRING', 0, 0), "
                                    "(404, 'VIRTUALOBJECT', 1, '0', '', '', 'COLOUR', 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    const struct {
        const char* id;
        const char* operation;
        const char* payload;
        int reply;
    } cases[] = {
        {"400", "SETVALUE", "40000", 12},    {"400", "SETVALUE", "1.5", 12},     {"400", "SETVALUE", "-32768", 0},
        {"400", "UPDATEDBONLY", "32768", 12}, {"401", "SETVALUE", "2", 12},       {"401", "UPDATEDBONLY", "1", 0},
        {"402", "SETVALUE", "1.5x", 12},      {"402", "SETVALUE", "-1.5e3", 0},   {"403", "UPDATEDBONLY", "any 'text'", 0},
        {"404", "SETVALUE", "blue", 0},       {"404", "UPDATEDBONLY", "red", 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roe(c.id, c.operation, c.payload), c.reply) << c.id << " " << c.operation << " " << c.payload;
    EXPECT_TRUE(eventually(values_of("400, 401, 402, 403, 404"),
                           "400|-32768\n401|1\n402|-1.5e3\n403|any 'text'\n404|blue\n"));
    EXPECT_EQ(proxy_.count(fsmreq::UPDATEVIRTUALOBJECTSTATUS), 5u);
}

// SETVALUE fires with its own id as the caller and "FROM-VIRTUALOBJ-" and
// its id as the optionals, never back to the object the value came from;
// UPDATEDBONLY fires nothing. "$NVAL" negates only a boolean value.
TEST_F(EngineObjects, VirtualObjectFiring) {
    ASSERT_NO_FATAL_FAILURE(objects("(410, 'VIRTUALOBJECT', 1, '0', '', '', 'COLOUR', 0, 0), "
                                    "(420, 'VIRTUALOBJECT', 1, '0', '', '', 'NUMERIC', 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(clocks({411, 412, 413, 414, 421}));
    ASSERT_NO_FATAL_FAILURE(relations("(410, 411, 'NO-CONDITION', 'SETVALUE', '$VAL', 1, ''), "
                                      "(410, 412, 'NO-CONDITION', 'SETVALUE', '$NVAL', 2, ''), "
                                      "(410, 413, 'NO-CONDITION', 'SETVALUE', '$VAL', 3, ''), "
                                      "(410, 414, '2', 'SETVALUE', 'two', 4, ''), "
                                      "(420, 421, 'NO-CONDITION', 'SETVALUE', '$NVAL', 1, '')"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());

    const auto fired = [](int child, const char* value, int parent) {
        return std::to_string(child) + "|SETVALUE|" + value + "|FROM-VIRTUALOBJ-" + std::to_string(parent) +
               "|NO-HASHCODE|" + std::to_string(parent);
    };
    EXPECT_EQ(roe("410", "SETVALUE", "1", "NO-OPTIONALS", "413"), 0);
    EXPECT_TRUE(eventually(values_of("410, 411, 412"), "410|1\n411|1\n412|0\n"));
    EXPECT_TRUE(wait_until([&] { return core_.printed("[hvrad] Virtual object value set successfully"); }));
    EXPECT_EQ(sent_to({411, 412, 413, 414}), (std::vector<std::string>{fired(411, "1", 410), fired(412, "0", 410)}));

    EXPECT_EQ(roe("410", "SETVALUE", "2", "NO-OPTIONALS", "WEB"), 0);  // not boolean: "$NVAL" is no value
    EXPECT_TRUE(eventually(values_of("412, 413, 414"), "412|NO-VALUE\n413|2\n414|two\n"));

    EXPECT_EQ(roe("420", "SETVALUE", "1"), 0);  // a NUMERIC value is never boolean
    EXPECT_TRUE(eventually(values_of("421"), "421|NO-VALUE\n"));
    EXPECT_EQ(roe("420", "UPDATEDBONLY", "0"), 0);
    EXPECT_TRUE(eventually(values_of("420"), "420|0\n"));
    EXPECT_EQ(sent_to({421}).size(), 1u);
}

}  // namespace
