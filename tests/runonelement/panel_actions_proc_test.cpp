// The intrusion panels' actions through the real core and main manager, with
// recording stand-ins at each panel gateway's command socket: the exact
// command each code sends (tag lines in the gateway's order), the gateway's
// answer passed on, the client's own code when the gateway is absent, the
// code lookups and the HashCode rules. After each plant's runs no code or
// HashCode may show in the core's or the manager's output or in syslog.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <map>
#include <string>
#include <vector>

#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "gateway_senders.h"
#include "pess_actions.h"
#include "runonelement.h"
#include "unique_fd.h"

using namespace coretest;
using hvratest::FakeGateway;

namespace {

const std::string kTechnolifesecSocket = "/tmp/hvra_variables/sockets/hvra_technolifesecgateway.socket";

struct PanelCase {
    const char* id;
    const char* operation;
    const char* payload;
    const char* hashcode;
    const char* caller;
    int code;
    const char* gateway;  // the gateway that must receive the command; "" none
    std::string sent;     // its request lines after "Request: ", without the closing empty line
};

class PanelActions : public ModelFixture {
protected:
    // Objects by (ID, TYPE, MSP, VALUES_TYPE, COMMUNICATIONSECTION_ID, HAS_GRANT, GRANT_HASHCODE).
    static void objects(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, MSP, VALUES_TYPE, COMMUNICATIONSECTION_ID, HAS_GRANT, "
                      "GRANT_HASHCODE, CURRENT_VALUE) SELECT column1, column2, column3, column4, column5, column6, "
                      "column7, '0' FROM (VALUES " +
                      rows + ");"),
                  "");
    }
    // Relations by (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY).
    static void relations(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY, ORDER_NUM) "
                      "SELECT column1, column2, column3, 0 FROM (VALUES " +
                      rows + ");"),
                  "");
    }
    static void sections(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) SELECT column1, column2, 'BUS' FROM "
                      "(VALUES " +
                      rows + ");"),
                  "");
    }
    // Through the core's socket; a request with an empty parameter, which
    // that socket's text cannot carry, runs the engine in this process on a
    // socket pair, as a servant would.
    static int roe(const PanelCase& c) {
        const std::vector<std::string> params{c.id, c.operation, c.payload, "NO-OPTIONALS", c.hashcode, c.caller};
        bool empty = false;
        for (const auto& p : params) empty = empty || p.empty();
        if (!empty) return request(fsmreq::SERVICE_RUNONELEMENT, params);
        fsmcodec::Slots slots{};
        for (size_t i = 0; i < params.size(); ++i) slots[i].assign(params[i]);
        return answered([&](int connection) {
            fsm_servicerunonelement(connection, static_cast<int>(params.size()), slots);
        });
    }
    // The FSMC code that `serve` answers on its connection; -1 for none.
    template <typename Serve>
    static int answered(Serve serve) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
        const UniqueFd engine(pair[0]);
        const UniqueFd caller(pair[1]);
        serve(engine.get());
        char reply[256] = {};
        const ssize_t n = recv(caller.get(), reply, sizeof reply - 1, MSG_DONTWAIT);
        const char* code = n > 0 ? strstr(reply, "FSMC-") : nullptr;
        return code != nullptr ? atoi(code + 5) : -1;
    }

    // A recording gateway answering `answer` at `socket`, under `name`.
    void gateway(const std::string& name, const std::string& socket, const std::string& answer) {
        auto& g = gateways_[name];
        g.stop();
        g.start(socket, answer);
    }
    size_t total_sent() const {
        size_t n = 0;
        for (const auto& [name, g] : gateways_) n += g.requests().size();
        return n;
    }

    void run(const std::vector<PanelCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.id) + " " + c.operation + " '" + c.payload + "' " + c.hashcode + " " + c.caller);
            std::map<std::string, size_t> before;
            for (const auto& [name, g] : gateways_) before[name] = g.requests().size();
            EXPECT_EQ(roe(c), c.code);
            for (const auto& [name, g] : gateways_) {
                const auto all = g.requests();
                std::vector<std::string> fresh(all.begin() + static_cast<long>(before[name]), all.end());
                if (name == c.gateway)
                    EXPECT_EQ(fresh, std::vector<std::string>{"Request: " + c.sent + "\n\n"}) << name;
                else
                    EXPECT_TRUE(fresh.empty()) << name << " got " << (fresh.empty() ? "" : fresh[0]);
            }
        }
    }

    // The codes must not show in any output of the run.
    void expect_unlogged(const std::vector<std::string>& secrets) {
        ASSERT_TRUE(hvratest::syslog_caught_up());
        const std::string core = core_.output();
        const std::string manager = manager_.output();
        std::string syslog;
        for (const auto& line : hvratest::syslog_lines()) syslog += line + "\n";
        ASSERT_FALSE(core.empty());
        for (const auto& secret : secrets) {
            EXPECT_EQ(core.find(secret), std::string::npos) << secret << " in the core's output";
            EXPECT_EQ(manager.find(secret), std::string::npos) << secret << " in the manager's output";
            EXPECT_EQ(syslog.find(secret), std::string::npos) << secret << " in syslog";
        }
    }

    // With each gateway gone, `probe` of that gateway is answered the client's no-connection code.
    void expect_absent(const std::vector<std::tuple<std::string, std::string, PanelCase>>& probes) {
        for (auto& [name, socket, probe] : probes) {
            SCOPED_TRACE(name);
            gateways_[name].stop();
            unlink(socket.c_str());
            EXPECT_EQ(roe(probe), probe.code);
        }
    }

    std::map<std::string, FakeGateway> gateways_;
};

