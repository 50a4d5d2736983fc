// The liveness stamp in the table of MariaDB's selka database and in
// /tmp/qhnnet.pl, by mode, with the server up and down, and with a link
// planted at the file's fixed path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "mariadb_server.h"
#include "qhnnet_liveness.h"
#include "testsupport.h"

namespace hvratest {
namespace {

class LivenessTest : public ::testing::Test {
protected:
    // Stamps with `mode`; the log it wrote.
    static std::string stamp(const std::string& mode, const std::string& password = MariadbServer::kPassword) {
        return capture_stderr([&] { processlive(mode, password); });
    }
    static bool fresh(const std::string& value, std::time_t before) {
        const long long stamp = std::atoll(value.c_str());
        return value.find_first_not_of("0123456789") == std::string::npos && stamp >= before &&
               stamp <= std::time(nullptr);
    }
    MariadbServer db_;
};

TEST_F(LivenessTest, ByModeWithTheDatabaseUp) {
    db_.start();
    const struct {
        const char* mode;
        bool table, file;
    } cases[] = {
        {"D", true, false}, {"F", false, true}, {"DF", true, true},  {"d", false, false},
        {"FD", false, false}, {"self", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        db_.sql("UPDATE selka.process_live SET qhnnet='none';");
        unlink(kStampPath);
        const std::time_t before = std::time(nullptr);
        EXPECT_EQ(stamp(c.mode), "");
        if (c.table) {
            EXPECT_TRUE(fresh(db_.stamp(), before)) << db_.stamp();
        } else {
            EXPECT_EQ(db_.stamp(), "none");
        }
        EXPECT_EQ(path_exists(kStampPath), c.file);
        if (c.file) {
            EXPECT_TRUE(fresh(read_file(kStampPath), before)) << read_file(kStampPath);
            struct stat st {};
            ASSERT_EQ(stat(kStampPath, &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0644u);
        }
        if (c.table && c.file) {
            EXPECT_EQ(read_file(kStampPath), db_.stamp()) << "one stamp for both";
        }
        EXPECT_EQ(db_.stamp(2), "none") << "only row 1";
    }
}

TEST_F(LivenessTest, DatabaseFailuresAreLoggedAndTheFileStillStamped) {
    // No server at all: the connection fails.
    std::string logged = stamp("DF");
    EXPECT_EQ(logged.find("ERROR: "), logged.rfind("ERROR: ")) << "one line: " << logged;
    EXPECT_NE(logged.find("ERROR: Can't connect"), std::string::npos) << logged;
    EXPECT_TRUE(path_exists(kStampPath));

    db_.start();
    logged = stamp("DF", "wrong");
    EXPECT_NE(logged.find("ERROR: Access denied for user 'tellura'"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("wrong"), std::string::npos) << "the password is never logged";

    db_.sql("DROP TABLE selka.process_live;");
    unlink(kStampPath);
    logged = stamp("DF");
    EXPECT_NE(logged.find("ERROR: Table 'selka.process_live' doesn't exist"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("ERROR: "), logged.rfind("ERROR: ")) << "the failed step ends the table part";
    EXPECT_TRUE(path_exists(kStampPath));
}

TEST_F(LivenessTest, LinkAtTheStampPathIsReplacedNotFollowed) {
    write_file("/tmp/victim", "keep");
    ASSERT_EQ(symlink("/tmp/victim", kStampPath), 0);
    stamp("F");
    EXPECT_EQ(read_file("/tmp/victim"), "keep");
    struct stat st {};
    ASSERT_EQ(lstat(kStampPath, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(fresh(read_file(kStampPath), std::time(nullptr) - 5));
}

}  // namespace
}  // namespace hvratest
