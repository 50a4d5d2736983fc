// The ABB access-control intake through the real core and main manager on a
// seeded database: the tag read with the programmer played by the stand-in
// EIB gateway (on the read command it sends its answers back as the EIB
// gateway sends telegrams, RECEIVEEIBUSDATAGRAM on the programmer's ACC14
// group), the ticker's expiry sent as the ticker sends it; the transit and
// room-status checks driven by hvracmd as a gateway's script would, and once
// each through the EIB receiver. A recording proxy in front of the core shows
// what each check sent; the track manager takes the tracks.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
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
using hvratest::Sent;
using hvratest::Sents;
using hvratest::fired;
using hvratest::tracked;
using hvratest::wait_until;

namespace {

constexpr const char* kEibOk = "Response Status: EIBG-000\n\n";
constexpr const char* kAbbmacRecord = "/tmp/abbmac-requests";
// What the programmer answers to the next read command, one datagram a line;
// a line kStored waits until the answers sent so far are stored. The tag
// read's servant stays held meanwhile: its command has not been answered.
constexpr const char* kProgrammerAnswers = "/tmp/programmer-answers";
constexpr const char* kStored = "(stored)";
constexpr const char* kPlantCode = "11259375";  // ABCDEF
// Secrets that no line of the core may carry.
constexpr const char* kHash = "hash-7Q3Z";

// Section 3; the programmer 71 (ACC1 53 on group 63, ACC14 54 on group 64),
// 72 with an MSP without ACC14. Readers 75 (ACC14 55: room flag 0, opener
// 102, tracked), 76 (ACC14 57: room flag 1, opener 104, tracked), 77 (ACC14
// 58: no room flag, opener 105), 78 and 79 (both ACC14 59). Card holder 90
// (ACC14 56, tracked) in room 95 (tracked), whose automations drive 120 to
// 123. Tags: 4779 (user flag 0), 4780 (user flag 1), 4781 (no user flag),
// 1 (MASTER), 10000 (BADGE), 7 (two tag objects).
constexpr const char* kAbbmacSeed =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (3, 'KNXSECTION1', 'BUS');"
    "INSERT INTO HVRAD_OBJECT (ID, TYPE, CURRENT_VALUE, MSP, VALUES_TYPE, COMMUNICATIONSECTION_ID, TRACK_FLAG, "
    "STATUS_ID, HAS_GRANT, GRANT_HASHCODE) VALUES "
    "(63, 'EIBGROUP', '0', '1/2/3', '6', 3, 0, 1, 0, ''), (64, 'EIBGROUP', '', '1/2/4', '15', 3, 0, 1, 0, ''),"
    "(65, 'EIBGROUP', '', '1/3/1', '15', 3, 0, 1, 0, ''), (66, 'EIBGROUP', '', '1/3/2', '15', 3, 0, 1, 0, ''),"
    "(53, 'EIBOBJECT', '0', '', '6', -1, 0, 1, 0, ''), (54, 'EIBOBJECT', '', '', '15', -1, 0, 1, 0, ''),"
    "(55, 'EIBOBJECT', '', '1/3/1', '15', -1, 0, 1, 0, ''), (56, 'EIBOBJECT', '', '', '15', -1, 0, 1, 0, ''),"
    "(71, 'ABB_MACDEVICE', '', '53;54', 'PROGRAMMER;0;1', -1, 0, 1, 1, 'hash-7Q3Z'),"
    "(72, 'ABB_MACDEVICE', '', '53', 'PROGRAMMER;0;1', -1, 0, 1, 0, ''),"
    "(75, 'ABB_MACDEVICE', '', '50;55', 'READER;0;1', -1, 1, 1, 1, 'hash-7Q3Z'),"
    "(76, 'ABB_MACDEVICE', '', '50;57', 'READER;0;1', -1, 1, 1, 0, ''),"
    "(77, 'ABB_MACDEVICE', '', '50;58', 'READER;0;1', -1, 0, 1, 0, ''),"
    "(78, 'ABB_MACDEVICE', '', '50;59', 'READER;0;1', -1, 1, 1, 0, ''),"
    "(79, 'ABB_MACDEVICE', '', '51;59', 'READER;0;1', -1, 1, 1, 0, ''),"
    "(90, 'ABB_MACDEVICE', '', '50;56', 'POCKET;0;1', -1, 1, 1, 0, ''),"
    "(95, 'ACCESS_ENVIRONMENT', '0', '', '', -1, 1, 0, 1, 'hash-7Q3Z'),"
    "(80, 'ABB_TAGDEVICE', '', '4779', 'BADGE', -1, 0, 1, 0, ''),"
    "(81, 'ABB_TAGDEVICE', '', '4780', 'badge', -1, 0, 1, 0, ''),"
    "(82, 'ABB_TAGDEVICE', '', '4781', 'BADGE', -1, 0, 1, 0, ''),"
    "(83, 'ABB_TAGDEVICE', '', '1', 'MASTER', -1, 0, 1, 0, ''),"
    "(84, 'ABB_TAGDEVICE', '', '10000', 'BADGE', -1, 0, 1, 0, ''),"
    "(85, 'ABB_TAGDEVICE', '', '7', 'BADGE', -1, 0, 1, 0, ''), (86, 'ABB_TAGDEVICE', '', '7', 'BADGE', -1, 0, 1, 0, ''),"
    "(101, 'VIRTUALOBJECT', '0', '', 'STRING', -1, 0, 1, 0, ''), (102, 'VIRTUALOBJECT', '0', '', 'STRING', -1, 0, 1, 1, 'hash-7Q3Z'),"
    "(103, 'VIRTUALOBJECT', '1', '', 'STRING', -1, 0, 1, 0, ''), (104, 'VIRTUALOBJECT', '0', '', 'STRING', -1, 0, 1, 0, ''),"
    "(105, 'VIRTUALOBJECT', '0', '', 'STRING', -1, 0, 1, 0, ''),"
    "(110, 'VIRTUALOBJECT', '0', '', 'STRING', -1, 0, 1, 0, ''), (111, 'VIRTUALOBJECT', '1', '', 'STRING', -1, 0, 1, 0, ''),"
    "(120, 'VIRTUALOBJECT', '', '', 'STRING', -1, 0, 1, 0, ''), (121, 'VIRTUALOBJECT', '', '', 'STRING', -1, 0, 1, 0, ''),"
    "(122, 'VIRTUALOBJECT', '', '', 'STRING', -1, 0, 1, 0, ''), (123, 'VIRTUALOBJECT', '', '', 'STRING', -1, 0, 1, 0, '');"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, "
    "ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
    "(53, 63, '', '', '', 0, 'READ-WRITE', '', 'EIBGROUPOBJECT_RELATION'),"
    "(54, 64, '', '', '', 0, 'READ-WRITE', '', 'EIBGROUPOBJECT_RELATION'),"
    "(55, 65, '', '', '', 0, 'READ-ONLY', '', 'EIBGROUPOBJECT_RELATION'),"
    "(56, 66, '', '', '', 0, 'READ-ONLY', '', 'EIBGROUPOBJECT_RELATION'),"
    "(75, 101, '', '', '', 1, '', 'x;tag_complex_element=time_slot_enable_flag_room;y', 'ACCESSABB_RELATION'),"
    "(75, 102, '', '', '', 2, '', 'tag_complex_element=time_slot_actuation', 'ACCESSABB_RELATION'),"
    "(76, 103, '', '', '', 1, '', 'tag_complex_element=time_slot_enable_flag_room', 'ACCESSABB_RELATION'),"
    "(76, 104, '', '', '', 2, '', 'tag_complex_element=time_slot_actuation', 'ACCESSABB_RELATION'),"
    "(77, 105, '', '', '', 2, '', 'tag_complex_element=time_slot_actuation', 'ACCESSABB_RELATION'),"
    "(80, 110, '', '', '', 1, '', 'tag_complex_element=time_slot_enable_flag_user', 'ACCESSABB_RELATION'),"
    "(81, 111, '', '', '', 1, '', 'tag_complex_element=time_slot_enable_flag_user', 'ACCESSABB_RELATION'),"
    "(95, 90, '', '', '', 0, '', '', 'ACCESSABB_ENVIRONMENT_RELATION'),"
    "(95, 120, 'NO-CONDITION', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(95, 121, '4', 'SETVALUE', 'lit', 2, '', 'opt-r', 'LOGIC_CONDITION_RELATION'),"
    "(95, 122, 'no-condition', 'SETVALUE', '$NVAL', 3, '', '', 'LOGIC_IMPLICIT_RELATION'),"
    "(95, 123, 'NO-CONDITION', 'SETVALUE', '$VAL', 4, '', '', 'OTHER_RELATION');";

// A reader's or card holder's datagram: the high digit of byte 5 and the tag.
std::string event(char first, char digit15, int tag) {
    char text[48];
    std::snprintf(text, sizeof text, "%s 00 00 00 00 %c0 %02X %02X 00 00 00 00 00 00", first == 'C' ? "C0" : "D2",
                  digit15, (tag >> 8) & 0xFF, tag & 0xFF);
    return text;
}
std::string transit(char digit15, int tag) { return event('C', digit15, tag); }
std::string holder(char digit15, int tag) { return event('D', digit15, tag); }
constexpr char kGranted = '7', kDenied = '8';  // reader
constexpr char kPutOn = '8', kTakeOff = '0';   // card holder

Sent door(const std::string& id) {
    return {"SERVICE_RUNONELEMENT", {id, "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "NO-CALLERID"}};
}

class AbbMacIntake : public TrackedModelFixture {
protected:
    void SetUp() override {
        TrackedModelFixture::SetUp();
        ASSERT_EQ(sql(kAbbmacSeed), "");
        plant_code(kPlantCode);
        hvratest::write_file(kProgrammerAnswers, "");
        // The programmer: on the read command it answers on its ACC14 group,
        // before the gateway's answer to the command goes back.
        ASSERT_NO_FATAL_FAILURE(eib_.start(ghvra_eibcommand_socket_file, kEibOk, [](const std::string& request) {
            if (request.find("1/2/3") == std::string::npos) return;
            const std::string all = hvratest::read_file(kProgrammerAnswers);
            size_t from = 0;
            int sent = 0;
            for (size_t end; (end = all.find('\n', from)) != std::string::npos; from = end + 1) {
                const std::string line = all.substr(from, end - from);
                if (line == kStored) {
                    wait_until([sent] { return sql("SELECT COUNT(*) FROM HVRAD_RESPONSE;") == std::to_string(sent) + "\n"; });
                    continue;
                }
                fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::RECEIVEEIBUSDATAGRAM, {"1/2/4", "64", line},
                                nullptr, FSMCORE_WAITTIME);
                ++sent;
            }
        }));
        ASSERT_NO_FATAL_FAILURE(start_track_manager());
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        proxy_ = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, kAbbmacRecord);
    }
    void TearDown() override {
        proxy_ = {};
        eib_.stop();
        TrackedModelFixture::TearDown();
    }

    static void plant_code(const std::string& value) {
        ASSERT_EQ(sql("DELETE FROM HVRA_ABBMAC_CONFIGURATION WHERE NAME = 'HVRA_ABBMAC_PLANTCODE';" +
                      (value.empty() ? std::string()
                                     : "INSERT INTO HVRA_ABBMAC_CONFIGURATION (NAME, VALUE) VALUES "
                                       "('HVRA_ABBMAC_PLANTCODE', '" + value + "');")),
                  "");
    }

    struct Read {
        int code = -1;
        std::vector<std::string> values;
    };
    static Read read_tag(const std::vector<std::string>& params) {
        Read out;
        out.code = fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_ABBMACREADTAGDATA, params,
                                   &out.values, FSMCORE_WAITTIME);
        return out;
    }
    static std::future<Read> read_tag_async(const std::string& id) {
        return std::async(std::launch::async, [id] { return read_tag({id}); });
    }
    // The datagram as the EIB gateway reports it on the programmer's ACC14 group.
    static int answer(const std::string& datagram) {
        return request(fsmreq::RECEIVEEIBUSDATAGRAM, {"1/2/4", "64", datagram});
    }

