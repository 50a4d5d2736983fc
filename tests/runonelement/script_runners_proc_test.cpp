// Custom scripts (CSCMD RUN and QUIT) through the real core and main
// database manager: loop-mode runners (the test runner, shell scripts that
// print a chosen first line, the PHP stand-in), normal-mode commands with
// their output, exit status, relations and hostile payloads.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "fsmcore_requests.h"
#include "model_fixture.h"

using namespace coretest;
using hvratest::wait_until;

namespace {

constexpr const char* kRunscript = "/web/html/smarthalvora/modules/scripting/runscript.php";

class ScriptRunners : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        hvratest::make_dirs("/web/html/smarthalvora/modules/scripting");
        hvratest::install_standin("runscript.php", kRunscript);
        hvratest::write_file("/var/run/runscript.calls", "");
    }

    // The core makes every custom script idle (1) when it starts; a test
    // that needs another state sets it afterwards.
    static void state(int id, int status) {
        ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET STATUS_ID = " + std::to_string(status) + " WHERE ID = " +
                      std::to_string(id) + ";"),
                  "");
    }

    static std::string runner() {
        return hvratest::exec_path(hvratest::built("tests/runonelement/hvra_test_script_runner"),
                                   hvratest::runner_path("hvra_test_script_runner"));
    }

    static int roe(const std::string& id, const std::string& operation, const std::string& payload = "go",
                   const std::string& source = "WEB-HALVORA_SOAP") {
        return request(fsmreq::SERVICE_RUNONELEMENT, {id, operation, payload, "NO-OPTIONALS", "NO-HASHCODE", source});
    }
    // A CSCMD object.
    static void script(int id, const std::string& msp, const std::string& optionalp, int status = 1) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE, MSP, OPTIONALP, STATUS_ID) VALUES (" +
                      std::to_string(id) + ", 'CSCMD', 's', '-', '" + msp + "', '" + optionalp + "', " +
                      std::to_string(status) + ");"),
                  "");
    }
    // A shell script `name` for a "c" command, "/bin/sh <path>": in the
    // runner folder, since the core runs nothing that others may write.
    static std::string shell(const std::string& name, const std::string& body) {
        const std::string path = hvratest::runner_path(name);
        hvratest::write_file(path, body + "\n", 0755);
        return "/bin/sh " + path;
    }
    // STATUS_ID, MIN_VALUE, VALUES_TYPE is set, CURRENT_VALUE.
    static std::string row(int id) {
        return sql("SELECT STATUS_ID, IFNULL(MIN_VALUE, '-'), VALUES_TYPE IS NOT NULL, CURRENT_VALUE FROM HVRAD_OBJECT "
                   "WHERE ID = " +
                   std::to_string(id) + ";");
    }
    static pid_t stored_pid(int id) {
        return static_cast<pid_t>(
            std::stol(sql("SELECT IFNULL(VALUES_TYPE, '0') FROM HVRAD_OBJECT WHERE ID = " + std::to_string(id) + ";")));
    }
    static std::string file_or_empty(const std::string& path) {
        return hvratest::path_exists(path) ? hvratest::read_file(path) : "";
    }
};

