// The ABB access-control actions through the real core and main manager. Each
// device has its ACC1 and ACC14 EIB objects bound to groups, so its commands
// reach the stand-in EIB gateway, where the test reads them in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <string>
#include <vector>

#include "dbsettings_core.h"
#include "dbsettings_eib.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recording_proxy.h"

using namespace coretest;
using hvratest::FakeGateway;
using hvratest::wait_until;

namespace {

constexpr const char* kEibOk = "Response Status: EIBG-000\n\n";
// Configured in decimal but sent as three bytes: 11259375 is hex ABCDEF, which is why the log is
// searched for both forms.
constexpr const char* kPlantCode = "11259375";  // ABCDEF

// Counts hex digits, not bytes: "8812AB" and zeros(22) make 28 digits, a datagram of 14 bytes.
std::string zeros(size_t n) { return std::string(n, '0'); }

class AbbMacActions : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // The badges' expiry is read in local time: one zone for the whole run.
        setenv("TZ", "UTC", 1);
        // The zone has to be set before start_all, since a process takes its environment along
        // when it starts; tzset applies it to this process too.
        tzset();
    }
    // Undoes start_all in reverse: assigning an empty proxy drops the running one, then the
    // gateway stops, and the base class clears up last. DeviceProgramming has already stopped the
    // gateway by then, so stop() must bear a second call.
    void TearDown() override {
        proxy_ = hvratest::RecordingProxy();
        eib_.stop();
        ModelFixture::TearDown();
    }

    // Devices 70 (READER, BL, enabled, POS 0, PBI 1), 71 (PROGRAMMER, same
    // fields), 72 (NL), 73 (WL), 74 (MSP without ACC14); the reader's and
    // 73's objects are 51 and 52, the programmer's 53 and 54, each bound to
    // one group of its own.
    void start_all() {
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (3, 'KNXSECTION1', 'BUS');"),
                  "");
        // A device's MSP names its ACC1 object, then its ACC14 object; VALUES_TYPE holds kind, POS
        // and PBI, and MIN_VALUE the list. The lowercase 'programmer' and 'wl' check that case
        // does not matter: 71 is still accepted as a programmer and 73 still gets the WL commands.
        objects("(61, 'EIBGROUP', '0', '1/2/1', 'EIS6', 3, 0, 0, 0, ''), "
                "(62, 'EIBGROUP', '0', '1/2/2', 'EIS15', 3, 0, 0, 0, ''), "
                "(63, 'EIBGROUP', '0', '1/2/3', 'EIS6', 3, 0, 0, 0, ''), "
                "(64, 'EIBGROUP', '0', '1/2/4', 'EIS15', 3, 0, 0, 0, ''), "
                "(51, 'EIBOBJECT', '0', '', '', -1, 0, 0, 0, ''), (52, 'EIBOBJECT', '0', '', '', -1, 0, 0, 0, ''), "
                "(53, 'EIBOBJECT', '0', '', '', -1, 0, 0, 0, ''), (54, 'EIBOBJECT', '0', '', '', -1, 0, 0, 0, ''), "
                "(70, 'ABB_MACDEVICE', '', '51;52', 'READER;0;1', -1, 0, 0, 1, 'BL'), "
                "(71, 'ABB_MACDEVICE', '', '53;54', 'programmer;0;1', -1, 0, 0, 1, 'BL'), "
                "(72, 'ABB_MACDEVICE', '', '51;52', 'READER;1;0', -1, 0, 0, 1, 'NL'), "
                "(73, 'ABB_MACDEVICE', '', '51;52', 'POCKET;1;0', -1, 0, 0, 0, 'wl'), "
                "(74, 'ABB_MACDEVICE', '', '51', 'READER;1;0', -1, 0, 0, 1, 'WL')");
        // These rows lead from object to group. For device 70, MSP "51;52" gives object 51, whose
        // child 61 has the address 1/2/1, so ACC1 commands show up there and ACC14 datagrams on
        // 1/2/2. Device 73 shares both objects and therefore both groups.
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, ACCESS_MODE, "
                      "RELATION_WEB_TIPOLOGY) VALUES (51, 61, 0, 'READ-WRITE', 'EIBGROUPOBJECT_RELATION'), "
                      "(52, 62, 0, 'READ-WRITE', 'EIBGROUPOBJECT_RELATION'), "
                      "(53, 63, 0, 'READ-WRITE', 'EIBGROUPOBJECT_RELATION'), "
                      "(54, 64, 0, 'READ-WRITE', 'EIBGROUPOBJECT_RELATION');"),
                  "");
        // A failed ASSERT inside a helper only leaves that helper. The wrapper makes the failure
        // end this function as well, so the core is not started without its gateway.
        ASSERT_NO_FATAL_FAILURE(eib_.start(ghvra_eibcommand_socket_file, kEibOk));
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        proxy_ = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, "/tmp/core-requests");
    }

    // Objects by (ID, TYPE, CURRENT_VALUE, MSP, VALUES_TYPE, COMMUNICATIONSECTION_ID, STATUS_ID, TRACK_FLAG, ..., MIN_VALUE).
    static void objects(const std::string& rows) {
        // The values of a row must follow the column order of this statement: in row 70 the
        // numbers 0, 0, 1 after the section are IS_BOOLEAN, TRACK_FLAG and STATUS_ID, so the
        // device is enabled. The rows are pasted in as SQL text, and an empty result means that
        // the statement succeeded.
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, CURRENT_VALUE, MSP, VALUES_TYPE, COMMUNICATIONSECTION_ID, "
                      "IS_BOOLEAN, TRACK_FLAG, STATUS_ID, MIN_VALUE) VALUES " +
                      rows + ";"),
                  "");
    }
    static void plant_code(const std::string& value) {
        // Deleting first leaves a single row however often this is called, and works as well when
        // no plant code was there yet.
        ASSERT_EQ(sql("DELETE FROM HVRA_ABBMAC_CONFIGURATION WHERE NAME = 'HVRA_ABBMAC_PLANTCODE'; INSERT INTO "
                      "HVRA_ABBMAC_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_ABBMAC_PLANTCODE', '" +
                      value + "');"),
                  "");
    }

    // Returns the reply code, 0 for success. The sixth parameter names the caller; requests that
    // the core fires itself carry SERVICE there, which EnvironmentFiresLogicChildren checks.
    static int roe(const std::string& id, const std::string& operation, const std::string& payload) {
        return request(fsmreq::SERVICE_RUNONELEMENT,
                       {id, operation, payload, "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"});
    }

    // "group=payload" of each gateway request since `from`.
    std::vector<std::string> bus_since(size_t from) const {
        std::vector<std::string> out;
        const auto all = eib_.requests();
        const auto field = [](const std::string& text, const std::string& tag) {
            const size_t at = text.find(tag);
            // Takes the rest of the line after the tag. A missing tag gives an empty text, so a
            // request without a payload would show as "1/2/1=" and fail the comparison instead of
            // being skipped. Without a final newline the length becomes huge and substr stops at
            // the end of the text.
            return at == std::string::npos ? std::string() : text.substr(at + tag.size(), text.find('\n', at) - at - tag.size());
        };
        for (size_t i = from; i < all.size(); ++i)
            out.push_back(field(all[i], "Destination: ") + "=" + field(all[i], "Payload: "));
        return out;
    }
    // A mark into the gateway's growing list. The tests compare as soon as the reply is in, so
    // they rely on the core answering only after its commands have reached the gateway.
    size_t bus_count() const { return eib_.requests().size(); }

    FakeGateway eib_;
    hvratest::RecordingProxy proxy_;
};

