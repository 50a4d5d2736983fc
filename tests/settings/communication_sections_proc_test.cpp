// The section and property readers against a real main database manager:
// the count they report in each case, the rows they take and refuse, and the
// caller's room, which they never write past.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "communication_sections.h"
#include "main_manager_fixture.h"

using namespace managertest;
using hvratest::capture_stdout;

namespace {

// The tests fill a real database through sql(), call a reader inside capture_stdout and then
// compare three results: the count it set, the records it filled and the console lines it wrote. A
// count above zero is the number of records filled, -1 means the manager answered with no rows,
// and 0 means the read failed. Rows are stored straight in the database, while the readers get
// them through the manager, so a test that expects rows calls start_manager() before it reads.
// Room supplies the records and shows whether a reader wrote past its span.
class Sections : public MainManagerFixture {};

// Room for more records than the readers are given, with a marked record
// just past the span: it must come back untouched.
template <typename Record, size_t N>
struct Room {
    // One record more than N is allocated, so a write just past the span lands in owned memory and
    // shows up as a failed comparison instead of undefined behaviour.
    std::array<Record, N + 1> records{};
    Room() { records[N].Name = "untouched"; }
    // The span stops at N, so a reader sees a capacity of N and knows nothing of the marked record
    // at index N.
    std::span<Record> span() { return std::span(records).first(N); }
    const Record& beyond() const { return records[N]; }
};

// Of the four rows, 13 is disabled and 14 is of another type, which leaves 11 and 12 for the plain
// read. The custom read also filters on process 6 and keeps only 12.
TEST_F(Sections, EnabledSectionsOfATypeAndOfAProcess) {
    start_manager();
    ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
                  "(11, 'PANEL-A', 'ground floor', 'BENTEL', 1, 5), (12, 'PANEL-B', NULL, 'BENTEL', 1, 6), "
                  "(13, 'PANEL-OFF', 'x', 'BENTEL', 0, 5), (14, 'KNX', 'x', 'EIB', 1, 5);"),
              "");
    Room<communication_section, 20> room;
    // Starts at a value no read here gives, so a reader that leaves the count alone is noticed.
    int count = 99;
    const std::string out = capture_stdout([&] { retrive_communication_sections("BENTEL", room.span(), count); });
    ASSERT_EQ(count, 2);
    EXPECT_EQ(room.records[0].Id, 11);
    EXPECT_EQ(room.records[0].Name, "PANEL-A");
    EXPECT_EQ(room.records[0].Type, "BENTEL");
    EXPECT_EQ(room.records[0].Description, "ground floor");
    EXPECT_EQ(room.records[1].Id, 12);
    // A NULL description is accepted: the record is kept with an empty text and a warning is
    // written. An empty name, by contrast, stops the read (see BadRowsStopTheRead).
    EXPECT_EQ(room.records[1].Description, "");
    EXPECT_NE(out.find(warning_line("Empty communication section 'description' value")), std::string::npos) << out;

    Room<communication_section, 20> own;
    const std::string custom =
        capture_stdout([&] { retrive_communication_sections_custom("BENTEL", own.span(), count, 6); });
    ASSERT_EQ(count, 1);
    EXPECT_EQ(own.records[0].Id, 12);
    EXPECT_NE(custom.find(warning_line("Empty retrive_communication_sections_custom section 'description' value")),
              std::string::npos)
        << custom;
    // The count from the custom read says how many records to release. It has to be passed before
    // another read overwrites it.
    EXPECT_EQ(free_communication_sections_custom(count, own.span()), 0);
    EXPECT_EQ(own.records[0].Name, "");
    EXPECT_EQ(own.records[0].Type, "");
}

