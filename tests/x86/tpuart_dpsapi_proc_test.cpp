// The TP-UART access of the x86 build through the DPS-API client, against the
// driver's stand-in: what each return code of a write and a read makes of
// the call (a lost driver ends the caller through SIGTERM), the value
// lengths a write announces, the listener's registration through a real or a
// fake main manager, and a TOLMARTPUART section of the EIB gateway whose
// writes reach the bus as TP1 frames and whose bus telegrams reach the core.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dpsapi.h"
#include "dpsapi_driver_standin.h"
#include "eib_bus_access.h"
#include "eib_gateway_fixture.h"
#include "fake_db_manager.h"
#include "main_manager_fixture.h"
#include "sockets.h"
#include "tpuart_simulator.h"

namespace tpuart_dpsapi_test {

using Op = dpsapi::Op;
using Bytes = std::vector<uint8_t>;
using hvratest::capture_stdout;

// Stands in where a test looks at the registration alone: a callback must be passed, but no
// telegram is expected to matter.
int ignore_telegram(uint16_t, unsigned long, const tpuart_state&) { return 0; }

// Written from a signal handler, hence volatile sig_atomic_t. Each process has its own copy, so a
// caller started as a process reports only the signal it received itself.
volatile sig_atomic_t sigterm_seen = 0;
void note_sigterm(int) { sigterm_seen = 1; }

// The installed kit and the DPS-API connection both belong to the whole process, so a test must
// leave neither behind. SetUp only opens the driver's port; each test calls serve() itself,
// because some must first start other processes.
class TpuartOnDriver : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        ASSERT_TRUE(driver_.listen());
        install_tpuart_kit(&dpsapi_tpuart_kit());
    }
    void TearDown() override {
        DPSAPI_Disconnect();  // the connection is the process's: the next test connects anew
        // Taken out only after the disconnect, so that nothing of this test's kit is left
        // installed for the next one.
        install_tpuart_kit(nullptr);
        MainManagerFixture::TearDown();
    }

    hvratest::DpsapiDriverStandin driver_;
};

