// The Solvo audio gateway's command words and listener intake over a
// hand-made plant image: each request's code and speaker line, and what the
// listener lines bring to the core, radio FM memories included.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbsettings_core.h"
#include "logging.h"
#include "pipe_lines.h"
#include "solvoaudio_gateway_commands.h"
#include "solvoaudio_telegram_intake.h"
#include "testsupport.h"

namespace {

system2knx slot(int32_t id, const char* group, const char* dpt, const char* field, int32_t bits, int32_t offset,
                const char* value) {
    system2knx s;
    s.IsPresent = 1;
    s.Element.ObjectID = id;
    s.Element.GroupAddress = group;
    s.Element.Dpt = dpt;
    s.Element.DptFieldName = field;
    s.Element.BitLength = bits;
    s.Element.Offset = offset;
    s.Element.CurrentValue = value;
    return s;
}

folelement label(const char* dpt, const char* field, const char* number, const char* symbol) {
    folelement l;
    l.IsPresent = 1;
    l.Dpt = dpt;
    l.DptFieldName = field;
    l.NumValue = number;
    l.SymValue = symbol;
    return l;
}

knx2systemelementsolvoobject object(int32_t id, const char* name, const char* dpt, const char* field,
                                    const char* bits, const char* offset) {
    knx2systemelementsolvoobject o;
    o.ObjectID = id;
    o.ObjectName = name;
    o.Dpt = dpt;
    o.DptFieldName = field;
    o.BitLength = bits;
    o.Offset = offset;
    return o;
}

void add_group(SolvoAudioGatewayImage& image, int32_t address, const char* dpt,
               std::vector<knx2systemelementsolvoobject> objects, std::vector<int32_t> disrupted = {}) {
    mcastgroupknx2system& g = image.gincoming.add(address);
    knx2systemgroupobjectelement e;
    e.GroupAddress = address;
    e.Dpt = dpt;
    e.ObjectCount = static_cast<int32_t>(objects.size());
    e.Objects = std::move(objects);
    g.GrpoElement.push_back(std::move(e));
    g.GrpoElementCount = 1;
    for (const int32_t d : disrupted) g.DisrElement.push_back({d, "DPTOnOff"});
    g.DisrElementCount = static_cast<int32_t>(g.DisrElement.size());
}

solvoaudioradioFMmemoryproperty memory(int32_t object, int32_t group, int32_t number) {
    solvoaudioradioFMmemoryproperty m;
    m.Object_Id = object;
    m.GroupAddress = group;
    m.Memory_Number = number;
    m.IsPresent = 1;
    return m;
}

// Objects space: a channel (0E00) on slot 0, slot 1 empty, the memory
// control's two fields (0C01) on 2 and 3, a slot whose group is no address,
// one whose type has no name, an on/off with a label (0D00).
// Groups: the channel 1/6/0 (disrupting the on/off 1/6/2), the memory control
// 1/4/1, the memory skip 1/4/2, the memory frequency info 1/4/3 with an
// object memory_2_frequency, the labelled on/off 1/5/0; memories listened to
// on 1/4/3 (5 and 6) and 1/4/1 (5), memories changed on 1/4/1 (3, twice) and 1/4/2.
SolvoAudioGatewayImage plant() {
    SolvoAudioGatewayImage image;
    image.outgoing = {slot(20, "0E00", "DPTChannel", "Channel", 8, 0, "3"),
                      system2knx{},
                      slot(30, "0C01", "DPTMemoryControl", "memory", 4, 0, "3"),
                      slot(31, "0C01", "DPTMemoryControl", "action", 4, 4, "2"),
                      slot(35, "zz", "DPTOnOff", "value", 1, 0, "0"),
                      slot(36, "0D01", "", "value", 1, 0, "0"),
                      slot(40, "0D00", "DPTOnOff", "value", 1, 0, "0")};
    image.outgoing_num = static_cast<int32_t>(image.outgoing.size());
    image.fol = {label("DPTOnOff", "value", "1", "on"), label("DPTOnOff", "value", "0", "off"), folelement{}};
    image.fol_num = 3;
    add_group(image, 0x0E00, "DPTChannel", {object(20, "channel", "DPTChannel", "Channel", "8", "0")}, {0x0E02});
    add_group(image, 0x0E02, "DPTOnOff", {object(41, "on/off", "DPTOnOff", "value", "1", "0")});
    add_group(image, 0x0C01, "DPTMemoryControl",
              {object(30, "memory", "DPTMemoryControl", "memory", "4", "0"),
               object(31, "action", "DPTMemoryControl", "action", "4", "4")});
    add_group(image, 0x0C02, "DPTSkipMemoryFM", {object(32, "skip", "DPTSkipMemoryFM", "direction", "1", "0")});
    add_group(image, 0x0C03, "DPTInfoFrequencyMemory",
              {object(33, "memory", "DPTInfoFrequencyMemory", "memory", "4", "0"),
               object(34, "memory_2_frequency", "DPTInfoFrequencyMemory", "Frequency", "16", "8")});
    add_group(image, 0x0D00, "DPTOnOff", {object(40, "zone", "DPTOnOff", "value", "1", "0")});
    image.radioFM_listenings = {memory(50, 0x0C03, 5), memory(51, 0x0C03, 6), memory(52, 0x0C01, 5)};
    image.radioFM_listenings_num = 3;
    image.radioFM_changed = {memory(60, 0x0C01, 3), memory(61, 0x0C01, 3), memory(62, 0x0C02, 3)};
    image.radioFM_changed_num = 3;
    return image;
}

class SolvoAudioGateway : public testing::Test {
protected:
    void SetUp() override {
        ghvra_log_level = 3;
        gverbose = 1;
    }
    void TearDown() override {
        ghvra_log_level = saved_level_;
        gverbose = saved_verbose_;
    }
    const int saved_level_ = ghvra_log_level;
    const int saved_verbose_ = gverbose;
};

// ---- Command words ------------------------------------------------------------------------------

TEST_F(SolvoAudioGateway, EachRequestGetsItsCodeAndLine) {
    struct AudioCase {
        const char* what;
        const char* word;
        std::vector<std::string> values;  // SectionName first
        int code;
        std::string line;  // for the speaker
        const char* logged = "";
    };
    const AudioCase cases[] = {
        {"a read by address text", "SENDSOLVOAUDIOGROUPVALUEREADDATAGRAM", {"SOLVOAUDIOEIBD", "1/2/3"}, 0,
         "GETVALUE|1/2/3\n"},
        {"a read by hexadecimal number", "sendsolvoaudiogroupvaluereaddatagram", {"SOLVOAUDIOEIBD", "0A03"}, 0,
         "GETVALUE|1/2/3\n"},
        {"a read of no number", "SENDSOLVOAUDIOGROUPVALUEREADDATAGRAM", {"SOLVOAUDIOEIBD", "zz"}, 2311, "",
         "'Destination' tag is not a valid Solvo Group Address"},
        {"a read past 16 bits", "SENDSOLVOAUDIOGROUPVALUEREADDATAGRAM", {"SOLVOAUDIOEIBD", "32/0/0"}, 2311, ""},
        {"a write as received", "SENDSOLVOAUDIOGROUPVALUEWRITEDATAGRAM",
         {"SOLVOAUDIOEIBD", "1/2/3", "DPTQuessaScene", "65"}, 0, "SETVALUE|1/2/3|DPTQuessaScene|65\n"},
        {"a write to a hexadecimal number", "SENDSOLVOAUDIOGROUPVALUEWRITEDATAGRAM",
         {"SOLVOAUDIOEIBD", "0A03", "DPTQuessaScene", "65"}, 2311, ""},
        {"a write of no type", "SENDSOLVOAUDIOGROUPVALUEWRITEDATAGRAM", {"SOLVOAUDIOEIBD", "1/2/3", "", "1"}, 2312, "",
         "'DPT' tag is not a valid Solvo value"},
        {"a write the type cannot carry", "SENDSOLVOAUDIOGROUPVALUEWRITEDATAGRAM",
         {"SOLVOAUDIOEIBD", "1/2/3", "DPTQuessaScene", "abc"}, 2313, "",
         "'Payload' tag is not valid for given Solvo datalength"},
        {"an object value", "SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", {"SOLVOAUDIOEIBD", "0", "20", "5"}, 0,
         "SETVALUE|1/6/0|DPTChannel|05\n"},
        {"an object's label", "SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", {"SOLVOAUDIOEIBD", "6", "40", "on"}, 0,
         "SETVALUE|1/5/0|DPTOnOff|01\n"},
        {"a field beside the held one", "SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", {"SOLVOAUDIOEIBD", "3", "31", "1"}, 0,
         "SETVALUE|1/4/1|DPTMemoryControl|13\n"},
        {"an index of no number", "SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", {"SOLVOAUDIOEIBD", "x", "20", "5"}, 2315, "",
         "strtol failed with error converting array index x to number"},
        {"index -1", "SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", {"SOLVOAUDIOEIBD", "-1", "20", "5"}, 2315, "",
         "array index -1 out of bound 7"},
        {"index at the count", "SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", {"SOLVOAUDIOEIBD", "7", "20", "5"}, 2315, ""},
        {"an empty slot", "SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", {"SOLVOAUDIOEIBD", "1", "20", "5"}, 2321, "",
         "system element at array index 1 not found, check!"},
        {"a slot whose group is no number", "SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", {"SOLVOAUDIOEIBD", "4", "35", "1"},
         2311, ""},
        {"a slot of no type", "SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", {"SOLVOAUDIOEIBD", "5", "36", "1"}, 2312, ""},
        {"no such label", "SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", {"SOLVOAUDIOEIBD", "6", "40", "maybe"}, 2312, "",
         "payload maybe is not valid for the DPT DPTOnOff"},
        {"an alignment", "ALIGNSOLVOAUDIOOBJECTVALUE", {"NO-VALUE", "20", "7"}, 0, ""},
        {"an alignment of no id", "ALIGNSOLVOAUDIOOBJECTVALUE", {"NO-VALUE", "abc", "7"}, 2315, ""},
    };
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolvoAudioGatewayImage image = plant();
        SolvoAudioCommand command;
        const std::string out = hvratest::capture_stdout(
            [&] { command = solvoaudio_serve_command(image, {c.word, c.values}); });
        EXPECT_EQ(command.code, c.code);
        EXPECT_EQ(command.line, c.line);
        EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        // Only an alignment changes what the gateway holds, and only the object it names.
        const bool aligned = c.code == 0 && std::string(c.word) == "ALIGNSOLVOAUDIOOBJECTVALUE";
        EXPECT_EQ(image.outgoing[0].Element.CurrentValue, aligned ? "7" : "3");
        EXPECT_EQ(image.outgoing[6].Element.CurrentValue, "0");
    }
}

