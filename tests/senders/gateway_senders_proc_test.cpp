// The sender rows whose values are not simply the slots in order, driven
// straight at stand-in gateways: the request text each sends, and the count
// rule. A connection below 0 answers nobody, so the sender hands back the
// gateway's number and no core is needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbsettings_eib.h"
#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "gateway_senders.h"
#include "testsupport.h"

using hvratest::FakeGateway;

namespace {

using Send = int (*)(int, int, const fsmcodec::Slots&);

int send(Send sender, const std::vector<std::string>& values) {
    fsmcodec::Slots slots{};
    for (size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(slots[i].assign(values[i]));
    return sender(-1, static_cast<int>(values.size()), slots);
}

TEST(GatewaySenders, RowsShapeTheirRequests) {
    const struct {
        const char* name;
        Send sender;
        std::vector<std::string> slots;
        const std::string& socket;
        std::string answer;
        std::string request;
    } rows[] = {
        {"a group read carries payload 0", fsm_sendeibusgetdatagram, {"KNX", "1/2/3", "EIS1"},
         ghvra_eibcommand_socket_file, "Response Status: EIBG-000\n\n",
         "Request: SENDEIBUSGETDATAGRAM\nSectionName: KNX\nDestination: 1/2/3\nEISType: EIS1\nPayload: 0\n\n"},
        {"EDP: the first slot names the request", fsm_sendedpcommanddatagram,
         {"SENDEDPZONECOMMANDDATAGRAM", "EDP1", "120", "4", "3"}, ghvra_edpcommand_socket_file,
         "Response Status: EDPG-0000\n\n",
         "Request: SENDEDPZONECOMMANDDATAGRAM\nSectionName: EDP1\nCommand: 3\nObjectID: 120\nObjectNUM: 4\n\n"},
        {"PESS: the second slot names the request", fsm_sendpesscommanddatagram,
         {"P1", "SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM", "77", "1"}, ghvra_pesscommand_socket_file,
         "Response Status: PESG-0000\n\n",
         "Request: SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM\nSectionName: P1\nObjectID: 77\nPayload: 1\n\n"},
        {"TECHNOLIFEdom: five slots send an empty value", fsm_sendtechnolifedomcommanddatagram,
         {"TLD1", "5", "6", "7", "SET"}, ghvra_technolifedomcommand_socket_file, "Response Status: TLDG-0000\n\n",
         "Request: SENDTECHNOLIFEdomDATAGRAM\nSectionName: TLD1\nDeviceID: 5\nChannelID: 6\nPropertyID: 7\n"
         "CommandType: SET\nValue: \n\n"},
        {"Vivaldi: a scene carries its command number", fsm_sendvivaldiplayscenedatagram, {"V", "1", "8"},
         ghvra_vivaldicommand_socket_file, "Response Status: VIVG-0000\n\n",
         "Request: SENDVIVALDIPLAYSCENEDATAGRAM\nSectionName: V\nCentralNumber: 1\nCommand: 3\nScene_Number: 8\n\n"},
        {"Vivaldi: a get carries its command number and the room controller", fsm_sendvivaldigetdatagram,
         {"V", "1", "2"}, ghvra_vivaldicommand_socket_file, "Response Status: VIVG-0000\n\n",
         "Request: SENDVIVALDIGETDATAGRAM\nSectionName: V\nCentralNumber: 1\nCommand: 2\nRC20_Number: 2\n\n"},
        // A Tutondo get sends no payload line; the command goes before the zone.
        {"Tutondo: a get", fsm_sendtutondogetdatagram, {"MR", "3", "VOLUME"}, ghvra_tutondocommand_socket_file,
         "Response Status: TUTG-0000\n\n",
         "Request: SENDTUTONDOGETDATAGRAM\nSectionName: MR\nCommand: VOLUME\nZone_Number: 3\n\n"},
        {"Tutondo MondoT: a get", fsm_sendtutondomondotgetdatagram, {"MT", "2", "MUTE"},
         ghvra_tutondomondotcommand_socket_file, "Response Status: TUTG-0000\n\n",
         "Request: SENDTUTONDOGETDATAGRAM\nSectionName: MT\nCommand: MUTE\nZone_Number: 2\n\n"},
        {"Solvo audio: an align", fsm_alignsolvoaudioobjectvalue, {"NO-VALUE", "30", "1"},
         ghvra_solvoaudiocommand_socket_file, "Response Status: SAUG-0000\n\n",
         "Request: ALIGNSOLVOAUDIOOBJECTVALUE\nSectionName: NO-VALUE\nObjectId: 30\nPayload: 1\n\n"},
    };
    hvratest::make_dirs("/tmp/hvra_variables/sockets");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FakeGateway gateway;
        ASSERT_NO_FATAL_FAILURE(gateway.start(r.socket, r.answer));
        EXPECT_EQ(send(r.sender, r.slots), 0);
        // A count the row does not take is refused before anything is sent.
        std::vector<std::string> more = r.slots;
        more.insert(more.end(), {"x", "y"});
        EXPECT_EQ(send(r.sender, more), 11);
        EXPECT_EQ(send(r.sender, {r.slots.begin(), r.slots.end() - 1}), 11);
        EXPECT_EQ(gateway.requests(), std::vector<std::string>{r.request});
    }
}

// The get senders name their three parameters on a wrong count.
TEST(GatewaySenders, GetSendersNameTheirParametersOnAWrongCount) {
    const struct {
        Send sender;
        const char* line;
    } rows[] = {
        {fsm_sendvivaldigetdatagram, "FSMCoreFunctions->fsm_sendvivaldigetdatagram error too few or too much "
                                     "parameters, SectionName, GioveNumber, RC20Number are needed"},
        {fsm_sendtutondogetdatagram, "FSMCoreFunctions->fsm_sendtutondogetdatagram error too few or too much "
                                     "parameters, SectionName, ZoneNumber, Command are needed"},
        {fsm_sendtutondomondotgetdatagram, "FSMCoreFunctions->fsm_sendtutondomondotgetdatagram error too few or "
                                           "too much parameters, SectionName, ZoneNumber, Command are needed"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(send(r.sender, {"S", "1", "2", "3"}), 11);
        EXPECT_TRUE(hvratest::wait_for_syslog(r.line));
    }
}

// The function-property forwarders take the count 6 and send seven slots;
// the gateway's number comes back, a refusal included.
TEST(GatewaySenders, FunctionPropertiesSendSevenSlotsOnACountOfSix) {
    const struct {
        Send sender;
        const char* request;
    } rows[] = {{fsm_sendsolvofpsetdatagram, "SENDSOLVOFUNCTIONPROPERTYCOMMANDDATAGRAM"},
                {fsm_sendsolvofpgetdatagram, "SENDSOLVOFUNCTIONPROPERTYSTATEREADDATAGRAM"}};
    const std::vector<std::string> values = {"SOLVOEIBD", "1.1.250", "1.1.7", "50", "152", "3", "000204"};
    fsmcodec::Slots slots{};
    for (size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(slots[i].assign(values[i]));
    hvratest::make_dirs("/tmp/hvra_variables/sockets");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.request);
        FakeGateway gateway;
        ASSERT_NO_FATAL_FAILURE(gateway.start(ghvra_solvocommand_socket_file, "Response Status: SOLVOG-2044\n\n"));
        EXPECT_EQ(r.sender(-1, 6, slots), 2044);
        EXPECT_EQ(r.sender(-1, 7, slots), 11);
        EXPECT_EQ(r.sender(-1, 5, slots), 11);
        EXPECT_EQ(gateway.requests(),
                  std::vector<std::string>{std::string("Request: ") + r.request +
                                           "\nSectionName: SOLVOEIBD\nSource: 1.1.250\nDestination: 1.1.7\n"
                                           "ObjectIndex: 50\nPropertyID: 152\nDataLength: 3\nPayload: 000204\n\n"});
    }
}

// The lighting controller's commands are taken and go nowhere.
TEST(GatewaySenders, LightingCommandsAreCountedOnly) {
    EXPECT_EQ(send(fsm_sendljmartindatagram, {"LJ", "ON", "1", "x"}), 0);
    EXPECT_EQ(send(fsm_sendljmartindatagram, {"LJ", "ON", "1"}), 11);
}

}  // namespace
