// The core's side of the Solvo audio gateway, its handlers called here beside
// the real main manager and a scripted core that records what they send: the
// audio datagram (status, track entry, merge notifications by exact relation
// kind) and the merge of a source object from its on/off and channel
// parents and the audio index object of its channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_intake.h"
#include "intake_fixture.h"
#include "solvoaudio_intake.h"

using hvratest::Sent;
using hvratest::Sents;

namespace {

// Zone 1: on/off 7001, channel 7002, source 7003 and volume 7004 fed by both,
// 7003 also fed by 7001 under the kind in lower case and by itself; zone 2's
// source 7020 hangs on its on/off 7021 alone. Index objects of channels 1 to
// 5 (the five input kinds), 6 (a kind with no value) and 7 (twice).
const std::string kSeed =
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, VALUES_TYPE, TRACK_FLAG) VALUES "
    "(7001, 'on/off', 'SOLVOOBJ', '0', '', 0), (7002, 'channel', 'SOLVOOBJ', '1', '', 0), "
    "(7003, 'Source', 'SOLVOOBJ', '0', '', 0), (7004, 'volume', 'SOLVOOBJ', '0', '', 0), "
    "(7005, 'memory', 'SOLVOOBJ', 'x', '', 1), "
    "(7020, 'source', 'SOLVOOBJ', '0', '', 0), (7021, 'ON/OFF', 'SOLVOOBJ', '1', '', 0), "
    "(7031, 'i1', 'SOLVOIDX', '1', 'CH_RCAInput', 0), (7032, 'i2', 'SOLVOIDX', '2', 'CH_RCA_IR', 0), "
    "(7033, 'i3', 'SOLVOIDX', '3', 'CH_RadioFM', 0), (7034, 'i4', 'SOLVOIDX', '4', 'CH_DockingStation', 0), "
    "(7035, 'i5', 'SOLVOIDX', '5', 'CH_Chiamata', 0), (7036, 'i6', 'SOLVOIDX', '6', 'CH_Other', 0), "
    "(7037, 'i7', 'SOLVOIDX', '7', 'CH_RCAInput', 0), (7038, 'i7b', 'SOLVOIDX', '7', 'CH_RCA_IR', 0);"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, RELATION_WEB_TIPOLOGY) VALUES "
    "(7001, 7003, 1, 'SOLVO_OBJOBJ_RELATION'), (7002, 7003, 2, 'SOLVO_OBJOBJ_RELATION'), "
    "(7001, 7004, 3, 'SOLVO_OBJOBJ_RELATION'), (7002, 7004, 4, 'SOLVO_OBJOBJ_RELATION'), "
    "(7001, 7020, 5, 'solvo_objobj_relation'), (7001, 7001, 6, 'SOLVO_OBJOBJ_RELATION'), "
    "(7001, 7002, 7, 'LOGIC_RELATION'), (7021, 7020, 1, 'SOLVO_OBJOBJ_RELATION');";

class SolvoAudioCore : public hvratest::IntakeFixture {
protected:
    void SetUp() override {
        IntakeFixture::SetUp();
        ASSERT_EQ(sql(kSeed), "");
        ASSERT_NO_FATAL_FAILURE(start_scripted_core());
    }
    static void set(int id, const std::string& value) {
        ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '" + value + "' WHERE ID = " + std::to_string(id) + ";"),
                  "");
    }
};

Sent merge(const std::string& child, const std::string& value) {
    return {"RECEIVESOLVOAUDIOMERGE", {child, "7001", value}};
}
Sent source(const std::string& id, const std::string& value) { return {"UPDATETESOLVOOBJECTSTATUS", {id, value}}; }

