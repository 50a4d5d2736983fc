// Every serial line of the suite, read back from its pseudo-terminal: each
// row opens a family's line the way that family does in service (its child
// body with a section naming the device, or a daemon's own link object) and
// the test reads the terminal's settings with tcgetattr. A pseudo-terminal
// drops parity and 7-bit characters, so those two come from the note of
// what was asked (pty_parity.h); the speed, stop bits and flow control are
// read back as the terminal keeps them. Each line is set up on a terminal
// that hangs up on close (HUPCL) and on one that does not: the gateways'
// serial helper sets it, the daemons' lines keep what the device had (an
// installer's `stty -hupcl` holds, and a device that resets when DTR drops
// is not reset at each close). A daemon's line sets how its reads wait; a
// gateway's keeps the device's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "BENTELModules.h"
#include "BRIDGEModules.h"
#include "BRIDGEPESSModules.h"
#include "Class_ElMo_Base.h"
#include "ECHOBUSModules.h"
#include "ELKRONModules.h"
#include "HESAEVOModules.h"
#include "HESANXModules.h"
#include "IBSModules.h"
#include "LINTRONICModules.h"
#include "MARTINModules.h"
#include "MicroDynalite.h"
#include "OpenWebNetClass.h"
#include "PESSModules.h"
#include "SECURFORCEModules.h"
#include "TECHNOLIFEdomModules.h"
#include "TECHNOLIFEsecModules.h"
#include "TECNOUTModules.h"
#include "TUTONDOModules.h"
#include "TUTONDOMondoTModules.h"
#include "VIVALDIModules.h"
#include "VivaldiFreeNET.h"
#include "pty_parity.h"
#include "serial_child_fixture.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

const std::string kDevice = "/tmp/ttyLINE";