TEST_F(AbbMacActions, DeviceProgramming) {
    ASSERT_NO_FATAL_FAILURE(start_all());

    // The parameters in order, each of the first seven followed by the pause.
    size_t from = bus_count();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(roe("70", "PROGRAMPARAMETERS", "x"), 0);
    // Seven pauses of 350 ms make at least 2450 ms. There is no upper limit, so a slow machine
    // cannot fail this.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(7 * 350));
    EXPECT_EQ(bus_since(from), (std::vector<std::string>{"1/2/1=148", "1/2/1=128", "1/2/1=135", "1/2/1=138",
                                                         "1/2/1=141", "1/2/1=131", "1/2/1=145", "1/2/1=157",
                                                         "1/2/1=154"}));
    from = bus_count();
    EXPECT_EQ(roe("71", "PROGRAMPARAMETERS", "x"), 0);
    const auto programmer = bus_since(from);
    // A programmer gets eight commands where the reader got nine, on its own ACC1 group 1/2/3, and
    // both series end with 154.
    ASSERT_EQ(programmer.size(), 8u);
    EXPECT_EQ(programmer.back(), "1/2/3=154");

    // The tag travels as two hex bytes after the command byte: 4779 is 12AB, sent as 8B12AB for a
    // BL device and 8812AB for a WL one. 65536 is hex 10000, so its low 16 bits are 0000. Reply 12
    // stands for a device without a list or a tag that is no number, 13 for a device that does not
    // fit the operation, and 16 for an absent plant code. That last row has to run before
    // plant_code is first called below.
    const struct {
        const char* id;
        const char* operation;
        const char* payload;
        int code;
        std::vector<std::string> bus;
    } cases[] = {
        {"73", "INSERTTAGTOMAC", "4779", 0, {"1/2/2=8812AB" + zeros(22)}},
        {"70", "INSERTTAGTOMAC", "4779", 0, {"1/2/2=8B12AB" + zeros(22)}},
        {"72", "INSERTTAGTOMAC", "4779", 12, {}},  // no list: nothing sent
        {"73", "INSERTTAGTOMAC", "12x", 12, {}},
        {"70", "DELETETAGTOMAC", "65536", 0, {"1/2/2=8C0000" + zeros(22)}},  // the low 16 bits
        {"73", "DELETETAGTOMAC", "1", 0, {"1/2/2=890001" + zeros(22)}},
        {"72", "DELETETAGTOMAC", "1", 12, {}},
        {"70", "CLEARTAGLISTTOMAC", "NO-VALUE", 0, {"1/2/1=141"}},
        {"73", "CLEARTAGLISTTOMAC", "NO-VALUE", 0, {"1/2/1=138"}},
        {"72", "CLEARTAGLISTTOMAC", "NO-VALUE", 12, {}},
        {"74", "PROGRAMPARAMETERS", "NO-VALUE", 13, {}},  // MSP without ";"
        {"74", "INSERTTAGTOMAC", "1", 13, {}},
        {"70", "BLANK", "NO-VALUE", 13, {}},  // a reader is no programmer
        {"71", "BLANK", "NO-VALUE", 0, {"1/2/4=A1" + zeros(26), "1/2/4=A2" + zeros(26), "1/2/3=163"}},
        {"70", "PROGRAMPLANTCODE", "NO-VALUE", 16, {}},  // no plant code configured
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.operation + " " + c.payload);
        from = bus_count();
        EXPECT_EQ(roe(c.id, c.operation, c.payload), c.code);
        // Checked for refusals too: a request that fails its checks must not leave part of a
        // command on the bus.
        EXPECT_EQ(bus_since(from), c.bus);
    }

    // 16777216 is 2^24, the first number that needs a fourth byte. An empty value counts as a bad
    // code and gives 12, unlike a missing row, which gave 16 above.
    for (const char* bad : {"0", "16777216", "-5", "12a", ""}) {
        SCOPED_TRACE(bad);
        ASSERT_NO_FATAL_FAILURE(plant_code(bad));
        from = bus_count();
        EXPECT_EQ(roe("70", "PROGRAMPLANTCODE", "NO-VALUE"), 12);
        EXPECT_EQ(bus_since(from), std::vector<std::string>{});
    }
    ASSERT_NO_FATAL_FAILURE(plant_code(kPlantCode));
    from = bus_count();
    EXPECT_EQ(roe("70", "PROGRAMPLANTCODE", "NO-VALUE"), 0);
    // The order counts: 167 goes out on ACC1 first, then the code itself on ACC14.
    EXPECT_EQ(bus_since(from), (std::vector<std::string>{"1/2/1=167", "1/2/2=8EABCDEF" + zeros(19)}));
    // The plant code is never written to the log, neither as configured nor inside a datagram.
    EXPECT_EQ(core_.output().find(kPlantCode), std::string::npos);
    EXPECT_EQ(core_.output().find("ABCDEF"), std::string::npos);

    // A failed command ends the programming there: the gateway refuses the second.
    eib_.stop();
    unlink(ghvra_eibcommand_socket_file.c_str());
    // With the gateway stopped and its socket path removed, the command cannot be delivered and
    // the reply is 105. This comes last because the gateway is not started again in this test.
    EXPECT_EQ(roe("73", "INSERTTAGTOMAC", "1"), 105);
}

