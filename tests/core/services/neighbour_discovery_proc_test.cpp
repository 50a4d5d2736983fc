// Neighbour discovery through real processes: two boxes on one LAN that find
// and list each other; the core's neighbour request socket with raw TCP
// peers; the search service and the neighbour-list rows against the main
// manager; the box's product tag id from its script or its database.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "M2Mutil.h"
#include "dbsettings_core.h"
#include "emulation.h"
#include "deadline_io.h"
#include "model_fixture.h"
#include "request_codec.h"
#include "sockets.h"
#include "two_boxes.h"
#include "unique_fd.h"

namespace {

using namespace std::chrono_literals;
using hvratest::TwoBoxes;

const std::string kGroup = "239.192.39.238";
const std::vector<std::string> kSearch = {kGroup, "45170"};

// The neighbour rows of a box: address, port, status, UID, name, optionals.
const char* kDiscoveryRowsQuery =
    "SELECT HOST_IP_ADDRESS, HOST_PORT, HOST_STATUS, HOST_UID, HOST_NAME, HOST_OPTIONALS, PRODUCTOR_TAG_ID, "
    "SOFTWARE_VERSION FROM HVRAD_NEIGHBOUR ORDER BY ID;";

std::vector<uint8_t> search_request() {
    std::vector<uint8_t> bytes;
    buildM2Msearchrequestdatagram(0, "3.0.18", bytes);
    return bytes;
}

// Sends `datagram` to the discovery group from the current network namespace.
bool send_to_group(const std::vector<uint8_t>& datagram) {
    const UniqueFd out(make_localudpclient_socket_outgoing(kGroup, 45170, 1, 0));
    return out && send_M2Mdatagram(out.get(), kGroup, 45170, datagram) == static_cast<long>(datagram.size());
}

TEST_F(TwoBoxes, EachBoxFindsAndListsTheOtherButNeverItself) {
    // The boxes' cores search and answer through the multicast group.
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoMulticastIf;
    ASSERT_NO_FATAL_FAILURE(start_boxes());
    std::vector<std::string> list;
    ASSERT_EQ(a_.request("SERVICE_SEARCH4NEIGHBOURS", kSearch, &list, "2"), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].starts_with("10.45.0.2|45199|OFFLINE|")) << list[0];
    EXPECT_EQ(list[0].find(','), std::string::npos) << list[0];
    EXPECT_EQ(a_.sql(kDiscoveryRowsQuery), "10.45.0.2|45199|OFFLINE|NO-VALUE|SERVICE|NO-VALUE|0|3.0.18\n");
    // B only answered: it learns of A when A answers B's own search.
    EXPECT_EQ(b_.sql(kDiscoveryRowsQuery), "");
    ASSERT_EQ(b_.request("SERVICE_SEARCH4NEIGHBOURS", kSearch, &list, "2"), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].starts_with("10.45.0.1|45199|OFFLINE|")) << list[0];

    // An answer from a box that is attached sets it back to offline, keeps its UID.
    ASSERT_EQ(a_.sql("UPDATE HVRAD_NEIGHBOUR SET HOST_STATUS = 'ONLINE', HOST_UID = 'uid-b', HOST_NAME = 'Hall', "
                     "HOST_OPTIONALS = 'x';"),
              "");
    ASSERT_EQ(a_.request("SERVICE_SEARCH4NEIGHBOURS", kSearch, &list, "2"), 0);
    EXPECT_EQ(a_.sql(kDiscoveryRowsQuery), "10.45.0.2|45199|OFFLINE|uid-b|SERVICE|NO-VALUE|0|3.0.18\n");
}