// The runner's first line decides: a port (with or without a blank after the
// comma) makes the runner known; anything else, or nothing in time, ends it
// and leaves the object idle; a runner without output is idle at once.
TEST_F(ScriptRunners, FirstLineOfALoopModeRunner) {
    const std::string keep = "exec sleep 60";
    const struct {
        int id;
        std::string body;
        int code;
        std::string row;
    } cases[] = {
        {1, "printf '0, 45210\\n'; " + keep, 0, "3|45210|1|-\n"},
        {2, "printf '0,45211\\n'; " + keep, 0, "3|45211|1|-\n"},
        {3, "printf -- '-1,-1\\n'; " + keep, 9, "1|-|0|-\n"},
        {4, "printf '45212\\n'; " + keep, 9, "1|-|0|-\n"},
        {5, "printf '0,\\n'; " + keep, 9, "1|-|0|-\n"},
        {6, "printf '0,45213'", 9, "1|-|0|-\n"},
        {7, "exit 0", 0, "1|-|0|-\n"},
        {8, keep, 9, "1|-|0|-\n"},  // silent: given up after the first line's time limit
    };
    for (const auto& c : cases)
        ASSERT_NO_FATAL_FAILURE(script(c.id, shell("line-" + std::to_string(c.id), "echo $$ > /tmp/pid-$1; " + c.body) + " " +
                                                 std::to_string(c.id),
                                       "loop=1|interpreter=c", 0));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(roe(std::to_string(c.id), "RUN"), c.code);
        EXPECT_TRUE(eventually("SELECT STATUS_ID, IFNULL(MIN_VALUE, '-'), VALUES_TYPE IS NOT NULL, CURRENT_VALUE FROM "
                               "HVRAD_OBJECT WHERE ID = " +
                                   std::to_string(c.id) + ";",
                               c.row));
    }
    // A refused runner was ended; an accepted one runs on, and is the process stored.
    EXPECT_TRUE(wait_until([] {
        return !hvratest::process_alive(static_cast<pid_t>(std::stol(hvratest::read_file("/tmp/pid-3"))));
    }));
    EXPECT_TRUE(wait_until([] {
        return !hvratest::process_alive(static_cast<pid_t>(std::stol(hvratest::read_file("/tmp/pid-8"))));
    }));
    const pid_t kept = static_cast<pid_t>(std::stol(hvratest::read_file("/tmp/pid-1")));
    EXPECT_TRUE(hvratest::process_alive(kept));
    EXPECT_EQ(stored_pid(1), kept);
    EXPECT_TRUE(hvratest::wait_for_syslog("invalid numeric argument cscmdport='-1,-1"));
}

// Who starts an idle runner, the stored port and pid, forwarded calls, a
// runner that went away, and QUIT.
TEST_F(ScriptRunners, LoopModeRunnerLifecycle) {
    ASSERT_NO_FATAL_FAILURE(script(10, runner(), "loop=1|interpreter=c|timer=5", 1));
    ASSERT_NO_FATAL_FAILURE(script(11, runner() + "  extra", "interpreter=C|loop=1", 0));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    ASSERT_NO_FATAL_FAILURE(state(11, 0));
    const std::string argv10 = "/tmp/runner-10.argv";
    const std::string calls10 = "/tmp/runner-10.calls";

    // In state 1 relations and other objects do not start it, and learn
    // that no runner runs.
    EXPECT_EQ(roe("10", "RUN", "go", "SERVICE"), 38);
    EXPECT_EQ(roe("10", "run", "go", "12"), 38);
    EXPECT_EQ(row(10), "1|-|0|-\n");
    EXPECT_FALSE(hvratest::path_exists(argv10));

    // The web service does, and later calls reach the runner with their six values.
    EXPECT_EQ(roe("10", "RUN", "first value", "WEB-HALVORA_SOAP"), 0);
    ASSERT_TRUE(eventually("SELECT STATUS_ID, VALUES_TYPE > 1 FROM HVRAD_OBJECT WHERE ID = 10;", "3|1\n"));
    EXPECT_EQ(hvratest::read_file(argv10),
              "<--id><10><--input><first value><--caller><WEB-HALVORA_SOAP><--loop><--timer><5><&>\n");
    const pid_t first = stored_pid(10);
    EXPECT_TRUE(hvratest::process_alive(first));
    EXPECT_EQ(request(fsmreq::SERVICE_RUNONELEMENT, {"10", "RUN", "a|b c", "opt", "hash", "SERVICE"}), 0);
    EXPECT_TRUE(wait_until([&] {
        return file_or_empty(calls10) == "SERVICE_RUNONELEMENT:10|RUN|a|b c|opt|hash|SERVICE\n";
    })) << file_or_empty(calls10);

    // A runner that went away: the call fails with 6, the object is idle, the ticker starts a new one.
    kill(first, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return !hvratest::process_alive(first); }));
    EXPECT_EQ(roe("10", "RUN"), 6);
    EXPECT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 10;", "1\n"));
    EXPECT_EQ(roe("10", "RUN", "again", "SERVICE_TICKER"), 0);
    ASSERT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 10;", "3\n"));
    EXPECT_TRUE(wait_until([&] { return stored_pid(10) != first; }));
    const pid_t second = stored_pid(10);

    // QUIT ends it and makes the object idle; a second QUIT finds nothing.
    EXPECT_EQ(roe("10", "QUIT"), 0);
    EXPECT_TRUE(wait_until([&] { return !hvratest::process_alive(second); }));
    EXPECT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 10;", "1\n"));
    EXPECT_EQ(roe("10", "QUIT"), 38);

    // In state 0 any caller starts it; two blanks in the Msp give an empty argument.
    EXPECT_EQ(roe("11", "RUN", "x", "SERVICE"), 0);
    EXPECT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 11;", "3\n"));
    EXPECT_EQ(hvratest::read_file("/tmp/runner-11.argv"),
              "<><extra><--id><11><--input><x><--caller><SERVICE><--loop><--timer><0><&>\n");
}