TEST_F(SolvoAudioGateway, GrammarServesTheFourWords) {
    const auto parse = [](const std::string& text) {
        return gwrequest::parse_request(text, solvoaudio_command_grammar());
    };
    EXPECT_TRUE(parse("Request: ALIGNSOLVOAUDIOOBJECTVALUE\nSectionName: x\nObjectId: 1\nPayload: 2\n\n").ok());
    EXPECT_TRUE(parse("Request: ALIGNSOLVOAUDIOOBJECTVALUE\nSectionName: x\nObjectId: 1\nPayload: 2\n").ok())
        << "the closing line may be missing";
    EXPECT_EQ(parse("Request: SENDSOLVOAUDIOGROUPVALUEREADDATAGRAM\nSectionName: x\nDPT: 1\n\n").fault,
              gwrequest::Fault::TagLine);
    EXPECT_EQ(parse("Request: SENDSOLVOAUDIOGROUPVALUEREADDATAGRAM\nSectionName: x\nDestination: 1/2/3\nmore\n").fault,
              gwrequest::Fault::NotClosed);
    EXPECT_EQ(parse("Request: SENDSOLVOGROUPVALUEREADDATAGRAM\nSectionName: x\nDestination: 1/2/3\n\n").fault,
              gwrequest::Fault::UnknownWord)
        << "the bus gateway's word";
}