// A changed value is written; the same value in other letters is not; every
// report reaches the objects fed by SOLVO_OBJOBJ_RELATION, spelt exactly,
// never the object itself nor another relation's child; a tracked object is
// tracked on every report.
TEST_F(SolvoAudioCore, DatagramNotifiesWhatItFeeds) {
    const struct {
        const char* what;
        std::vector<std::string> params;
        int status;
        Sents sent;
    } cases[] = {
        {"changed", {"7001", "1"}, 0,
         {{"UPDATETESOLVOAUDIOOBJECTSTATUS", {"7001", "1"}}, merge("7003", "1"), merge("7004", "1")}},
        {"unchanged: merges all the same", {"7001", "0"}, 0, {merge("7003", "0"), merge("7004", "0")}},
        {"tracked, other letters", {"7005", "X"}, 0,
         {{"INSERTTRACKMESSAGE", {"7005", "X", "*", "*", "*", "NO-OPTIONALS"}}}},
        {"no such object", {"7999", "1"}, 16, {}},
        {"no id", {"x", "1"}, 12, {}},
        {"too few", {"7001"}, 11, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Called out = call(fsm_receivesolvoaudiodatagramGA, c.params);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(taken(), c.sent);
    }
    // A refused merge is logged and the next relation still hears.
    answer_all(13);
    const Called out = call(fsm_receivesolvoaudiodatagramGA, {"7001", "0"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(taken(), (Sents{merge("7003", "0"), merge("7004", "0")}));
    EXPECT_NE(out.console.find("FSMCoreFunctions->fsm_receivesolvoaudiodatagramGA error notifying SOLVOOBJECT merge to "
                               "fsmcore - exit code 13"),
              std::string::npos)
        << out.console;
}

// The five input kinds off and on, and the rules around them.
TEST_F(SolvoAudioCore, MergeBySourceTable) {
    struct MergeCase {
        const char* what;
        std::string on_off, channel, stored;  // the parents' values and the source's before
        std::vector<std::string> params;
        int status;
        Sents sent;
        const char* logged = "";
    };
    std::vector<MergeCase> cases;
    const std::pair<const char*, int> kinds[] = {{"1", 0}, {"2", 2}, {"3", 4}, {"4", 6}, {"5", 8}};
    for (const auto& [channel, off] : kinds) {
        cases.push_back({"off", "0", channel, "x", {"7003", "7001", "0"}, 0, {source("7003", std::to_string(off))}});
        cases.push_back({"on", "1", channel, "x", {"7003", "7001", "1"}, 0, {source("7003", std::to_string(off + 1))}});
    }
    const std::vector<MergeCase> rules = {
        {"any state but 0 is on", "2", "3", "x", {"7003", "7001", "2"}, 0, {source("7003", "5")}},
        {"unchanged", "1", "3", "5", {"7003", "7001", "1"}, 0, {}},
        {"a child that is no source", "1", "3", "x", {"7004", "7001", "1"}, 0, {}},
        {"no channel parent", "1", "3", "x", {"7020", "7021", "1"}, 16, {},
         "FSMCoreFunctions->fsm_receivesolvoaudiomerge error processing object id 7020 'source': cannot retrieve values "
         "for 'on/off' and/or 'channel'"},
        // The lookup takes the five kinds alone: an index of another kind is none.
        {"an unknown kind", "1", "6", "x", {"7003", "7001", "1"}, 16, {},
         "error retrieving solvo index for audio with audio channel 6: return value 16"},
        {"two index objects", "1", "7", "x", {"7003", "7001", "1"}, 16, {},
         "error retrieving solvo index for audio with audio channel 7: return value 15"},
        {"no index object", "1", "9", "x", {"7003", "7001", "1"}, 16, {},
         "error retrieving solvo index for audio with audio channel 9: return value 16"},
        {"no such child", "1", "3", "x", {"7999", "7001", "1"}, 16, {}},
        {"a child of no number", "1", "3", "x", {"7003x", "7001", "1"}, 12, {}},
        {"two parameters", "1", "3", "x", {"7003", "7001"}, 11, {},
         "FSMCoreFunctions->fsm_receivesolvoaudiomerge error too few or too much parameters, SolvoObjectID child, "
         "SolvoObjectID father, Value are needed"},
        {"four parameters", "1", "3", "x", {"7003", "7001", "1", "1"}, 11, {}},
    };
    cases.insert(cases.end(), rules.begin(), rules.end());
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " on channel " + c.channel);
        ASSERT_NO_FATAL_FAILURE(set(7001, c.on_off));
        ASSERT_NO_FATAL_FAILURE(set(7002, c.channel));
        ASSERT_NO_FATAL_FAILURE(set(7003, c.stored));
        const Called out = call(fsm_receivesolvoaudiomerge, c.params);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(taken(), c.sent);
        EXPECT_NE(out.console.find(c.logged), std::string::npos) << out.console;
    }
}

TEST_F(SolvoAudioCore, RefusedSourceUpdateIs16) {
    ASSERT_NO_FATAL_FAILURE(set(7001, "1"));
    ASSERT_NO_FATAL_FAILURE(set(7002, "3"));
    answer_all(13);
    const Called out = call(fsm_receivesolvoaudiomerge, {"7003", "7001", "1"});
    EXPECT_EQ(out.status, 16);
    EXPECT_EQ(taken(), (Sents{source("7003", "5")}));
    EXPECT_NE(out.console.find("FSMCoreFunctions->fsm_receivesolvoaudiomerge error processing object id 7003: cannot "
                               "send request 'UPDATETESOLVOOBJECTSTATUS' onto fsmcommand socket. The return value is 13"),
              std::string::npos)
        << out.console;
}

TEST(SolvoAudioSourceValue, InputKindsIgnoreCase) {
    EXPECT_EQ(solvoaudio_source_value("ch_rca_ir", true), 3);
    EXPECT_EQ(solvoaudio_source_value("CH_Chiamata", false), 8);
    EXPECT_EQ(solvoaudio_source_value("CH_RCA", true), std::nullopt);
    EXPECT_EQ(solvoaudio_source_value("CH_Other", false), std::nullopt);
}

}  // namespace