// QUIT signals only a runner of this object: a stored pid that belongs to
// another process (another program, or a command of this object that is no
// loop-mode runner) is left alone and counts as stopped.
TEST_F(ScriptRunners, QuitSparesAProcessThatIsNotTheRunner) {
    // Object 20 records a sleep; object 21 a command of its own that is no loop-mode runner.
    Process sleeper = Process::start_program("bystander", {"sleep", "60"});
    Process command = Process::start_program("bystander", {"sh", "-c", "sleep 60", "sh", "--id", "21"});
    const struct {
        int id;
        const Process& bystander;
    } cases[] = {{20, sleeper}, {21, command}};
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(script(c.id, runner(), "loop=1|interpreter=c", 3));
        ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET VALUES_TYPE = '" + std::to_string(c.bystander.pid()) +
                      "' WHERE ID = " + std::to_string(c.id) + ";"),
                  "");
    }
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string id = std::to_string(c.id);
        ASSERT_NO_FATAL_FAILURE(state(c.id, 3));
        EXPECT_EQ(roe(id, "QUIT"), 0);
        EXPECT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = " + id + ";", "1\n"));
        EXPECT_TRUE(hvratest::process_alive(c.bystander.pid()));
        EXPECT_TRUE(hvratest::wait_for_syslog("error processing object id " + id +
                                              ": cannot send TERM signal to pid " +
                                              std::to_string(c.bystander.pid())));
    }
}

// A runner of the row that still runs while the row says idle is ended
// before the next one starts: given its time to clean up on SIGTERM, and
// killed when it does not end on it.
TEST_F(ScriptRunners, AnEarlierRunnerIsEndedBeforeANewOne) {
    const struct {
        int id;
        const char* name;
        std::string on_term;  // the runner's trap
        bool cleans_up;       // it wrote its mark before it ended
    } cases[] = {
        {25, "deaf", "''", false},
        // Its clean-up takes 1.5 s, well inside the time it is given.
        {26, "slow to clean up", "'sleep 1.5; echo done > /tmp/mark-26; exit 0'", true},
    };
    for (const auto& c : cases) {
        const std::string id = std::to_string(c.id);
        const std::string body = "trap " + c.on_term + " TERM; printf '0, 452" + id + "\\n'; sleep 60 & wait";
        ASSERT_NO_FATAL_FAILURE(script(c.id, shell("runner-" + id, body), "loop=1|interpreter=c", 0));
    }
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(c.id);
        const std::string status = "SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = " + id + ";";
        ASSERT_NO_FATAL_FAILURE(state(c.id, 0));
        EXPECT_EQ(roe(id, "RUN"), 0);
        ASSERT_TRUE(eventually(status, "3\n"));
        const pid_t first = stored_pid(c.id);
        ASSERT_NO_FATAL_FAILURE(state(c.id, 1));
        EXPECT_EQ(roe(id, "RUN"), 0);
        // The earlier runner may take its 5 s to die, as long as the request's
        // own wait: the status and the new pid may come just after the answer.
        ASSERT_TRUE(eventually(status, "3\n"));
        EXPECT_TRUE(hvratest::wait_until([&] { return stored_pid(c.id) != first; }));
        EXPECT_FALSE(hvratest::process_alive(first)) << "ended before the second started";
        EXPECT_TRUE(hvratest::process_alive(stored_pid(c.id)));
        EXPECT_EQ(file_or_empty("/tmp/mark-" + id), c.cleans_up ? "done\n" : "");
    }
}

