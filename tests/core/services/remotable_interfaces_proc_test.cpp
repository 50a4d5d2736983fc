// Object channels between two real, attached boxes: opening a channel from
// box A (the neighbour's interface first, then the local one), the requests
// box B serves for A checked with a raw peer on A's side of the LAN, what B
// offers A by UID, and a value set on A's interface that B stores and passes
// on to its own object.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "dbsettings_core.h"
#include "fsmcore_client.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "two_boxes.h"

namespace {

using namespace std::chrono_literals;
using hvratest::Box;

// The interfaces' columns a channel writes.
std::string channel_of(const Box& box, int id) {
    return box.sql("SELECT STATUS_ID, MSP, OPTIONALP FROM HVRAD_OBJECT WHERE ID = " + std::to_string(id) + ";");
}

::testing::AssertionResult becomes(const Box& box, const std::string& query, const std::string& expected) {
    std::string got;
    if (hvratest::wait_until([&] { return (got = box.sql(query)) == expected; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << query << " on " << box.ip() << "\n  gave: " << got
                                         << "\n  want: " << expected;
}

// A plain request to box B's neighbour port sent from box A's side of the LAN.
int sent_from_a(const Box& a, std::string_view name, const std::vector<std::string>& values) {
    return a.neighbour_request("10.45.0.2", name, values);
}

// SERVICE_DISCOVER2NEIGHBOUR on `box`: the code and the five lists, one a line.
std::string discover(const Box& box, const std::string& ip, const std::string& uid) {
    std::vector<std::string> lists;
    const int rc = fsmcore_request_lengthmgm(box.path(ghvra_fsmcommand_socket_file), "SERVICE_DISCOVER2NEIGHBOUR",
                                             {ip, "45199", uid}, &lists, FSMCORE_WAITTIME);
    std::string out = std::to_string(rc) + "\n";
    for (const auto& l : lists) out += l + "\n";
    return out;
}

const std::string kPlaceholders =
    "Unknown-InterfacesIDList\nUnknown-InterfacesNameList\nUnknown-InterfacesTypeList\nUnknown-InterfacesValueList\n"
    "Unknown-InterfacesAccessModeList\n";

class RemotableInterfaces : public hvratest::TwoBoxes {
protected:
    // Both boxes list each other as ONLINE, B knowing A by `uid`.
    void attach(const std::string& uid = "pair-1") {
        ASSERT_EQ(a_.request("SERVICE_ATTACH2NEIGHBOUR", {"10.45.0.2", "45199", uid, "Hall", "opt"}), 0);
        for (const auto& [box, other] : {std::pair{&a_, "10.45.0.2"}, std::pair{&b_, "10.45.0.1"}})
            ASSERT_TRUE(becomes(*box,
                                std::string("SELECT COUNT(*) FROM HVRAD_NEIGHBOUR WHERE HOST_IP_ADDRESS = '") + other +
                                    "' AND HOST_STATUS = 'ONLINE' AND HOST_UID = '" + uid + "';",
                                "1\n"));
    }
    // The id of the box's ONLINE row of the other box.
    static std::string row_of(const Box& box, const std::string& other) {
        std::string id = box.sql("SELECT ID FROM HVRAD_NEIGHBOUR WHERE HOST_IP_ADDRESS = '" + other +
                                 "' AND HOST_STATUS = 'ONLINE';");
        if (!id.empty()) id.pop_back();
        return id;
    }
    // Objects given as "(ID, NAME, TYPE, VALUES_TYPE, STATUS_ID)" rows.
    static void objects(const Box& box, const std::string& rows) {
        ASSERT_EQ(box.sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, VALUES_TYPE, STATUS_ID) VALUES " + rows + ";"),
                  "");
    }
};

TEST_F(RemotableInterfaces, OpeningPairsAnInterfaceOnEachBox) {
    ASSERT_NO_FATAL_FAILURE(start_boxes());
    ASSERT_NO_FATAL_FAILURE(objects(a_, "(40, 'Mine', 'REMOTABLEINTERFACE', 'BOOLEAN', 0), "
                                        "(41, 'Lamp', 'EIBOBJECT', '1', 0), "
                                        "(42, 'Spare', 'REMOTABLEINTERFACE', 'BOOLEAN', 0)"));
    ASSERT_NO_FATAL_FAILURE(objects(b_, "(50, 'Door', 'REMOTABLEINTERFACE', 'BOOLEAN', 0), "
                                        "(51, 'Gate', 'REMOTABLEINTERFACE', 'NUMERIC', 0), "
                                        "(52, 'Fan', 'REMOTABLEINTERFACE', 'BOOLEAN', 0)"));
    const auto open = [&](const std::string& remote, const std::string& type, const std::string& local) {
        return a_.request("SERVICE_OPENOBJECTCHANNEL", {"10.45.0.2", "45199", remote, "Door", type, local});
    };

    // Only discovered: refused before anything is sent.
    ASSERT_EQ(a_.sql("INSERT INTO HVRAD_NEIGHBOUR (HOST_IP_ADDRESS, HOST_PORT, HOST_STATUS) VALUES ('10.45.0.2', "
                     "45199, 'OFFLINE');"),
              "");
    EXPECT_EQ(open("50", "BOOLEAN", "40"), 12);
    EXPECT_EQ(b_.core_output().find("M2M OpenObjectChannel request received"), std::string::npos);
    ASSERT_EQ(a_.sql("DELETE FROM HVRAD_NEIGHBOUR;"), "");
    ASSERT_NO_FATAL_FAILURE(attach());
    const std::string a_row = row_of(a_, "10.45.0.2");
    const std::string b_row = row_of(b_, "10.45.0.1");

    const struct {
        const char* what;
        std::vector<std::string> values;
        int result;
    } refused[] = {
        {"an unknown type", {"10.45.0.2", "45199", "50", "Door", "FLOATING", "NEW"}, 12},
        {"a remote id not a number", {"10.45.0.2", "45199", "5O", "Door", "BOOLEAN", "40"}, 12},
        {"a local id not a number", {"10.45.0.2", "45199", "50", "Door", "BOOLEAN", "forty"}, 12},
        {"no such local object", {"10.45.0.2", "45199", "50", "Door", "BOOLEAN", "49"}, 16},
        // Pairing would overwrite the status, MSP and OPTIONALP of an object of another kind.
        {"a local object that is no interface", {"10.45.0.2", "45199", "50", "Door", "BOOLEAN", "41"}, 12},
        {"to itself", {"10.45.0.1", "45199", "50", "Door", "BOOLEAN", "40"}, 12},
        {"a box not attached", {"10.45.0.3", "45199", "50", "Door", "BOOLEAN", "40"}, 12},
        {"five values", {"10.45.0.2", "45199", "50", "Door", "BOOLEAN"}, 11},
    };
    for (const auto& c : refused) EXPECT_EQ(a_.request("SERVICE_OPENOBJECTCHANNEL", c.values), c.result) << c.what;
    EXPECT_EQ(channel_of(b_, 50), "0|NULL|NULL\n");
    EXPECT_EQ(a_.sql("SELECT COUNT(*) FROM HVRAD_OBJECT;"), "3\n");

    // "new" in any case: an interface named like the remote one; both busy,
    // each naming its peer interface and its neighbour row.
    EXPECT_EQ(open("50", "boolean", "new"), 0);
    const std::string created = a_.sql("SELECT ID FROM HVRAD_OBJECT WHERE NAME = 'Door';");
    ASSERT_FALSE(created.empty());
    const int created_id = std::stoi(created);
    EXPECT_TRUE(becomes(a_, "SELECT TYPE, VALUES_TYPE, STATUS_ID, MSP, OPTIONALP FROM HVRAD_OBJECT WHERE NAME = 'Door';",
                        "REMOTABLEINTERFACE|boolean|1|50|" + a_row + "\n"));
    EXPECT_TRUE(becomes(b_, "SELECT STATUS_ID, MSP, OPTIONALP FROM HVRAD_OBJECT WHERE ID = 50;",
                        "1|" + std::to_string(created_id) + "|" + b_row + "\n"));

    // An existing local interface.
    EXPECT_EQ(open("51", "NUMERIC", "40"), 0);
    EXPECT_TRUE(becomes(a_, "SELECT STATUS_ID, MSP, OPTIONALP FROM HVRAD_OBJECT WHERE ID = 40;", "1|51|" + a_row + "\n"));
    EXPECT_TRUE(becomes(b_, "SELECT STATUS_ID, MSP, OPTIONALP FROM HVRAD_OBJECT WHERE ID = 51;", "1|40|" + b_row + "\n"));

    // The neighbour refuses its busy interface: the local one stays free.
    EXPECT_EQ(open("50", "BOOLEAN", "42"), 12);
    EXPECT_EQ(channel_of(a_, 42), "0|NULL|NULL\n");
    EXPECT_EQ(channel_of(b_, 50), "1|" + std::to_string(created_id) + "|" + b_row + "\n");
    EXPECT_EQ(channel_of(b_, 52), "0|NULL|NULL\n");
}

TEST_F(RemotableInterfaces, ServedRequestsCheckTheInterfaceAndTheSender) {
    ASSERT_NO_FATAL_FAILURE(start_boxes());
    ASSERT_NO_FATAL_FAILURE(objects(b_, "(50, 'Free', 'REMOTABLEINTERFACE', 'BOOLEAN', 0), "
                                        "(51, 'Busy', 'REMOTABLEINTERFACE', 'BOOLEAN', 1), "
                                        "(52, 'Lamp', 'EIBOBJECT', '1', 0), "
                                        "(53, 'Free too', 'REMOTABLEINTERFACE', 'BOOLEAN', 0)"));
    // Not yet attached: A is nobody to B.
    EXPECT_EQ(sent_from_a(a_, "M2MOPENOBJECTCHANNEL", {"50", "7", "10.45.0.1"}), 12);
    ASSERT_NO_FATAL_FAILURE(attach());
    const std::string b_row = row_of(b_, "10.45.0.1");

    const struct {
        const char* what;
        std::string_view request;
        std::vector<std::string> values;
        int result;
    } cases[] = {
        {"open a busy interface", "M2MOPENOBJECTCHANNEL", {"51", "7", "10.45.0.1"}, 12},
        {"open with a remote id not a number", "M2MOPENOBJECTCHANNEL", {"50", "x7", "10.45.0.1"}, 12},
        {"open naming another box", "M2MOPENOBJECTCHANNEL", {"50", "7", "10.45.0.9"}, 12},
        {"open with a host name", "M2MOPENOBJECTCHANNEL", {"50", "7", "box-a"}, 12},
        {"open an object of another kind", "M2MOPENOBJECTCHANNEL", {"52", "7", "10.45.0.1"}, 12},
        {"open no object", "M2MOPENOBJECTCHANNEL", {"99", "7", "10.45.0.1"}, 16},
        {"open with two values", "M2MOPENOBJECTCHANNEL", {"50", "7"}, 11},
        {"run on a free interface", "M2MRUNONELEMENT", {"53", "SETVALUE", "1", "CLIENTSIDE", "10.45.0.1"}, 12},
        {"run naming another box", "M2MRUNONELEMENT", {"51", "SETVALUE", "1", "CLIENTSIDE", "10.45.0.9"}, 12},
        {"run on an id not a number", "M2MRUNONELEMENT", {"5x", "SETVALUE", "1", "CLIENTSIDE", "10.45.0.1"}, 12},
        {"run with four values", "M2MRUNONELEMENT", {"51", "SETVALUE", "1", "CLIENTSIDE"}, 11},
    };
    for (const auto& c : cases) EXPECT_EQ(sent_from_a(a_, c.request, c.values), c.result) << c.what;
    EXPECT_EQ(channel_of(b_, 50), "0|NULL|NULL\n");
    EXPECT_EQ(channel_of(b_, 53), "0|NULL|NULL\n");

    EXPECT_EQ(sent_from_a(a_, "M2MOPENOBJECTCHANNEL", {"50", "7", "10.45.0.1"}), 0);
    EXPECT_TRUE(becomes(b_, "SELECT STATUS_ID, MSP, OPTIONALP FROM HVRAD_OBJECT WHERE ID = 50;", "1|7|" + b_row + "\n"));

    // The answer comes before the action: with B's own socket held by a
    // stopped proxy, the action cannot have run when A has its answer.
    hvratest::RecordingProxy proxy =
        hvratest::RecordingProxy::start(b_.path(ghvra_fsmcommand_socket_file), "/tmp/b-core-requests");
    ASSERT_EQ(kill(proxy.process().pid(), SIGSTOP), 0);
    EXPECT_EQ(sent_from_a(a_, "M2MRUNONELEMENT", {"50", "SETVALUE", "on", "CLIENTSIDE", "10.45.0.1"}), 0);
    EXPECT_TRUE(proxy.texts().empty());
    ASSERT_EQ(kill(proxy.process().pid(), SIGCONT), 0);
    EXPECT_TRUE(hvratest::wait_until([&] { return proxy.count("SERVICE_RUNONELEMENT") == 1; }));
    EXPECT_EQ(proxy.joined("SERVICE_RUNONELEMENT"),
              std::vector<std::string>{"50|SETVALUE|on|SERVERSIDE|NO-HASHCODE|SERVICE"});
}

TEST_F(RemotableInterfaces, ABoxListsWhatItsNeighbourOffersIt) {
    ASSERT_NO_FATAL_FAILURE(start_boxes());
    ASSERT_EQ(b_.sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, VALUES_TYPE, CURRENT_VALUE, IS_READABLE, IS_WRITABLE, "
                     "IS_REMOTABLE, REMOTABLE_FILTER) VALUES "
                     "(60, 'Hall light', 'EIBOBJECT', 'EIS_1_Switching', '1', 1, 1, 1, '*'), "
                     "(61, 'Say', 'SYSCMD', 'STRING', 'a|b', 1, 0, 1, 'pair-1,pair-2'), "
                     "(62, 'Odd', 'EVENT', 'BOOLEAN', '0', 0, 1, 1, 'p_1%'), "
                     "(63, 'Near miss', 'EVENT', 'BOOLEAN', '0', 1, 1, 1, 'px1abc'), "
                     "(64, 'Not offered', 'EVENT', 'BOOLEAN', '0', 1, 1, 0, '*'), "
                     "(65, 'Group', 'EIBGROUP', '1', '0', 1, 1, 1, '*');"),
              "");
    // Not attached: nothing is asked.
    EXPECT_EQ(discover(a_, "10.45.0.2", "pair-1"), "16\n" + kPlaceholders);
    EXPECT_EQ(discover(a_, "10.45.0.1", "pair-1"), "12\n" + kPlaceholders);
    ASSERT_NO_FATAL_FAILURE(attach("pair-1"));

    // Offered to every neighbour, and by the UID; in id order, each list's
    // entries joined by "|", a "|" inside a value escaped.
    EXPECT_EQ(discover(a_, "10.45.0.2", "pair-1"),
              "0\n60|61\nHall light|Say\nBOOLEAN|STRING\n1|a%7Cb\nREAD-WRITE|READ-ONLY\n");
    // B knows A under this UID only.
    EXPECT_EQ(discover(a_, "10.45.0.2", "pair-2"), "12\n" + kPlaceholders);

    // "%" and "_" in a UID match only themselves.
    ASSERT_NO_FATAL_FAILURE(attach("p_1%"));
    EXPECT_EQ(discover(a_, "10.45.0.2", "p_1%"), "0\n60|62\nHall light|Odd\nBOOLEAN|BOOLEAN\n1|0\nREAD-WRITE|WRITE-ONLY\n");

    // Nothing offered.
    ASSERT_EQ(b_.sql("UPDATE HVRAD_OBJECT SET IS_REMOTABLE = 0 WHERE ID IN (60, 62);"), "");
    EXPECT_EQ(discover(a_, "10.45.0.2", "p_1%"), "16\n" + kPlaceholders);
    EXPECT_TRUE(b_.core_output().find("[hvrad] M2M Discover: No remotable objects found") != std::string::npos);
}

TEST_F(RemotableInterfaces, AValueSetOnOneBoxsInterfaceRunsOnTheOthers) {
    ASSERT_NO_FATAL_FAILURE(start_boxes());
    ASSERT_NO_FATAL_FAILURE(objects(b_, "(50, 'Door', 'REMOTABLEINTERFACE', 'BOOLEAN', 0), "
                                        "(70, 'Door state', 'VIRTUALOBJECT', 'BOOLEAN', 0)"));
    ASSERT_NO_FATAL_FAILURE(attach());
    // B's interface drives its object; its object would drive the interface
    // as a client (never fired from the server side).
    ASSERT_EQ(b_.request("INSERTREMOTABLEINTERFACERELATIONS",
                         {"50", "70", "NO-CONDITION", "SETVALUE", "CHANGEVALUE", "$VAL", "REMOTABLEINTERFACE_RELATION"}),
              0);
    ASSERT_EQ(a_.request("SERVICE_OPENOBJECTCHANNEL", {"10.45.0.2", "45199", "50", "Door", "BOOLEAN", "NEW"}), 0);
    const std::string mine = a_.sql("SELECT ID FROM HVRAD_OBJECT WHERE NAME = 'Door';");
    ASSERT_FALSE(mine.empty());
    const std::string id = mine.substr(0, mine.size() - 1);
    ASSERT_TRUE(becomes(b_, "SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 50;", "1\n"));
    ASSERT_TRUE(becomes(a_, "SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = " + id + ";", "1\n"));

    // Changed on A: stored on A, then on B, and passed on to B's object.
    EXPECT_EQ(a_.request("SERVICE_RUNONELEMENT", {id, "CHANGEVALUE", "1", "CLIENTSIDE", "NO-HASHCODE", "SERVICE"}), 0);
    EXPECT_TRUE(becomes(a_, "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = " + id + ";", "1\n"));
    EXPECT_TRUE(becomes(b_, "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (50, 70) ORDER BY ID;", "1\n1\n"));

    // Set on A: only B stores it.
    EXPECT_EQ(a_.request("SERVICE_RUNONELEMENT", {id, "SETVALUE", "0", "CLIENTSIDE", "NO-HASHCODE", "SERVICE"}), 0);
    EXPECT_TRUE(becomes(b_, "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (50, 70) ORDER BY ID;", "0\n0\n"));
    EXPECT_EQ(a_.sql("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = " + id + ";"), "1\n");
}

}  // namespace