// Here the object is the badge, and the payload names the programmer that writes it. A badge is
// written in two datagrams on the programmer's ACC14 group, followed by 163 on its ACC1 group.
TEST_F(AbbMacActions, BadgeProgramming) {
    // Expiries: 2026-03-05 14:07 and 2031-12-31 23:59 UTC, and 1999-12-31.
    ASSERT_NO_FATAL_FAILURE(objects("(80, 'ABB_TAGDEVICE', '', '10', 'MASTER', -1, 0, 0, 0, '1772719620'), "
                                    "(81, 'ABB_TAGDEVICE', '', '4779', 'badge', -1, 0, 0, 0, '1956527940'), "
                                    "(82, 'ABB_TAGDEVICE', '', '11', 'BADGE', -1, 0, 0, 0, '946684799'), "
                                    "(83, 'ABB_TAGDEVICE', '', '12', 'VISITOR', -1, 0, 0, 0, '1772719620'), "
                                    "(84, 'ABB_TAGDEVICE', '', 'x12', 'BADGE', -1, 0, 0, 0, '1772719620')"));
    ASSERT_NO_FATAL_FAILURE(start_all());
    ASSERT_NO_FATAL_FAILURE(plant_code(kPlantCode));

    // Badge 80 as an example: A1, tag 10 as 000A, group 00, CF for a master, the plant code, then
    // year 26 as 1A. The second datagram has A2, then month 03, day 05, hour 0E (14) and minute
    // 07. Badge 81 has CE in place of CF, year 1F (31), and 0C 1F 17 3B for 31 December 23:59.
    // BLANK sends the same sequence with zeros, but still refuses the badge whose number is "x12".
    const struct {
        const char* id;
        const char* operation;
        const char* payload;
        int code;
        std::vector<std::string> bus;
    } cases[] = {
        {"80", "PROGRAMPARAMETERS", "71", 0,
         {"1/2/4=A1000A00CFABCDEF1A" + zeros(10), "1/2/4=A203050E07" + zeros(18), "1/2/3=163"}},
        // The default tag group 100 (64) in byte 3.
        {"81", "PROGRAMPARAMETERS", "71", 0,
         {"1/2/4=A112AB64CEABCDEF1F" + zeros(10), "1/2/4=A20C1F173B" + zeros(18), "1/2/3=163"}},
        {"82", "PROGRAMPARAMETERS", "71", 13, {}},  // expiry before 2000: no year byte
        {"83", "PROGRAMPARAMETERS", "71", 13, {}},
        {"84", "PROGRAMPARAMETERS", "71", 13, {}},
        {"80", "PROGRAMPARAMETERS", "70", 13, {}},  // a reader is no programmer
        {"80", "PROGRAMPARAMETERS", "NO-VALUE", 13, {}},
        {"80", "PROGRAMPARAMETERS", "999", 13, {}},
        {"80", "BLANK", "71", 0, {"1/2/4=A1" + zeros(26), "1/2/4=A2" + zeros(26), "1/2/3=163"}},
        {"84", "BLANK", "71", 13, {}},
        {"80", "BLANK", "73", 13, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.operation + " " + c.payload);
        const size_t from = bus_count();
        EXPECT_EQ(roe(c.id, c.operation, c.payload), c.code);
        EXPECT_EQ(bus_since(from), c.bus);
    }

    // A tag group beyond one byte is refused; one that is no number falls back to 100.
    ASSERT_EQ(sql("INSERT INTO HVRA_ABBMAC_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_ABBMAC_TAGGROUP', '300');"), "");
    size_t from = bus_count();
    // 300 is above 255. The group is refused, not cut to its low byte, unlike the tag number in
    // DeviceProgramming, which keeps its low 16 bits.
    EXPECT_EQ(roe("81", "PROGRAMPARAMETERS", "71"), 13);
    EXPECT_EQ(bus_since(from), std::vector<std::string>{});
    ASSERT_EQ(sql("UPDATE HVRA_ABBMAC_CONFIGURATION SET VALUE = 'abc' WHERE NAME = 'HVRA_ABBMAC_TAGGROUP';"), "");
    from = bus_count();
    EXPECT_EQ(roe("81", "PROGRAMPARAMETERS", "71"), 0);
    // The size is asserted first because indexing an empty vector is undefined.
    ASSERT_EQ(bus_since(from).size(), 3u);
    // Sixteen characters are "1/2/4=" and five bytes: A1, the tag 12AB, the group 64 and CE. The
    // cut falls just before the plant code.
    EXPECT_EQ(bus_since(from)[0].substr(0, 16), "1/2/4=A112AB64CE");
    // A master writes no group.
    from = bus_count();
    EXPECT_EQ(roe("80", "PROGRAMPARAMETERS", "71"), 0);
    EXPECT_EQ(bus_since(from)[0], "1/2/4=A1000A00CFABCDEF1A" + zeros(10));
    EXPECT_EQ(core_.output().find(kPlantCode), std::string::npos);
    EXPECT_EQ(core_.output().find("ABCDEF"), std::string::npos);
}