TEST_F(TwoBoxes, ASearchRequestIsAnsweredToTheGroupAndDamagedDatagramsAreDropped) {
    // The boxes' cores search and answer through the multicast group.
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoMulticastIf;
    ASSERT_NO_FATAL_FAILURE(start_boxes());
    auto bad_crc = search_request();
    bad_crc.back() ^= 0x01;
    // A raw peer on box A's side of the LAN: its core is deaf to its own
    // sends, box B hears them all.
    const int heard = a_.in_network([&] {
        const UniqueFd in(make_localudpclient_socket_incoming(kGroup, 45170));
        if (!in) return 1;
        if (!send_to_group(bad_crc) || !send_to_group({0x01, 0x02, 0x03}) ||
            !send_to_group({0x9A, 0x56, 0, 0, 0x30, 0x12, 0, 0, 0, 0}) || !send_to_group(search_request()))
            return 2;
        const IoDeadline deadline = std::chrono::steady_clock::now() + 10s;
        uint8_t buffer[64];
        while (std::chrono::steady_clock::now() < deadline) {
            timeval tv{0, 200000};
            setsockopt(in.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const ssize_t n = recv(in.get(), buffer, sizeof buffer, 0);
            if (n != 16) continue;
            M2MSearchResponse response;
            if (buildM2MSearchResponsefromM2Mdatagram(std::span<const uint8_t>(buffer, 16), response) != 0) return 3;
            return response.IpAddress == "10.45.0.2" && response.IpPort == 45199 && response.SoftwareVersion == "3.0.18"
                       ? 0
                       : 4;
        }
        return 5;
    });
    EXPECT_EQ(heard, 0);
    // The core writes its last line after the send the peer heard.
    EXPECT_TRUE(hvratest::wait_until([this] {
        return b_.core_output().find("[hvrad] Search4Neighbours request operations performed successfully") !=
               std::string::npos;
    }));
    const std::string out = b_.core_output();
    EXPECT_NE(out.find("M2Mutil->buildM2MSearchRequestfromM2Mdatagram error calculated crc"), std::string::npos);
    EXPECT_NE(out.find("cannot build Search4Neighbours Request struct from multicast datagram received"),
              std::string::npos);
    // Three bytes, and ten bytes with a response's marker: neither kind.
    size_t unknown = 0;
    for (size_t at = out.find("unknown multicast datagram received, ignore it"); at != std::string::npos;
         at = out.find("unknown multicast datagram received, ignore it", at + 1))
        ++unknown;
    EXPECT_EQ(unknown, 2u);
    EXPECT_EQ(b_.sql(kDiscoveryRowsQuery), "");
}

// A neighbour's request reaches its handler with the address of its TCP peer.
TEST_F(TwoBoxes, ANeighbourRequestIsServedWithItsPeersAddress) {
    ASSERT_NO_FATAL_FAILURE(start_boxes());
    const int answered = b_.in_network([] {
        const UniqueFd fd(make_internettcpclient_socket("10.45.0.1", 45199));
        if (!fd || !send_whole(fd.get(), "Request: M2MTEST\nParameter Count: 0\n\n")) return 1;
        char buffer[1024] = {};
        const IoDeadline deadline = std::chrono::steady_clock::now() + 10s;
        const ssize_t n = recv_before(fd.get(), buffer, sizeof buffer - 1, deadline);
        return n > 0 && std::string(buffer).starts_with("Response Status: FSMC-002") ? 0 : 2;
    });
    EXPECT_EQ(answered, 0);
    EXPECT_TRUE(hvratest::wait_until([this] {
        return a_.core_output().find("[hvrad] M2M request 'M2MTEST' served for peer '10.45.0.2'") != std::string::npos;
    }));
}

TEST_F(TwoBoxes, WithRemotingOffABoxOpensNeitherEndpointAndStaysUnseen) {
    ASSERT_NO_FATAL_FAILURE(start_boxes(true, false));
    const auto ports_in_use = [](int port) { return detecttcpudpportinuse(port); };
    EXPECT_EQ(b_.in_network([&] { return ports_in_use(45199) * 2 + ports_in_use(45170); }), 0);
    EXPECT_EQ(a_.in_network([&] { return ports_in_use(45199) * 2 + ports_in_use(45170); }), 3);
    // The rest searches through the multicast group.
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoMulticastIf;
    std::vector<std::string> list;
    EXPECT_EQ(a_.request("SERVICE_SEARCH4NEIGHBOURS", kSearch, &list, "1"), 16);
    EXPECT_EQ(list, std::vector<std::string>{"Unknown-NeighbourList"});
    EXPECT_EQ(b_.core_output().find("m2m requests created"), std::string::npos);
}

// ---- One box: the neighbour request socket, the search service, the rows ----

class NeighbourCore : public coretest::ModelFixture {
protected:
    void start_remoting_core() {
        ASSERT_EQ(sql("DELETE FROM HVRA_FSM_CONFIGURATION WHERE NAME = 'HVRA_FSMCORE_REMOTING_ENABLEFLAG'; INSERT "
                      "INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_FSMCORE_REMOTING_ENABLEFLAG', '1');"),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        ASSERT_TRUE(core_.ready(hvratest::prints("[hvrad] Internet socket endpoint for m2m requests created as")));
    }

    // Sends the pieces to the neighbour port and reads until the core closes.
    static Exchange neighbour_exchange(const std::vector<std::string>& pieces) {
        const UniqueFd fd(make_internettcpclient_socket("127.0.0.1", 45199));
        return exchange_on(fd.get(), pieces, 10s, 50ms);
    }

    static std::vector<std::string> search(int& code, const std::vector<std::string>& params,
                                           std::string_view waittime = "0") {
        std::vector<std::string> out;
        code = fsmcore_request(ghvra_fsmcommand_socket_file, "SERVICE_SEARCH4NEIGHBOURS", params, &out, waittime);
        return out;
    }
};

TEST_F(NeighbourCore, RequestSocketServesBothFormsAndRefusesOtherText) {
    ASSERT_NO_FATAL_FAILURE(start_remoting_core());
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::string reply;  // "" for none
    };
    // The first block must hold the request's tags; the parameters follow apart.
    const std::string lengthmgm = fsmcodec::lengthmgm_request("M2MTEST", {"one", "two"}, "5");
    const size_t params_at = lengthmgm.find("Param000");
    const Case cases[] = {
        {"plain form", {"Request: M2MTEST\nParameter Count: 0\n\n"}, "Response Status: FSMC-002"},
        {"plain form, any case", {"Request: m2mtest\nParameter Count: 1\nParam000 Length: 1\nParam000:\nx\n\n"},
         "Response Status: FSMC-002"},
        {"length-managed form", {fsmcodec::lengthmgm_request("M2MTEST", {}, "5")}, "Response Status: FSMC-002"},
        {"length-managed form in pieces",
         {lengthmgm.substr(0, params_at), lengthmgm.substr(params_at, 20), lengthmgm.substr(params_at + 20)},
         "Response Status: FSMC-002"},
        {"unknown name", {"Request: NOSUCHREQUEST\nParameter Count: 0\n\n"}, "Response Status: FSMC-001"},
        {"local name", {"Request: FSMCKEEPALIVE\nParameter Count: 0\n\n"}, "Response Status: FSMC-001"},
        {"plain form with a wait time", {"Request: M2MTEST\nParameter Count: 0\nWaittime: 5\n\n"}, ""},
        {"no tags", {"GET / HTTP/1.0\r\n\r\n"}, ""},
        {"no count tag", {"Request: M2MTEST\n\n"}, ""},
        {"tags inside other text", {"Hello Request: M2MTEST\nParameter Count: 0\n\n"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Exchange e = neighbour_exchange(c.pieces);
        EXPECT_TRUE(e.closed);
        if (c.reply.empty())
            EXPECT_EQ(e.reply, "");
        else
            EXPECT_NE(e.reply.find(c.reply), std::string::npos) << e.reply;
    }
    EXPECT_TRUE(hvratest::wait_until([this] {
        return core_.printed("FSMCoreutil->perform_FSMCore incoming request detected as attack, skip and continuing "
                             "for the next request (M2M)");
    }));
    EXPECT_TRUE(core_.printed("'Waittime: ' for request 'M2MTEST' continuing for the next request (M2M)") ||
                core_.printed("'\\n' for request 'M2MTEST' continuing for the next request (M2M)"));
    EXPECT_TRUE(core_.printed("[hvrad] New M2M request on internet FSMCore socket"));
    // The local socket goes on as before.
    EXPECT_EQ(request("FSMCKEEPALIVE"), 0);
}

TEST_F(NeighbourCore, SearchRefusesBadParametersAndListsTheTable) {
    // The search sends to the multicast group before it lists the table.
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoMulticastIf;
    ASSERT_NO_FATAL_FAILURE(start_remoting_core());
    const std::vector<std::string> unknown = {"Unknown-NeighbourList"};
    struct Case {
        std::vector<std::string> params;
        const char* waittime;
        int code;
    };
    const Case refused[] = {
        {{kGroup}, "0", 11},
        {{"box.example", "45170"}, "0", 12},
        {{kGroup, "1024"}, "0", 12},
        {{kGroup, "70000"}, "0", 12},
        {{kGroup, "45170x"}, "0", 12},
        {{kGroup, "45170"}, "-1", 12},
        {{kGroup, "45170"}, "0", 16},  // an empty table
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.params.back() + " waittime " + c.waittime);
        int code = -1;
        EXPECT_EQ(search(code, c.params, c.waittime), unknown);
        EXPECT_EQ(code, c.code);
    }

    ASSERT_EQ(sql("INSERT INTO HVRAD_NEIGHBOUR (HOST_IP_ADDRESS, HOST_PORT, HOST_STATUS, LAST_ACCESS) VALUES "
                  "('10.0.0.7', 45199, 'ONLINE', 1700000000), ('10.0.0.8', 45200, 'OFFLINE', 1700000001);"),
              "");
    int code = -1;
    EXPECT_EQ(search(code, kSearch),
              std::vector<std::string>{"10.0.0.7|45199|ONLINE|1700000000,10.0.0.8|45200|OFFLINE|1700000001"});
    EXPECT_EQ(code, 0);

    // 40 rows do not fit: the list ends with "..." after its last whole entry.
    std::string rows;
    for (int i = 0; i < 40; ++i)
        rows += std::string(rows.empty() ? "" : ", ") + "('10.0.1." + std::to_string(i) + "', 45199, 'OFFLINE', " +
                std::to_string(1700000000 + i) + ")";
    ASSERT_EQ(sql("INSERT INTO HVRAD_NEIGHBOUR (HOST_IP_ADDRESS, HOST_PORT, HOST_STATUS, LAST_ACCESS) VALUES " + rows +
                  ";"),
              "");
    const auto list = search(code, kSearch);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_LE(list[0].size(), fsmcodec::kSlotValueMax);
    EXPECT_GT(list[0].size(), 470u);
    ASSERT_TRUE(list[0].ends_with(",...")) << list[0];
    const std::string whole = list[0].substr(0, list[0].size() - 4);
    for (size_t at = 0; at < whole.size();) {
        const size_t end = std::min(whole.find(',', at), whole.size());
        const std::string entry = whole.substr(at, end - at);
        EXPECT_EQ(std::count(entry.begin(), entry.end(), '|'), 3) << entry;
        at = end + 1;
    }
}

TEST_F(NeighbourCore, NeighbourRowsAreWrittenThroughTheCore) {
    ASSERT_NO_FATAL_FAILURE(start_remoting_core());
    const std::vector<std::string> insert = {"8",          "3.0.18",   "10.0.0.9", "45199",   "ONLINE",
                                             "1700000000", "uid-9", "Kitchen", "NO-VALUE"};
    EXPECT_EQ(request("INSERTNEIGHBOURELEMENT", insert), 0);
    const char* query = "SELECT ID, PRODUCTOR_TAG_ID, SOFTWARE_VERSION, HOST_IP_ADDRESS, HOST_PORT, HOST_STATUS, "
                        "LAST_ACCESS, HOST_UID, HOST_NAME, HOST_OPTIONALS FROM HVRAD_NEIGHBOUR;";
    ASSERT_TRUE(eventually(query, "1|8|3.0.18|10.0.0.9|45199|ONLINE|1700000000|uid-9|Kitchen|NO-VALUE\n"));

    EXPECT_EQ(request("UPDATENEIGHBOURELEMENT", {"NO-CHANGE", "NO-CHANGE", "10.0.0.10", "45199", "OFFLINE",
                                                 "1700000005", "uid-other", "Hall's", "NO-CHANGE", "1"}),
              0);
    ASSERT_TRUE(eventually(query, "1|8|3.0.18|10.0.0.10|45199|OFFLINE|1700000005|uid-9|Hall's|NO-VALUE\n"));

    // Refused, never cut: a value that would not fit the statement, an ID that is none.
    EXPECT_EQ(request("INSERTNEIGHBOURELEMENT", {"0", "3.0.18", "10.0.0.11", "45199", "OFFLINE", "1", "NO-VALUE",
                                                 std::string(450, 'n'), "NO-VALUE"}),
              12);
    EXPECT_EQ(request("UPDATENEIGHBOURELEMENT", {"NO-CHANGE", "NO-CHANGE", "NO-CHANGE", "NO-CHANGE", "ONLINE",
                                                 "NO-CHANGE", "NO-CHANGE", "NO-CHANGE", "NO-CHANGE", "x"}),
              12);
    EXPECT_EQ(request("INSERTNEIGHBOURELEMENT", {"0"}), 11);
    EXPECT_EQ(request("DELETENEIGHBOURELEMENT", {"1"}), 0);
    EXPECT_TRUE(eventually(query, ""));
}

// A search response waits for the manager's answer about its address without
// holding the core's loop: with the manager stopped, local requests are
// answered, no later datagram is taken up before the first is recorded, and
// both rows are written in the order the responses came once it runs again.
TEST_F(NeighbourCore, LocalRequestsAreServedWhileAResponseWaitsForTheManager) {
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoMulticastIf;
    ASSERT_NO_FATAL_FAILURE(start_remoting_core());
    const auto response_from = [](const char* address) {
        std::vector<uint8_t> bytes;
        buildM2Msearchresponsedatagram(7, "3.0.18", address, 45199, bytes);
        return bytes;
    };
    ASSERT_EQ(kill(manager_.pid(), SIGSTOP), 0);
    ASSERT_TRUE(send_to_group(response_from("10.0.0.21")));
    ASSERT_TRUE(core_.ready(hvratest::prints("[hvrad] Search4Neighbours response received onto M2M multicast")));
    ASSERT_TRUE(send_to_group(response_from("10.0.0.22")));
    EXPECT_EQ(request("FSMCKEEPALIVE"), 0);
    EXPECT_EQ(request("RECEIVENEWEIBGROUP"), 2);
    EXPECT_EQ(core_.output().find("[hvrad] Search4Neighbours response received onto M2M multicast"),
              core_.output().rfind("[hvrad] Search4Neighbours response received onto M2M multicast"));
    ASSERT_EQ(kill(manager_.pid(), SIGCONT), 0);
    EXPECT_TRUE(eventually("SELECT HOST_IP_ADDRESS, PRODUCTOR_TAG_ID, HOST_STATUS FROM HVRAD_NEIGHBOUR ORDER BY ID;",
                           "10.0.0.21|7|OFFLINE\n10.0.0.22|7|OFFLINE\n"));
}

// ---- The box's product tag id ------------------------------------------------

class ProductTag : public testing::Test {
protected:
    void SetUp() override {
        hvratest::write_file(ghvra_productid_database, hvratest::read_file(hvratest::built("db/main.db")), 0600);
    }
    static int tag() {
        int id = -1;
        EXPECT_EQ(retrieve_dynamicproductortagid(&id), 0);
        return id;
    }
};

TEST_F(ProductTag, FromTheScriptThenTheDatabaseElseNone) {
    EXPECT_EQ(retrieve_dynamicproductortagid(nullptr), -1);
    // No script and no active product.
    EXPECT_EQ(tag(), 0);
    ASSERT_EQ(hvratest::sqlite_exec(ghvra_productid_database,
                                    "INSERT INTO hvra_web_product (PRODUCT_ID, IS_ACTIVE) VALUES (5, 1), (6, 1), (9, "
                                    "0);"),
              "");
    EXPECT_EQ(tag(), 6);  // the newest active one

    hvratest::install_standin("hvragetproductid.sh", ghvra_productid_script);
    hvratest::write_file("/var/run/hvragetproductid.id", "8\n");
    EXPECT_EQ(tag(), 8);
    // Its one argument: a private file of its own, gone afterwards.
    const std::string calls = hvratest::read_file("/var/run/hvragetproductid.calls");
    ASSERT_TRUE(calls.starts_with("</tmp/ptag")) << calls;
    const std::string file = calls.substr(1, calls.find('>') - 1);
    EXPECT_FALSE(hvratest::path_exists(file));
    EXPECT_FALSE(hvratest::path_exists("/tmp/ptag"));

    hvratest::write_file("/var/run/hvragetproductid.id", "eight\n");
    EXPECT_EQ(tag(), 0);
    // A failing script: the database answers instead.
    hvratest::write_file("/var/run/hvragetproductid.exit", "3\n");
    EXPECT_EQ(tag(), 6);
}

}  // namespace