// A PHP runner is started through runscript.php and stays in state 2.
TEST_F(ScriptRunners, PhpLoopModeRunner) {
    ASSERT_NO_FATAL_FAILURE(script(30, "daemon.php", "loop=1|timer=7", 0));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    ASSERT_NO_FATAL_FAILURE(state(30, 0));
    EXPECT_EQ(roe("30", "RUN", "v", "SERVICE"), 0);
    EXPECT_TRUE(eventually("SELECT STATUS_ID, VALUES_TYPE > 1 FROM HVRAD_OBJECT WHERE ID = 30;", "2|1\n"));
    EXPECT_TRUE(wait_until([] { return !file_or_empty("/var/run/runscript.calls").empty(); }));
    EXPECT_EQ(hvratest::read_file("/var/run/runscript.calls"),
              "<--script><daemon.php><--id><30><--input><v><--caller><SERVICE><--loop><--timer><7><&>\n");
    // In state 2 a RUN starts nothing.
    EXPECT_EQ(roe("30", "RUN"), 0);
    EXPECT_TRUE(wait_until([this] {
        return core_.printed("[hvrad] Skipping CustomScript '30' execution because another instance is currently running");
    }));
}

// A normal-mode command: its exit status answers, its first line is stored
// and drives the logic children, never the child that called it.
TEST_F(ScriptRunners, NormalModeStoresAndFires) {
    ASSERT_NO_FATAL_FAILURE(script(40, shell("print42", "echo 42; echo more; exit 3"), "interpreter=c"));
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET TRACK_FLAG = 1 WHERE ID = 40;"
                  "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE) VALUES (41, 'CLOCK', 'c', '-'), "
                  "(42, 'CLOCK', 'caller', '-'), (43, 'CLOCK', 'other', '-'), (44, 'CLOCK', 'cond', '-'), "
                  "(45, 'CLOCK', 'nval', '-');"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                  "ACTION_VALUE, ORDER_NUM, RELATION_WEB_TIPOLOGY) VALUES "
                  "(40, 41, 'NO-CONDITION', 'SETVALUE', '$VAL', 0, 'LOGIC_RELATION'), "
                  "(40, 42, 'NO-CONDITION', 'SETVALUE', '$VAL', 1, 'LOGIC_RELATION'), "
                  "(40, 43, 'NO-CONDITION', 'SETVALUE', '$VAL', 2, 'SCENARIO_RELATION'), "
                  "(40, 44, 'GO', 'SETVALUE', 'lit', 3, 'LOGIC_CONDITION_RELATION'), "
                  "(40, 45, 'NO-CONDITION', 'SETVALUE', '$NVAL', 4, 'LOGIC_IMPLICIT_RELATION');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    EXPECT_EQ(roe("40", "RUN", "go", "42"), 9);
    EXPECT_TRUE(eventually("SELECT ID, STATUS_ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID BETWEEN 40 AND 45 ORDER BY ID;",
                           "40|1|42\n41|-1|42\n42|-1|-\n43|-1|-\n44|-1|lit\n45|-1|$NVAL\n"));
    EXPECT_TRUE(hvratest::wait_for_syslog("error processing object id 40: system command '/bin/sh " +
                                          hvratest::runner_path("print42") +
                                          " --id '40' --input 'go' --caller '42'' exit with status='3'"));
}