// ---- Tecnoalarm and Bentel -------------------------------------------------------------------

TEST_F(PanelActions, TecnoalarmAndBentel) {
    ASSERT_NO_FATAL_FAILURE(sections("(5, 'TECSEC'), (6, 'BENSEC')"));
    ASSERT_NO_FATAL_FAILURE(objects(
        "(100, 'TECNOALARM_TP256', 'TpCode7781', '', 5, 0, NULL), (101, 'TECNOALARM_ZONE', '7', '', 5, 0, NULL), "
        "(102, 'TECNOALARM_PROGRAM', '3', '', 5, 0, NULL), (103, 'TECNOALARM_ZONE', '8', '', 5, 0, NULL), "
        "(104, 'TECNOALARM_ZONE', '9', '', 5, 0, NULL), (105, 'TECNOALARM_TP256', 'TpOther', '', 5, 0, NULL), "
        "(106, 'TECNOALARM_ZONE', '10', '', 99, 0, NULL), "
        "(200, 'BENTEL_KYO320', 'KyoCode4455', '', 6, 0, NULL), (201, 'BENTEL_ZONE', '12', '', 6, 0, NULL), "
        "(202, 'BENTEL_AREA', '3', '', 6, 0, NULL), (203, 'BENTEL_OUTPUT', '4', '', 6, 0, NULL), "
        "(204, 'BENTEL_AREA', '5', '', 6, 0, NULL)"));
    ASSERT_NO_FATAL_FAILURE(relations(
        "(100, 101, 'TECNOALARM_ZONE_RELATION'), (100, 102, 'ANY'), (100, 104, 'X'), (105, 104, 'X'), "
        "(100, 106, 'X'), (200, 202, 'BENTEL_AREA_RELATION'), (200, 203, 'X')"));
    ASSERT_NO_FATAL_FAILURE(gateway("TECG", ghvra_tecnoutcommand_socket_file, "Response Status: TECG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(gateway("BENG", ghvra_bentelcommand_socket_file, "Response Status: BENG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());

    const char* web = "WEB-HALVORA_SOAP";
    const std::string tec = "SENDTECNOUTCOMMANDDATAGRAM\nSectionName: TECSEC\nUserCode: ";
    const std::string ben = "SENDBENTELCOMMANDDATAGRAM\nSectionName: BENSEC\nUserCode: ";
    run({
        {"101", "ACTIVATE", "x", "NO-HASHCODE", web, 0, "TECG",
         tec + "TpCode7781\nCommand: ZONE_MANAGEMENT_REQUEST\nPayload: 7;0"},
        {"101", "EXCLUDE", "x", "Hash5511", web, 0, "TECG", tec + "Hash5511\nCommand: ZONE_MANAGEMENT_REQUEST\nPayload: 7;1"},
        {"102", "ARM", "x", "no-hashcode", "SERVICE", 0, "TECG",
         tec + "TpCode7781\nCommand: PROGRAM_MANAGEMENT_REQUEST\nPayload: 3;2"},
        {"102", "RELEASE", "x", "NO-HASHCODE", web, 0, "TECG",
         tec + "TpCode7781\nCommand: PROGRAM_MANAGEMENT_REQUEST\nPayload: 3;0"},
        // no central, two centrals: 16 before the HashCode counts
        {"103", "ACTIVATE", "x", "Hash5511", web, 16, "", ""},
        {"104", "ACTIVATE", "x", "Hash5511", web, 16, "", ""},
        {"106", "ACTIVATE", "x", "NO-HASHCODE", web, 16, "", ""},  // no such section
        {"100", "GETTIME", "x", "NO-HASHCODE", web, 19, "", ""},
        {"100", "SETTIME", "x", "NO-HASHCODE", web, 19, "", ""},
        // zones and outputs ignore the HashCode
        {"201", "ACTIVATE", "x", "Hash7788", web, 0, "BENG",
         ben + "KyoCode4455\nCommand: ZONE_MANAGEMENT_REQUEST\nPayload: 12;0"},
        {"201", "EXCLUDE", "x", "NO-HASHCODE", web, 0, "BENG",
         ben + "KyoCode4455\nCommand: ZONE_MANAGEMENT_REQUEST\nPayload: 12;1"},
        {"202", "ARM", "x", "NO-HASHCODE", web, 0, "BENG",
         ben + "KyoCode4455\nCommand: PARTITION_MANAGEMENT_REQUEST\nPayload: 3;1"},
        {"202", "RELEASE", "x", "Hash7788", web, 0, "BENG",
         ben + "Hash7788\nCommand: PARTITION_MANAGEMENT_REQUEST\nPayload: 3;0"},
        {"203", "SETVALUE", "0", "Hash7788", web, 0, "BENG",
         ben + "KyoCode4455\nCommand: OUTPUT_MANAGEMENT_REQUEST\nPayload: 4;0"},
        {"204", "ARM", "x", "NO-HASHCODE", web, 16, "", ""},  // an area without a central
        // a payload longer than the panel's field is refused, not cut
        {"203", "SETVALUE", "0123456789abcd", "NO-HASHCODE", web, 12, "", ""},
    });
    EXPECT_TRUE(core_.printed("[hvrad] Executed ARM operation on BENTEL PROGRAM Id = '202'"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->extract_hvradsupervisorcode error processing object id 104: more "
                              "than one tecno alarm central releted to the current tecno alarm object"));

    // The gateway's refusal is passed on; a second KYO320 makes every zone action 16.
    ASSERT_NO_FATAL_FAILURE(gateway("TECG", ghvra_tecnoutcommand_socket_file, "Response Status: TECG-1210\n\n"));
    ASSERT_NO_FATAL_FAILURE(objects("(205, 'BENTEL_KYO320', 'KyoOther', '', 6, 0, NULL)"));
    run({
        {"101", "ACTIVATE", "x", "NO-HASHCODE", web, 1210, "TECG",
         tec + "TpCode7781\nCommand: ZONE_MANAGEMENT_REQUEST\nPayload: 7;0"},
        {"201", "ACTIVATE", "x", "NO-HASHCODE", web, 16, "", ""},
    });
    expect_absent({{"TECG", ghvra_tecnoutcommand_socket_file, {"102", "ARM", "x", "NO-HASHCODE", web, 1205, "", ""}},
                   {"BENG", ghvra_bentelcommand_socket_file, {"202", "ARM", "x", "NO-HASHCODE", web, 1305, "", ""}}});
    expect_unlogged({"TpCode7781", "Hash5511", "KyoCode4455", "Hash7788"});
}

// ---- HESA NX and EVO -------------------------------------------------------------------------

TEST_F(PanelActions, HesaNxAndEvo) {
    ASSERT_NO_FATAL_FAILURE(sections("(7, 'NXSEC'), (8, 'EVOSEC')"));
    ASSERT_NO_FATAL_FAILURE(objects(
        "(300, 'HESANX_CENTRAL', 'NxCode3030', '', 7, 0, NULL), (301, 'HESANX_AREA', '', '', 7, 0, NULL), "
        "(302, 'HESANX_AREA', '', '', 7, 0, NULL), (320, 'HESANX_ZONE', '', '', 7, 0, NULL), "
        "(311, 'HESANX_AREA_CHILD', 'HESANX_AREA_STAYMODE', '', 7, 0, NULL), "
        "(312, 'HESANX_AREA_CHILD', 'HESANX_AREA_AWAYMODE', '', 7, 0, NULL), "
        "(313, 'HESANX_AREA_CHILD', 'HESANX_AREA_NIGHTMODE', '', 7, 0, NULL), "
        "(314, 'HESANX_AREA_CHILD', 'HESANX_AREA_FIREPANIC', '', 7, 0, NULL), "
        "(315, 'HESANX_AREA_CHILD', 'HESANX_AREA_MEDICALPANIC', '', 7, 0, NULL), "
        "(316, 'HESANX_AREA_CHILD', 'HESANX_AREA_POLICEPANIC', '', 7, 0, NULL), "
        "(317, 'HESANX_ZONE_CHILD', 'HESANX_ZONE_BYPASSED', '', 7, 0, NULL), "
        "(318, 'HESANX_AREA_CHILD', 'HESANX_AREA_STAYMODE', '', 7, 0, NULL), "
        "(319, 'HESANX_AREA_CHILD', 'HESANX_AREA_ARMED', '', 7, 0, NULL), "
        "(321, 'HESANX_AREA_CHILD', 'HESANX_AREA_STAYMODE', '', 7, 0, NULL), "
        "(400, 'HESAEVO_CENTRAL', 'EvoCode4040', '', 8, 0, NULL), (401, 'HESAEVO_AREA', '', '', 8, 0, NULL), "
        "(402, 'HESAEVO_AREA', '', '', 8, 0, NULL), (403, 'HESAEVO_CENTRAL', 'EvoOther', '', 8, 0, NULL), "
        "(411, 'HESAEVO_AREA_CHILD', 'HESAEVO_AREA_REGULARARM', '', 8, 0, NULL), "
        "(412, 'HESAEVO_AREA_CHILD', 'HESAEVO_AREA_FORCEARM', '', 8, 0, NULL), "
        "(413, 'HESAEVO_AREA_CHILD', 'HESAEVO_AREA_STAYARM', '', 8, 0, NULL), "
        "(414, 'HESAEVO_AREA_CHILD', 'HESAEVO_AREA_INSTANTARM', '', 8, 0, NULL), "
        "(415, 'HESAEVO_AREA_CHILD', 'HESAEVO_AREA_FIREPANIC', '', 8, 0, NULL), "
        "(416, 'HESAEVO_AREA_CHILD', 'HESAEVO_AREA_MEDICALPANIC', '', 8, 0, NULL), "
        "(417, 'HESAEVO_AREA_CHILD', 'HESAEVO_AREA_EMERGENCYPANIC', '', 8, 0, NULL), "
        "(418, 'HESAEVO_AREA_CHILD', 'HESAEVO_AREA_SMOKERESET', '', 8, 0, NULL), "
        "(419, 'HESAEVO_UTILITYKEY', 'KEY1', '', 8, 0, NULL), "
        "(421, 'HESAEVO_AREA_CHILD', 'HESAEVO_AREA_REGULARARM', '', 8, 0, NULL)"));
    ASSERT_NO_FATAL_FAILURE(relations(
        "(300, 301, 'HESANX_AREACENTRAL_RELATION'), (301, 311, 'HESANX_AREASTAYMODE_RELATION'), "
        "(301, 312, 'HESANX_AREAAWAYMODE_RELATION'), (301, 313, 'HESANX_AREANIGHTMODE_RELATION'), "
        "(301, 314, 'HESANX_AREAFIREPANIC_RELATION'), (301, 315, 'HESANX_AREAMEDICALPANIC_RELATION'), "
        "(301, 316, 'HESANX_AREAPOLICEPANIC_RELATION'), (320, 317, 'HESANX_ZONEBYPASSED_RELATION'), "
        "(301, 318, 'HESANX_AREAAWAYMODE_RELATION'), (302, 321, 'HESANX_AREASTAYMODE_RELATION'), "
        "(400, 401, 'HESAEVO_AREACENTRAL_RELATION'), (401, 411, 'HESAEVO_AREAREGULARARM_RELATION'), "
        "(401, 412, 'HESAEVO_AREAFORCEARM_RELATION'), (401, 413, 'HESAEVO_AREASTAYARM_RELATION'), "
        "(401, 414, 'HESAEVO_AREAINSTANTARM_RELATION'), (401, 415, 'HESAEVO_AREAFIREPANIC_RELATION'), "
        "(401, 416, 'HESAEVO_AREAMEDICALPANIC_RELATION'), (401, 417, 'HESAEVO_AREAEMERGENCYPANIC_RELATION'), "
        "(401, 418, 'HESAEVO_AREASMOKERESET_RELATION'), (400, 402, 'HESAEVO_AREACENTRAL_RELATION'), "
        "(403, 402, 'HESAEVO_AREACENTRAL_RELATION'), (402, 421, 'HESAEVO_AREAREGULARARM_RELATION')"));
    ASSERT_NO_FATAL_FAILURE(gateway("HNXG", ghvra_hesanxcommand_socket_file, "Response Status: HNXG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(gateway("HEVOG", ghvra_hesaevocommand_socket_file, "Response Status: HEVOG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());

    const char* web = "WEB-HALVORA_SOAP";
    const auto nx = [](const std::string& user, const std::string& command, const std::string& id,
                       const std::string& payload) {
        return "SENDHESANXCOMMANDDATAGRAM\nSectionName: NXSEC\nUserCode: " + user + "\nCommand: " + command +
               "\nObjectID: " + id + "\nPayload: " + payload;
    };
    const auto evo = [](const std::string& user, const std::string& header, const std::string& command,
                        const std::string& id, const std::string& payload) {
        return "SENDHESAEVOCOMMANDDATAGRAM\nSectionName: EVOSEC\nUserCode: " + user + "\nHeader: " + header +
               "\nCommand: " + command + "\nObjectID: " + id + "\nPayload: " + payload;
    };
    run({
        {"311", "SETVALUE", "1", "NO-HASHCODE", web, 0, "HNXG", nx("NO-HASHCODE", "3C", "301", "03")},
        {"311", "SETVALUE", "1", "Hash9191", "SERVICE", 0, "HNXG", nx("NxCode3030", "3C", "301", "03")},
        {"311", "SETVALUE", "0", "Hash9191", web, 0, "HNXG", nx("Hash9191", "3C", "301", "01")},
        {"311", "SETVALUE", "abc", "NO-HASHCODE", web, 0, "HNXG", nx("NO-HASHCODE", "3C", "301", "01")},
        {"312", "SETVALUE", "1", "NO-HASHCODE", web, 0, "HNXG", nx("NO-HASHCODE", "3C", "301", "02")},
        {"313", "SETVALUE", "1", "NO-HASHCODE", web, 0, "HNXG", nx("NO-HASHCODE", "3E", "301", "13")},
        {"313", "SETVALUE", "0", "NO-HASHCODE", web, 0, "HNXG", nx("NO-HASHCODE", "3C", "301", "01")},
        // the panics send "NO-HASHCODE" whoever asks
        {"314", "SETVALUE", "1", "Hash9191", "SERVICE", 0, "HNXG", nx("NO-HASHCODE", "3E", "301", "04")},
        {"314", "SETVALUE", "abc", "Hash9191", web, 0, "HNXG", nx("NO-HASHCODE", "3C", "301", "01")},
        {"315", "SETVALUE", "0", "NO-HASHCODE", web, 0, "HNXG", nx("NO-HASHCODE", "3E", "301", "05")},
        {"316", "SETVALUE", "0", "NO-HASHCODE", web, 0, "HNXG", nx("NO-HASHCODE", "3E", "301", "06")},
        {"317", "SETVALUE", "1", "NO-HASHCODE", web, 0, "HNXG", nx("NO-HASHCODE", "3F", "320", "01")},
        {"317", "SETVALUE", "0", "NO-HASHCODE", web, 0, "HNXG", nx("NO-HASHCODE", "3F", "320", "00")},
        // no area through the mode's own relation: 16 before any code lookup
        {"318", "SETVALUE", "1", "NO-HASHCODE", "SERVICE", 16, "", ""},
        {"319", "SETVALUE", "1", "NO-HASHCODE", web, 19, "", ""},
        // an area without a central: 16 for SERVICE only
        {"321", "SETVALUE", "1", "NO-HASHCODE", "SERVICE", 16, "", ""},
        {"321", "SETVALUE", "1", "NO-HASHCODE", web, 0, "HNXG", nx("NO-HASHCODE", "3C", "302", "03")},
        {"411", "SETVALUE", "0", "NO-HASHCODE", web, 0, "HEVOG", evo("NO-HASHCODE", "A", "D", "401", "A")},
        {"411", "SETVALUE", "1", "Hash9191", "service", 0, "HEVOG", evo("EvoCode4040", "A", "A", "401", "A")},
        {"412", "SETVALUE", "1", "Hash9191", web, 0, "HEVOG", evo("Hash9191", "A", "A", "401", "F")},
        {"413", "SETVALUE", "0", "NO-HASHCODE", web, 0, "HEVOG", evo("NO-HASHCODE", "A", "D", "401", "S")},
        {"414", "SETVALUE", "7", "NO-HASHCODE", web, 0, "HEVOG", evo("NO-HASHCODE", "A", "A", "401", "I")},
        {"415", "SETVALUE", "0", "Hash9191", web, 0, "HEVOG", evo("NO-HASHCODE", "P", "F", "401", "NO-VALUE")},
        {"416", "SETVALUE", "0", "NO-HASHCODE", web, 0, "HEVOG", evo("NO-HASHCODE", "P", "M", "401", "NO-VALUE")},
        {"417", "SETVALUE", "1", "NO-HASHCODE", web, 0, "HEVOG", evo("NO-HASHCODE", "P", "E", "401", "NO-VALUE")},
        {"418", "SETVALUE", "1", "NO-HASHCODE", web, 0, "HEVOG", evo("NO-HASHCODE", "S", "R", "401", "NO-VALUE")},
        {"419", "SETVALUE", "whatever", "NO-HASHCODE", web, 0, "HEVOG",
         evo("NO-HASHCODE", "U", "K", "419", "NO-VALUE")},
        // two centrals
        {"421", "SETVALUE", "1", "NO-HASHCODE", "SERVICE", 16, "", ""},
    });
    EXPECT_TRUE(core_.printed("[hvrad] Setting value to zonebypass  object '317'... "));
    EXPECT_TRUE(core_.printed("more than one hesaevo central releted to the current hesaevo object"));

    ASSERT_NO_FATAL_FAILURE(gateway("HEVOG", ghvra_hesaevocommand_socket_file, "Response Status: HEVOG-2514\n\n"));
    run({{"419", "SETVALUE", "1", "NO-HASHCODE", web, 2514, "HEVOG", evo("NO-HASHCODE", "U", "K", "419", "NO-VALUE")}});
    expect_absent({{"HNXG", ghvra_hesanxcommand_socket_file, {"311", "SETVALUE", "1", "NO-HASHCODE", web, 1805, "", ""}},
                   {"HEVOG", ghvra_hesaevocommand_socket_file,
                    {"411", "SETVALUE", "1", "NO-HASHCODE", web, 2505, "", ""}}});
    expect_unlogged({"NxCode3030", "EvoCode4040", "Hash9191"});
}

// ---- Technolife security, Securforce, EDP and PESS -------------------------------------------

class AuthorizedPanels : public PanelActions {
protected:
    void plant() {
        ASSERT_NO_FATAL_FAILURE(sections("(9, 'TLSEC'), (10, 'SFSEC'), (11, 'EDPSEC'), (12, 'PESSSEC')"));
        ASSERT_NO_FATAL_FAILURE(objects(
            "(500, 'TECHNOLIFEsec_CENTRAL', 'TlCode55', '', 9, 0, NULL), (501, 'TECHNOLIFEsec_AREA', '', '', 9, 0, NULL), "
            "(502, 'TECHNOLIFEsec_AREA', '', '', 9, 0, NULL), "
            "(511, 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_P1', '', 9, 0, NULL), "
            "(512, 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_P2', '', 9, 0, NULL), "
            "(513, 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_TOT', '', 9, 0, NULL), "
            "(514, 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_P1', '', 9, 0, NULL), "
            "(515, 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_P1', '', 9, 0, NULL), "
            "(600, 'SECURFORCE_CENTRAL', 'SfCode66', '', 10, 0, NULL), (601, 'SECURFORCE_AREA', '', '', 10, 0, NULL), "
            "(611, 'SECURFORCE_PARTITION_CHILD', 'SECURFORCE_PARTITION_P1', '', 10, 0, NULL), "
            "(612, 'SECURFORCE_PARTITION_CHILD', 'SECURFORCE_PARTITION_P2', '', 10, 0, NULL), "
            "(613, 'SECURFORCE_PARTITION_CHILD', 'SECURFORCE_PARTITION_TOT', '', 10, 0, NULL), "
            "(700, 'EDP_PANEL', 'EdpCode77', '', 11, 0, NULL), (701, 'EDP_AREA', '2', '', 11, 0, NULL), "
            "(702, 'EDP_ZONE', '14', '', 11, 0, NULL), (703, 'EDP_ZONE', '15', '', 11, 0, NULL), "
            "(704, 'EDP_PANEL', '', '', 11, 0, NULL), (705, 'EDP_AREA', '3', '', 11, 0, NULL), "
            "(800, 'PESS_PANEL', '', '', 12, 0, 'PessGrant88'), (801, 'PESS_AREA', '', '', 12, 0, NULL), "
            "(802, 'PESS_FUNCTION', '', '', 12, 0, NULL), "
            "(811, 'PESS_AREA_CHILD', '', 'PESS_AREA_STATUS', 12, 1, 'ObjGrant'), "
            "(812, 'PESS_OUTPUT', '', '', 12, 1, NULL), (813, 'PESS_AREA_CHILD', '', 'PESS_AREA_LOCK', 12, 0, NULL), "
            "(814, 'PESS_AREA_CHILD', '', 'PESS_AREA_STATUS', 12, 1, NULL), "
            "(815, 'PESS_FUNCTION_CHILD', '', 'PESS_FUNCTION_STATUS', 12, 1, NULL), "
            "(816, 'PESS_AREA_CHILD', '', 'PESS_UNKNOWN', 12, 1, NULL), (817, 'PESS_PANELFLAG', '', '', 12, 0, NULL)"));
        ASSERT_NO_FATAL_FAILURE(relations(
            "(500, 501, 'TECHNOLIFEsec_AREACENTRAL_RELATION'), (501, 511, 'TECHNOLIFEsec_PARTITIONP1_RELATION'), "
            "(501, 512, 'TECHNOLIFEsec_PARTITIONP2_RELATION'), (501, 513, 'TECHNOLIFEsec_PARTITIONTOT_RELATION'), "
            "(501, 514, 'TECHNOLIFEsec_PARTITIONP2_RELATION'), (502, 515, 'TECHNOLIFEsec_PARTITIONP1_RELATION'), "
            "(600, 601, 'SECURFORCE_AREACENTRAL_RELATION'), (601, 611, 'SECURFORCE_PARTITIONP1_RELATION'), "
            "(601, 612, 'SECURFORCE_PARTITIONP2_RELATION'), (601, 613, 'SECURFORCE_PARTITIONTOT_RELATION'), "
            "(700, 701, 'EDP_PANEL_AREA_RELATION'), (700, 702, 'EDP_PANEL_ZONE_RELATION'), "
            "(704, 705, 'EDP_PANEL_AREA_RELATION'), "
            "(800, 801, 'PESS_PANEL_AREA_RELATION'), (800, 802, 'PESS_PANEL_FUNCTION_RELATION'), "
            "(800, 812, 'PESS_PANEL_OUTPUT_RELATION'), (801, 811, 'PESS_AREA_CHILD_RELATION'), "
            "(801, 813, 'PESS_AREA_CHILD_RELATION'), (802, 815, 'PESS_FUNCTION_CHILD_RELATION')"));
        ASSERT_NO_FATAL_FAILURE(gateway("TLSG", kTechnolifesecSocket, "Response Status: TLSG-0000\n\n"));
        ASSERT_NO_FATAL_FAILURE(gateway("SFG", ghvra_securforcecommand_socket_file, "Response Status: SFG-0000\n\n"));
        ASSERT_NO_FATAL_FAILURE(gateway("EDPG", ghvra_edpcommand_socket_file, "Response Status: EDPG-0000\n\n"));
        ASSERT_NO_FATAL_FAILURE(gateway("PESG", ghvra_pesscommand_socket_file, "Response Status: PESG-0000\n\n"));
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    }
    static std::string tl(const std::string& command, const std::string& id, const std::string& payload) {
        return "SENDTECHNOLIFESECCOMMANDDATAGRAM\nSectionName: TLSEC\nCommand: " + command + "\nPartitionID: " + id +
               "\nPayload: " + payload;
    }
    static std::string sf(const std::string& command, const std::string& id, const std::string& payload) {
        return "SENDSECURFORCECOMMANDDATAGRAM\nSectionName: SFSEC\nCommand: " + command + "\nPartitionID: " + id +
               "\nPayload: " + payload;
    }
    static std::string edp(const std::string& request, const std::string& command, const std::string& id,
                           const std::string& num) {
        return request + "\nSectionName: EDPSEC\nCommand: " + command + "\nObjectID: " + id + "\nObjectNUM: " + num;
    }
    static std::string pess(const std::string& request, const std::string& id, const std::string& payload) {
        return request + "\nSectionName: PESSSEC\nObjectID: " + id + "\nPayload: " + payload;
    }
};

constexpr const char* kWeb = "WEB-HALVORA_SOAP";

TEST_F(AuthorizedPanels, EveryCodeSendsItsCommand) {
    ASSERT_NO_FATAL_FAILURE(plant());
    run({
        {"511", "SETVALUE", "1", "", "SERVICE", 0, "TLSG", tl("1", "501", "1")},
        {"512", "SETVALUE", "0", "tlcode55", kWeb, 0, "TLSG", tl("2", "501", "0")},
        {"513", "SETVALUE", "1", "TLCODE55", kWeb, 0, "TLSG", tl("T", "501", "1")},
        {"611", "SETVALUE", "1", "SfCode66", kWeb, 0, "SFG", sf("1", "601", "1")},
        {"612", "SETVALUE", "0", "SfCode66", kWeb, 0, "SFG", sf("2", "601", "0")},
        {"613", "SETVALUE", "1", "SfCode66", kWeb, 0, "SFG", sf("T", "601", "1")},
        {"701", "FULLSET", "x", "EdpCode77", kWeb, 0, "EDPG", edp("SENDEDPAREACOMMANDDATAGRAM", "3", "701", "2")},
        {"701", "PARTA", "x", "EdpCode77", kWeb, 0, "EDPG", edp("SENDEDPAREACOMMANDDATAGRAM", "1", "701", "2")},
        {"701", "PARTB", "x", "EdpCode77", kWeb, 0, "EDPG", edp("SENDEDPAREACOMMANDDATAGRAM", "2", "701", "2")},
        {"701", "UNSET", "x", "EdpCode77", kWeb, 0, "EDPG", edp("SENDEDPAREACOMMANDDATAGRAM", "0", "701", "2")},
        {"702", "INHIBIT", "x", "EdpCode77", kWeb, 0, "EDPG", edp("SENDEDPZONECOMMANDDATAGRAM", "3", "702", "14")},
        {"702", "DISINHIBIT", "x", "EdpCode77", kWeb, 0, "EDPG", edp("SENDEDPZONECOMMANDDATAGRAM", "4", "702", "14")},
        {"811", "SETVALUE", "1", "PessGrant88", kWeb, 0, "PESG", pess("SENDPESSAREASTATUSCOMMANDDATAGRAM", "801", "1")},
        {"812", "SETVALUE", "0", "pessgrant88", kWeb, 0, "PESG", pess("SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM", "812", "0")},
        {"813", "SETVALUE", "1", "", kWeb, 0, "PESG", pess("SENDPESSAREALOCKCOMMANDDATAGRAM", "801", "1")},
        {"815", "SETVALUE", "2", "PessGrant88", kWeb, 0, "PESG", pess("SENDPESSFUNCTIONSTATUSCOMMANDDATAGRAM", "802", "2")},
        {"817", "SETVALUE", "1", "", kWeb, 0, "PESG", pess("SENDPESSPANELFLAGCOMMANDDATAGRAM", "817", "1")},
        // no partition or parent through the object's own relation: 16 before any code check
        {"514", "SETVALUE", "1", "TlCode55", kWeb, 16, "", ""},
        {"814", "SETVALUE", "1", "PessGrant88", kWeb, 16, "", ""},
        // a partition without a central, a zone without a panel
        {"515", "SETVALUE", "1", "TlCode55", kWeb, 29, "", ""},
        {"703", "INHIBIT", "x", "EdpCode77", kWeb, 29, "", ""},
        // fields longer than the panel's are refused
        {"511", "SETVALUE", "0123456789abcdef", "SERVICE", "SERVICE", 12, "", ""},
    });
    EXPECT_TRUE(core_.printed("[hvrad] Executed SETVALUE operation on TECHNOLIFEsec PARTITION TOTAL Id = '513'"));
    EXPECT_TRUE(core_.printed("[hvrad] Executed operation on EDP Zone Id = '702'"));
    EXPECT_TRUE(core_.printed("[hvrad] Executed SETVALUE operation on PESS object Id = '811'"));

    // Refusals passed on, then each gateway gone.
    ASSERT_NO_FATAL_FAILURE(gateway("PESG", ghvra_pesscommand_socket_file, "Response Status: PESG-3114\n\n"));
    run({{"812", "SETVALUE", "1", "", "SERVICE", 3114, "PESG", pess("SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM", "812", "1")}});
    expect_absent({{"TLSG", kTechnolifesecSocket, {"511", "SETVALUE", "1", "", "SERVICE", 1705, "", ""}},
                   {"SFG", ghvra_securforcecommand_socket_file, {"611", "SETVALUE", "1", "", "SERVICE", 2905, "", ""}},
                   {"EDPG", ghvra_edpcommand_socket_file, {"701", "UNSET", "x", "", "SERVICE", 2805, "", ""}},
                   {"PESG", ghvra_pesscommand_socket_file, {"811", "SETVALUE", "1", "", "SERVICE", 3105, "", ""}}});
    expect_unlogged({"TlCode55", "SfCode66", "EdpCode77", "PessGrant88", "pessgrant88"});
}

// The HashCode as authorization, the same rules for the four families.
TEST_F(AuthorizedPanels, HashCodeAuthorizes) {
    ASSERT_NO_FATAL_FAILURE(plant());
    struct Family {
        const char* id;
        const char* operation;
        const char* panel_code;
        const char* other_case;
        const char* gateway;
        std::string sent;
    };
    const Family families[] = {
        {"511", "SETVALUE", "TlCode55", "tLcODE55", "TLSG", tl("1", "501", "1")},
        {"611", "SETVALUE", "SfCode66", "SFCODE66", "SFG", sf("1", "601", "1")},
        {"701", "PARTA", "EdpCode77", "edpcode77", "EDPG", edp("SENDEDPAREACOMMANDDATAGRAM", "1", "701", "2")},
        {"811", "SETVALUE", "PessGrant88", "PESSGRANT88", "PESG", pess("SENDPESSAREASTATUSCOMMANDDATAGRAM", "801", "1")},
    };
    for (const auto& f : families) {
        SCOPED_TRACE(f.id);
        run({
            {f.id, f.operation, "1", "", "SERVICE", 0, f.gateway, f.sent},
            {f.id, f.operation, "1", "NO-HASHCODE", "SERVICE", 0, f.gateway, f.sent},
            {f.id, f.operation, "1", "no-hashcode", kWeb, 29, "", ""},
            {f.id, f.operation, "1", "", kWeb, 29, "", ""},
            {f.id, f.operation, "1", f.other_case, kWeb, 0, f.gateway, f.sent},
            {f.id, f.operation, "1", "WrongCode", kWeb, 29, "", ""},
        });
    }
    // An empty panel code authorizes nobody, not even an empty HashCode.
    run({{"705", "UNSET", "x", "", kWeb, 29, "", ""}});
    EXPECT_TRUE(core_.printed("error processing object id 511: Missing hashcode in parameters!"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctionPESS->fsm_receivepesscommandrequest error processing object id 811: "
                              "Wrong hashcode!"));
    expect_unlogged({"TlCode55", "SfCode66", "EdpCode77", "PessGrant88", "tLcODE55", "PESSGRANT88"});
}

// A sender given another count answers 11 and sends nothing.
TEST_F(PanelActions, SendersCheckTheirCount) {
    using Sender = int (*)(int, int, const fsmcodec::Slots&);
    const struct {
        const char* name;
        Sender send;
        int count;
        std::string socket;
    } senders[] = {
        {"tecnout", fsm_sendtecnoutcommanddatagram, 4, ghvra_tecnoutcommand_socket_file},
        {"bentel", fsm_sendbentelcommanddatagram, 4, ghvra_bentelcommand_socket_file},
        {"hesanx", fsm_sendhesanxcommanddatagram, 5, ghvra_hesanxcommand_socket_file},
        {"hesaevo", fsm_sendhesaevocommanddatagram, 6, ghvra_hesaevocommand_socket_file},
        {"technolifesec", fsm_sendtechnolifeseccommanddatagram, 4, kTechnolifesecSocket},
        {"securforce", fsm_sendsecurforcecommanddatagram, 4, ghvra_securforcecommand_socket_file},
        {"edp", fsm_sendedpcommanddatagram, 5, ghvra_edpcommand_socket_file},
        {"pess", fsm_sendpesscommanddatagram, 4, ghvra_pesscommand_socket_file},
    };
    fsmcodec::Slots slots{};
    for (auto& slot : slots) slot.assign("SENDEDPAREACOMMANDDATAGRAM");
    for (const auto& s : senders) {
        SCOPED_TRACE(s.name);
        ASSERT_NO_FATAL_FAILURE(gateway(s.name, s.socket, "Response Status: X-0000\n\n"));
        for (const int count : {s.count - 1, s.count + 1})
            EXPECT_EQ(answered([&](int connection) { s.send(connection, count, slots); }), 11) << count;
        EXPECT_TRUE(gateways_[s.name].requests().empty());
    }
}

}  // namespace