    // hvracmd as a gateway's script runs it; its exit status is the core's number.
    static int hvracmd(std::string_view name, const std::string& items) {
        Process p = Process::start_program(
            "hvracmd", {hvratest::built("clients/hvracmd/hvracmd"), "-t", "FSMCORE", "-s",
                        ghvra_fsmcommand_socket_file, "-f", std::string(name), "-p", items});
        const int status = p.wait(std::chrono::seconds(10));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What the checks sent since the last call: their tracks, door commands,
    // room updates and automations (not the requests those went on to send).
    Sents checks_sent() {
        Sents out;
        for (auto& s : proxy_.taken()) {
            const bool ours =
                s.name == "INSERTTRACKMESSAGE" || s.name == "UPDATEABBMACENVIRONMENTOBJECTSTATUS" ||
                (s.name == "SERVICE_RUNONELEMENT" && s.params.size() == 6 &&
                 (s.params[5] == "NO-CALLERID" || s.params[5] == "SERVICE") && s.params[0] != "53");
            if (ours) out.push_back(std::move(s));
        }
        return out;
    }

    std::string abb_requests() const {
        return sql("SELECT STATUS_ID FROM HVRAD_REQUEST WHERE TYPE = 'ABBTAGREAD' ORDER BY ID;");
    }

    hvratest::FakeGateway eib_;
    hvratest::RecordingProxy proxy_;
};

const std::vector<std::string> kFailed = {
    "Invalid-TagNumber", "Invalid-TagType",           "Invalid-TagTypeOptionals", "Invalid-TagPlantCode",
    "Invalid-IsBlank",   "Invalid-HasValidPlantCode", "Invalid-ExpireDateTime",   "Invalid-IsPresent",
};
const std::string kD9 = "D9 03 0C 08 1E 00 00 00 00 00 00 00 00 00";

// Reads refused before the programmer is asked: nothing reaches the bus.
TEST_F(AbbMacIntake, TagReadRefusals) {
    const struct {
        const char* what;
        std::vector<std::string> params;
        std::string plant;
        int code;
        std::vector<std::string> values;
    } cases[] = {
        {"not a number", {"71x"}, kPlantCode, 11, kFailed},
        {"two parameters", {"71", "72"}, kPlantCode, 11, kFailed},
        {"no such object", {"999"}, kPlantCode, 16, kFailed},
        {"MSP without ACC14", {"72"}, kPlantCode, 13, kFailed},
        {"no plant code, although a built-in one exists", {"71"}, "", 16, {}},
        {"plant code out of range", {"71"}, "16777216", 12, {}},
        {"plant code not a number", {"71"}, "12ab", 12, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plant_code(c.plant);
        const Read r = read_tag(c.params);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.values, c.values);
    }
    EXPECT_TRUE(eib_.requests().empty());
    EXPECT_EQ(abb_requests(), "");
}

// The programmer's answers as they come: both while the servant is still
// held by its command (D9 right behind D8, arriving once D8 has answered the
// first request and before a second can be registered; or D9 overtaking
// D8), or D9 only once the first answer has been taken.
TEST_F(AbbMacIntake, TagReadDecodesBothAnswers) {
    const struct {
        const char* what;
        std::vector<std::string> at_once;  // sent with the command
        std::string later;                 // sent once the first answer was taken
        int code;
        std::vector<std::string> values;
    } cases[] = {
        {"badge, D9 right behind D8",
         {"D8 12 AB 05 09 AB CD EF 19 00 00 00 00 00", kStored, kD9, kStored},
         "",
         0,
         {"4779", "BADGE", "5", kPlantCode, "0", "1", "2025-03-12 08:30:00", "80"}},
        {"master, D9 overtakes D8",
         {kD9, "D8 00 01 00 02 00 00 01 1A 00 00 00 00 00"},
         "",
         0,
         {"1", "MASTER", "2", "1", "0", "0", "2026-03-12 08:30:00", "83"}},
        {"blank tag with two tag objects, D9 later",
         {"d8 00 07 00 00 ab cd ef 00 00 00 00 00 00"},
         "d9 0c 1f 17 3b 00 00 00 00 00 00 00 00 00",
         0,
         {"7", "NO-VALUE", "NO-VALUE", kPlantCode, "1", "1", "2000-12-31 23:59:00", "-1"}},
        {"unknown tag",
         {"D8 FF FE 01 00 00 00 02 63 00 00 00 00 00", kD9},
         "",
         0,
         {"65534", "BADGE", "1", "2", "0", "0", "2099-03-12 08:30:00", "-1"}},
        {"D9 too short for the minute", {"D8 12 AB 05 09 AB CD EF 19 00 00 00 00 00", "D9 03 0C 08 1"}, "", 31, kFailed},
        {"D8 too short for the year", {"D8 12 AB 05 09 AB CD EF", kD9}, "", 31, kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string lines;
        for (const auto& d : c.at_once) lines += d + "\n";
        hvratest::write_file(kProgrammerAnswers, lines);
        proxy_.clear();
        auto reply = read_tag_async("71");
        if (!c.later.empty()) {
            ASSERT_TRUE(wait_until([&] { return proxy_.count(fsmreq::DELETEREQUESTRESPONSE) == 1; }));
            EXPECT_EQ(answer(c.later), 0);
        }
        ASSERT_EQ(reply.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const Read r = reply.get();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.values, c.values);
        // The command went to the programmer's ACC1; both answers were taken
        // away with their requests.
        EXPECT_EQ(proxy_.joined_for(fsmreq::SERVICE_RUNONELEMENT, "53"),
                  std::vector<std::string>{"53|SETVALUE|78|NO-OPTIONALS|NO-HASHCODE|SERVICE"});
        EXPECT_EQ(proxy_.count(fsmreq::DELETEREQUESTRESPONSE), 2u);
        EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST WHERE TYPE = 'ABBTAGREAD';", "0\n"));
        EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_RESPONSE;", "0\n"));
    }
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_abbmacreadtagdata error cannot decode D9 datagram coming from "
                              "mac for expiration minute"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_abbmacreadtagdata error cannot decode D8 datagram coming from "
                              "mac for expiration year"));
}