// ---- Listener lines -----------------------------------------------------------------------------

struct Report {
    std::string object;
    std::string value;
    bool operator==(const Report&) const = default;
};

void PrintTo(const Report& r, std::ostream* os) { *os << r.object << "=" << r.value; }

// Hands each line to the intake; what reached the core, in order.
struct Taken {
    std::vector<Report> reports;
    std::string console;
    int memory = -1;
    int action = -1;
};

Taken take(SolvoAudioGatewayImage& image, const std::vector<std::string>& lines, int core_answer = 0) {
    Taken run;
    SolvoAudioTelegramIntake intake(image, [&](std::string_view request, std::span<const hvrad_fsmparam> params) {
        EXPECT_EQ(request, "RECEIVESOLVOAUDIODATAGRAMGA");
        EXPECT_EQ(params.size(), 2u);
        run.reports.push_back({params[0].str(), params[1].str()});
        return core_answer;
    });
    run.console = hvratest::capture_stdout([&] {
        for (const std::string& line : lines) {
            const std::vector<std::string_view> fields = pipelines::split_fields(line);
            ASSERT_GE(fields.size(), 6u);
            intake.take(std::span(fields).first(6));
        }
    });
    run.memory = intake.memory();
    run.action = intake.action();
    return run;
}

std::string line(const char* destination, const char* length, const char* payload,
                 const char* type = "MULTICASTGROUP") {
    return std::string("RECDGRAM|1.1.4|") + destination + "|" + type + "|" + length + "|" + payload;
}

