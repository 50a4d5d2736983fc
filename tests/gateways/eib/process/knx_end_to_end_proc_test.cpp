// KNX end to end in the sandbox: a real knxd on a dummy bus, the EIBD
// gateway with its bus-monitor child, and the EIB gateway with an eibd
// section listening to the EIBD gateway's notify stream and writing through
// knxd, over a seeded database behind a real main manager and a real core
// behind a recording proxy. Groups are written and read from the shell
// (knxtool) and through the EIB gateway (hvracmd -t EIBLOCAL); every value
// that crosses the bus comes back to the core as RECEIVEEIBUSDATAGRAM with the
// view's object and the decoded value.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "EIBDGatewayutil.h"
#include "eib_gateway_fixture.h"
#include "knxd_bus.h"

using namespace std::chrono_literals;
using hvratest::Process;

namespace {

constexpr int kEndToEndEibdProcessId = 7;

// The EIB gateway's eibd section and the EIBD gateway's section of process 7,
// both on knxd's local socket; three group objects.
const char* kEndToEndSeed =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
    "(1, 'EIBEIBD', 'eibd access', 'EIB', 1, NULL), (2, 'EIBDTPUART', 'bus monitor', 'EIBD', 1, 7);"
    "INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
    "('HVRA_EIB_EIBDTPUART_LOCATIONIP', '127.0.0.1', 1), ('HVRA_EIB_EIBDTPUART_LOCATIONPORT', '45221', 1), "
    "('HVRA_EIB_EIBDTPUART_LOCATIONURL', 'local:/tmp/eib', 1);"
    "INSERT INTO HVRA_EIBD_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
    "('HVRA_EIBD_EIBDTPUART_LOCATIONURL', 'local:/tmp/eib', 2);"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
    "(901, 'light', 'EIBGROUP', 'EIS_1_Switching', '1/1/1', 1), (902, 'level', 'EIBGROUP', '6', '1/1/2', 1), "
    "(903, 'temperature', 'EIBGROUP', 'EIS_5_Value', '1/1/3', 1);";

using Params = std::vector<std::string>;

class KnxEndToEnd : public eibtest::EibGatewayFixture {
protected:
    void TearDown() override {
        gateway_.stop();
        eibd_.stop();
        EibGatewayFixture::TearDown();
        knxd_.stop();
    }

    // Everything up, and the stream carrying: a value written from the shell
    // reaches the core (the bus monitor opens a moment after its start).
    void start_all() {
        ASSERT_TRUE(hvratest::installed("knxtool", "knxd-tools"));
        ASSERT_NO_FATAL_FAILURE(knxd_.start());
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core(kEndToEndSeed));
        eibd_ = Process::start_body("EIBD gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_EIBDGateway(getppid(), kEndToEndEibdProcessId);
        });
        ASSERT_TRUE(eibd_.ready(hvratest::prints("[hvrad] EIBDGateway service loop started pid=")));
        start_gateway_process();
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] EIB listener from EIBD service loop started pid=")));
        for (int i = 0; i < 50 && received().empty(); ++i) {
            ASSERT_EQ(shell({"groupwrite", hvratest::kKnxdLocalUrl, "1/1/2", "1"}), 0);
            hvratest::wait_until([&] { return !received().empty(); }, 200ms);
        }
        ASSERT_FALSE(received().empty());
        // A slow start leaves further warm-up writes on their way: one last
        // write of another value marks where the test's own record begins.
        ASSERT_EQ(shell({"groupwrite", hvratest::kKnxdLocalUrl, "1/1/2", "2"}), 0);
        ASSERT_TRUE(hvratest::wait_until([&] {
            const auto all = received();
            return !all.empty() && all.back() == Params{"1/1/2", "902", "2"};
        }));
        baseline_ = received().size();
    }

    // knxtool with `args`; its exit status.
    static int shell(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"knxtool"};
        argv.insert(argv.end(), args.begin(), args.end());
        Process p = Process::start_program("knxtool", argv);
        const int status = p.wait();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // What reached the core since the stream was seen carrying.
    std::vector<Params> received_since_start() const {
        const auto all = received();
        return std::vector<Params>(all.begin() + static_cast<std::ptrdiff_t>(baseline_), all.end());
    }
    bool received_soon(size_t count) const {
        return hvratest::wait_until([&] { return received_since_start().size() >= count; });
    }

    hvratest::KnxdBus knxd_;
    Process eibd_;
    size_t baseline_ = 0;
};