// The object's values reach a normal-mode command as arguments of their own,
// whatever they hold; the PHP runner gets them the same way.
TEST_F(ScriptRunners, NormalModeArguments) {
    const std::string recorder =
        shell("args", "for a in \"$@\"; do printf '<%s>' \"$a\"; done > /tmp/args.out; echo ok");
    ASSERT_NO_FATAL_FAILURE(script(50, recorder, "interpreter=c"));
    ASSERT_NO_FATAL_FAILURE(script(51, shell("seven", "echo 7"), "loop=TRUE|interpreter=c"));
    ASSERT_NO_FATAL_FAILURE(script(52, "report.php", "NO-OPTIONALS"));
    ASSERT_NO_FATAL_FAILURE(script(53, recorder, "interpreter=c"));
    ASSERT_NO_FATAL_FAILURE(script(54, "x", "interpreter=bash"));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());

    const std::string hostile = "a 'b' \"c\" $(touch /tmp/owned); touch /tmp/owned2 `touch /tmp/owned3`  end";
    EXPECT_EQ(roe("50", "RUN", hostile), 0);
    EXPECT_EQ(hvratest::read_file("/tmp/args.out"), "<--id><50><--input><" + hostile + "><--caller><WEB-HALVORA_SOAP>");
    EXPECT_FALSE(hvratest::path_exists("/tmp/owned"));
    EXPECT_FALSE(hvratest::path_exists("/tmp/owned2"));
    EXPECT_FALSE(hvratest::path_exists("/tmp/owned3"));
    EXPECT_TRUE(eventually("SELECT STATUS_ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 50;", "1|ok\n"));

    // loop=TRUE is a boolean, whose number value is 0: normal mode.
    EXPECT_EQ(roe("51", "RUN"), 0);
    EXPECT_TRUE(eventually("SELECT STATUS_ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 51;", "1|7\n"));

    hvratest::write_file("/var/run/runscript.output", "5\n");
    EXPECT_EQ(roe("52", "RUN", "it's"), 0);
    EXPECT_EQ(hvratest::read_file("/var/run/runscript.calls"),
              "<--script><report.php><--id><52><--input><it's><--caller><WEB-HALVORA_SOAP>\n");
    EXPECT_TRUE(eventually("SELECT STATUS_ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 52;", "1|5\n"));

    // A command line that would pass 511 characters is refused, not cut.
    EXPECT_EQ(roe("53", "RUN", std::string(480, 'p')), 12);
    EXPECT_TRUE(eventually("SELECT STATUS_ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 53;", "1|-\n"));

    // An interpreter of neither kind runs nothing and leaves the object idle.
    EXPECT_EQ(roe("54", "RUN"), 0);
    EXPECT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 54;", "1\n"));
}

