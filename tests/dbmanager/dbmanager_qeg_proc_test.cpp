// The energy-guard database manager as a process, in the sandbox, on a
// fixture copy of its database: statements run at once on the port, the
// swap, and everything it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "dbmanager_clients.h"
#include "DBManagerQuessaEnergyGuard.h"
#include "envutil.h"
#include "manager_test_support.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

using hvratest::Process;
using hvratest::wait_until;
using namespace std::chrono_literals;

class EnergyGuardManager : public testing::Test {
protected:
    Process manager;

    void SetUp() override {
        hvratest::make_dirs("/tmp/hvra_variables/sockets");
        hvratest::make_dirs("/tmp/hvra_variables/fifos");
        hvratest::write_file(ghvra_database_qeg_file, hvratest::read_file(hvratest::built("db/energyguard.db")), 0600);
        signal(SIGRTMAX - 2, SIG_IGN);
        const pid_t watchdog = getpid();
        manager = Process::start_body("energy guard database manager", [=] {
            gverbose = 1;
            ghvra_log_level = 3;
            perform_DBManagerQuessaEnergyGuard(watchdog);
            return 1;
        });
        ASSERT_TRUE(manager.ready(hvratest::prints("DBManager (QEG) service loop started pid=")));
    }

    bool output_has(const std::string& text) const { return manager.output().find(text) != std::string::npos; }

    static std::string statement(const std::string& type, const std::string& text) {
        std::string length, status, payload_length, payload;
        const int rc = dbmanager_quessaenergyguard_socket_request(ghvra_database_qeg_internet_port, "DML-SQL", type,
                                                                  std::to_string(text.size()), text, length, status,
                                                                  payload_length, payload);
        return rc == 0 ? payload : "client code " + std::to_string(rc);
    }
};

TEST_F(EnergyGuardManager, StatementsRunAtOnceAndTheSwapIsServed) {
    EXPECT_EQ(statement("INSERT", "INSERT INTO HVRAD_QEG_TRACK (TNAME, TVALUE, THOUR) VALUES ('meter', '3.2', 10);"),
              "Response: DBMG-000\nNextRows: 1\nLastInsertedID: 1\n\n");
    EXPECT_EQ(statement("SELECT", "SELECT TNAME, TVALUE FROM HVRAD_QEG_TRACK;"),
              "Response: DBMG-000\nNextRows: 2\nRow000001: 'TNAME','TVALUE'\nRow000002: 'meter','3.2'\n\n");
    EXPECT_EQ(statement("UPDATE", "UPDATE NOPE SET A = 1;"), "Response: DBMG-304\nNextRows: 0\n\n");

    hvratest::install_standin("hvraswapdatabase.sh", ghvra_swap_database_script);
    const std::string copy = "/etc/hvrad/HalvoraQEG-copy.db";
    EXPECT_EQ(dbmanager_quessaenergyguard_swap_request(ghvra_database_qeg_internet_port, "DB-SWAP",
                                                       ghvra_database_qeg_file, copy, copy, "0"),
              0);
    EXPECT_EQ(hvratest::read_file("/var/run/hvraswapdatabase.calls"), "<" + ghvra_database_qeg_file + "><" + copy + "><0>\n");
    EXPECT_TRUE(output_has("[hvrad] DBM Database swap forced (QEG): starting needed operations..."));
    EXPECT_TRUE(output_has("[hvrad] Database (QEG) swapped successfully"));
    EXPECT_EQ(dbmtest::sql(copy, "SELECT TNAME FROM HVRAD_QEG_TRACK;"), "meter\n");

    EXPECT_TRUE(hvratest::exited_with(manager.stop(), 0));
    EXPECT_TRUE(output_has("[hvrad] Total DBMQEG request served: "));
}

TEST_F(EnergyGuardManager, CallerTextsRunAsOneStatement) {
    EXPECT_EQ(statement("INSERT", "INSERT INTO HVRAD_QEG_TRACK (TNAME, TVALUE, THOUR) VALUES ('meter', '3.2', 10);"),
              "Response: DBMG-000\nNextRows: 1\nLastInsertedID: 1\n\n");
    for (const auto& attack : dbmtest::statement_attacks("HVRAD_QEG_TRACK")) {
        SCOPED_TRACE(attack.name);
        EXPECT_EQ(dbmtest::exchange(dbmtest::dml(attack.type, attack.statement), ghvra_database_qeg_internet_port),
                  dbmtest::refused_statement());
    }
    EXPECT_EQ(dbmtest::sql(ghvra_database_qeg_file, "SELECT TNAME FROM HVRAD_QEG_TRACK;"), "meter\n");
    for (const char* file : {dbmtest::kCopyFile, dbmtest::kPlantedFile})
        EXPECT_FALSE(hvratest::path_exists(file)) << file << " was written";
}

TEST_F(EnergyGuardManager, QuerySocketFifoFlushAndUploadAreRefused) {
    const int port = ghvra_database_qeg_internet_port;
    EXPECT_EQ(dbmtest::exchange("Request: UPLOAD-HVRAL-FILE\nHvraLFile: /tmp/x.sql\n\n", port), "");
    EXPECT_TRUE(wait_until([&] { return output_has("request tag: 'UPLOAD-HVRAL-FILE' not parsed as 'Request: '"); }));
    EXPECT_EQ(dbmtest::exchange("Request: DB-FLUSH\nFSRemountNeeded: 0\n\n", port), "");
    EXPECT_TRUE(wait_until([&] { return output_has("request tag: 'DB-FLUSH' not parsed as 'Request: '"); }));

    UniqueFd query(make_localtcpclient_socket(ghvra_database_qeg_socket_file));
    ASSERT_TRUE(query);
    send(query.get(), "SELECT 1;", 9, MSG_NOSIGNAL);
    char byte;
    EXPECT_LE(recv(query.get(), &byte, 1, 0), 0) << "closed without an answer";

    UniqueFd fifo(open(ghvra_database_qeg_fifo.c_str(), O_WRONLY | O_NONBLOCK));
    ASSERT_TRUE(fifo);
    const std::string text = "INSERT INTO HVRAD_QEG_TRACK (TNAME) VALUES ('fifo');\n";
    ASSERT_EQ(write(fifo.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    EXPECT_TRUE(wait_until([&] { return output_has("-> 'INSERT INTO HVRAD_QEG_TRACK (TNAME) VALUES ('?');"); }));
    EXPECT_EQ(statement("SELECT", "SELECT COUNT(*) FROM HVRAD_QEG_TRACK;"),
              "Response: DBMG-000\nNextRows: 2\nRow000001: 'COUNT(*)'\nRow000002: '0'\n\n");
    ASSERT_TRUE(manager.running());
}

}  // namespace