// Runs one call per row over a single connection. A write gives 0 for success, 1 for a datagram
// that is lost while the caller may go on, and -1 for an error; a read gives 0 even for the
// timeout and the two warnings, and -1 only for a code it doesn't know. The same code can
// therefore differ by operation: 20 is an error for a write and a warning for a read.
TEST_F(TpuartOnDriver, WritesAndReadsByTheDriversCode) {
    driver_.serve();
    ASSERT_EQ(tpuart_connect(4001), 0);
    const std::string write_head = "EIButil->tpuart_sendeibdatagram - ";
    const std::string read_head = "EIButil->tpuart_sendeibsyncread - ";
    const struct {
        Op op;
        int code;
        int result;
        std::string line;
    } cases[] = {
        {Op::Write, 0, 0, ""},
        {Op::Write, 7, 1,
         write_head + "Impossible to send datagram to EIBDriver socket, ignore but no restart needed"},
        {Op::Write, 8, 1,
         write_head + "3 seconds timeout raised from EIBDriver, write failed for group address '1/2/3', eistype "
                      "'EIS_5_Value', payload '21', datagram lost but no restart needed"},
        {Op::Write, 99, -1, write_head + "Generic TPUART error no: '99', unmanaged by Halvora"},
        {Op::Write, 20, -1, write_head + "Generic TPUART error no: '20', unmanaged by Halvora"},
        {Op::Read, 0, 0, ""},
        {Op::Read, 8, 0, read_head + "3 seconds timeout raised from EIBDriver, read failed for group address '1/2/3'"},
        {Op::Read, 20, 0, "Warning sending sync read datagram to TPUART: 'Warning! routing count=7' for group "
                          "address '1/2/3'"},
        {Op::Read, 21, 0, "Warning sending sync read datagram to TPUART: 'Warning! Sent and received EIS types "
                          "differ' for group address '1/2/3'"},
        {Op::Read, 7, -1, read_head + "Generic TPUART error no: '7', unmanaged by Halvora for group address '1/2/3'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.op == Op::Write ? "write " : "read ") + std::to_string(c.code));
        // The code is scripted before the call, since the call takes its answer from the driver
        // while it runs.
        driver_.answer(c.op, {c.code});
        // No row expects -2, so a result that was never assigned can't pass for a real one.
        int result = -2;
        const std::string out = capture_stdout([&] {
            result = c.op == Op::Write ? tpuart_sendeibdatagram("1/2/3", "EIS_5_Value", "21")
                                       : tpuart_sendeibsyncread("1/2/3", "EIS_5_Value");
        });
        EXPECT_EQ(result, c.result);
        // An empty line in the table means complete silence: a successful call must print nothing
        // at all.
        if (c.line.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
        // A failed write prints a general line with the group, the value and the code's text,
        // besides the line specific to its code. This holds for each nonzero write code in the
        // table.
        if (c.op == Op::Write && c.code != 0) {
            EXPECT_NE(out.find(std::string(write_head) + "Error sending datagram to TPUART (GroupAddress 1/2/3, Value "
                               "21): '" + tpuart_retval_text(c.code) + "'"),
                      std::string::npos)
                << out;
        }
    }
    // Every call reached the driver with a connection id of its own.
    const auto calls = driver_.calls();
    ASSERT_EQ(calls.size(), std::size(cases));
    std::set<uint32_t> cids;
    for (const auto& c : calls) cids.insert(c.cid);
    // The set drops duplicates, so equal sizes mean that no connection id was used twice.
    EXPECT_EQ(cids.size(), calls.size());
    // The three levels are packed as 5, 3 and 8 bits: 1/2/3 is 1 * 2048 + 2 * 256 + 3 = 2563, or
    // 0x0A03.
    EXPECT_EQ(calls[0].group, 0x0A03);
    EXPECT_EQ(calls[0].eis_type, 7);
    // The two-byte float holds hundredths as a mantissa times a power of two. 21 is 2100
    // hundredths, above the largest mantissa of 2047, so it becomes 1050 (0x41A) with exponent 1
    // (0x0800), together 0x0C1A.
    EXPECT_EQ(calls[0].value, (Bytes{0x0C, 0x1A}));
}

// Each caller runs as a process of its own, because the call raises SIGTERM in its caller and
// would otherwise hit the test itself.
TEST_F(TpuartOnDriver, ALostDriverEndsTheCallerThroughSigterm) {
    driver_.answer(Op::Write, {4});
    driver_.answer(Op::Read, {4});
    // The callers start before the driver answers (see the stand-in's header).
    std::vector<hvratest::Process> callers;
    for (const Op op : {Op::Write, Op::Read}) {
        callers.push_back(hvratest::Process::start_body(op == Op::Write ? "writer" : "reader", [op]() -> int {
            // Replaces the default action, which would end the process before it could print its
            // result. The flag then shows that the signal came.
            signal(SIGTERM, note_sigterm);
            // An exit code of its own keeps a failed connect apart from a wrong result, as the
            // parent expects 0.
            if (tpuart_connect(4001) != 0) return 10;
            const int result = op == Op::Write ? tpuart_sendeibdatagram("1/2/3", "EIS_1_Switching", "1")
                                               : tpuart_sendeibsyncread("1/2/3", "EIS_1_Switching");
            printf("result %d sigterm %d\n", result, static_cast<int>(sigterm_seen));
            return 0;
        }));
    }
    // A driver that is gone altogether answers the same through the client.
    hvratest::Process after_disconnect = hvratest::Process::start_body("disconnected", []() -> int {
        signal(SIGTERM, note_sigterm);
        if (tpuart_connect(4001) != 0) return 10;
        printf("disconnect %d\n", tpuart_disconnect());
        const int result = tpuart_sendeibdatagram("1/2/3", "EIS_1_Switching", "1");
        printf("result %d sigterm %d\n", result, static_cast<int>(sigterm_seen));
        return 0;
    });
    // Only now, with all three processes started, does the driver begin to answer.
    driver_.serve();
    for (auto& caller : callers) {
        SCOPED_TRACE(caller.name());
        EXPECT_TRUE(hvratest::exited_with(caller.wait(), 0));
        EXPECT_TRUE(caller.printed("result -1 sigterm 1")) << caller.output();
        EXPECT_TRUE(caller.printed("There is no connection alive with EIBDriver, restart this trunk of eib "
                                   "communication"));
    }
    EXPECT_TRUE(hvratest::exited_with(after_disconnect.wait(), 0));
    EXPECT_TRUE(after_disconnect.printed("[hvrad] Disconnected from TOLMAR TPUART Drivers on 'EIBDriver'"))
        << after_disconnect.output();
    EXPECT_TRUE(after_disconnect.printed("result -1 sigterm 1"));
    EXPECT_TRUE(after_disconnect.printed("'No connection to the EIB Driver'"));
}

// Compares the length a write announces with the bytes that really arrive, which differ for
// several types. The chain "21;22;23" announces its 8 characters but carries three two-byte
// values, 6 bytes; the character string's 5 bytes arrive as a field of 14.
TEST_F(TpuartOnDriver, WritesAnnounceTheirTypesLength) {
    driver_.serve();
    ASSERT_EQ(tpuart_connect(4001), 0);
    const struct {
        const char* type;
        const char* payload;
        uint8_t length;
        size_t value_bytes;
    } cases[] = {
        {"EIS_1_Switching", "1", 0, 1},            // in the short data
        {"EIS_5_Value", "21", 2, 2},
        {"EIS_11_32BitCounterValue", "7", 4, 4},
        {"HVRA_100_3-SetPointsChain", "21;22;23", 8, 6},  // the text's length
        {"EIS_15_CharacterString", "48656C6C6F", 1, 14},  // 1, whatever the string
    };
    for (const auto& c : cases) EXPECT_EQ(tpuart_sendeibdatagram("1/2/3", c.type, c.payload), 0) << c.type;
    // The calls are matched to the table by position, so the writes must be made one after the
    // other and their number checked before indexing.
    const auto writes = driver_.calls(Op::Write);
    ASSERT_EQ(writes.size(), std::size(cases));
    for (size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(cases[i].type);
        EXPECT_EQ(writes[i].length, cases[i].length);
        EXPECT_EQ(writes[i].value.size(), cases[i].value_bytes);
    }
}

// The table must keep an entry for a refused group too, so count is 3 with one failure, and the
// log's "Registered 3" includes the refused one. The order in which the groups are registered is
// not assumed: entries are compared with the driver's calls by position, and the groups as a set.
TEST_F(TpuartOnDriver, RegistrationKeepsRefusedGroupsAndListensToTemperaturesAsFloats) {
    ASSERT_EQ(managertest::sql("INSERT INTO HVRAD_OBJECT (NAME, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) "
                               "VALUES ('t', 'EIBGROUP', 'HVRA_200_Solvo-4BytesTemperature', '0/0/1', 7), "
                               "('a', 'EIBGROUP', 'EIS_1_Switching', '1/2/3', 7), "
                               "('b', 'EIBGROUP', 'EIS_5_Value', '1/2/4', 7);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    driver_.serve();
    ASSERT_EQ(tpuart_connect(4001), 0);
    // Scripts the first two answers only; the third registration must succeed without one, since
    // exactly one failure is expected.
    driver_.answer(Op::Listen, {0, 9});  // the second group is refused, whichever it is
    std::vector<t_eibgrouptolisten> table(1500);
    int count = 0;
    int result = -2;
    const std::string out =
        capture_stdout([&] { result = tpuart_eib_groups_listen_register(7, table, count, ignore_telegram); });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(count, 3);
    EXPECT_NE(out.find("[hvrad] Registered 3 EIB addresses for listening to TPUART driver, 1 failed registrations"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("EIButil->tpuart_eib_groups_listen_register error: cannot register listening callback to "
                       "TPUART for address '"),
              std::string::npos)
        << out;

    const auto listens = driver_.calls(Op::Listen);
    ASSERT_EQ(listens.size(), 3u);
    std::set<uint16_t> groups;
    for (int i = 0; i < count; ++i) {
        const auto& entry = table[static_cast<size_t>(i)];
        groups.insert(entry.GroupAddress);
        EXPECT_EQ(entry.Cid, listens[static_cast<size_t>(i)].cid);
        EXPECT_EQ(entry.GroupAddress, listens[static_cast<size_t>(i)].group);
        EXPECT_EQ(entry.EISType, listens[static_cast<size_t>(i)].eis_type);
        // Expected types by group: 0/0/1 (address 1) is the four-byte temperature and listens as
        // 13, 1/2/3 is the switch with 1, and 1/2/4 is the two-byte value with 7.
        EXPECT_EQ(entry.EISType, entry.GroupAddress == 1 ? 13 : entry.GroupAddress == 0x0A03 ? 1 : 7);
    }
    EXPECT_EQ(groups, (std::set<uint16_t>{1, 0x0A03, 0x0A04}));
}

// The reply has one row, the column names. Taking that row for data would register a group that
// doesn't exist.
TEST_F(TpuartOnDriver, ATableOfColumnNamesOnlyRegistersNothing) {
    driver_.serve();
    ASSERT_EQ(tpuart_connect(4001), 0);
    const std::string text = "Response: DBMG-000\nNextRows: 1\nRow000001: 'VALUES_TYPE','MSP'\n\n";
    // Takes the main manager's socket path, which is free because this test never calls
    // start_manager(). The announced length is computed from the text, so the two can't drift
    // apart.
    hvratest::FakeManager fake(UniqueFd(make_local_socket(ghvra_database_socket_file, 64)),
                                  {{"Response payload length: " + std::to_string(text.size()) + "\n" + text}});
    std::vector<t_eibgrouptolisten> table(1500);
    // Starts at a wrong value to show that the function sets the count itself, even when there is
    // nothing to register.
    int count = 77;
    int result = -2;
    const std::string out =
        capture_stdout([&] { result = tpuart_eib_groups_listen_register(7, table, count, ignore_telegram); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count, 0);
    EXPECT_NE(out.find("[hvrad] Registered 0 EIB addresses for listening to TPUART driver, 0 failed registrations"),
              std::string::npos)
        << out;
    EXPECT_TRUE(driver_.calls(Op::Listen).empty());
}

// ---- The client itself ----------------------------------------------------------------------

std::mutex telegrams_mutex;
// Serves both directions: the callback announces a new telegram, and the test announces that the
// hold is over. Hence notify_all and a predicate in each wait.
std::condition_variable telegrams_cv;
// Connection id and value bytes of each telegram, in order of arrival; guarded by telegrams_mutex.
std::vector<std::pair<unsigned long, Bytes>> telegrams;
// While true, a callback stays in its wait. It is cleared under telegrams_mutex although it is
// atomic: otherwise the change could fall between a waiter's check and its sleep, and the wakeup
// would be lost.
std::atomic<bool> hold_first{false};

// Holds on to the first telegram until told, as a listener's callback does
// while its main flow is busy.
int keep_telegram(uint16_t, unsigned long cid, const tpuart_state& state) {
    std::unique_lock lock(telegrams_mutex);
    telegrams.emplace_back(cid, Bytes(state.dataBuf, state.dataBuf + state.datalen));
    // Announced before the wait, which releases the mutex, so the test can see the telegram while
    // the callback is still held.
    telegrams_cv.notify_all();
    telegrams_cv.wait(lock, [] { return !hold_first.load(); });
    return 0;
}

class DpsapiClient : public ::testing::Test {
protected:
    void SetUp() override {
        const std::lock_guard lock(telegrams_mutex);
        telegrams.clear();
    }
    // Lets go of a callback that is still held, as after an assertion that ended the test early,
    // before the connection is closed.
    void TearDown() override {
        {
            const std::lock_guard lock(telegrams_mutex);
            hold_first = false;
        }
        telegrams_cv.notify_all();
        DPSAPI_Disconnect();
    }
};

TEST_F(DpsapiClient, AnswersComeWhileACallbackIsBusy) {
    // Declared before the driver, which opens the chip's device path, and so destroyed after it.
    hvratest::TpuartSimulator chip;
    hvratest::DpsapiDriverStandin driver(4001, chip.device_path());
    ASSERT_TRUE(driver.start());
    ASSERT_EQ(DPSAPI_Connect(4001), DPSAPI_OK);
    EXPECT_EQ(DPSAPI_Connect(4001), DPSAPI_ALREADY_CONNECTED);
    const uint32_t first = DPSAPI_GetNextCID();
    ASSERT_EQ(DPSAPI_Listen(first, 0x0A03, keep_telegram, 1), DPSAPI_OK);
    EXPECT_EQ(DPSAPI_Listen(DPSAPI_GetNextCID(), 0x0A04, nullptr, 1), DPSAPI_NO_CALLBACK);

    // Set before any telegram is sent, so the very first callback is sure to be held.
    hold_first = true;
    using Sim = hvratest::TpuartSimulator;
    chip.send(Sim::group_write(0x1101, 0x0A03, {1}, true));
    chip.send(Sim::group_write(0x1101, 0x0A03, {0}, true));
    {
        std::unique_lock lock(telegrams_mutex);
        ASSERT_TRUE(telegrams_cv.wait_for(lock, std::chrono::seconds(10), [] { return !telegrams.empty(); }));
    }
    // The callback holds the first telegram, the second waits behind it, and
    // a request still gets its answer (a reader stuck in the callback would
    // leave it to the client's wait, 8).
    const uint32_t second = DPSAPI_GetNextCID();
    EXPECT_EQ(DPSAPI_Listen(second, 0x0A05, keep_telegram, 7), DPSAPI_OK);
    {
        const std::lock_guard lock(telegrams_mutex);
        hold_first = false;
    }
    telegrams_cv.notify_all();
    chip.send(Sim::group_write(0x1101, 0x0A05, {0x0C, 0x1A}, false));
    std::unique_lock lock(telegrams_mutex);
    // Three telegrams: the two for the first group and the one sent after the release. The
    // comparison below also fixes their order, so the waiting telegram must neither be lost nor
    // overtaken.
    ASSERT_TRUE(telegrams_cv.wait_for(lock, std::chrono::seconds(10), [] { return telegrams.size() >= 3; }));
    EXPECT_EQ(telegrams, (std::vector<std::pair<unsigned long, Bytes>>{
                             {first, Bytes{1}}, {first, Bytes{0}}, {second, Bytes{0x0C, 0x1A}}}));
}

TEST_F(DpsapiClient, ADriverThatSpeaksNoProtocolIsLeft) {
    // Nothing listens on the port yet.
    EXPECT_EQ(DPSAPI_Connect(4001), DPSAPI_CANNOT_CONNECT);
    const UniqueFd listener(make_internet_socket(4001, 4, "127.0.0.1"));
    ASSERT_TRUE(listener);
    // Succeeds before the accept below, because the kernel completes the connection from the
    // listen backlog; connecting thus doesn't depend on the peer saying anything.
    ASSERT_EQ(DPSAPI_Connect(4001), DPSAPI_OK);
    const UniqueFd peer(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(peer);
    const uint8_t value[] = {1};
    const std::string out = capture_stdout([&] {
        ASSERT_TRUE(send_whole(peer.get(), "HELLO 1\n"));
        EXPECT_EQ(DPSAPI_Write(DPSAPI_GetNextCID(), 1, value, 1, 0, 15, 15), DPSAPI_NO_CONNECTION);
    });
    EXPECT_NE(out.find("the driver sent 'HELLO 1', which is no message: closing the connection"), std::string::npos)
        << out;
    // The connection stays closed after the bad message: later writes fail the same way, and a
    // disconnect finds nothing to close.
    EXPECT_EQ(DPSAPI_Write(DPSAPI_GetNextCID(), 1, value, 1, 0, 15, 15), DPSAPI_NO_CONNECTION);
    EXPECT_EQ(DPSAPI_Disconnect(), DPSAPI_NO_CONNECTION);
    EXPECT_EQ(DPSAPI_Write(1, 1, value, 1, 0, 15, 15), DPSAPI_NO_CONNECTION);
}

// ---- A TOLMARTPUART section of the EIB gateway ----------------------------------------------

const char* kSection =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
    "(1, 'TOLMARTPUART', 'a', 'EIB', 1);"
    "INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('HVRA_EIBGROUPS_ADDRESSLEVEL_NOTATION', "
    "'3-Level', 1);"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
    "(905, 'light', 'EIBGROUP', '1', '1/1/1', 1), (906, 'dimmer', 'EIBGROUP', '6', '1/1/5', 1);";

class TpuartSection : public eibtest::EibGatewayFixture {
protected:
    // Must stay above driver_, whose initializer reads the chip's device path; members are built
    // in the order of declaration.
    hvratest::TpuartSimulator chip_;
    hvratest::DpsapiDriverStandin driver_{4001, chip_.device_path()};
};

TEST_F(TpuartSection, WritesReachTheBusAndTelegramsTheCore) {
    // The port is open before the gateway starts, so its processes can connect although the driver
    // serves only later.
    ASSERT_TRUE(driver_.listen());
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core(kSection));
    // The kit is installed inside the gateway's process, as this fixture doesn't install one for
    // the test.
    start_gateway_process([] { install_tpuart_kit(&dpsapi_tpuart_kit()); });
    driver_.serve();  // after the fork (see the stand-in's header)
    ASSERT_TRUE(gateway_.ready(hvratest::prints(
        "[hvrad] Registered 2 EIB addresses for listening to TPUART driver, 0 failed registrations")));
    // Both of the gateway's connections must stand first; the same count is checked again after
    // the lost write, when a restarted child would have added a third.
    ASSERT_TRUE(hvratest::wait_until([&] { return driver_.connections() >= 2; }));

    using Sim = hvratest::TpuartSimulator;
    EXPECT_EQ(hvracmd("SENDEIBUSSETDATAGRAM", "TOLMARTPUART|1/1/1|1|1"), 0);
    // 1/1/1 is 2048 + 256 + 1 = 0x0901. The dimmer's 1/1/5 below is 0x0905, and its value 50 is
    // 0x32.
    EXPECT_EQ(chip_.receive_frame(), Sim::group_write(hvratest::DpsapiDriverStandin::kOwnAddress, 0x0901, {1}, true));
    EXPECT_EQ(hvracmd("SENDEIBUSSETDATAGRAM", "TOLMARTPUART|1/1/5|6|50"), 0);
    EXPECT_EQ(chip_.receive_frame(),
              Sim::group_write(hvratest::DpsapiDriverStandin::kOwnAddress, 0x0905, {0x32}, false));

    // A write the driver could not pass on is lost without harm: the speaker
    // goes on with the next one.
    driver_.answer(Op::Write, {7});
    EXPECT_EQ(hvracmd("SENDEIBUSSETDATAGRAM", "TOLMARTPUART|1/1/1|1|0"), 0);
    EXPECT_EQ(hvracmd("SENDEIBUSSETDATAGRAM", "TOLMARTPUART|1/1/1|1|1"), 0);
    // The lost write carried 0 and this one carries 1, so a frame with 1 coming next shows that
    // the lost one never reached the bus.
    EXPECT_EQ(chip_.receive_frame(), Sim::group_write(hvratest::DpsapiDriverStandin::kOwnAddress, 0x0901, {1}, true));
    // Two writes that passed, the lost one and the one after it: the lost write was not tried
    // again.
    EXPECT_EQ(driver_.calls(Op::Write).size(), 4u);
    EXPECT_TRUE(gateway_.printed("Impossible to send datagram to EIBDriver socket, ignore but no restart needed"));
    EXPECT_FALSE(gateway_.printed("tpuart_sendeibdatagram failed"));
    EXPECT_EQ(driver_.connections(), 2u) << "no child was started anew";

    chip_.send(Sim::group_write(0x1101, 0x0905, {0x33}, false));
    chip_.send(Sim::group_write(0x1101, 0x0901, {0}, true));
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() >= 2; }));
    // The values arrive as decimal text, 0x33 as "51", with the object's id beside the group, in
    // the order the telegrams were sent.
    EXPECT_EQ(received(), (std::vector<std::vector<std::string>>{{"1/1/5", "906", "51"}, {"1/1/1", "905", "0"}}));
}

}  // namespace tpuart_dpsapi_test
