// The parts of the eibd library and of the TP-UART access that reach no
// daemon: the TP1 check octet, the source address read from name-service
// files, and the TP-UART operations against a kit that records its calls.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "EIBDutil.h"
#include "eib_bus_access.h"
#include "testsupport.h"
#include "logging.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Scope guard for two process-wide logging globals. A test that searches captured output holds
// one, so the lines it looks for are printed whatever the settings were, and later tests in the
// same process get the former values back.
class LoudLog {
public:
    // The initialiser list reads both globals before the body overwrites them. Saving them in the
    // body after the assignments would make the destructor restore 1 and 3.
    LoudLog() : verbose_(gverbose), level_(ghvra_log_level) {
        gverbose = 1;
        ghvra_log_level = 3;
    }
    ~LoudLog() {
        gverbose = verbose_;
        ghvra_log_level = level_;
    }

private:
    int verbose_;
    int level_;
};

TEST(EibdCheckOctet, JudgesTheLastByteAgainstTheOthers) {
    // The check octet is the inverted XOR of all bytes before it. For the first frame
    // BC^11^01^0A^03^E1^00^81 gives C5, and its complement is 3A. A lone FF passes by the same
    // rule: the XOR of no bytes is 0, inverted FF.
    const LoudLog loud;
    const struct {
        const char* what;
        Bytes frame;
        int result;
        // Tells the two kinds of -1 apart. The single bytes CC and C0 are refused without the
        // mismatch line, while a real mismatch must print it.
        bool logged;
    } cases[] = {
        {"group write with its check octet", {0xBC, 0x11, 0x01, 0x0A, 0x03, 0xE1, 0x00, 0x81, 0x3A}, 1, false},
        {"one wrong bit", {0xBC, 0x11, 0x01, 0x0A, 0x03, 0xE1, 0x00, 0x81, 0x3B}, -1, true},
        {"a frame as knxd monitors it", {0xBC, 0x00, 0x03, 0x0A, 0x03, 0xE1, 0x00, 0x81, 0x29}, 1, false},
        {"acknowledge", {0xCC}, -1, false},
        {"busy", {0xC0}, -1, false},
        {"a lone FF", {0xFF}, 1, false},
        {"a lone other byte", {0x0C}, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int result = 0;
        const std::string console = hvratest::capture_stdout(
            [&] { result = eibd_checkdatagramcrc(static_cast<int>(c.frame.size()), c.frame.data()); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(console.find("is different from calculated CRC") != std::string::npos, c.logged) << console;
    }
    // Each call breaks one precondition only: a plausible length with a null pointer, then length
    // 0 with a byte that would pass at length 1. Both must return -1 and print nothing.
    const std::string console = hvratest::capture_stdout([] {
        EXPECT_EQ(eibd_checkdatagramcrc(9, nullptr), -1);
        EXPECT_EQ(eibd_checkdatagramcrc(0, Bytes{0xFF}.data()), -1);
    });
    EXPECT_EQ(console, "");
    const Bytes wrong{0xBC, 0x11, 0x01, 0x0A, 0x03, 0xE1, 0x00, 0x81, 0x3B};
    EXPECT_NE(hvratest::capture_stdout([&] { eibd_checkdatagramcrc(9, wrong.data()); })
                  .find("CRC in datagram '3B' is different from calculated CRC '3A'"),
              std::string::npos);
}

// Gives each test its own new directory. SetUp only names the file inside it and does not create
// it, which the missing-file test depends on.
class NameServiceFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be a writable array, since mkdtemp replaces the XXXXXX in place; a pointer to a
        // string literal would not do.
        char dir[] = "/tmp/hvra-nameservice-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/nameservice.conf";
    }
    void TearDown() override {
        // The file goes first because rmdir removes only an empty directory. Where a test wrote no
        // file, unlink fails and the result is ignored.
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_;
    std::string path_;
};

TEST_F(NameServiceFile, GivesTheFirstHardwareAddressWord) {
    const LoudLog loud;
    // 15 characters of name and equals sign, 70 zeros and 4 digits make 89. If the word were used,
    // its FFFF could not yield the 1.1.5 expected from the word after it.
    const std::string long_word = "EIB_HW_ADDRESS=" + std::string(70, '0') + "FFFF";  // 89 characters
    const struct {
        const char* what;
        std::string text;
        // Four hex digits split into area, line and device: 1105 is 1.1.5, and F2FF is 15.2.255
        // because the last two digits form one number.
        std::optional<std::string> address;
        const char* line;  // "" for none
    } cases[] = {
        {"plain", "EIB_HW_ADDRESS=1105\n", "1.1.5", ""},
        {"among other words, any case", "A=1 B\tnoequals\n eib_hw_address=F2FF C=3", "15.2.255", ""},
        {"the first of two", "EIB_HW_ADDRESS=1105 EIB_HW_ADDRESS=2206", "1.1.5", ""},
        {"a name that only begins alike", "EIB_HW_ADDRESSX=1105 EIB_HW_ADDRESS=0001", "0.0.1", ""},
        {"not hexadecimal", "EIB_HW_ADDRESS=zz", std::nullopt,
         "EIBDutil->eibd_read_sourceaddress error: address information 'zz' not numeric"},
        {"trailing characters", "EIB_HW_ADDRESS=11g5", std::nullopt, "address information '11g5' not numeric"},
        {"empty value", "EIB_HW_ADDRESS=", std::nullopt, "address information '' not numeric"},
        {"no such word", "OTHER=1105\n", std::nullopt, ""},
        {"empty file", "", std::nullopt, ""},
        {"a word beyond 80 characters is skipped", long_word + " EIB_HW_ADDRESS=1105", "1.1.5",
         "word of 89 characters skipped, at most 80 are read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hvratest::write_file(path_, c.text);
        std::optional<std::string> address;
        const std::string console = hvratest::capture_stdout([&] { address = eibd_read_sourceaddress_from(path_); });
        EXPECT_EQ(address, c.address);
        if (*c.line == '\0') {
            // Stricter than skipping the check: a case with no expected line fails on any output
            // carrying the library's prefix.
            EXPECT_EQ(console.find("EIBDutil->"), std::string::npos) << console;
        } else {
            EXPECT_NE(console.find(c.line), std::string::npos) << console;
        }
    }
}

TEST_F(NameServiceFile, AMissingFileGivesNothing) {
    const LoudLog loud;
    std::optional<std::string> address;
    const std::string console = hvratest::capture_stdout([&] { address = eibd_read_sourceaddress_from(path_); });
    EXPECT_EQ(address, std::nullopt);
    EXPECT_NE(console.find("EIBDutil->eibd_read_sourceaddress open configuration file '" + path_ +
                           "' fails with error 'No such file or directory'"),
              std::string::npos)
        << console;
}

// A kit that records what the TP-UART operations hand it.
class RecordingKit final : public TpuartKit {
public:
    // Serves reads too, with value left empty.
    struct Write {
        uint16_t group;
        Bytes value;
        uint8_t type;
    };
    int connect(uint16_t port) override {
        ports.push_back(port);
        // The port is recorded before the answer, so refused connects also appear in ports.
        return connect_answer;
    }
    // Increments first, so the first id is 1 and differs from the 0 returned when no kit is
    // installed.
    uint32_t next_cid() override { return ++cid; }
    int group_write(uint32_t, uint16_t group, std::span<const uint8_t> value, uint8_t type, uint8_t) override {
        // Copies the bytes, because a span does not own them and the record is examined after the
        // call has returned.
        writes.push_back({group, Bytes(value.begin(), value.end()), type});
        return 0;
    }
    int group_read(uint32_t, uint16_t group, uint8_t type) override {
        reads.push_back({group, {}, type});
        return 0;
    }
    int listen(uint32_t, uint16_t, tpuart_put_status, uint8_t) override { return 0; }

    int connect_answer = 0;
    uint32_t cid = 0;
    std::vector<uint16_t> ports;
    std::vector<Write> writes;
    std::vector<Write> reads;
};

// The kit is installed by address, so TearDown replaces it with null before kit_ is destroyed.
// loud_ covers SetUp and TearDown as well, being a member.
class TpuartOperations : public ::testing::Test {
protected:
    void SetUp() override { install_tpuart_kit(&kit_); }
    void TearDown() override { install_tpuart_kit(nullptr); }
    RecordingKit kit_;
    const LoudLog loud_;
};

TEST_F(TpuartOperations, ValidateAndEncodeBeforeTheKitSeesAnything) {
    const struct {
        const char* what;
        const char* group;
        const char* type;
        const char* payload;  // null: a group read
        int result;
        // Empty means the output is not checked, unlike the name-service table, where it demands
        // silence.
        const char* line;
    } cases[] = {
        {"switching on", "1/2/3", "EIS_1_Switching", "1", 0, ""},
        {"a value EIS 1 refuses", "1/2/3", "EIS_1_Switching", "2", -1,
         "EIButil->tpuart_sendeibdatagram error converting payload into byte stream value"},
        {"a bad group address", "1/2/300", "EIS_1_Switching", "1", -1,
         "EIButil->tpuart_sendeibdatagram error converting destination group address into numeric value"},
        {"an unknown type", "1/2/3", "EIS_99", "1", -1,
         "EIButil->tpuart_sendeibdatagram error converting eistype into numeric value"},
        {"a read", "1/2/3", "EIS_5_Value", nullptr, 0, ""},
        {"a read of a bad group address", "x/2/3", "EIS_5_Value", nullptr, -1,
         "EIButil->tpuart_sendeibsyncread error converting destination group address into numeric value for group "
         "address 'x/2/3'"},
        {"a read of an unknown type", "1/2/3", "nonsense", nullptr, -1,
         "EIButil->tpuart_sendeibsyncread error converting eistype into numeric value for group address '1/2/3'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int result = 0;
        const std::string console = hvratest::capture_stdout([&] {
            result = c.payload != nullptr ? tpuart_sendeibdatagram(c.group, c.type, c.payload)
                                          : tpuart_sendeibsyncread(c.group, c.type);
        });
        EXPECT_EQ(result, c.result);
        if (*c.line != '\0') {
            EXPECT_NE(console.find(c.line), std::string::npos) << console;
        }
    }
    // Only the valid calls reached the kit, with the encoded value.
    ASSERT_EQ(kit_.writes.size(), 1u);
    // 1/2/3 packs as 1*2048 + 2*256 + 3 = 2563.
    EXPECT_EQ(kit_.writes[0].group, 2563);
    EXPECT_EQ(kit_.writes[0].value, Bytes{0x01});
    EXPECT_EQ(kit_.writes[0].type, 1);
    ASSERT_EQ(kit_.reads.size(), 1u);
    // The type code handed over is not always the number in the name: EIS_5_Value arrives as 7,
    // while EIS_1_Switching arrives as 1.
    EXPECT_EQ(kit_.reads[0].type, 7);
}

TEST_F(TpuartOperations, ConnectReportsTheKitsAnswer) {
    EXPECT_NE(hvratest::capture_stdout([] { EXPECT_EQ(tpuart_connect(4001), 0); })
                  .find("[hvrad] Connected to TOLMAR TPUART Drivers on 'EIBDriver'"),
              std::string::npos);
    EXPECT_EQ(kit_.ports, std::vector<uint16_t>{4001});
    // Any value other than 0 and -1 serves here: it shows that the kit's own code is turned into
    // -1 and not passed through.
    kit_.connect_answer = 3;
    EXPECT_EQ(hvratest::capture_stdout([] { EXPECT_EQ(tpuart_connect(4001), -1); })
                  .find("[hvrad] Connected"),
              std::string::npos);
    // Disconnecting succeeds and prints its line even though the latest connect was refused.
    EXPECT_NE(hvratest::capture_stdout([] { EXPECT_EQ(tpuart_disconnect(), 0); })
                  .find("[hvrad] Disconnected from TOLMAR TPUART Drivers on 'EIBDriver'"),
              std::string::npos);
}

// A plain TEST without the fixture, so no recording kit is installed. It relies on the fixture's
// TearDown having put null back if those tests ran earlier in the process.
TEST(TpuartWithoutKit, TheBoxsBuildReachesNoBusAndSucceeds) {
    EXPECT_EQ(tpuart_connect(4001), 0);
    EXPECT_EQ(tpuart_sendeibdatagram("1/2/3", "EIS_5_Value", "21"), 0);
    EXPECT_EQ(tpuart_sendeibsyncread("1/2/3", "EIS_5_Value"), 0);
    EXPECT_EQ(tpuart_kit().next_cid(), 0u);
}

}  // namespace
