// The script launchers run as their callers run them: in a forked child whose
// exit status tells the outcome. Recording stand-ins sit at the scripts'
// fixed paths; the export uses the real sqlite3 shell and /bin/mv.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "child_process.h"
#include "cronutil.h"
#include "emailutil.h"
#include "envutil.h"
#include "exposeutil.h"
#include "testsupport.h"

namespace {

using namespace hvratest;

// The launcher runs in the child, so a successful exec there replaces the child while the test
// process goes on and collects the status. A failed start is only recorded by the expectation;
// wait is still called.
ChildStatus run_in_child(const std::function<int()>& launcher) {
    ChildProcess child = ChildProcess::fork_function(launcher);
    EXPECT_TRUE(child.started());
    return child.wait();
}

// The kind must be compared as well, because value holds a signal number for a killed or stopped
// child: a program that exits with 9 and one ended by SIGKILL would look the same by value.
bool exited(const ChildStatus& s, int code) { return s.kind == ChildStatus::Kind::Exited && s.value == code; }

bool console_has(const std::string& console, const std::string& line) {
    return console.find(line) != std::string::npos;
}

class ScriptLaunchers : public testing::Test {
protected:
    // The scripts are installed anew for each test, since one test unlinks kExposeScript and would
    // leave the next one without it.
    void SetUp() override {
        install_standin("hvracron.sh", ghvra_cron_install_script);
        install_standin("hvrasendemail.sh", ghvra_mail_send_script);
        install_standin("hvraexposeconfiguration.sh", kExposeScript);
    }
    // The two paths are globals of the test process. Tests overwrite them in the parent so that
    // the next forked child inherits the change, and without this step the change would reach
    // later tests too.
    void TearDown() override {
        ghvra_cron_install_script = saved_cron_;
        ghvra_mail_send_script = saved_mail_;
    }
    // gtest builds a new fixture object for each test before SetUp runs, so these members hold the
    // paths as they were before the test body touched them.
    const std::string saved_cron_ = ghvra_cron_install_script;
    const std::string saved_mail_ = ghvra_mail_send_script;
};

TEST_F(ScriptLaunchers, EveryValueReachesTheProgramAsOneUnchangedArgument) {
    // A shell would act on nearly every part of this text: split it at blanks, end the command at
    // the semicolon, expand $HOME and run the backquoted id. Only an argument handed over directly
    // arrives equal to the text.
    const std::string odd = "/tmp/new cron; rm -rf / && echo 'it''s' \"quoted\" $HOME `id` |x";
    EXPECT_TRUE(exited(run_in_child([&] { return install_crontab_file(odd); }), 0));
    EXPECT_EQ(read_file("/var/run/hvracron.calls"), "<" + odd + ">\n");

    // A mail sender at a configured path: its own three texts, in order.
    make_dirs("/tmp/opt mail");
    ghvra_mail_send_script = "/tmp/opt mail/send";
    install_standin("hvrasendemail.sh", ghvra_mail_send_script);
    // The raw string needs the delimiter j because the text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    const std::string json = R"j({"id":12,"name":"door; 'hall'","value":"$(reboot)"})j";
    EXPECT_TRUE(exited(run_in_child([&] { return send_email("/tmp/mail 1.eml", "HVRAD", json); }), 0));
    EXPECT_EQ(read_file("/var/run/hvrasendemail.calls"), "</tmp/mail 1.eml><HVRAD><" + json + ">\n");

    EXPECT_TRUE(exited(run_in_child(expose_configuration_file), 0));
    EXPECT_TRUE(exited(run_in_child(hide_configuration_file), 0));
    // Both launchers append to one record, so the two lines also prove the order of the calls. The
    // launchers differ only in the second argument, EXPOSE or HIDE.
    EXPECT_EQ(read_file("/var/run/hvraexposeconfiguration.calls"),
              "</tmp/hvra_variables/email/Halvora.db><EXPOSE><Halvora.db> absent\n"
              "</tmp/hvra_variables/email/Halvora.db><HIDE><Halvora.db> absent\n");
}

TEST_F(ScriptLaunchers, TheProgramsEndIsTheChildsEnd) {
    const struct {
        const char* told;
        ChildStatus::Kind kind;
        int value;
    } ends[] = {
        {"3", ChildStatus::Kind::Exited, 3},
        {"KILL", ChildStatus::Kind::Signaled, SIGKILL},
        {"STOP", ChildStatus::Kind::Stopped, SIGSTOP},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.told);
        write_file("/var/run/hvracron.exit", std::string(e.told) + "\n");
        const ChildStatus status = run_in_child([] { return install_crontab_file("/tmp/crontab"); });
        EXPECT_EQ(status.kind, e.kind);
        EXPECT_EQ(status.value, e.value);
    }
}

