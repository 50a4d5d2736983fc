// The crontab installation and the relation-cycle check through the real core
// and main database manager; a recording stand-in plays the crontab
// installer at its built-in path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsmcore_requests.h"
#include "model_fixture.h"

using namespace coretest;

namespace {

class ChangeServices : public ModelFixture {
protected:
    static constexpr const char* kCalls = "/var/run/hvracron.calls";
    static constexpr const char* kExit = "/var/run/hvracron.exit";
};

TEST_F(ChangeServices, CrontabInstallerIsRunAndJudged) {
    hvratest::install_standin("hvracron.sh", ghvra_cron_install_script);
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const std::string odd = "/tmp/cron tab; echo 'x' \"y\" > /tmp/owned";
    EXPECT_EQ(request(fsmreq::SERVICE_INSTALLCRONTAB, {odd}), 0);
    EXPECT_EQ(hvratest::read_file(kCalls), "<" + odd + ">\n");
    EXPECT_FALSE(hvratest::path_exists("/tmp/owned"));

    // Whatever way the installer fails, the answer is 25, with the line that names it.
    const struct {
        const char* told;
        const char* line;
    } failures[] = {
        {"3", "crontab file installation failed due to child exit with status=3"},
        {"KILL", "crontab file installation failed due to child exit for signal=9"},
        {"STOP", "crontab file installation failed due to shell command stopped"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.told);
        hvratest::write_file(kExit, std::string(f.told) + "\n");
        EXPECT_EQ(request(fsmreq::SERVICE_INSTALLCRONTAB, {"/tmp/crontab"}), 25);
        EXPECT_TRUE(hvratest::wait_until([&] { return core_.printed(f.line); })) << f.line;
    }
    // No installer at all: the launcher's child ends with 255.
    unlink(ghvra_cron_install_script.c_str());
    EXPECT_EQ(request(fsmreq::SERVICE_INSTALLCRONTAB, {"/tmp/crontab"}), 25);
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return core_.printed("crontab file installation failed due to child exit with status=255"); }));

    EXPECT_EQ(request(fsmreq::SERVICE_INSTALLCRONTAB), 11);
    EXPECT_EQ(request(fsmreq::SERVICE_INSTALLCRONTAB, {"a", "b"}), 11);
}

TEST_F(ChangeServices, ARelationThatWouldCloseALoopIsRefused) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    // 1 -> 2 -> 3 through logic relations; 1 -> 4 through a container.
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES "
                  "(1, 2, 'LOGIC_RELATION'), (2, 3, 'LOGIC_CONDITION_RELATION'), (1, 4, 'CONTAINER_RELATION');"),
              "");
    const struct {
        std::vector<std::string> ids;
        int code;
    } cases[] = {
        {{"3", "1"}, 26}, {{"2", "1"}, 26}, {{"3", "3"}, 26}, {{"1", "3"}, 0},
        {{"4", "1"}, 0},  {{"x", "1"}, 12}, {{"1", "-2"}, 12}, {{"1"}, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids[0] + (c.ids.size() > 1 ? "," + c.ids[1] : ""));
        EXPECT_EQ(request(fsmreq::SERVICE_OBJECTCYCLESAVOIDANCE, c.ids), c.code);
    }
    // Without the manager nothing can be ruled out: no "no loop" answer.
    manager_.stop();
    EXPECT_EQ(request(fsmreq::SERVICE_OBJECTCYCLESAVOIDANCE, {"1", "3"}), 13);
    EXPECT_EQ(request(fsmreq::SERVICE_OBJECTCYCLESAVOIDANCE, {"5", "5"}), 26);
}

}  // namespace
