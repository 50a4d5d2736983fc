// boardwdog's thread on the harness's fake kernel: which registers it reads
// and writes, when (on the fake clock), and what it logs, from the load to
// the unload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardwdog_harness.h"

namespace {

using bwdharness::Access;

constexpr unsigned kIirFcr = 0x7F4;
constexpr unsigned kMcr = 0x7F8;
constexpr unsigned kLsr = 0x7FA;
constexpr unsigned kMsr = 0x7FC;

const std::string kInit = "<6>Module boardwdog init\n";
const std::string kExit = "<6>Module boardwdog exit\n";
const std::string kOut2Reset = "<1>MCR has OUT2 bit reset <0> proceed with registers reset procedure...\n";
const std::string kResetDone = "<1>Reset procedure completed successfully!\n";

std::vector<std::string> texts() {
    std::vector<std::string> lines;
    for (const auto& line : bwdharness::log()) lines.push_back(line.text);
    return lines;
}

class Boardwdog : public testing::Test {
protected:
    void SetUp() override { bwdharness::reset(); }
    // Loads, runs the thread until the stop asked for at `stop_ms`, unloads.
    void run_until(long stop_ms) {
        bwdharness::stop_at(stop_ms);
        ASSERT_EQ(bwdharness::load(), 0);
        EXPECT_EQ(bwdharness::run_thread(), 0);
        bwdharness::unload();
        EXPECT_FALSE(bwdharness::slept_for_ever());
    }
};

TEST_F(Boardwdog, WithOut2SetNothingIsWrittenOrLogged) {
    bwdharness::set_register(kMcr, 0x0B);
    run_until(61000);
    EXPECT_EQ(texts(), (std::vector<std::string>{kInit, kExit}));
    const auto& accesses = bwdharness::accesses();
    // One MCR read per 200 ms pass from the 60th second; the pass under way
    // when the stop comes is finished.
    ASSERT_EQ(accesses.size(), 6u);
    for (size_t i = 0; i < accesses.size(); ++i) {
        EXPECT_FALSE(accesses[i].write);
        EXPECT_EQ(accesses[i].offset, kMcr);
        EXPECT_EQ(accesses[i].at_ms, 60000 + 200 * static_cast<long>(i));
    }
    const auto& map = bwdharness::mapping();
    EXPECT_EQ(map.phys, 0x19000000UL);
    EXPECT_EQ(map.size, 0x800u);
    EXPECT_EQ(map.type, 0u);
    EXPECT_FALSE(map.mapped);
    EXPECT_EQ(map.unmaps, 1);
}

TEST_F(Boardwdog, ClearedOut2IsResetOncePerPassWithThirtyStatusReads) {
    bwdharness::set_register(kMcr, 0x01);  // DTR only
    bwdharness::set_register(kLsr, 0x60);
    run_until(60250);

    // The first minute: nothing touched, only the init line.
    for (const auto& a : bwdharness::accesses()) EXPECT_GE(a.at_ms, 60000);
    EXPECT_EQ(texts(), (std::vector<std::string>{kInit, kOut2Reset, kResetDone, kExit}));
    EXPECT_EQ(bwdharness::log()[1].at_ms, 60000);

    std::vector<Access> expected = {{60000, false, kMcr, 0x01}, {60000, true, kMcr, 0x09}, {60000, true, kIirFcr, 0x07}};
    for (long pass = 0; pass < 10; ++pass) {
        const long at = 60000 + 5 * pass;
        // The FCR write reads back through the same fake byte as IIR.
        expected.push_back({at, false, kLsr, 0x60});
        expected.push_back({at, false, kIirFcr, 0x07});
        expected.push_back({at, false, kMsr, 0x00});
    }
    // The pass after the reset reads OUT2 set again and does nothing more.
    expected.push_back({60250, false, kMcr, 0x09});
    const auto& got = bwdharness::accesses();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].at_ms, expected[i].at_ms);
        EXPECT_EQ(got[i].write, expected[i].write);
        EXPECT_EQ(got[i].offset, expected[i].offset);
        EXPECT_EQ(got[i].value, expected[i].value);
    }
}

// A stop asked for in the first minute ends the wait then, before the window
// is mapped or any register touched.
TEST_F(Boardwdog, AStopInTheFirstMinuteEndsTheWaitAtOnce) {
    bwdharness::set_register(kMcr, 0x00);
    run_until(12345);
    EXPECT_EQ(bwdharness::now_ms(), 12345);
    EXPECT_TRUE(bwdharness::accesses().empty());
    EXPECT_EQ(bwdharness::mapping().size, 0u);
    EXPECT_EQ(texts(), (std::vector<std::string>{kInit, kExit}));
}

// A window that cannot be mapped: one alert, no register access through a
// null base, and the thread stays until the unload asks it to stop.
TEST_F(Boardwdog, AFailedMappingLogsAnAlertAndTouchesNothing) {
    bwdharness::fail_mapping();
    run_until(300000);
    EXPECT_TRUE(bwdharness::accesses().empty());
    EXPECT_EQ(bwdharness::now_ms(), 300000);
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           kInit, "<1>Watchdog registers cannot be mapped, the UART will not be watched!\n", kExit}));
}

TEST_F(Boardwdog, LoadAndUnloadFailures) {
    // No thread: the load is refused.
    bwdharness::fail_thread_creation();
    EXPECT_EQ(bwdharness::load(), -1);
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           kInit, "<1>Watchdog thread cannot be started, the module will not be inited!\n"}));

    // A thread that never ran: the stop answers -EINTR, the unload goes on.
    bwdharness::reset();
    ASSERT_EQ(bwdharness::load(), 0);
    bwdharness::unload();
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           kInit, "<1>Watchdog thread cannot be stopped, the module will not be exited!\n", kExit}));
    EXPECT_TRUE(bwdharness::accesses().empty());
}

}  // namespace