// execl returns only when it fails. The launcher then continues in the child, prints its message
// and ends with 255, which the parent can tell apart from the codes of a script that did run.
TEST_F(ScriptLaunchers, AProgramThatCannotBeExecutedEndsTheChildWith255) {
    const struct {
        const char* name;
        std::function<void()> missing;
        std::function<int()> launcher;
        std::string line;
    } cases[] = {
        {"crontab", [] { ghvra_cron_install_script = "/tmp/nowhere/hvracron.sh"; },
         [] { return install_crontab_file("/tmp/crontab"); },
         "cronutil->install_crontab_file execl failed with error 'No such file or directory'"},
        {"mail", [] { ghvra_mail_send_script = "/tmp/nowhere/send"; },
         [] { return send_email("/tmp/m", "HVRAD", "{}"); },
         "emailutil->send_email execl failed with error 'No such file or directory'"},
        {"expose", [] { unlink(kExposeScript); }, expose_configuration_file,
         "exposeutil->expose_configuration_file execl failed with error 'No such file or directory'"},
        {"hide", [] { unlink(kExposeScript); }, hide_configuration_file,
         "exposeutil->hide_configuration_file execl failed with error 'No such file or directory'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The program is made unreachable in the parent, before the fork, so the child starts with
        // the changed path or without the script. In the last case the script is already gone and
        // the second unlink changes nothing.
        c.missing();
        ChildStatus status;
        // The capture encloses both fork and wait, so the child's message is written while the
        // output is still redirected. The status goes out through the reference because
        // capture_stdout returns the text.
        const std::string console = capture_stdout([&] { status = run_in_child(c.launcher); });
        EXPECT_TRUE(exited(status, 255));
        EXPECT_TRUE(console_has(console, c.line)) << console;
    }
}

// ---- The export ---------------------------------------------------------------------------------

class ConfigurationExport : public testing::Test {
protected:
    void SetUp() override {
        make_dirs("/tmp/hvra_variables/db");
        make_dirs("/tmp/hvra_variables/email");
        // Tests work on a copy, since they insert rows, overwrite the file with plain text or
        // delete it.
        write_file(kExposeSourceDatabase, read_file(built("db/main.db")), 0600);
        // An export left by an earlier test would make the later check that nothing was exposed
        // fail. A missing file is fine here.
        unlink(kExposedConfigurationFile);
        // A row in each exported table, and one in a table that stays home.
        std::string rows = "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP) VALUES (7, 'it''s', 'EIBGROUP', '1/1/1');"
                           "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (7, 7);"
                           "INSERT INTO HVRAD_RENDERING DEFAULT VALUES;"
                           "INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE) VALUES (7, 'STAYS');"
                           "INSERT INTO HVRA_WEB_CONFIGURATION (NAME, VALUE) VALUES ('KNX_TIME', 'a;b');";
        // Index 4 skips the four exported tables filled above; HVRAD_REQUEST does not count, as it
        // is not exported. This relies on those four being the first entries of kExportTables.
        // With nine tables the loop adds rows for indices 4 to 8.
        for (size_t i = 4; i < kExportTables.size(); ++i)
            rows += "INSERT INTO " + std::string(kExportTables[i]) + " DEFAULT VALUES;";
        // sqlite_exec answers a statement without output with an empty text. If this assertion
        // fails, gtest does not run the test body.
        ASSERT_EQ(sqlite_exec(kExposeSourceDatabase, rows), "");
    }
    // Sorting by the first column makes the texts of two databases comparable even if their rows
    // are stored in a different order.
    static std::string table(const std::string& file, std::string_view name) {
        return sqlite_exec(file, "SELECT * FROM " + std::string(name) + " ORDER BY 1;");
    }
};

TEST_F(ConfigurationExport, TheExportHoldsTheNineTablesWithTheirRows) {
    const ExposeWorkdir workdir = ExposeWorkdir::make();
    ASSERT_TRUE(workdir.valid());
    struct stat st {};
    ASSERT_EQ(stat(workdir.path().c_str(), &st), 0);
    // The mask 07777 drops the file type from st_mode and keeps the permission bits together with
    // the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(exited(run_in_child([&] { return produce_configuration_file(workdir); }), 0));
    ASSERT_EQ(stat(workdir.dump_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    for (const auto name : kExportTables) {
        SCOPED_TRACE(std::string(name));
        const std::string rows = table(kExposeSourceDatabase, name);
        // Without this check two empty tables would compare equal and the comparison below would
        // prove nothing.
        EXPECT_NE(rows, "");
        EXPECT_EQ(table(workdir.export_database(), name), rows);
    }
    // rfind with position 0 looks only at the start of the text, so this asks whether the query
    // was answered with an error, as it is for a table the export does not have.
    EXPECT_EQ(table(workdir.export_database(), "HVRAD_REQUEST").rfind("error:", 0), 0u);

    EXPECT_TRUE(exited(run_in_child([&] { return move_configuration_file(workdir); }), 0));
    EXPECT_FALSE(path_exists(workdir.export_database()));
    EXPECT_EQ(table(kExposedConfigurationFile, "HVRAD_OBJECT"), table(kExposeSourceDatabase, "HVRAD_OBJECT"));
}

TEST_F(ConfigurationExport, TwoExportsShareNothingAndLeaveNothing) {
    // The path is copied out because the workdir is destroyed at the end of the inner block, and
    // the check after it needs the name of a folder that should be gone by then.
    std::string first;
    {
        const ExposeWorkdir a = ExposeWorkdir::make();
        const ExposeWorkdir b = ExposeWorkdir::make();
        ASSERT_TRUE(a.valid() && b.valid());
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(exited(run_in_child([&] { return produce_configuration_file(a); }), 0));
        first = a.path();
    }
    EXPECT_FALSE(path_exists(first));
}

TEST_F(ConfigurationExport, AFailedRunLeavesNoExportToMove) {
    // A working copy that is no database: the dump fails.
    write_file(kExposeSourceDatabase, "not a database, only text\n", 0600);
    const ExposeWorkdir broken = ExposeWorkdir::make();
    ChildStatus status = run_in_child([&] { return produce_configuration_file(broken); });
    EXPECT_EQ(status.kind, ChildStatus::Kind::Exited);
    EXPECT_NE(status.value, 0);
    // The failed dump must not leave a partial database behind, because the move below would
    // otherwise have something to publish.
    EXPECT_FALSE(path_exists(broken.export_database()));
    // The move then fails too, and the exposed path gets nothing.
    EXPECT_FALSE(exited(run_in_child([&] { return move_configuration_file(broken); }), 0));
    EXPECT_FALSE(path_exists(kExposedConfigurationFile));

    // No working copy at all: sqlite3 is not even started (it would make an
    // empty database there).
    unlink(kExposeSourceDatabase);
    const ExposeWorkdir missing = ExposeWorkdir::make();
    std::string console = capture_stdout([&] { status = run_in_child([&] { return produce_configuration_file(missing); }); });
    EXPECT_TRUE(exited(status, 255));
    EXPECT_TRUE(console_has(console, "exposeutil->produce_configuration_file system failed with error 'No such file "
                                     "or directory'"))
        << console;
    EXPECT_FALSE(path_exists(kExposeSourceDatabase));

    // No private folder: nothing is run.
    const ExposeWorkdir none;
    console = capture_stdout([&] { status = run_in_child([&] { return produce_configuration_file(none); }); });
    EXPECT_TRUE(exited(status, 255));
}

}  // namespace