TEST_F(SolvoAudioGateway, ListenerLinesReachTheCore) {
    // Memory control: memory in the low nibble, action in the high one.
    const std::string memory8 = line("1/4/1", "8", "08");
    const std::string memory1 = line("1/4/1", "8", "01");
    const std::string up = line("1/4/2", "1", "01");
    const std::string down = line("1/4/2", "1", "00");
    struct AudioCase {
        const char* what;
        std::vector<std::string> lines;
        std::vector<Report> reports;
        int memory;
        int action;
        const char* logged = "";
    };
    const AudioCase cases[] = {
        {"up before any memory: from -1 to 0", {up}, {{"32", "1"}}, 0, 0},
        {"down before any memory: the floor 1", {down}, {{"32", "0"}}, 1, 0},
        {"up at 8 stays 8; listening on the control's address",
         {memory8, up},
         {{"30", "8"}, {"31", "0"}, {"52", "0"}, {"32", "1"}},
         8,
         0},
        {"down at 1 stays 1", {memory1, down}, {{"30", "1"}, {"31", "0"}, {"52", "0"}, {"32", "0"}}, 1, 0},
        {"memory info: its memory and the listening of its address; memory_2 filtered out",
         {line("1/4/3", "24", "0528BE")},
         {{"33", "5"}, {"50", "1"}, {"51", "0"}},
         5,
         0,
         " ----- scanned memory 2"},
        {"memory info on memory 2: its frequency object too",
         {line("1/4/3", "24", "0228BE")},
         {{"33", "2"}, {"34", "104.30"}, {"50", "0"}, {"51", "0"}},
         2,
         0},
        {"memory changed: the first entry of the address and memory",
         {line("1/4/1", "8", "13")},
         {{"30", "3"}, {"31", "1"}, {"60", "1"}},
         3,
         1},
        {"an action of no meaning", {line("1/4/1", "8", "23")}, {{"30", "3"}, {"31", "2"}}, 3, 2,
         "error field 'action' of DPT 'DPTMemoryControl' has unknown value '2'"},
        {"a label in place of the value", {line("1/5/0", "1", "01")}, {{"40", "on"}}, -1, -1},
        {"another frame type", {line("1/5/0", "1", "01", "UNICASTPROPERTY")}, {}, -1, -1,
         "unknown FrameType 'UNICASTPROPERTY' from solvoaudiolisteners, ignoring notify"},
        {"an address not loaded", {line("2/0/0", "1", "01")}, {}, -1, -1,
         "no information loaded for destination group address 2/0/0, skip current datagram"},
        {"an address that is none", {line("x/y", "1", "01")}, {}, -1, -1,
         "convert_hexstringtosolvoaudiogroupaddress with error for destination group address x/y"},
        {"a length no type of the address has", {line("1/5/0", "16", "0001")}, {}, -1, -1,
         "has been recognized, but no compatible data length found, check with web loader!"},
        {"a length of no number", {line("1/5/0", "one", "01")}, {}, -1, -1,
         "strtol failed with error 'Invalid argument' for datalen 'one', skip current datagram"},
        {"a payload that does not decode", {line("1/5/0", "1", "ZZ")}, {}, -1, -1},
    };
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolvoAudioGatewayImage image = plant();
        const Taken run = take(image, c.lines);
        EXPECT_EQ(run.reports, c.reports);
        EXPECT_EQ(run.memory, c.memory);
        EXPECT_EQ(run.action, c.action);
        EXPECT_NE(run.console.find(c.logged), std::string::npos) << run.console;
    }
}