// The same request is tried without an answer and with one. It blocks until the device answers or
// the wait expires, which decides how the second half is built.
TEST_F(AbbMacActions, FirmwareCheck) {
    ASSERT_NO_FATAL_FAILURE(start_all());
    // Nobody answers: the wait ends at the expiry and the reply is 20.
    size_t from = bus_count();
    EXPECT_EQ(roe("70", "CHECKFIRMWAREVERSION", "NO-VALUE"), 20);
    EXPECT_EQ(bus_since(from), std::vector<std::string>{"1/2/1=74"});
    // The ticker's part: the expired request goes.
    ASSERT_EQ(sql("DELETE FROM HVRAD_REQUEST;"), "");

    // The device answers on its ACC14 group: the check of EIB requests resumes the servant.
    auto reply = std::async(std::launch::async, [] { return roe("70", "CHECKFIRMWAREVERSION", "NO-VALUE"); });
    // The answer may only come once the request is stored, or the check would find no one to
    // resume. The count must be exactly 1, so the row left by the first try has to be gone. Object
    // 52 is the device's ACC14 object.
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST WHERE OBJECT_ID = 52 AND STATUS_ID = 100 AND "
                           "TYPE = 'ABBMACCHECKFIRMWAREVERSION';",
                           "1\n"));
    // 62 is the group bound to object 52, which is how the answer finds the waiting request.
    EXPECT_EQ(request(fsmreq::CHECKEIBREQUESTS, {"62", "EIS15", "01 02 03"}), 0);
    EXPECT_EQ(reply.get(), 0);
    // Polled, because the rows may be removed a little after the reply has been sent.
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "0\n"));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_RESPONSE;", "0\n"));

    EXPECT_EQ(roe("74", "CHECKFIRMWAREVERSION", "NO-VALUE"), 13);
}