TEST_F(KnxEndToEnd, GroupsWrittenAndReadFromTheShellComeBackToTheCoreDecoded) {
    ASSERT_NO_FATAL_FAILURE(start_all());

    // Through the EIB gateway: each write is on the bus as the group write it
    // is, and comes back through the notify stream as the object's value.
    struct Case {
        std::string parameters;
        uint16_t group;
        std::vector<uint8_t> apdu;
        Params reported;
    };
    const Case cases[] = {
        {"EIBEIBD|1/1/1|EIS_1_Switching|1", 0x0901, {0x00, 0x81}, {"1/1/1", "901", "1"}},
        {"EIBEIBD|1/1/2|6|200", 0x0902, {0x00, 0x80, 0xC8}, {"1/1/2", "902", "200"}},
        {"EIBEIBD|1/1/3|EIS_5_Value|21", 0x0903, {0x00, 0x80, 0x0C, 0x1A}, {"1/1/3", "903", "21.00"}},
        {"EIBEIBD|1/1/1|EIS_1_Switching|0", 0x0901, {0x00, 0x80}, {"1/1/1", "901", "0"}},
    };
    std::vector<Params> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        const size_t frames = knxd_.frames().size();
        ASSERT_EQ(hvracmd("SENDEIBUSSETDATAGRAM", c.parameters), 0);
        const auto seen = knxd_.wait_for_frames(frames + 1);
        ASSERT_GT(seen.size(), frames);
        EXPECT_TRUE(seen[frames].group);
        EXPECT_EQ(seen[frames].destination, c.group);
        EXPECT_EQ(seen[frames].apdu, c.apdu);
        expected.push_back(c.reported);
        ASSERT_TRUE(received_soon(expected.size()));
    }

    // From the shell, straight onto knxd.
    ASSERT_EQ(shell({"groupswrite", hvratest::kKnxdLocalUrl, "1/1/1", "1"}), 0);
    expected.push_back({"1/1/1", "901", "1"});
    ASSERT_TRUE(received_soon(expected.size()));
    ASSERT_EQ(shell({"groupwrite", hvratest::kKnxdLocalUrl, "1/1/2", "7f"}), 0);
    expected.push_back({"1/1/2", "902", "127"});
    ASSERT_TRUE(received_soon(expected.size()));

    // Reads, through the gateway and from the shell: on the bus, and no value for the core.
    size_t frames = knxd_.frames().size();
    ASSERT_EQ(hvracmd("SENDEIBUSGETDATAGRAM", "EIBEIBD|1/1/3|EIS_5_Value|0"), 0);
    auto seen = knxd_.wait_for_frames(frames + 1);
    ASSERT_GT(seen.size(), frames);
    EXPECT_EQ(seen[frames].destination, 0x0903);
    EXPECT_EQ(seen[frames].apdu, (std::vector<uint8_t>{0x00, 0x00}));
    frames = seen.size();
    ASSERT_EQ(shell({"groupread", hvratest::kKnxdLocalUrl, "1/1/1"}), 0);
    seen = knxd_.wait_for_frames(frames + 1);
    ASSERT_GT(seen.size(), frames);
    EXPECT_EQ(seen[frames].apdu, (std::vector<uint8_t>{0x00, 0x00}));

    // A last write shows that everything before it has been through.
    ASSERT_EQ(shell({"groupwrite", hvratest::kKnxdLocalUrl, "1/1/2", "05"}), 0);
    expected.push_back({"1/1/2", "902", "5"});
    ASSERT_TRUE(received_soon(expected.size()));
    EXPECT_EQ(received_since_start(), expected);
    EXPECT_FALSE(gateway_.printed("has exited, trying to reactivate it"));
}

}  // namespace