// The terminal's settings, read through a descriptor of the test's own.
bool settings_of(const std::string& terminal, termios& settings) {
    const UniqueFd fd(open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    return fd && tcgetattr(fd.get(), &settings) == 0;
}

// A line as the family sets it up: speed, character size, parity letter,
// stop bits, RTS/CTS and XON/XOFF.
struct Line {
    speed_t speed;
    tcflag_t size;
    char parity;
    int stop_bits;
    bool rts_cts;
    bool xon_xoff;
};

class SerialLines;

struct Row {
    std::string family;
    Line line;
    // Opens the line at kDevice and keeps it open until the test ends.
    std::function<void(SerialLines&)> open;
    // The line keeps the device's HUPCL (a daemon's); else it is set.
    bool keeps_hang_up = false;
    // How a read of the daemon's line waits (VMIN, VTIME); none: the
    // device's own stay (the gateways').
    std::optional<std::pair<cc_t, cc_t>> read_timing = std::nullopt;
};
// The family names the case, not the row's bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.family; }

// A row, and whether the terminal hangs up on close before the row sets it up.
class SerialLines : public hvratest::SerialChildFixture, public testing::WithParamInterface<std::tuple<Row, bool>> {
public:
    SerialLines() : SerialChildFixture(kDevice) {}

    const Row& row() const { return std::get<0>(GetParam()); }
    bool hang_up_before() const { return std::get<1>(GetParam()); }

    // A gateway's child, with a section that names the device (and `more`).
    void start_child(gwskel::ChildBody body, bool listener, const char* device_key,
                     const std::vector<std::pair<std::string, std::string>>& more) {
        gwskel::Section section;
        section.Section_Id = 7;
        section.Name = "SERIAL";
        section.Properties[section.PropertiesNum++] = {device_key, kDevice};
        for (const auto& [key, value] : more) section.Properties[section.PropertiesNum++] = {key, value};
        const auto run = [body, section](int end) { body(end, section); };
        if (listener)
            start_writer(row().family, run);
        else
            start_reader(row().family, run);
        ASSERT_TRUE(child_.ready(hvratest::when("the line is set up", [this] { return set_up(); })));
    }
    // A daemon's link object, held for the test.
    void hold(std::shared_ptr<void> link) { links_.push_back(std::move(link)); }

    bool set_up() const { return access(note().c_str(), F_OK) == 0; }
    std::string note() const { return hvratest::asked_cflag_note(line_->terminal()); }

private:
    std::vector<std::shared_ptr<void>> links_;
};

Row child(std::string family, Line line, gwskel::ChildBody body, const char* device_key, bool listener = true,
          std::vector<std::pair<std::string, std::string>> more = {}) {
    return {std::move(family), line, [=](SerialLines& test) { test.start_child(body, listener, device_key, more); }};
}

const Row kRows[] = {
    child("Bentel", {B57600, CS8, 'E', 1, false, false}, perform_module_bentellistener_serial,
          "HVRA_BENTEL_SERIALDEVICE"),
    child("Tecnoalarm", {B38400, CS8, 'E', 2, false, false}, perform_module_tecnoutlistener_prog32,
          "HVRA_TECNOUT_SERIALDEVICE"),
    child("TECHNOLIFEdom", {B19200, CS8, 'N', 1, false, false}, perform_module_technolifedomlistener_serial,
          "HVRA_TECHNOLIFEdom_SERIALDEVICE"),
    child("Elkron", {B9600, CS8, 'N', 2, true, false}, perform_module_elkronlistener_default,
          "HVRA_ELKRON_SERIALDEVICE"),
    child("Tutondo", {B9600, CS8, 'N', 1, false, false}, perform_module_tutondolistener_MRSerial,
          "HVRA_TUTONDO_SERIALDEVICE"),
    child("TutondoMondoT", {B115200, CS8, 'N', 1, false, false}, perform_module_tutondolistener_MondoTSerial,
          "HVRA_TUTONDO_SERIALDEVICE"),
    // The lighting desk's listener serves nothing: only its speaker opens the line.
    child("Martin", {B9600, CS8, 'N', 1, false, false}, perform_module_martinspeaker_default,
          "HVRA_MARTIN_SERIALDEVICE", false),
    // These two panels' listeners ask the database for the central first: their speakers open the same line.
    child("Securforce", {B38400, CS8, 'N', 1, false, false}, perform_module_securforcespeaker_serial,
          "HVRA_SECURFORCE_SERIALPORT", false),
    child("TechnolifeSecurity", {B9600, CS8, 'N', 1, false, false}, perform_module_technolifesecspeaker_serial,
          "HVRA_TECHNOLIFEsec_SERIALDEVICE", false),
    child("HesaEvo", {B2400, CS8, 'N', 1, false, false}, perform_module_hesaevolistener_serial,
          "HVRA_HESAEVO_SERIALDEVICE"),
    child("HesaNx", {B9600, CS8, 'N', 1, false, false}, perform_module_hesanxlistener_serial,
          "HVRA_HESANX_SERIALDEVICE"),
    child("Lintronic", {B19200, CS8, 'N', 1, true, false}, perform_module_lintroniclistener_default,
          "HVRA_LINTRONIC_SERIALDEVICE"),
    child("Vivaldi", {B38400, CS8, 'N', 1, false, false}, perform_module_vivaldilistener_default,
          "HVRA_VIVALDI_SERIALDEVICE"),
    child("Echobus", {B19200, CS8, 'N', 1, false, false}, perform_module_echobuslistener_serial,
          "HVRA_ECHOBUS_SERIALDEVICE"),
    child("Ibs", {B115200, CS8, 'N', 1, false, false}, perform_module_ibslistener_CAN_SERIAL, "HVRA_IBS_SERIALDEVICE"),
    child("Pess", {B38400, CS8, 'N', 1, false, false}, perform_module_pesslistener_serial, "HVRA_PESS_SERIALPORT"),
    // The bridge takes every setting from its section: none of them its default here.
    child("Bridge", {B19200, CS7, 'O', 2, true, true}, perform_module_bridgelistener_serial,
          "HVRA_BRIDGE_SERIALDEVICE", true,
          {{"HVRA_BRIDGE_SERIAL_BAUDRATE", "19200"},
           {"HVRA_BRIDGE_SERIAL_DATABITS", "7"},
           {"HVRA_BRIDGE_SERIAL_STOPBITS", "2"},
           {"HVRA_BRIDGE_SERIAL_PARITY", "O"},
           {"HVRA_BRIDGE_SERIAL_HWCONTROL", "1"},
           {"HVRA_BRIDGE_SERIAL_SWCONTROL", "1"}}),
    // A flow control is on only when its setting is exactly 1.
    child("BridgeSpeaker", {B19200, CS8, 'E', 1, false, true}, perform_module_bridgespeaker_serial,
          "HVRA_BRIDGE_SERIALDEVICE", false,
          {{"HVRA_BRIDGE_SERIAL_BAUDRATE", "19200"},
           {"HVRA_BRIDGE_SERIAL_PARITY", "E"},
           {"HVRA_BRIDGE_SERIAL_HWCONTROL", "2"},
           {"HVRA_BRIDGE_SERIAL_SWCONTROL", "1"}}),
    child("BridgePess", {B38400, CS8, 'N', 1, false, false}, perform_module_bridgepesslistener_serial,
          "HVRA_BRIDGEPESS_SERIALDEVICE", true, {{"HVRA_BRIDGEPESS_SERIAL_SWCONTROL", "-1"}}),
    // The daemons beside hvrad, each through its own link object.
    {"Lightlinkd", {B57600, CS8, 'N', 1, false, false},
     [](SerialLines& test) {
         auto link = std::make_shared<VivaldiFreeNET::FreeNET>(2);
         // The speed asked for is only logged: the FreeNET line runs at 57600.
         ASSERT_TRUE(link->SetCommunicationParameters(kDevice.c_str(), 9600, false, 2, 10, 100));
         ASSERT_TRUE(link->ConnectionOpen()) << link->GetErrorString();
         test.hold(link);
     },
     true,
     {{0, 10}}},
    {"Owngwd", {B115200, CS8, 'N', 1, false, false},
     [](SerialLines& test) {
         auto link = std::make_shared<OpenWebNetClass>();
         link->SetCommunicationType(OpenWebNetClass::kTTY);
         link->SetTTYPort(kDevice);
         link->SetTTYSpeed(115200);  // as the daemon's gateway sets it
         ASSERT_EQ(link->Open(), 1) << link->GetErrorString();
         test.hold(link);
     },
     true,
     {{0, 5}}},
    {"Haipaneld", {B19200, CS8, 'N', 1, false, false},
     [](SerialLines& test) {
         auto link = std::make_shared<ClassMicroDynalite>();
         link->SetSpeed(B19200);
         link->SetPort(kDevice);
         link->Open();
         ASSERT_TRUE(link->Opened());
         ASSERT_EQ(link->Configure(), 0);
         test.hold(link);
     },
     true,
     {{0, 5}}},
    {"AlarmbusdUsb", {B115200, CS8, 'N', 1, false, false},
     [](SerialLines& test) {
         auto link = std::make_shared<Class_ElMo_Base>();
         ASSERT_EQ(link->SetCommunicationToUSB(kDevice.c_str()), 1);
         ASSERT_EQ(link->Open(), 1) << link->GetErrorString();
         test.hold(link);
     },
     true,
     {{0, 10}}},
};

TEST_P(SerialLines, TheTerminalCarriesTheFamilysLine) {
    const Row& row = this->row();
    {
        // The device as its installer left it; the set-up's note is the row's own.
        const UniqueFd fd(open(line_->terminal().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        termios before{};
        ASSERT_TRUE(fd && tcgetattr(fd.get(), &before) == 0);
        if (hang_up_before())
            before.c_cflag |= HUPCL;
        else
            before.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        // A read timing of no family's, so that a line that keeps it is seen to.
        before.c_cc[VMIN] = 3;
        before.c_cc[VTIME] = 7;
        ASSERT_EQ(tcsetattr(fd.get(), TCSANOW, &before), 0);
        ASSERT_EQ(unlink(note().c_str()), 0);
    }
    ASSERT_NO_FATAL_FAILURE(row.open(*this));
    ASSERT_TRUE(set_up()) << "no set-up of " << line_->terminal() << " was seen";
    const Line& want = row.line;

    const tcflag_t parity = want.parity == 'N' ? 0 : want.parity == 'O' ? PARENB | PARODD : PARENB;
    EXPECT_EQ(hvratest::read_file(note()), std::to_string(want.size | parity)) << "size and parity asked";

    termios t{};
    ASSERT_TRUE(settings_of(line_->terminal(), t));
    EXPECT_EQ(cfgetispeed(&t), want.speed);
    EXPECT_EQ(cfgetospeed(&t), want.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, want.stop_bits == 2);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, want.rts_cts);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), want.xon_xoff ? tcflag_t{IXON | IXOFF} : 0u);
    EXPECT_EQ((t.c_iflag & INPCK) != 0, want.parity != 'N') << "input parity checked";
    // Every line of the suite is raw: bytes pass as they are both ways.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | BRKINT), 0u);
    EXPECT_NE(t.c_iflag & IGNBRK, 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
    EXPECT_EQ((t.c_cflag & HUPCL) != 0, row.keeps_hang_up ? hang_up_before() : true) << "hang-up on close";
    const std::pair<cc_t, cc_t> timing = row.read_timing.value_or(std::pair<cc_t, cc_t>{3, 7});
    EXPECT_EQ(t.c_cc[VMIN], timing.first) << "read minimum";
    EXPECT_EQ(t.c_cc[VTIME], timing.second) << "read time-out in tenths";
}

// A terminal that does not hang up on close is what a pseudo-terminal starts
// as: those cases keep the family's name.
INSTANTIATE_TEST_SUITE_P(EveryFamily, SerialLines, testing::Combine(testing::ValuesIn(kRows), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Row, bool>>& p) {
                             return std::get<0>(p.param).family + (std::get<1>(p.param) ? "WithHangUp" : "");
                         });

}  // namespace