// Row 90 has TRACK_FLAG 1, so storing a datagram also sends a track message, which the proxy
// records.
TEST_F(AbbMacActions, ReaderDatagramStoredWithItsBit) {
    ASSERT_NO_FATAL_FAILURE(objects("(90, 'ABB_MACREADER', '', '', '', -1, 0, 1, 0, '')"));
    ASSERT_NO_FATAL_FAILURE(start_all());
    // The sixth byte decides the status: 80 here gives 0, and 70 in the granted datagram gives 1.
    // The two bytes after it are the tag, 12 AB, which the track message carries in decimal as
    // 4779.
    const std::string denied = "C0 00 00 00 00 80 12 AB 00 00 00 00 00 00";
    EXPECT_EQ(roe("90", "SETVALUE", denied), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID = 90;", denied + "|0\n"));
    ASSERT_TRUE(wait_until([&] { return proxy_.count(fsmreq::INSERTTRACKMESSAGE) == 1; }));
    const auto track = proxy_.named(fsmreq::INSERTTRACKMESSAGE)[0].params;
    ASSERT_EQ(track.size(), 6u);
    EXPECT_EQ(track[0], "90");
    EXPECT_EQ(track[1], "0");
    EXPECT_EQ(track[5], "4779");

    const std::string granted = "C0 00 00 00 00 70 00 01 00 00 00 00 00 00";
    // The row started with status 0, so only this change to 1 shows that the status really comes
    // from the datagram.
    EXPECT_EQ(roe("90", "SETVALUE", granted), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID = 90;", granted + "|1\n"));
}

// The four relations differ in one point each. '[3-5]' is a pattern for the new value and sends 1
// or 0; '(' is no valid pattern and is sent as it stands; '$VAL' becomes the new value, here only
// when that is 4; and OTHER_RELATION does not fire at all.
TEST_F(AbbMacActions, EnvironmentFiresLogicChildren) {
    ASSERT_NO_FATAL_FAILURE(objects("(95, 'ACCESS_ENVIRONMENT', '2', '', '', -1, 0, 0, 1, ''), "
                                    "(96, 'VIRTUALOBJECT', '', '', 'STRING', -1, 0, 0, 0, ''), "
                                    "(97, 'VIRTUALOBJECT', '', '', 'STRING', -1, 0, 0, 0, ''), "
                                    "(98, 'VIRTUALOBJECT', '', '', 'STRING', -1, 0, 0, 0, ''), "
                                    "(99, 'VIRTUALOBJECT', '', '', 'STRING', -1, 0, 0, 0, '')"));
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                  "ACTION_VALUE, ORDER_NUM, RELATION_WEB_TIPOLOGY) VALUES "
                  "(95, 96, 'NO-CONDITION', 'SETVALUE', '[3-5]', 0, 'LOGIC_RELATION'), "
                  "(95, 97, 'no-condition', 'SETVALUE', '(', 1, 'LOGIC_CONDITION_RELATION'), "
                  "(95, 98, '4', 'SETVALUE', '$VAL', 2, 'LOGIC_IMPLICIT_RELATION'), "
                  "(95, 99, 'NO-CONDITION', 'SETVALUE', '$VAL', 3, 'OTHER_RELATION');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_all());

    // The proxy also records the test's own requests to 95, so those are left out. What remains is
    // "child=value caller" in order of arrival.
    const auto fired = [&] {
        std::vector<std::string> out;
        for (const auto& r : proxy_.named(fsmreq::SERVICE_RUNONELEMENT))
            if (r.params[0] != "95") out.push_back(r.params[0] + "=" + r.params[2] + " " + r.params[5]);
        return out;
    };
    // Unchanged: nothing fires.
    EXPECT_EQ(roe("95", "SETVALUE", "2"), 0);
    // The stored value is already 2, so the status stays 1. A child fired by mistake here would
    // turn up in the exact list compared after the next request.
    EXPECT_EQ(sql("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 95;"), "1\n");

    EXPECT_EQ(roe("95", "SETVALUE", "4"), 0);
    // The status keeps the value that was replaced: going from 2 to 4 stores 4 with status 2, and
    // going back stores 2 with status 4.
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID = 95;", "4|2\n"));
    ASSERT_TRUE(wait_until([&] { return fired().size() == 3; }));
    EXPECT_EQ(fired(), (std::vector<std::string>{"96=1 SERVICE", "97=( SERVICE", "98=4 SERVICE"}));
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 96;", "1\n"));

    EXPECT_EQ(roe("95", "SETVALUE", "2"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID = 95;", "2|4\n"));
    // Three requests from the first change and two from this one: 98 stays silent because the
    // value is no longer 4. Index 3 is therefore the first request of this round, and 2 lies
    // outside [3-5], so 96 gets 0.
    ASSERT_TRUE(wait_until([&] { return fired().size() == 5; }));
    EXPECT_EQ(fired()[3], "96=0 SERVICE");

    // "6" returns the room to the status it kept.
    EXPECT_EQ(roe("95", "SETVALUE", "6"), 0);
    // 6 itself is not stored. The last change left status 4, and that becomes the current value
    // again.
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 95;", "4\n"));
}

}  // namespace