// A programmer that sends only its first answer: the second request expires
// (the ticker's part), the servant is resumed and answers 20.
TEST_F(AbbMacIntake, TagReadTimesOutOnOneDatagram) {
    hvratest::write_file(kProgrammerAnswers, "D8 12 AB 05 09 AB CD EF 19 00 00 00 00 00\n");
    auto reply = read_tag_async("71");
    ASSERT_TRUE(wait_until([&] { return proxy_.count(fsmreq::DELETEREQUESTRESPONSE) == 1; }));
    EXPECT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_REQUEST WHERE TYPE = 'ABBTAGREAD';", "100\n"));
    const long expire =
        std::stol(sql("SELECT EXPIREDATETIME FROM HVRAD_REQUEST WHERE TYPE = 'ABBTAGREAD' AND STATUS_ID = 100;"));
    ASSERT_TRUE(wait_until([&] { return time(nullptr) > expire; }, std::chrono::seconds(10)));
    EXPECT_EQ(request(fsmreq::TICKER), 0);
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    const Read r = reply.get();
    EXPECT_EQ(r.code, 20);
    EXPECT_EQ(r.values, kFailed);
    EXPECT_TRUE(core_.printed("[hvrad] No RESPONSE matching with object id = 54, replying timeout to client..."));
    // A late second answer finds the expired request and is not stored.
    EXPECT_EQ(answer(kD9), 0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRAD_RESPONSE;"), "0\n");
}

// Transit results 0 to 3; only 1 opens the door; a tracked reader records
// the tag and the result.
TEST_F(AbbMacIntake, TransitResults) {
    const struct {
        const char* what;
        std::string parent;
        char verdict;
        int tag;
        int code;
        Sents sent;
    } cases[] = {
        {"granted, user flag 0: 2, room flag not read", "55", kGranted, 4779, 0, {tracked("75", "4779", "2")}},
        {"denied, user flag 0: 2", "55", kDenied, 4779, 0, {tracked("75", "4779", "2")}},
        {"granted, user flag 1: the door opens", "55", kGranted, 4780, 0, {door("102"), tracked("75", "4780", "1")}},
        {"denied, user flag 1: 0", "55", kDenied, 4780, 0, {tracked("75", "4780", "0")}},
        {"granted, no user flag, room flag 0: 3", "55", kGranted, 4781, 0, {tracked("75", "4781", "3")}},
        {"denied, no user flag, room flag 0: 3", "55", kDenied, 4781, 0, {tracked("75", "4781", "3")}},
        {"granted, room flag 1", "57", kGranted, 4781, 0, {door("104"), tracked("76", "4781", "1")}},
        {"denied, room flag 1", "57", kDenied, 4781, 0, {tracked("76", "4781", "0")}},
        {"granted, no flag at all, not tracked", "58", kGranted, 4781, 0, {door("105")}},
        {"no device on that ACC14", "999", kGranted, 4780, 0, {}},
        {"two devices on one ACC14", "59", kGranted, 4780, 13, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hvracmd(fsmreq::CHECKABBMACTRANSIT, "1/3/1|65|" + transit(c.verdict, c.tag) + "|" + c.parent),
                  c.code);
        ASSERT_TRUE(idle());
        EXPECT_EQ(checks_sent(), c.sent);
    }
    EXPECT_TRUE(eventually("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (102, 104, 105) ORDER BY ID;",
                           "102|1\n104|1\n105|1\n"));
    EXPECT_FALSE(core_.printed("No TimeSlot enable flag matching with TagDevice number = 4779"));
    EXPECT_TRUE(core_.printed("[hvrad] No TimeSlot enable flag matching with TagDevice number = 4781, continue "
                              "checking for MacDevice..."));
    EXPECT_TRUE(core_.printed("[hvrad] No MAC DEVICE matching with ACC14 object id = 999"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_checkabbmactransit error: more than one MacDevice object for "
                              "same ACC14 object found on database, check data"));

    EXPECT_EQ(hvracmd(fsmreq::CHECKABBMACTRANSIT, "1/3/1|65|" + transit(kGranted, 4780)), 11);
    EXPECT_EQ(hvracmd(fsmreq::CHECKABBMACTRANSIT, "1/3/1|6x|" + transit(kGranted, 4780) + "|55"), 12);
    // A quote in the ACC14 text stays inside the query's literal.
    EXPECT_EQ(hvracmd(fsmreq::CHECKABBMACTRANSIT, "1/3/1|65|" + transit(kGranted, 4780) + "|55' OR ''='"), 0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(checks_sent(), Sents{});

    // The reader's telegram through the EIB receiver, which hands it on.
    EXPECT_EQ(request(fsmreq::RECEIVEEIBUSDATAGRAM, {"1/3/1", "65", transit(kGranted, 4780)}), 0);
    ASSERT_TRUE(wait_until([&] { return proxy_.count(fsmreq::INSERTTRACKMESSAGE) == 1; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(checks_sent(), (Sents{door("102"), tracked("75", "4780", "1")}));
}

// The room status machine: each case starts from the room's CURRENT_VALUE
// and STATUS_ID; the card holder's event, the update it sends, the room
// afterwards, and the automations (on every change: 120 with the datagram,
// 121 only for status 4, 122 $NVAL of a datagram: NO-VALUE; 123 is no logic
// relation).
TEST_F(AbbMacIntake, RoomStatusMachine) {
    struct Case {
        const char* what;
        std::string room;  // CURRENT_VALUE|STATUS_ID before
        char event;
        int tag;
        std::vector<std::string> update;  // Id, CurrentStatus, FutureStatus; empty: unchanged
        std::string after;
    };
    const Case cases[] = {
        {"guest in 0 stays", "0|1", kPutOn, 4781, {}, "0|1"},
        {"guest in 1 stays", "1|1", kTakeOff, 4781, {}, "1|1"},
        {"guest put on in 2", "2|1", kPutOn, 4781, {"95", "2", "3"}, "3|2"},
        {"guest taken off in 3", "3|1", kTakeOff, 4781, {"95", "3", "4"}, "4|3"},
        {"guest put on in 4", "4|1", kPutOn, 4781, {"95", "4", "3"}, "3|4"},
        {"not assigned counts as 0", "7|1", kPutOn, 4781, {}, "7|1"},
        {"master put on in 3", "3|1", kPutOn, 1, {"95", "3", "5"}, "5|3"},
        {"guest put on while the master card is in", "5|3", kPutOn, 4781, {}, "5|3"},
        {"guest taken off while the master card is in", "5|3", kTakeOff, 4781, {}, "5|3"},
        {"master put on again", "5|3", kPutOn, 1, {}, "5|3"},
        {"master taken off: back to the kept status", "5|3", kTakeOff, 1, {"95", "3", "6"}, "3|3"},
        {"badge 10000 is a master", "1|1", kPutOn, 10000, {"95", "1", "5"}, "5|1"},
        {"unknown tag", "2|1", kPutOn, 4000, {}, "2|1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string value = c.room.substr(0, c.room.find('|'));
        const std::string status = c.room.substr(c.room.find('|') + 1);
        ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '" + value + "', STATUS_ID = " + status +
                      " WHERE ID = 95;"),
                  "");
        const std::string payload = holder(c.event, c.tag);
        EXPECT_EQ(hvracmd(fsmreq::CHECKABBMACROOMSTATUS, "1/3/2|66|" + payload + "|56"), 0);
        ASSERT_TRUE(idle());
        Sents want = {tracked("90", std::to_string(c.tag), c.event == kPutOn ? "0" : "1")};
        if (!c.update.empty()) {
            want.push_back({"UPDATEABBMACENVIRONMENTOBJECTSTATUS", c.update});
            want.push_back(tracked("95", c.update[2], c.update[1]));
            want.push_back(fired("120", payload));
            if (c.update[2] == "4") want.push_back(fired("121", "lit", "opt-r"));
            want.push_back(fired("122", "NO-VALUE"));
        }
        EXPECT_EQ(checks_sent(), want);
        EXPECT_TRUE(eventually("SELECT CURRENT_VALUE || '|' || STATUS_ID FROM HVRAD_OBJECT WHERE ID = 95;",
                               c.after + "\n"));
    }
    EXPECT_TRUE(core_.printed("[hvrad] Automatisms ignored due to room status unchanged for environment object id 95"));
    EXPECT_TRUE(core_.printed("[hvrad] Releted object ignored due to relation condition '4' different from current "
                              "parent's object status '" +
                              holder(kPutOn, 4781) + "' treated as boolean processing object id 95"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_checkabbmacroomstatus error processing object id 95: cannot "
                              "validate '$NVAL' tag with no-boolean value"));
    EXPECT_EQ(hvracmd(fsmreq::CHECKABBMACROOMSTATUS, "1/3/2|66|" + holder(kPutOn, 4781)), 11);

    // The card holder's telegram through the EIB receiver.
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '2', STATUS_ID = 1 WHERE ID = 95;"), "");
    EXPECT_EQ(request(fsmreq::RECEIVEEIBUSDATAGRAM, {"1/3/2", "66", holder(kPutOn, 4781)}), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE || '|' || STATUS_ID FROM HVRAD_OBJECT WHERE ID = 95;", "3|2\n"));
}

// The plant code and the objects' hash codes never reach the core's lines,
// whatever the requests it served.
TEST_F(AbbMacIntake, SecretsStayOutOfTheLog) {
    hvratest::write_file(kProgrammerAnswers, "D8 12 AB 05 09 AB CD EF 19 00 00 00 00 00\n" + kD9 + "\n");
    const Read r = read_tag({"71"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(hvracmd(fsmreq::CHECKABBMACTRANSIT, "1/3/1|65|" + transit(kGranted, 4780) + "|55"), 0);
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '2' WHERE ID = 95;"), "");
    EXPECT_EQ(hvracmd(fsmreq::CHECKABBMACROOMSTATUS, "1/3/2|66|" + holder(kPutOn, 1) + "|56"), 0);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 95;", "5\n"));
    EXPECT_FALSE(core_.printed(kPlantCode));
    EXPECT_FALSE(core_.printed(kHash));
}

}  // namespace
