// A report of each of the four lines (HESA NX, HESA EVO, Technolife security
// and domotics) fires an automation that commands another line's panel, all
// through the real core and main manager, with stand-in gateways at the four
// command sockets recording the command that arrives.
#include <gtest/gtest.h>

#include <string>

#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "intake_fixture.h"

namespace panel_gateways {

using hvratest::FakeGateway;

const std::string kTechnolifesecSocket = "/tmp/hvra_variables/sockets/hvra_technolifesecgateway.socket";

// Each line's central, area and one child an automation can command, and
// the reported object whose relation commands the next line: HESA NX zone 10
// commands Technolife security P1 511, its zone 70 the HESA NX stay mode
// 311, Technolife domotics channel 22 the HESA EVO regular arm 411, its zone
// 40 the Technolife domotics channel 21 with the reported value.
constexpr const char* kPlant =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (7, 'NXSEC', 'BUS'), (8, 'EVOSEC', 'BUS'), "
    "(9, 'TLSEC', 'BUS'), (10, 'TLD1', 'BUS');"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, VALUES_TYPE, STATUS_ID, TRACK_FLAG, IS_BOOLEAN, "
    "COMMUNICATIONSECTION_ID) VALUES "
    "(300, 'c', 'HESANX_CENTRAL', 'NxCode3030', '0', '', 1, 0, 0, 7), (301, 'a', 'HESANX_AREA', '', '0', '', 1, 0, 0, 7),"
    "(311, 's', 'HESANX_AREA_CHILD', 'HESANX_AREA_STAYMODE', '0', '', 1, 0, 1, 7),"
    "(10, 'z', 'HESANX_ZONE', '', '0', '', 1, 0, 0, 7),"
    "(400, 'c', 'HESAEVO_CENTRAL', 'EvoCode4040', '0', '', 1, 0, 0, 8), (401, 'a', 'HESAEVO_AREA', '', '0', '', 1, 0, 0, 8),"
    "(411, 'r', 'HESAEVO_AREA_CHILD', 'HESAEVO_AREA_REGULARARM', '0', '', 1, 0, 1, 8),"
    "(40, 'z', 'HESAEVO_ZONE', '', '0', '', 1, 0, 0, 8),"
    "(500, 'c', 'TECHNOLIFEsec_CENTRAL', 'TlCode55', '0', '', 1, 0, 0, 9),"
    "(501, 'a', 'TECHNOLIFEsec_AREA', '', '0', '', 1, 0, 0, 9),"
    "(511, 'p', 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_P1', '0', '', 1, 0, 1, 9),"
    "(70, 'z', 'TECHNOLIFEsec_ZONE', '', '0', '', 1, 0, 0, 9),"
    "(20, 'd', 'TECHNOLIFEdom_DEVICE', '', '0', '', 1, 0, 0, 10),"
    "(21, 'c', 'TECHNOLIFEdom_CHANNEL', '', '0', '1', 1, 0, 0, 10),"
    "(22, 'c', 'TECHNOLIFEdom_CHANNEL', '', '0', '0', 1, 0, 0, 10);"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, "
    "ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
    "(300, 301, '', '', '', 1, '', '', 'HESANX_AREACENTRAL_RELATION'),"
    "(301, 311, '', '', '', 1, '', '', 'HESANX_AREASTAYMODE_RELATION'),"
    "(400, 401, '', '', '', 1, '', '', 'HESAEVO_AREACENTRAL_RELATION'),"
    "(401, 411, '', '', '', 1, '', '', 'HESAEVO_AREAREGULARARM_RELATION'),"
    "(500, 501, '', '', '', 1, '', '', 'TECHNOLIFEsec_AREACENTRAL_RELATION'),"
    "(501, 511, '', '', '', 1, '', '', 'TECHNOLIFEsec_PARTITIONP1_RELATION'),"
    "(20, 21, '', '', '', 1, '', '', 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'),"
    "(20, 22, '', '', '', 2, '', '', 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'),"
    "(10, 511, '', 'SETVALUE', '1', 1, '', '', 'LOGIC_RELATION'),"
    "(70, 311, '', 'SETVALUE', '1', 1, '', '', 'LOGIC_RELATION'),"
    "(22, 411, '', 'SETVALUE', '0', 1, '', '', 'LOGIC_RELATION'),"
    "(40, 21, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION');";

class PanelGateways : public hvratest::IntakeFixture {};

TEST_F(PanelGateways, EachLineCommandsTheNext) {
    ASSERT_EQ(sql(kPlant), "");
    FakeGateway nx, evo, tlsec, tldom;
    ASSERT_NO_FATAL_FAILURE(nx.start(ghvra_hesanxcommand_socket_file, "Response Status: HNXG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(evo.start(ghvra_hesaevocommand_socket_file, "Response Status: HEVOG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(tlsec.start(kTechnolifesecSocket, "Response Status: TLSG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(tldom.start(ghvra_technolifedomcommand_socket_file, "Response Status: TLDG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());

    const struct {
        const char* what;
        std::string_view request;
        std::string items;
        const FakeGateway& gateway;
        std::string sent;
    } cases[] = {
        {"a HESA NX zone arms Technolife security's partial 1", fsmreq::RECEIVEHESANXZONECHANGE, "1|10|1", tlsec,
         "Request: SENDTECHNOLIFESECCOMMANDDATAGRAM\nSectionName: TLSEC\nCommand: 1\nPartitionID: 501\nPayload: 1\n\n"},
        {"a Technolife security zone sets the HESA NX stay mode", fsmreq::RECEIVETECHNOLIFEsecZONERCHANGE, "1|70|14",
         nx,
         "Request: SENDHESANXCOMMANDDATAGRAM\nSectionName: NXSEC\nUserCode: NxCode3030\nCommand: 3C\nObjectID: "
         "301\nPayload: 03\n\n"},
        {"a Technolife domotics channel disarms the HESA EVO area", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM,
         "22|1|TECHNOLIFEdom_CHANNEL", evo,
         "Request: SENDHESAEVOCOMMANDDATAGRAM\nSectionName: EVOSEC\nUserCode: EvoCode4040\nHeader: A\nCommand: "
         "D\nObjectID: 401\nPayload: A\n\n"},
        {"a HESA EVO zone sets a Technolife domotics channel", fsmreq::RECEIVEHESAEVOZONECHANGE, "1|40|5", tldom,
         "Request: SENDTECHNOLIFEdomDATAGRAM\nSectionName: TLD1\nDeviceID: 20\nChannelID: 21\nPropertyID: "
         "UNKNOWN\nCommandType: SETVALUE\nValue: 5\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hvracmd(c.request, c.items), 0);
        ASSERT_TRUE(c.gateway.received(1));
        EXPECT_EQ(c.gateway.requests(), std::vector<std::string>{c.sent});
        c.gateway.clear();
    }
    // Every command went to its own gateway only.
    ASSERT_TRUE(idle());
    for (const FakeGateway* g : {&nx, &evo, &tlsec, &tldom}) EXPECT_TRUE(g->requests().empty());
}

}  // namespace panel_gateways
