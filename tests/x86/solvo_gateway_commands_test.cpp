// The Solvo gateway's eight request words: each word with good values, each
// check's code in the table's order, the address rewriting, the object words
// over a small objects space with labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solvo_gateway_commands.h"

namespace {

using gwrequest::Fault;

system2knx slot(int32_t index, int32_t id, const char* group, const char* dpt, const char* field, int32_t bits,
                const char* current) {
    system2knx s;
    s.Index = index;
    s.IsPresent = 1;
    s.Element.ObjectID = id;
    s.Element.GroupAddress = group;
    s.Element.Dpt = dpt;
    s.Element.DptFieldName = field;
    s.Element.BitLength = bits;
    s.Element.CurrentValue = current;
    s.Element.IsValid = 1;
    return s;
}

folelement label(const char* dpt, const char* field, const char* value, const char* symbol) {
    folelement l;
    l.IsPresent = 1;
    l.Dpt = dpt;
    l.DptFieldName = field;
    l.NumValue = value;
    l.SymValue = symbol;
    l.LblValue = symbol;
    return l;
}

// Slots: 0 a switch on 0A03, 1 absent, 2 a climate report, 3 a scene whose
// field has labels, 4 an address that is no number, 5 no type.
SolvoGatewayImage image() {
    SolvoGatewayImage i;
    i.outgoing = {slot(0, 10, "0A03", "DPT_Switch", "On", 1, "0"),
                  system2knx{1, 0, {}},
                  slot(2, 12, "0A04", "DPTInfoClimaReport", "Mode", 8, "0"),
                  slot(3, 13, "0A05", "DPTQuessaScene", "Scene", 8, "0"),
                  slot(4, 14, "zz", "DPT_Switch", "On", 1, "0"),
                  slot(5, 15, "0A06", "", "On", 1, "0")};
    i.outgoing_num = 6;
    i.fol = {label("DPTQuessaScene", "Scene", "4", "evening"), folelement{}};
    i.fol_num = 2;
    return i;
}

struct Case {
    std::string request;  // the tag lines after "Request: "
    int code;
    SolvoChild child;
    std::string line;
};

SolvoCommand serve(SolvoGatewayImage& plant, const std::string& text) {
    const gwrequest::Parse parse = gwrequest::parse_request("Request: " + text + "\n", solvo_command_grammar());
    EXPECT_EQ(parse.fault, Fault::None) << text;
    return solvo_serve_command(plant, parse.request);
}

TEST(SolvoCommands, WordsAndTheirChecksInOrder) {
    const std::string prop = "SENDSOLVOPROPERTYREADDATAGRAM\nSectionName: SOLVOEIBD\n";
    const std::string fp = "SENDSOLVOFUNCTIONPROPERTYCOMMANDDATAGRAM\nSectionName: SOLVOEIBD\n";
    const std::string write = "SENDSOLVOGROUPVALUEWRITEDATAGRAM\nSectionName: SOLVOEIBD\n";
    const Case cases[] = {
        {"SENDSOLVOGROUPVALUEREADDATAGRAM\nSectionName: SOLVOEIBD\nDestination: 1/2/3", 0, SolvoChild::Speaker,
         "GETVALUE|1/2/3\n"},
        // A hexadecimal number is made 3-Level.
        {"SENDSOLVOGROUPVALUEREADDATAGRAM\nSectionName: SOLVOEIBD\nDestination: 0A03", 0, SolvoChild::Speaker,
         "GETVALUE| 1/2/  3\n"},
        {"SENDSOLVOGROUPVALUEREADDATAGRAM\nSectionName: SOLVOEIBD\nDestination: zz", 2011, SolvoChild::None, ""},
        {"SENDSOLVOGROUPVALUEREADDATAGRAM\nSectionName: SOLVOEIBD\nDestination: 40/0/0", 2011, SolvoChild::None, ""},
        {write + "Destination: 1/2/3\nDPT: DPTDimmingValue\nPayload: 50", 0, SolvoChild::Speaker,
         "SETVALUE|1/2/3|DPTDimmingValue|50\n"},
        {write + "Destination: 1.2.3\nDPT: \nPayload: x", 2011, SolvoChild::None, ""},
        {write + "Destination: 1/2/3\nDPT: \nPayload: x", 2012, SolvoChild::None, ""},
        {write + "Destination: 1/2/3\nDPT: DPTDimmingValue\nPayload: 101", 2013, SolvoChild::None, ""},
        {prop + "Source: 1.1.250\nDestination: 1114\nObjectIndex: 0\nPropertyID: 11\nStartAddress: 1\n"
                "ElementCount: 1",
         0, SolvoChild::PropertyRead, "PROPREAD|1.1.250|1.1.20|0|11|1|1\n"},
        {prop + "Source: 1.1\nDestination: 1114\nObjectIndex: 0\nPropertyID: 11\nStartAddress: 1\nElementCount: 1",
         2014, SolvoChild::None, ""},
        // Without "/" the destination is read as a hexadecimal number.
        {prop + "Source: 1.1.250\nDestination: 1.1.20\nObjectIndex: 0\nPropertyID: 11\nStartAddress: 1\n"
                "ElementCount: 1",
         2011, SolvoChild::None, ""},
        {prop + "Source: 1.1.250\nDestination: 1114\nObjectIndex: 300\nPropertyID: 11\nStartAddress: 1\n"
                "ElementCount: 1",
         2015, SolvoChild::None, ""},
        {prop + "Source: 1.1.250\nDestination: 1114\nObjectIndex: 0\nPropertyID: x\nStartAddress: 1\n"
                "ElementCount: 1",
         2016, SolvoChild::None, ""},
        {prop + "Source: 1.1.250\nDestination: 1114\nObjectIndex: 0\nPropertyID: 11\nStartAddress: FFFF\n"
                "ElementCount: 1",
         2017, SolvoChild::None, ""},
        {prop + "Source: 1.1.250\nDestination: 1114\nObjectIndex: 0\nPropertyID: 11\nStartAddress: 1\n"
                "ElementCount: 16",
         2018, SolvoChild::None, ""},
        {fp + "Source: 1.1.250\nDestination: 1.1.20\nObjectIndex: 3\nPropertyID: 52\nDataLength: 1\nPayload: 09", 0,
         SolvoChild::FunctionProperty, "FUNCPROPCOMMAND|1.1.250|1.1.20|3|52|1|09\n"},
        {"SENDSOLVOFUNCTIONPROPERTYSTATEREADDATAGRAM\nSectionName: SOLVOEIBD\nSource: 1.1.250\nDestination: "
         "1.1.20\nObjectIndex: 3\nPropertyID: 52\nDataLength: 1\nPayload: 09",
         0, SolvoChild::FunctionProperty, "FUNCPROPSTATEREAD|1.1.250|1.1.20|3|52|1|09\n"},
        {fp + "Source: 1.1.250\nDestination: 1114\nObjectIndex: 3\nPropertyID: 52\nDataLength: 1\nPayload: 09",
         2011, SolvoChild::None, ""},
        {fp + "Source: 1.1.250\nDestination: 1.1.20\nObjectIndex: 3\nPropertyID: 52\nDataLength: 256\nPayload: 09",
         2019, SolvoChild::None, ""},
        {fp + "Source: 1.1.250\nDestination: 1.1.20\nObjectIndex: 3\nPropertyID: 52\nDataLength: 15\nPayload: 09",
         2020, SolvoChild::None, ""},
        {"SENDSOLVOPROPERTYWRITEDATAGRAM\nSectionName: SOLVOEIBD\nDestination: 1/2/3\nmore\n", 2001,
         SolvoChild::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        SolvoGatewayImage plant = image();
        const SolvoCommand got = serve(plant, c.request);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.child, c.child);
        EXPECT_EQ(got.line, c.line);
    }
}

TEST(SolvoCommands, ObjectValueByIndex) {
    const Case cases[] = {
        {"0\nObjectId: 10\nPayload: 1", 0, SolvoChild::Speaker, "SETVALUE| 1/2/  3|DPT_Switch|01\n"},
        // A symbol of the field's labels is its value.
        {"3\nObjectId: 13\nPayload: evening", 0, SolvoChild::Speaker, "SETVALUE| 1/2/  5|DPTQuessaScene|04\n"},
        {"3\nObjectId: 13\nPayload: morning", 2012, SolvoChild::None, ""},
        {"6\nObjectId: 10\nPayload: 1", 2015, SolvoChild::None, ""},
        {"-1\nObjectId: 10\nPayload: 1", 2015, SolvoChild::None, ""},
        {"abc\nObjectId: 10\nPayload: 1", 2015, SolvoChild::None, ""},
        {"1\nObjectId: 10\nPayload: 1", 2021, SolvoChild::None, ""},
        // A climate report is never written: answered 0, nothing sent.
        {"2\nObjectId: 12\nPayload: 1", 0, SolvoChild::None, ""},
        {"4\nObjectId: 14\nPayload: 1", 2011, SolvoChild::None, ""},
        {"5\nObjectId: 15\nPayload: 1", 2012, SolvoChild::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        SolvoGatewayImage plant = image();
        const SolvoCommand got =
            serve(plant, "SENDSOLVOOBJECTVALUEDATAGRAM\nSectionName: SOLVOEIBD\nIndex: " + c.request);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.child, c.child);
        EXPECT_EQ(got.line, c.line);
    }
}

TEST(SolvoCommands, AlignChangesTheHeldValues) {
    SolvoGatewayImage plant = image();
    EXPECT_EQ(serve(plant, "ALIGNSOLVOOBJECTVALUE\nSectionName: any\nObjectId: abc\nPayload: 1").code, 2015);
    EXPECT_EQ(serve(plant, "ALIGNSOLVOOBJECTVALUE\nSectionName: any\nObjectId: 99\nPayload: 1").code, 0);
    for (const system2knx& s : plant.outgoing) EXPECT_EQ(s.Element.CurrentValue, s.IsPresent ? "0" : "");
    const SolvoCommand aligned = serve(plant, "ALIGNSOLVOOBJECTVALUE\nSectionName: any\nObjectId: 10\nPayload: 1");
    EXPECT_EQ(aligned.code, 0);
    EXPECT_EQ(aligned.child, SolvoChild::None);
    EXPECT_EQ(plant.outgoing[0].Element.CurrentValue, "1");
    // The next object value of the slot's group is built on it.
    EXPECT_EQ(plant.outgoing[3].Element.CurrentValue, "0");
}

TEST(SolvoCommands, Grammar) {
    const auto parse = [](const std::string& text) { return gwrequest::parse_request(text, solvo_command_grammar()); };
    EXPECT_EQ(parse("Request: SENDSOLVOGROUPVALUEREADDATAGRAM\nSectionName: S\nDestination: 1/2/3\n").fault,
              Fault::None)
        << "may end after the line feed of its last tag line";
    EXPECT_EQ(parse("Request: sendsolvogroupvaluereaddatagram\nsectionname: S\ndestination: 1/2/3\n\n").fault,
              Fault::None)
        << "words and tags without regard to case";
    EXPECT_EQ(parse("Request: SENDSOLVOGROUPVALUEREADDATAGRAM\nSectionName: S\nDestination: 1/2/3").fault,
              Fault::TagLine)
        << "ending inside its last tag line";
    EXPECT_EQ(parse("Request: SENDSOLVOGROUPVALUEREADDATAGRAM\nSectionName: S\nDestination: 1/2/3\nmore\n").fault,
              Fault::NotClosed);
    EXPECT_EQ(parse("Request: SENDSOLVOSOMETHING\nSectionName: S\n\n").fault, Fault::UnknownWord);
}

}  // namespace