// Nothing to read: -1 when the manager answers without rows, 0 when it
// cannot be asked.
TEST_F(Sections, CountsWhenThereIsNothingToRead) {
    // The manager is not running yet, so the first two reads take the path where it cannot be
    // asked and give 0. Moving start_manager() above them would turn them into reads without rows,
    // which give -1.
    Room<communication_section, 20> room;
    int count = 99;
    std::string out = capture_stdout([&] { retrive_communication_sections("BENTEL", room.span(), count); });
    EXPECT_EQ(count, 0);
    EXPECT_NE(out.find(error_line(
                  "retrive_communication_sections->error: make_DBManager_local_query failed for section of type 'BENTEL'")),
              std::string::npos)
        << out;
    Room<communication_section_property, 10> props;
    out = capture_stdout(
        [&] { retrive_communication_section_properties("HVRA_BENTEL_CONFIGURATION", 11, props.span(), count); });
    EXPECT_EQ(count, 0);
    EXPECT_NE(out.find(error_line("retrive_communication_section_properties->error: make_DBManager_local_query failed "
                                  "for section Id=11 on table 'HVRA_BENTEL_CONFIGURATION'")),
              std::string::npos)
        << out;

    start_manager();
    // Section 11 is disabled and 12 belongs to process 5, so asking for BENTEL with process 7
    // matches neither, although the type itself has an enabled row.
    ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
                  "(11, 'PANEL-OFF', 'x', 'BENTEL', 0, 5), (12, 'PANEL-A', 'x', 'BENTEL', 1, 5);"),
              "");
    struct Case {
        const char* type;
        int process_id;  // -1: the plain read
        std::string line;
    };
    const Case cases[] = {
        {"EDP", -1, "No communication sections founded of type 'EDP'"},
        {"BENTEL", 7, "No communication sections founded of type 'BENTEL' for process id '7'"},
        // A type with a quote is only ever a type that matches nothing.
        {"BENTEL' OR '1'='1", -1, "No communication sections founded of type 'BENTEL' OR '1'='1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // If the quote in the last type ended the SQL text, the added OR would match stored rows
        // and the count would be positive. It stays at -1, and the warning shows the type exactly
        // as it was passed.
        out = capture_stdout([&] {
            if (c.process_id < 0)
                retrive_communication_sections(c.type, room.span(), count);
            else
                retrive_communication_sections_custom(c.type, room.span(), count, c.process_id);
        });
        EXPECT_EQ(count, -1);
        EXPECT_NE(out.find(warning_line(c.line)), std::string::npos) << out;
    }
    // This test stores no property for section 12, so the section exists but has nothing to read,
    // which is -1 and a warning rather than an error.
    out = capture_stdout(
        [&] { retrive_communication_section_properties("HVRA_BENTEL_CONFIGURATION", 12, props.span(), count); });
    EXPECT_EQ(count, -1);
    EXPECT_NE(out.find(warning_line("No property founded for communication section Id=12")), std::string::npos) << out;
}

