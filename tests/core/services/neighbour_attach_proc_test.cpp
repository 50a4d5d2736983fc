// Attach and detach between two real boxes: the services on one box and the
// requests they send, served by the other; the served requests' checks with
// a raw peer on box A's side of the LAN; a PNL10 panel's user on the box it
// attaches to.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "request_codec.h"
#include "two_boxes.h"

namespace {

using namespace std::chrono_literals;
using hvratest::Box;
using hvratest::TwoBoxes;

const char* kRowsQuery =
    "SELECT HOST_IP_ADDRESS, HOST_PORT, HOST_STATUS, HOST_UID, HOST_NAME, HOST_OPTIONALS, PRODUCTOR_TAG_ID, "
    "SOFTWARE_VERSION FROM HVRAD_NEIGHBOUR ORDER BY ID;";
const std::string kVersion = "3.0.18_pellix [rev.821]";

// The box's rows settle once its core has posted them.
::testing::AssertionResult rows_become(const Box& box, const std::string& expected) {
    std::string got;
    if (hvratest::wait_until([&] { return (got = box.sql(kRowsQuery)) == expected; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rows of " << box.ip() << ":\n" << got << "expected:\n" << expected;
}

// A request to box B's neighbour port sent from box A's side of the LAN.
int from_a(const Box& a, std::string_view name, const std::vector<std::string>& values) {
    return a.neighbour_request("10.45.0.2", name, values);
}

std::vector<std::string> attach_values(const std::string& tag, const std::string& version, const std::string& ip,
                                       const std::string& uid, const std::string& name) {
    return {tag, version, ip, "45199", uid, name, "NO-VALUE"};
}

TEST_F(TwoBoxes, AttachAndDetachKeepBothListsInStep) {
    ASSERT_NO_FATAL_FAILURE(start_boxes());
    EXPECT_EQ(a_.request("SERVICE_ATTACH2NEIGHBOUR", {"10.45.0.2", "45199", "pair-1", "Hall", "opt"}), 0);
    EXPECT_TRUE(rows_become(a_, "10.45.0.2|45199|ONLINE|pair-1|Hall|opt|0|NO-VALUE\n"));
    EXPECT_TRUE(rows_become(b_, "10.45.0.1|45199|ONLINE|pair-1|Hall|opt|0|" + kVersion + "\n"));

    // Attached again under the same UID: both rows are updated, none added.
    EXPECT_EQ(a_.request("SERVICE_ATTACH2NEIGHBOUR", {"10.45.0.2", "45199", "pair-1", "Hall 2", "opt2"}), 0);
    EXPECT_TRUE(rows_become(a_, "10.45.0.2|45199|ONLINE|pair-1|Hall 2|opt2|0|NO-VALUE\n"));
    EXPECT_TRUE(rows_become(b_, "10.45.0.1|45199|ONLINE|pair-1|Hall 2|opt2|0|" + kVersion + "\n"));

    // Refused before anything is sent.
    const struct {
        const char* what;
        std::string_view request;
        std::vector<std::string> values;
        int result;
    } refused[] = {
        {"to itself", "SERVICE_ATTACH2NEIGHBOUR", {"10.45.0.1", "45199", "x", "n", "o"}, 12},
        {"a host name", "SERVICE_ATTACH2NEIGHBOUR", {"box-b", "45199", "x", "n", "o"}, 12},
        {"a low port", "SERVICE_ATTACH2NEIGHBOUR", {"10.45.0.2", "1024", "x", "n", "o"}, 12},
        {"four values", "SERVICE_ATTACH2NEIGHBOUR", {"10.45.0.2", "45199", "x", "n"}, 11},
        {"detach from itself", "SERVICE_DETACH2NEIGHBOUR", {"10.45.0.1", "45199", "pair-1"}, 12},
        {"nobody there", "SERVICE_ATTACH2NEIGHBOUR", {"10.45.0.3", "45199", "x", "n", "o"}, 6},
    };
    for (const auto& c : refused) EXPECT_EQ(a_.request(c.request, c.values), c.result) << c.what;

    // An unknown UID detaches nothing on either side.
    EXPECT_EQ(a_.request("SERVICE_DETACH2NEIGHBOUR", {"10.45.0.2", "45199", "pair-9"}), 0);
    EXPECT_EQ(a_.request("SERVICE_DETACH2NEIGHBOUR", {"10.45.0.2", "45199", "pair-1"}), 0);
    EXPECT_TRUE(rows_become(a_, ""));
    EXPECT_TRUE(rows_become(b_, ""));

    // Without a UID: B knows A by A's hardware address, A finds its row by
    // B's address and keeps "NO-VALUE" (dropped at its next start).
    EXPECT_EQ(a_.request("SERVICE_ATTACH2NEIGHBOUR", {"10.45.0.2", "45199", "no-value", "ignored", "ignored"}), 0);
    EXPECT_TRUE(rows_become(a_, "10.45.0.2|45199|ONLINE|NO-VALUE|SERVICE|NO-VALUE|0|NO-VALUE\n"));
    const std::string b_rows = b_.sql("SELECT HOST_UID, HOST_NAME FROM HVRAD_NEIGHBOUR;");
    EXPECT_NE(b_rows.find(":"), std::string::npos) << b_rows;
    EXPECT_NE(b_rows.find("|SERVICE"), std::string::npos) << b_rows;
    ASSERT_EQ(b_.sql("DELETE FROM HVRAD_NEIGHBOUR;"), "");
    ASSERT_EQ(a_.sql("DELETE FROM HVRAD_NEIGHBOUR;"), "");

    // Detached from the other side.
    EXPECT_EQ(b_.request("SERVICE_ATTACH2NEIGHBOUR", {"10.45.0.1", "45199", "pair-2", "Desk", "o"}), 0);
    EXPECT_TRUE(rows_become(a_, "10.45.0.2|45199|ONLINE|pair-2|Desk|o|0|" + kVersion + "\n"));
    EXPECT_EQ(b_.request("SERVICE_DETACH2NEIGHBOUR", {"10.45.0.1", "45199", "pair-2"}), 0);
    EXPECT_TRUE(rows_become(a_, ""));
    EXPECT_TRUE(rows_become(b_, ""));
}

TEST_F(TwoBoxes, ServedAttachAndDetachCheckTheirSender) {
    ASSERT_NO_FATAL_FAILURE(start_boxes());
    const struct {
        const char* what;
        std::vector<std::string> values;
        int result;
    } cases[] = {
        {"another box named as sender", attach_values("0", "3.0.18", "10.45.0.9", "u1", "n"), 12},
        {"major version 16", attach_values("0", "16.0.18", "10.45.0.1", "u1", "n"), 12},
        {"minor version 256", attach_values("0", "3.0.256", "10.45.0.1", "u1", "n"), 12},
        {"tag id not a number", attach_values("x", "3.0.18", "10.45.0.1", "u1", "n"), 12},
        {"a host name", attach_values("0", "3.0.18", "box-a", "u1", "n"), 12},
        {"six values", {"0", "3.0.18", "10.45.0.1", "45199", "u1", "n"}, 11},
        {"minor with a tail", attach_values("0", "3.0.18beta", "10.45.0.1", "u1", "n"), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(from_a(a_, "ATTACH2NEIGHBOUR", c.values), c.result) << c.what;
    EXPECT_TRUE(rows_become(b_, "10.45.0.1|45199|ONLINE|u1|n|NO-VALUE|0|3.0.18beta\n"));

    // Two rows with the attaching UID: the list is in doubt.
    ASSERT_EQ(b_.sql("INSERT INTO HVRAD_NEIGHBOUR (HOST_IP_ADDRESS, HOST_UID) VALUES ('10.45.0.7', 'u1');"), "");
    EXPECT_EQ(from_a(a_, "ATTACH2NEIGHBOUR", attach_values("0", "3.0.18", "10.45.0.1", "u1", "n")), 15);
    ASSERT_EQ(b_.sql("DELETE FROM HVRAD_NEIGHBOUR WHERE HOST_IP_ADDRESS = '10.45.0.7';"), "");

    // A detach names its sender by UID: a row of another box is not A's to drop.
    ASSERT_EQ(b_.sql("INSERT INTO HVRAD_NEIGHBOUR (HOST_IP_ADDRESS, HOST_UID, PRODUCTOR_TAG_ID) VALUES "
                     "('10.45.0.7', 'other', 0);"),
              "");
    EXPECT_EQ(from_a(a_, "DETACH2NEIGHBOUR", {"other"}), 12);
    EXPECT_EQ(from_a(a_, "DETACH2NEIGHBOUR", {"unknown"}), 0);
    EXPECT_EQ(from_a(a_, "DETACH2NEIGHBOUR", {}), 11);
    EXPECT_EQ(from_a(a_, "DETACH2NEIGHBOUR", {"u1"}), 0);
    EXPECT_TRUE(rows_become(b_, "10.45.0.7|NULL|OFFLINE|other|SERVICE|NO-VALUE|0|NULL\n"));
}

TEST_F(TwoBoxes, APanelGetsItsUserInTheUsersGroupUntilItDetaches) {
    ASSERT_NO_FATAL_FAILURE(start_boxes());
    ASSERT_EQ(b_.sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE) VALUES (900, '_HVRA_DBCONSTANT_USERGROUP_USER', "
                     "'USERGROUP'), (901, 'alice', 'USER'); INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, "
                     "CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES (900, 901, 'USERGROUP_RELATION');"),
              "");
    const char* users = "SELECT O.NAME, O.OPTIONALP, O.PHPCLASS, O.OWNED_BY FROM HVRAD_OBJECT O JOIN "
                        "HVRAD_OBJECT_RELATION R ON R.CHILDOBJ_ID = O.ID WHERE R.PARENTOBJ_ID = 900 ORDER BY O.ID;";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(from_a(a_, "ATTACH2NEIGHBOUR", attach_values("8", "3.0.18", "10.45.0.1", "panel-1", "Lobby")), 0);
    // The answer waits for the permission task.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(hvratest::wait_until([&] {
        return b_.sql(users) == "alice|NULL|NULL|NULL\nPNL10-Lobby|trusted_ip='10.45.0.1'|hvraUser|M2M\n";
    })) << b_.sql(users);
    const std::string ids = b_.sql("SELECT N.HOST_USERID = O.ID, N.HOST_USERGROUPID FROM HVRAD_NEIGHBOUR N JOIN "
                                   "HVRAD_OBJECT O ON O.NAME = 'PNL10-Lobby';");
    EXPECT_EQ(ids, "1|900\n");
    // The box is asked to save its databases once the panel is in; this box
    // runs no swapper, so the request is seen failing.
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return b_.core_output().find("fsm_attach2neighbour error: swap request failed") != std::string::npos; }));

    // Attached again: the same user, renamed.
    EXPECT_EQ(from_a(a_, "ATTACH2NEIGHBOUR", attach_values("8", "3.0.18", "10.45.0.1", "panel-1", "Foyer")), 0);
    EXPECT_TRUE(hvratest::wait_until([&] {
        return b_.sql(users) == "alice|NULL|NULL|NULL\nPNL10-Foyer|trusted_ip='10.45.0.1'|hvraUser|M2M\n";
    })) << b_.sql(users);

    EXPECT_EQ(from_a(a_, "DETACH2NEIGHBOUR", {"panel-1"}), 0);
    EXPECT_TRUE(rows_become(b_, ""));
    EXPECT_TRUE(hvratest::wait_until([&] { return b_.sql(users) == "alice|NULL|NULL|NULL\n"; })) << b_.sql(users);
    EXPECT_EQ(b_.sql("SELECT COUNT(*) FROM HVRAD_OBJECT WHERE NAME LIKE 'PNL10-%' OR ID = 900;"), "1\n");
}

}  // namespace