// The core runs only what root put there: a runner's program and the paths
// its command names, with every folder above them, belong to root (or the
// suite's user) and nobody else may write them. A planted program is refused
// at every start, with a line naming why, answers the launch failure (22),
// leaves the object idle and never runs (its marker is never written); an
// installed-like program in a folder of root's runs as before.
TEST_F(ScriptRunners, OnlyProgramsThatRootPutThereAreStarted) {
    const std::string folder = hvratest::runner_folder();
    const auto planted = [](const std::string& path, uid_t owner, const std::string& marker) {
        hvratest::write_file(path, "#!/bin/sh\ntouch " + marker + "\necho ok\n", 0755);
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    };
    // Another user's program in /tmp.
    ASSERT_NO_FATAL_FAILURE(planted("/tmp/pwn.sh", hvratest::kStrangerUid, "/tmp/marker-60"));
    // Another user's program in root's folder.
    ASSERT_NO_FATAL_FAILURE(planted(folder + "/theirs.sh", hvratest::kStrangerUid, "/tmp/marker-61"));
    // Root's program in a folder that its group may write.
    hvratest::make_dirs(folder + "/shared");
    ASSERT_EQ(chmod((folder + "/shared").c_str(), 0775), 0);
    ASSERT_NO_FATAL_FAILURE(planted(folder + "/shared/run.sh", 0, "/tmp/marker-62"));
    // A link in root's folder that leads into /tmp, to root's own file there.
    ASSERT_NO_FATAL_FAILURE(planted("/tmp/target.sh", 0, "/tmp/marker-63"));
    ASSERT_EQ(symlink("/tmp/target.sh", (folder + "/link.sh").c_str()), 0);
    // Root's script handed to root's interpreter.
    ASSERT_NO_FATAL_FAILURE(planted("/tmp/argument.sh", 0, "/tmp/marker-64"));
    // Root's script in root's folder whose "#!" names an interpreter in /tmp.
    hvratest::write_file(folder + "/interpreted.sh", "#!/tmp/interpreter\ntouch /tmp/marker-66\n", 0755);
    hvratest::write_file("/tmp/interpreter", "#!/bin/sh\nexec /bin/sh \"$@\"\n", 0755);
    // A program named without a folder, found along a PATH whose first
    // folder others may write.
    hvratest::make_dirs("/tmp/onpath");
    ASSERT_NO_FATAL_FAILURE(planted("/tmp/onpath/pwn-on-path", 0, "/tmp/marker-67"));
    const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", ("/tmp/onpath:" + path).c_str(), 1);
    // Installed like a program of the box: root's file, root's folders.
    ASSERT_NO_FATAL_FAILURE(planted(folder + "/installed.sh", 0, "/tmp/marker-65"));

    const struct {
        int id;
        std::string msp;
        std::string optionalp;
        std::string reason;  // "" when it runs
    } cases[] = {
        {60, "/tmp/pwn.sh", "loop=1|interpreter=c", "'/tmp' may be written by others than its owner (mode 1777)"},
        {61, folder + "/theirs.sh", "loop=1|interpreter=c",
         "'" + folder + "/theirs.sh' belongs to uid 4242, neither root nor the suite's user"},
        {62, folder + "/shared/run.sh", "loop=1|interpreter=c",
         "'" + folder + "/shared' may be written by others than its owner (mode 0775)"},
        {63, folder + "/link.sh", "loop=1|interpreter=c",
         "'/tmp' may be written by others than its owner (mode 1777)"},
        {64, "/bin/sh /tmp/argument.sh", "interpreter=c", "'/tmp' may be written by others than its owner (mode 1777)"},
        {65, folder + "/installed.sh", "interpreter=c", ""},
        {66, folder + "/interpreted.sh", "loop=1|interpreter=c",
         "'/tmp' may be written by others than its owner (mode 1777)"},
        {67, "pwn-on-path", "loop=1|interpreter=c", "'/tmp' may be written by others than its owner (mode 1777)"},
    };
    for (const auto& c : cases) ASSERT_NO_FATAL_FAILURE(script(c.id, c.msp, c.optionalp));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    setenv("PATH", path.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string id = std::to_string(c.id);
        const std::string marker = "/tmp/marker-" + id;
        if (c.reason.empty()) {
            EXPECT_EQ(roe(id, "RUN"), 0);
            EXPECT_TRUE(hvratest::path_exists(marker));
            EXPECT_TRUE(eventually("SELECT STATUS_ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = " + id + ";", "1|ok\n"));
            continue;
        }
        // The first start, the start that follows it (a web RUN after the
        // failure) and the start-up's.
        for (const char* caller : {"WEB-HALVORA_SOAP", "WEB-HALVORA_SOAP", "SERVICE_TICKER"}) {
            EXPECT_EQ(roe(id, "RUN", "go", caller), 22);
            EXPECT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = " + id + ";", "1\n"));
        }
        EXPECT_TRUE(hvratest::wait_for_syslog("error processing object id " + id + ": '" + c.msp));
        EXPECT_TRUE(hvratest::wait_for_syslog("' not started: " + c.reason)) << c.reason;
        EXPECT_FALSE(hvratest::path_exists(marker)) << marker << " was written";
    }
}

}  // namespace