// A row with an unreadable id or an empty name stops the read with 0, and the
// records filled before it are emptied again.
TEST_F(Sections, BadRowsStopTheRead) {
    // A fixture table whose ID column takes any text, as a damaged database might.
    ASSERT_EQ(sql("DROP TABLE HVRAD_COMMUNICATION_SECTION; CREATE TABLE HVRAD_COMMUNICATION_SECTION (ID TEXT, NAME "
                  "TEXT, DESCRIPTION TEXT, TYPE TEXT, ENABLE_FLAG INTEGER, PROCESS_ID INTEGER);"),
              "");
    start_manager();
    struct Case {
        const char* id;
        const char* name;
        std::string line;
    };
    // Each row breaks one rule: characters after the number, a negative id, an id one above the
    // largest 32-bit int (2147483647), an empty id, and an empty name. The error line shows an
    // empty id as '' but an empty name as 'null'.
    const Case cases[] = {
        {"12a", "B", "retrive_communication_sections->error: Invalid communication section 'id' value '12a'"},
        {"-3", "B", "retrive_communication_sections->error: Invalid communication section 'id' value '-3'"},
        {"2147483648", "B",
         "retrive_communication_sections->error: Invalid communication section 'id' value '2147483648'"},
        {"", "B", "retrive_communication_sections->error: Invalid communication section 'id' value ''"},
        {"2", "", "retrive_communication_sections->error: Invalid communication section 'name' value 'null'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("id '") + c.id + "' name '" + c.name + "'");
        // The table is cleared for each case and gets a good row with id 1 followed by the bad
        // one, so the reader has already filled a record when it meets the fault.
        ASSERT_EQ(sql(std::string("DELETE FROM HVRAD_COMMUNICATION_SECTION;"
                                  "INSERT INTO HVRAD_COMMUNICATION_SECTION VALUES ('1', 'A', 'x', 'SAI', 1, 1), ('") +
                      c.id + "', '" + c.name + "', 'x', 'SAI', 1, 1);"),
                  "");
        Room<communication_section, 20> room;
        int count = 99;
        const std::string out = capture_stdout([&] { retrive_communication_sections("SAI", room.span(), count); });
        EXPECT_EQ(count, 0);
        EXPECT_EQ(room.records[0].Name, "") << "the good row before is not kept";
        // The good row had id 1, so -1 here shows that the id is reset along with the name.
        EXPECT_EQ(room.records[0].Id, -1);
        EXPECT_NE(out.find(error_line(c.line)), std::string::npos) << out;
    }
}

TEST_F(Sections, PropertiesOfASection) {
    start_manager();
    ASSERT_EQ(sql("INSERT INTO HVRA_BENTEL_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                  "('serial_port', '/dev/ttyS1', 11), ('serial_speed', '9600', 11), ('other', 'x', 99), "
                  "('serial_port', '/dev/ttyS2', 12), ('serial_speed', '', 12), "
                  "('', '1', 13);"),
              "");
    struct Case {
        int section;
        int count;
        // Compared from slot 0 whatever the count is, so a case with count 0 can still check that
        // its first slot is empty.
        std::vector<std::pair<std::string, std::string>> kept;
        std::string line;  // an error line expected, if any
    };
    // Section 12 has a good serial_port row before the one with the empty value. Its expected pair
    // of empty texts means that /dev/ttyS2 was cleared again when the read stopped. The row of
    // section 99 must appear in no case.
    const Case cases[] = {
        {11, 2, {{"serial_port", "/dev/ttyS1"}, {"serial_speed", "9600"}}, ""},
        {12, 0, {{"", ""}},
         "retrive_communication_section_properties->error: Invalid communication section property 'value' value "
         "'null'"},
        {13, 0, {{"", ""}},
         "retrive_communication_section_properties->error: Invalid communication section property 'name' value 'null'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        Room<communication_section_property, 10> room;
        int count = 99;
        const std::string out = capture_stdout(
            [&] { retrive_communication_section_properties("HVRA_BENTEL_CONFIGURATION", c.section, room.span(), count); });
        EXPECT_EQ(count, c.count);
        for (size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(room.records[i].Name, c.kept[i].first);
            EXPECT_EQ(room.records[i].Value, c.kept[i].second);
        }
        if (!c.line.empty()) {
            EXPECT_NE(out.find(error_line(c.line)), std::string::npos) << out;
        }
    }
}

// More rows than the caller has room for: the room is filled, the rest is
// left unread with a warning, and nothing past the room is written.
TEST_F(Sections, MoreRowsThanSlots) {
    start_manager();
    std::string rows;
    for (int i = 1; i <= 12; ++i) {
        // Builds ('p1', 'v', 21), ('p2', 'v', 21) and so on up to p12, with the comma put before
        // every row but the first.
        rows += (i > 1 ? ", " : "") + std::string("('p") + std::to_string(i) + "', 'v', 21)";
    }
    // The sections are stored without an enable flag or a process, so the test relies on the
    // table's defaults making them count as enabled.
    ASSERT_EQ(sql("INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES " + rows + ";"
                  "INSERT INTO HVRAD_COMMUNICATION_SECTION (NAME, DESCRIPTION, TYPE) VALUES "
                  "('S1', 'd', 'EIB'), ('S2', 'd', 'EIB'), ('S3', 'd', 'EIB'), ('S4', 'd', 'EIB');"),
              "");
    Room<communication_section_property, 10> props;
    int count = 0;
    std::string out = capture_stdout(
        [&] { retrive_communication_section_properties("HVRA_EIB_CONFIGURATION", 21, props.span(), count); });
    // The count is the number of slots filled, 10, while the warning gives the full 12. A caller
    // can therefore loop up to the count without leaving its room.
    EXPECT_EQ(count, 10);
    EXPECT_EQ(props.records[9].Name, "p10");
    EXPECT_EQ(props.beyond().Name, "untouched");
    EXPECT_NE(out.find("12 properties found for communication section Id=21, only the first 10 are used"),
              std::string::npos)
        << out;

    // The same limit on the section reader: four rows for three slots, so S3 is the last one kept
    // and S4 must not replace the marked record.
    Room<communication_section, 3> sections;
    out = capture_stdout([&] { retrive_communication_sections("EIB", sections.span(), count); });
    EXPECT_EQ(count, 3);
    EXPECT_EQ(sections.records[2].Name, "S3");
    EXPECT_EQ(sections.beyond().Name, "untouched");
    EXPECT_NE(out.find("4 communication sections of type 'EIB' found, only the first 3 are used"), std::string::npos)
        << out;
}

}  // namespace