TEST_F(SolvoAudioGateway, ValueStaysInTheImageWhenTheCoreRefuses) {
    SolvoAudioGatewayImage image = plant();
    const Taken run = take(image, {line("1/6/0", "8", "05")}, 13);
    EXPECT_EQ(run.reports, (std::vector<Report>{{"20", "5"}}));
    EXPECT_EQ(image.gincoming.find(0x0E00)->GrpoElement[0].Objects[0].CurrentValue, "5");
    EXPECT_NE(run.console.find("SolvoAUDIOGateway->perform_SolvoAUDIOGateway error notifying incoming datagram to "
                               "fsmcore (group address 1/6/0, DPT DPTChannel, Object 20,5)"),
              std::string::npos)
        << run.console;
}

// A value the core refused stays owed: each later pass of the loop sends it
// again until the core took it, and then no more; a newer value of the object
// replaces the owed one. One error line per change of the core's answer.
TEST_F(SolvoAudioGateway, ARefusedValueIsSentAgainAtLaterPassesUntilTaken) {
    SolvoAudioGatewayImage image = plant();
    std::vector<int> answers = {13, 13, 13, 0};
    std::vector<Report> reports;
    SolvoAudioTelegramIntake intake(image, [&](std::string_view, std::span<const hvrad_fsmparam> params) {
        reports.push_back({params[0].str(), params[1].str()});
        const int answer = answers.empty() ? 0 : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return answer;
    });
    const std::vector<std::string> lines = {line("1/6/0", "8", "05"), line("1/6/0", "8", "07")};
    const auto take_line = [&](const std::string& text) {
        const std::vector<std::string_view> fields = pipelines::split_fields(text);
        intake.take(std::span(fields).first(6));
    };
    const std::string console = hvratest::capture_stdout([&] {
        take_line(lines[0]);
        intake.owed_reports(std::chrono::steady_clock::now() + std::chrono::seconds(1));
        take_line(lines[1]);
        for (int pass = 2; pass < 6; ++pass)
            intake.owed_reports(std::chrono::steady_clock::now() + std::chrono::seconds(pass));
    });
    EXPECT_EQ(reports, (std::vector<Report>{{"20", "5"}, {"20", "5"}, {"20", "7"}, {"20", "7"}}));
    const std::string refused = "error notifying incoming datagram to fsmcore (group address 1/6/0, DPT DPTChannel";
    const size_t first = console.find(refused);
    EXPECT_NE(first, std::string::npos) << console;
    EXPECT_EQ(console.find(refused, first + 1), std::string::npos) << console;
}

TEST_F(SolvoAudioGateway, DisruptedAddressLosesItsValidity) {
    SolvoAudioGatewayImage image = plant();
    image.gincoming.find(0x0E02)->IsValid = 1;
    const Taken run = take(image, {line("1/6/0", "8", "05")});
    EXPECT_EQ(image.gincoming.find(0x0E00)->IsValid, 1);
    EXPECT_EQ(image.gincoming.find(0x0E02)->IsValid, 0);
    EXPECT_NE(run.console.find("group address 1/6/2 disrupted by 1/6/0"), std::string::npos) << run.console;
}

TEST_F(SolvoAudioGateway, MemoryStateLastsAcrossAddresses) {
    SolvoAudioGatewayImage image = plant();
    // Memory 3 changed on 1/4/1; a skip frame on another address then listens on its own.
    const Taken run = take(image, {line("1/4/1", "8", "13"), line("1/4/2", "1", "01"), line("1/4/3", "24", "0428BE")});
    EXPECT_EQ(run.reports, (std::vector<Report>{
                               {"30", "3"}, {"31", "1"}, {"60", "1"}, {"32", "1"}, {"33", "4"}, {"50", "0"}, {"51", "0"}}));
    EXPECT_EQ(run.memory, 4);
    EXPECT_EQ(run.action, 0);
}

}  // namespace
