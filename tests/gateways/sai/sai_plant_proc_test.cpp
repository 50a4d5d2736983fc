// The SAI plant and settings readers against a real main manager on SAI
// fixture tables: what each reader loads of the web loader's rows, and the
// edge cases: a zone whose partialization is not loaded, a zone's 21st
// device, a failed partialization query, field rows stored out of order, a
// flag "abc", a key matched by its prefix, a device name over 511 characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SAIGatewayutil.h"
#include "SAIutil.h"
#include "dbsettings_gateways.h"
#include "logging.h"
#include "main_manager_fixture.h"
#include "sai_plant.h"
#include "solvo_plant.h"
#include "testsupport.h"

using managertest::sql;

namespace {

// Communication sections 7 and 8 in SectionPropertiesAndSettings carry this process id, and
// section 9 carries 22, so a read for 21 has to pass over 'OTHER'. The INSERT there spells the 21
// out in its SQL text; change the two together.
constexpr int kProcessId = 21;

// Partializations 40 and 42 (and 44, whose index is no number); zones 50 on
// 40, 51 on no loaded partialization (44), 52 on 42; 21 devices in zone 50,
// one in 52, one in a zone that does not exist. The group addresses of
// DPTSAIEnable (0A03, then 0A05) and of the status response; one address
// that is no hex number. DPTSAIEnable's field rows are stored so that the
// field view gives them out of bit order.
std::string plant() {
    // Partialization 42 is inserted before 40 although its index is the higher one (2 against 1),
    // so a reader that kept insertion order would fail the index-order check. The device INSERT
    // ends without a semicolon because the loop below goes on adding to its VALUES list.
    std::string rows =
        "INSERT INTO HVRA_SAIGATEWAY_SAIPARTIALIZATIONS VALUES (42, 'Night', 2, 7, 43, 1), (40, 'Day', 1, 7, 41, 2), "
        "(44, 'Bad', 'x', 7, 45, 0);"
        "INSERT INTO HVRA_SAIGATEWAY_SAIZONES VALUES (50, 'Hall', 1, 7, 40), (51, 'Garage', 2, 7, 44), "
        "(52, 'Attic', 3, 7, 42);"
        "INSERT INTO HVRA_SAIGATEWAY_SAIDEVICES VALUES (200, 'Attic PIR', '1120', 7, 52), (201, 'Lost', '1121', 7, 99)";
    // Adds devices 100 to 120, each with a leading comma since rows 200 and 201 already open the
    // list. The address ends in i as two hex digits: i = 19 gives '1113' and i = 20 gives '1114',
    // which the zone test looks for.
    for (int i = 0; i < 21; ++i) {
        char row[96];
        std::snprintf(row, sizeof row, ", (%d, 'Hall %d', '11%02X', 7, 50)", 100 + i, i, i);
        rows += row;
    }
    // The leading ";" closes the device INSERT. The three DPTSAIEnable fields cover the type's 56
    // bits without a gap: Beta 0 to 7, Gamma 8 to 23, Alpha 24 to 55. Changing a shift or a length
    // here also changes the field text and the encoded payload expected in the group address test.
    rows += ";"
            "INSERT INTO HVRA_SAIGATEWAY_SAIGROUPADDRESSES VALUES (60, '0A03', 'DPTSAIEnable', 56, 7), "
            "(61, '0A04', 'DPTSAIStatusResponse', 16, 7), (62, 'zz', 'DPTSAIEnable', 56, 7), "
            "(63, '0A05', 'DPTSAIEnable', 56, 7);"
            "INSERT INTO HVRAD_SOLVO_OBJECTS (ARRAY_INDEX, DPT, DPT_FIELD, SHIFT_IN_PAYLOAD, BITS_IN_PAYLOAD) VALUES "
            "(0, 'DPTSAIEnable', 'Alpha', 24, 32), (1, 'DPTSAIEnable', 'Beta', 0, 8), "
            "(2, 'DPTSAIEnable', 'Gamma', 8, 16), (3, 'DPTSAIStatusResponse', 'Status', 0, 16);"
            "INSERT INTO HVRA_SAIGATEWAY_SAIEMAILNOTIFICATIONS VALUES (70, 'guard@example.org', 'Alarm', 'Old body', 1),"
            " (71, 'x@example.org', 'Event', 'Body', 'two');"
            "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, ENABLE_FLAG) VALUES (70, 'Mail', 'NOTIFICATION', '', 0), "
            "(72, 'Mail 2', 'NOTIFICATION', '', 'x'), (80, 'CUSTOM_WEBSERVER', 'SOLVODEV', '11FA', 1), "
            "(81, 'Configurator', 'SOLVOCONF', '1101', 1);"
            "INSERT INTO HVRAD_SOLVO_FIELD_OPTION_LABEL (DPT_NAME, FIELD_NAME, VALUE, LABEL, SYMBOL) VALUES "
            "('DPTSystemStatus', 'State', '1', 'Armed', 'A'), ('DPTSystemStatus', 'State', '0', 'Off', 'O');";
    return rows;
}

// Gives each test the rows of plant() and a running manager. Tests that change rows do it through
// sql() and can then call the readers again at once.
class SaiPlant : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        // sql() gives back an error text, and an empty one means that the statements ran. ASSERT
        // is used because a test on half-filled tables would only report misleading failures.
        ASSERT_EQ(sql(plant()), "");
        // A fatal assertion inside start_manager() only leaves that function. The wrapper makes
        // SetUp fail as well, and gtest then does not run the test body.
        ASSERT_NO_FATAL_FAILURE(start_manager());
    }

    // Looks for the text anywhere in the captured output, so a prefix or more text on the same
    // line does no harm. It tells nothing about how often or in which order the lines came.
    static bool has(const std::string& console, const std::string& text) {
        return console.find(text) != std::string::npos;
    }
};

TEST_F(SaiPlant, PartializationsZonesAndDevices) {
    std::vector<t_saipartialization> partializations;
    std::vector<t_saizone> zones;
    // Both counts start at -1, a value the checks below do not accept, so a reader that left them
    // unwritten could not pass.
    int np = -1, nz = -1;
    const std::string console = hvratest::capture_stdout([&] {
        retrieve_sai_plantconfiguration("HVRA_SAIGATEWAY_SAIPARTIALIZATIONS", "HVRA_SAIGATEWAY_SAIZONES",
                                        "HVRA_SAIGATEWAY_SAIDEVICES", partializations, &np, zones, &nz);
    });
    // Three rows are stored and two are loaded: partialization 44 has the index 'x', which strtol
    // does not convert, so it is left out and reported on the console.
    ASSERT_EQ(np, 2);
    EXPECT_EQ(partializations[0].Partialization_Id, 40) << "in index order";
    EXPECT_EQ(partializations[0].Partialization_Name, "Day");
    EXPECT_EQ(partializations[0].Partialization_Status_Id, 41);
    EXPECT_EQ(partializations[0].Partialization_Status_Value, 2);
    EXPECT_EQ(partializations[1].Partialization_Number, 2);
    EXPECT_TRUE(has(console, "SAIutil->retrieve_sai_plantconfiguration strtol failed with error 'Invalid argument' for "
                             "current_index 'x', this object will not work!"));
    // A zone is kept even when its partialization is missing. Zone 51 refers to partialization 44
    // and still counts here, with both of its links at -1.
    ASSERT_EQ(nz, 3);
    struct ZoneCase {
        const char* what;
        int32_t partialization_number, partialization_index, devices;
    };
    // The number is the one stored in the partialization's row, while the index is its position in
    // the loaded vector. Hall refers to id 40, which has number 1 and sits at position 0; Attic
    // refers to id 42, with number 2 at position 1. Of the 23 device rows 21 end up in a zone:
    // Hall's last finds no room, and device 201 names zone 99, which does not exist.
    const ZoneCase expected[] = {
        {"Hall: 20 of its 21 devices", 1, 0, 20},
        {"Garage: its partialization was not loaded", -1, -1, 0},
        {"Attic", 2, 1, 1},
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(zones[i].Partialization_Number, expected[i].partialization_number) << expected[i].what;
        EXPECT_EQ(zones[i].Partialization_Index, expected[i].partialization_index) << expected[i].what;
        EXPECT_EQ(zones[i].DeviceCount, expected[i].devices) << expected[i].what;
        EXPECT_EQ(zones[i].IsValid, 1);
    }
    // Position 19 is the last of the 20 places. Its address ends in 13 because 19 is 0x13.
    EXPECT_EQ(zones[0].Devices[19].Device_Name, "Hall 19");
    EXPECT_EQ(zones[0].Devices[19].Device_Address, "1113");
    EXPECT_EQ(zones[2].Devices[0].Device_Id, 200);
    EXPECT_TRUE(has(console, "SAIutil->retrieve_sai_plantconfiguration Device list for zone 1 is full, device 'Hall 20' "
                             "with address '1114' cannot be stored!"))
        << console;
    free_sai_plantconfiguration(partializations, np, zones, nz);
    // Freeing has to empty both vectors, not just release what their entries hold.
    EXPECT_TRUE(partializations.empty());
    EXPECT_TRUE(zones.empty());
}

TEST_F(SaiPlant, FailedPartializationQueryLoadsNothingMore) {
    std::vector<t_saipartialization> partializations;
    std::vector<t_saizone> zones;
    int np = -1, nz = -1;
    std::vector<std::string> asked;
    // Stands in for the database access that the loader is given. It notes each query before
    // deciding its outcome, so a failed query is counted too, and it hands the other queries on to
    // the real select_rows.
    const SaiPlantSource failing = [&](const std::string& query, int columns, queryrows& rows) {
        asked.push_back(query);
        // The partialization query is recognised by a column name in its text. If the loader
        // stopped naming that column, this source would fail nothing and the test would no longer
        // exercise the failure.
        if (query.find("PARTIALIZATION_INDEX") != std::string::npos) return SelectOutcome::QueryFailed;
        return select_rows(query, columns, rows);
    };
    const std::string console = hvratest::capture_stdout([&] {
        sai_load_plant(failing, "HVRA_SAIGATEWAY_SAIPARTIALIZATIONS", "HVRA_SAIGATEWAY_SAIZONES",
                       "HVRA_SAIGATEWAY_SAIDEVICES", partializations, &np, zones, &nz);
    });
    // The counts go from -1 to 0, so the loader sets them even when it gives up. The single entry
    // in asked shows that neither zones nor devices were queried after the failure.
    EXPECT_EQ(np, 0);
    EXPECT_EQ(nz, 0);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(has(console, "SAIutil->retrieve_sai_plantconfiguration error: make_DBManager_local_query failed for SAI "
                             "partializations"));

    // A null count or an empty table name end the reader before any query.
    const std::string refusals = hvratest::capture_stdout([&] {
        sai_load_plant(failing, "P", "Z", "D", partializations, nullptr, zones, &nz);
        sai_load_plant(failing, "P", "", "D", partializations, &np, zones, &nz);
    });
    // asked still holds the one query of the first part. A size of 1 therefore means that neither
    // of the two refused calls reached the source.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(has(refusals, "SAIutil->retrieve_sai_plantconfiguration error: partializations_num or zones_num "
                              "parameter is NULL"));
    EXPECT_TRUE(has(refusals, "SAIutil->retrieve_sai_plantconfiguration error: some table name parameter is empty"));
}

TEST_F(SaiPlant, GroupAddressesWithTheirFieldsInBitOrder) {
    std::vector<t_saigroupaddress> groups;
    int n = -1;
    const std::string console =
        hvratest::capture_stdout([&] { retrieve_sai_groupaddressesconfiguration("HVRA_SAIGATEWAY_SAIGROUPADDRESSES",
                                                                                groups, &n); });
    // Row 62 with the address 'zz' is dropped and leaves no gap, so row 63 moves up and is
    // groups[2] below.
    ASSERT_EQ(n, 3);
    EXPECT_TRUE(has(console, "SAIutil->retrieve_sai_groupaddresses convertion failed for current_address 'zz', this "
                             "object will not work!"));
    EXPECT_EQ(groups[0].Address, 0x0A03);
    EXPECT_EQ(groups[0].BitLen, 56);
    ASSERT_EQ(groups[0].FieldCount, 3);
    std::string fields;
    // Writes each field as name@offset+length in list order, so that one string comparison covers
    // names, offsets, lengths and order together.
    for (const t_saidptfield& f : groups[0].Fields)
        fields += f.DptFieldName + "@" + std::to_string(f.Offset) + "+" + std::to_string(f.BitLength) + " ";
    // In bit order each offset is the previous offset plus the previous length: 0 + 8 = 8, 8 + 16
    // = 24, and 24 + 32 = 56, the BitLen of the address. The rows were stored with Alpha first.
    EXPECT_EQ(fields, "Beta@0+8 Gamma@8+16 Alpha@24+32 ");
    EXPECT_EQ(groups[0].Fields[0].Dpt, "DPTSAIEnable");
    EXPECT_EQ(groups[1].FieldCount, 1);
    // The second address of type DPTSAIEnable gets its own full field list; the fields are not
    // given to the first address alone.
    EXPECT_EQ(groups[2].FieldCount, 3);

    // The encoder places the fields in list order.
    groups[0].Fields[0].CurrentValue = 1;
    groups[0].Fields[1].CurrentValue = 0x0203;
    groups[0].Fields[2].CurrentValue = 0x04050607;
    // The lengths 8, 16 and 32 turn the values into 01, 0203 and 04050607, seven bytes or 56 bits.
    // With the list in stored order, Alpha's four bytes would come first and the payload would be
    // wrong.
    EXPECT_EQ(sai_concat_encode_fields_payload(1267, groups[0].Fields, groups[0].FieldCount), "01020304050607");

    struct DptCase {
        const char* dpt;
        std::optional<std::string> address;
    };
    // 0x0A03 splits into 5, 3 and 8 bits: 0x0A03 >> 11 = 1, the next three bits are 2 and the low
    // byte is 3. The text pads the first part to two places and the last to three, so a caller
    // that compares it with "1/2/3" finds no match. The second case shows that the type name is
    // matched without regard to case.
    const DptCase dpts[] = {
        {"DPTSAIEnable", " 1/2/  3"},  // the first of two, in the padded 3-level text
        {"dptsaistatusresponse", " 1/2/  4"},
        {"DPTSAIAlarmReset", std::nullopt},
    };
    for (const DptCase& d : dpts) EXPECT_EQ(retrieve_groupaddressfordpt(groups, n, d.dpt), d.address) << d.dpt;
    const std::string refusals = hvratest::capture_stdout([&] {
        // An empty list and an empty type name give the same empty result as a type without an
        // address. The console line is what tells these cases apart.
        EXPECT_EQ(retrieve_groupaddressfordpt({}, 0, "DPTSAIEnable"), std::nullopt);
        EXPECT_EQ(retrieve_groupaddressfordpt(groups, n, ""), std::nullopt);
    });
    EXPECT_TRUE(has(refusals, "SAIutil->retrieve_groupaddressfordpt error: parameters for groupaddresses list are empty"));
    EXPECT_TRUE(has(refusals, "SAIutil->retrieve_groupaddressfordpt error: parameter for dpt is empty"));
    free_sai_groupaddressesconfiguration(groups, n);
    // Freeing sets the caller's count to -1 rather than 0.
    EXPECT_EQ(n, -1);
}

TEST_F(SaiPlant, FailedFieldQueryStopsTheFieldLoading) {
    std::vector<t_saigroupaddress> groups;
    int n = -1;
    int field_queries = 0;
    // Lets the address query through and fails the field query, which is recognised by the name of
    // the view it reads.
    const SaiPlantSource failing = [&](const std::string& query, int columns, queryrows& rows) {
        if (query.find("DPTS_FIELDS_VIEW") != std::string::npos) {
            ++field_queries;
            return SelectOutcome::QueryFailed;
        }
        return select_rows(query, columns, rows);
    };
    const std::string console = hvratest::capture_stdout(
        [&] { sai_load_groupaddresses(failing, "HVRA_SAIGATEWAY_SAIGROUPADDRESSES", groups, &n); });
    // The addresses loaded before the failure are kept, each with no fields. One field query for
    // three addresses means that the loader does not try again for the next address.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(field_queries, 1);
    for (const auto& g : groups) EXPECT_EQ(g.FieldCount, 0);
    EXPECT_TRUE(has(console, "SAIutil->retrieve_sai_groupaddresses error: make_DBManager_local_query failed for SAI "
                             "groupaddresses"));
}

TEST_F(SaiPlant, NotificationsLabelsAndAddresses) {
    std::vector<t_saiemailnotification> mails;
    int n = -1;
    std::string console = hvratest::capture_stdout(
        [&] { retrieve_sai_emailnotificationsconfiguration("HVRA_SAIGATEWAY_SAIEMAILNOTIFICATIONS", mails, &n); });
    // Notification 71 has the category 'two', which is not a number, so the reader reports it and
    // leaves it out.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(mails[0].Recipients, "guard@example.org");
    EXPECT_EQ(mails[0].Category, 1);
    EXPECT_TRUE(has(console, "SAIutil->retrieve_sai_emailnotifications strtol failed with error 'Invalid argument' for "
                             "current_category 'two', this object will not work!"));

    int32_t count = 0;
    std::vector<folelement> labels;
    retrieve_sai_valueconversionsconfiguration("HVRAD_SOLVO_FIELD_OPTION_LABEL", count, labels);
    // Two label rows give a count of 3, because the list ends with one extra entry whose IsPresent
    // is 0. Code that takes count as the number of labels would be one too high.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(labels[1].SymValue, "O");
    EXPECT_EQ(labels[2].IsPresent, 0);

    // The MSP text is read as a hex number: '11FA' becomes 0x11FA.
    EXPECT_EQ(retrieve_sai_webserveraddress(), 0x11FA);
    EXPECT_EQ(retrieve_sai_configuratoraddress(), 0x1101);
    // Prepares two different failures: an address that is no hex number for the configurator, and
    // no row at all for the webserver. Both readers answer -1, so only the console line gives the
    // reason.
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET MSP='none' WHERE ID=81; DELETE FROM HVRAD_OBJECT WHERE ID=80;"), "");
    console = hvratest::capture_stdout([&] {
        EXPECT_EQ(retrieve_sai_configuratoraddress(), -1);
        EXPECT_EQ(retrieve_sai_webserveraddress(), -1);
    });
    EXPECT_TRUE(has(console, "SAIutil->retrieve_sai_configuratoraddress convertion failed for current_address 'none', "
                             "this object will not work!"));
    EXPECT_TRUE(has(console, "No Halvora - Object found as SAI webserver's device"));
}

TEST_F(SaiPlant, SingleValuesReadEachTime) {
    t_saiemailnotification mail;
    // The single-value readers find their row by Notify_Id; the other members of the structure
    // need not be loaded first.
    mail.Notify_Id = 70;
    mail.Body = "stale";
    EXPECT_EQ(sai_read_emailnotification_body(&mail), 0);
    EXPECT_EQ(mail.Body, "Old body");
    EXPECT_EQ(sai_read_emailnotification_enableflag(&mail), 0);
    // The row changes between two reads of the same structure. Getting 1 afterwards shows that the
    // flag comes from the table on every call and not from an earlier read.
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET ENABLE_FLAG=1 WHERE ID=70;"), "");
    EXPECT_EQ(sai_read_emailnotification_enableflag(&mail), 1);
    t_saiemailnotification unknown;
    unknown.Notify_Id = 999;
    unknown.Body = "kept";
    std::string console = hvratest::capture_stdout([&] {
        // A missing row is no error for the return value: the result is 0 and the body keeps its
        // old text. A caller cannot take 0 as proof that the body was read; -1 comes back for the
        // null pointer.
        EXPECT_EQ(sai_read_emailnotification_body(&unknown), 0);
        EXPECT_EQ(sai_read_emailnotification_body(nullptr), -1);
    });
    EXPECT_EQ(unknown.Body, "kept");
    EXPECT_TRUE(has(console, "No Halvora - Object found as SAIEmailNotifications"));
    t_saiemailnotification bad_flag;
    bad_flag.Notify_Id = 72;
    // A flag that is not numeric reads as 0, the same as a disabled notification, and only the
    // console line shows the difference. Id 72 exists in HVRAD_OBJECT but not among the
    // notification rows, which is enough for this reader.
    console = hvratest::capture_stdout([&] { EXPECT_EQ(sai_read_emailnotification_enableflag(&bad_flag), 0); });
    EXPECT_TRUE(has(console, "SAIutil->sai_read_emailnotification_enableflag error: invalid numeric argument for "
                             "notification id '72' enable_flag 'x'"));

    // The device name: cut to 511 characters; an unknown address leaves the buffer.
    const std::string longname(600, 'n');
    // Device 200 at address '1120' gets a name of 600 characters, 89 more than the reader hands
    // out.
    ASSERT_EQ(sql("UPDATE HVRA_SAIGATEWAY_SAIDEVICES SET NAME='" + longname + "' WHERE ID=200;"), "");
    std::string name = "before";
    EXPECT_EQ(sai_read_saidevicenamebyphysicaladdress(0x1121, &name), 0);
    EXPECT_EQ(name, "Lost");
    EXPECT_EQ(sai_read_saidevicenamebyphysicaladdress(0x1120, &name), 0);
    EXPECT_EQ(name, longname.substr(0, 511));
    name = "kept";
    // An address without a device gives 0 and leaves the name alone, so a caller has to put a
    // known value into the string first if it wants to notice this.
    EXPECT_EQ(sai_read_saidevicenamebyphysicaladdress(0x2222, &name), 0);
    EXPECT_EQ(name, "kept");
    // Gives the address '1121' a second device. This has to come after the read of "Lost" above,
    // which needs the address to be unique.
    ASSERT_EQ(sql("INSERT INTO HVRA_SAIGATEWAY_SAIDEVICES VALUES (202, 'Twin', '1121', 7, 52);"), "");
    console = hvratest::capture_stdout([&] {
        // With two matching rows the reader picks neither: it reports the address, leaves the name
        // and still returns 0.
        EXPECT_EQ(sai_read_saidevicenamebyphysicaladdress(0x1121, &name), 0);
        EXPECT_EQ(sai_read_saidevicenamebyphysicaladdress(0x1121, nullptr), -1);
    });
    EXPECT_EQ(name, "kept");
    EXPECT_TRUE(has(console, "SAIutil->sai_read_saidevicenamebyphysicaladdress: query 'SELECT D.NAME FROM "
                             "\"HVRA_SAIGATEWAY_SAIDEVICES\" D WHERE D.DEVICE_ADDRESS='1121';'"));
    EXPECT_TRUE(has(console, "SAIutil->sai_read_saidevicenamebyphysicaladdress error: too many rows for address '1121'"));
}

TEST_F(SaiPlant, ProgrammingFlag) {
    struct Case {
        // A null pointer here stands for a table without the flag.
        const char* rows;  // the flag's rows before the read
        int flag;
        const char* line;
    };
    // A flag that is not numeric, a flag stored twice and a missing flag all read as -1. The
    // callers cannot tell them apart by value, so each case also checks its own console line.
    const Case cases[] = {
        {"('HVRA_SAI_ENABLEPROGRAMMING', '1')", 1, nullptr},
        {"('HVRA_SAI_ENABLEPROGRAMMING', 'abc')", -1,
         "SAIutil->sai_read_enableprogrammingflag error: variable 'HVRA_SAI_ENABLEPROGRAMMING' value 'abc' is not "
         "numeric"},
        {"('HVRA_SAI_ENABLEPROGRAMMING', '1'), ('HVRA_SAI_ENABLEPROGRAMMING', '0')", -1,
         "SAIutil->sai_read_enableprogrammingflag error: too many rows for name 'HVRA_SAI_ENABLEPROGRAMMING'"},
        {nullptr, -1, "No Halvora - Object found as SAI Enable programming flag"},
    };
    for (const Case& c : cases) {
        // Every case starts from an empty table; otherwise the row of the case before would turn
        // the next one into a duplicate.
        std::string rows = "DELETE FROM HVRA_SAI_CONFIGURATION;";
        if (c.rows != nullptr) rows += std::string("INSERT INTO HVRA_SAI_CONFIGURATION (NAME, VALUE) VALUES ") + c.rows + ";";
        ASSERT_EQ(sql(rows), "");
        const std::string console =
            hvratest::capture_stdout([&] { EXPECT_EQ(sai_read_enableprogrammingflag(), c.flag) << c.rows; });
        if (c.line != nullptr) {
            EXPECT_TRUE(has(console, c.line)) << console;
        }
    }
    // The write holds once the call returns: the manager ran it before it answered.
    ASSERT_EQ(sql("DELETE FROM HVRA_SAI_CONFIGURATION; INSERT INTO HVRA_SAI_CONFIGURATION (NAME, VALUE) VALUES "
                  "('HVRA_SAI_ENABLEPROGRAMMING', '1');"),
              "");
    const std::string written = hvratest::capture_stdout([] { sai_write_enableprogrammingflag(0); });
    // The row was set to '1' just before, so the 0 read below can only come from the write. The
    // write must also find its row, hence no "No Halvora" line.
    EXPECT_FALSE(has(written, "No Halvora")) << written;
    EXPECT_EQ(sai_read_enableprogrammingflag(), 0);
}

TEST_F(SaiPlant, SectionPropertiesAndSettings) {
    // The first three settings belong to a section through SECTION_ID and are looked up as its
    // properties. The two rows inserted after them have no section and are read into global
    // settings by parse_saiconf_table.
    ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE, PROCESS_ID) VALUES "
                  "(7, 'SAIEIBD', 'SAI', 21), (8, 'SAISECOND', 'SAI', 21), (9, 'OTHER', 'SAI', 22);"
                  "INSERT INTO HVRA_SAI_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                  "('HVRA_SAI_EIBD_LOCATIONIP_MAIN', '127.0.0.1', 7), ('HVRA_SAI_EIBD_LOCATIONPORT', '45211', 7), "
                  "('HVRA_SAI_EIBD_LOCATIONURL', 'local:/tmp/eib', 8);"
                  "INSERT INTO HVRA_SAI_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_SAILISTENERS_TIMEOUT', 'abc'), "
                  "('HVRA_SAIZONES_TABLE_NAME', 'ZONES2');"),
              "");
    std::vector<t_saigateway> sections;
    int n = 0;
    const std::string console =
        hvratest::capture_stdout([&] { parse_sai_table(kSaiSettingsTable, sections, n, kProcessId); });
    // Sections 7 and 8 both match the process, but only one is served: the first is kept and the
    // second is named in the output.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(sections[0].Name, "SAIEIBD");
    EXPECT_TRUE(has(console, "parse_sai_table: communication section 'SAISECOND' skipped, at most 1 are served"))
        << console;
    // The stored name is HVRA_SAI_EIBD_LOCATIONIP_MAIN, so the key only has to be its beginning.
    // Take care with new property names: a key cut to HVRA_SAI_EIBD_LOCATION would fit both the IP
    // and the port.
    const char* ip = get_saiproperty_byname("HVRA_SAI_EIBD_LOCATIONIP", sections[0]);
    ASSERT_NE(ip, nullptr) << "a property whose name begins with the key";
    EXPECT_STREQ(ip, "127.0.0.1");
    // The key is in lower case here and the stored name in upper case; the lookup ignores the
    // difference.
    EXPECT_STREQ(get_saiproperty_byname("hvra_sai_eibd_locationport", sections[0]), "45211");
    EXPECT_EQ(get_saiproperty_byname("HVRA_SAI_FSMSTATE", sections[0]), nullptr);
    saigatewaylist_free(sections);
    // After the free the lookup finds no property any more. The line relies on the entry itself
    // staying in the vector, since it still indexes sections[0].
    EXPECT_EQ(get_saiproperty_byname("HVRA_SAI_EIBD_LOCATIONPORT", sections[0]), nullptr);

    std::vector<t_saigateway> none;
    // No section has process 99. The count becomes -1, so the 1 left in n by the earlier call does
    // not survive.
    parse_sai_table(kSaiSettingsTable, none, n, 99);
    EXPECT_EQ(n, -1);

    parse_saiconf_table(kSaiSettingsTable);
    EXPECT_EQ(ghvra_sailisteners_timeout, 5) << "not numeric gives the default";
    EXPECT_EQ(ghvra_saizones_table_name, "ZONES2");
    // No row sets this name or the socket file, so both show the values used when a setting is
    // absent, while the zone table name above comes from its row.
    EXPECT_EQ(ghvra_saipartializations_table_name, "HVRA_SAIGATEWAY_SAIPARTIALIZATIONS");
    EXPECT_EQ(ghvra_saicommand_socket_file, "/tmp/hvra_variables/sockets/hvra_saigateway.socket");
}

}  // namespace

// The label table grew between its count and its read: the counted entries
// are filled and the rows past them left out, told by the Solvo loaders and
// passed over in silence by the SAI one.
TEST(LabelLoaders, RowsPastTheCountedSize) {
    // Answers the loader's two queries with fixed rows that disagree: the count says 1 and the
    // read gives three labels. In queryrows the cells lie row after row, the header row comes
    // first, and nrows counts the header too.
    const SolvoPlantSource grown = [](const std::string& query, int columns, queryrows& rows) {
        rows = queryrows{};
        rows.ncols = columns;
        // rfind with position 0 can only match at the start of the text, so this asks whether the
        // query begins with the count.
        if (query.rfind("SELECT COUNT(", 0) == 0) {
            rows.nrows = 2;
            rows.cells = {"COUNT", "1"};
            return SelectOutcome::Rows;
        }
        // One header row and three labels make 4 rows of 5 cells.
        rows.nrows = 4;
        rows.cells = {"DPT_NAME", "FIELD_NAME", "VALUE", "LABEL", "SYMBOL",  // the header
                      "DPT_Switch", "On", "1", "on", "ON",  //
                      "DPT_Switch", "Off", "0", "off", "OFF",  //
                      "DPT_Alarm", "State", "1", "alarm", "AL"};
        return SelectOutcome::Rows;
    };
    const struct {
        const char* what;
        const SolvoLabelProfile& profile;
        const char* told;  // the line of the rows left out, or none
    } cases[] = {
        {"Solvo bus", kSolvoBusPlant.labels,
         "Solvoutil->retrieve_solvo_valueconversionsconfiguration error: table LABELS holds more labels than the 2 "
         "counted, label 'alarm' of field 'State' of 'DPT_Alarm' skipped"},
        {"Solvo audio", kSolvoAudioPlant.labels,
         "SolvoAUDIOutil->retrieve_solvoaudio_valueconversionsconfiguration error: table LABELS holds more labels "
         "than the 2 counted, label 'alarm' of field 'State' of 'DPT_Alarm' skipped"},
        {"SAI", kSaiLabels, nullptr},
    };
    const int saved_level = ghvra_log_level;
    ghvra_log_level = 3;  // warnings on the console
    for (const auto& c : cases) {
        int32_t count = 0;
        std::vector<folelement> labels;
        const std::string console =
            hvratest::capture_stdout([&] { solvo_load_labels(c.profile, grown, "LABELS", count, labels); });
        // The loader makes room for the counted label plus the closing entry, 1 + 1 = 2. The first
        // two labels fill both places and the third is left out.
        EXPECT_EQ(count, 2) << c.what;
        ASSERT_EQ(labels.size(), 2u) << c.what;
        EXPECT_EQ(labels[0].SymValue, "ON") << c.what;
        EXPECT_EQ(labels[1].SymValue, "OFF") << c.what;
        // The place meant for the closing entry now holds a real label, so no entry with IsPresent
        // 0 ends this list. A walk over the labels has to stop at count as well.
        EXPECT_EQ(labels[1].IsPresent, 1) << c.what;
        if (c.told != nullptr)
            EXPECT_NE(console.find(c.told), std::string::npos) << c.what << "\n" << console;
        else
            EXPECT_EQ(console.find("holds more labels"), std::string::npos) << c.what << "\n" << console;
    }
    ghvra_log_level = saved_level;
}

// A count the labels cannot be one more than (the largest 32-bit number, or
// past it) is refused with its line and no labels, as a count that does not
// read; one below it is taken.
TEST(LabelLoaders, ACountWithNoRoomForTheLastEntryIsRefused) {
    const struct {
        // The loader needs count + 1 entries: 2147483647 + 1 does not fit in 32 bits, and 0 + 1
        // leaves just the closing entry. A count of -1 is refused too, although adding one to it
        // would not overflow.
        const char* count;
        bool refused;
    } cases[] = {{"2147483647", true}, {"9999999999", true}, {"-1", true}, {"0", false}};
    for (const auto& c : cases) {
        const SolvoPlantSource counted = [&](const std::string& query, int columns, queryrows& rows) {
            rows = queryrows{};
            rows.ncols = columns;
            // The label query finds nothing, so in the accepted case the list holds what the
            // loader set up from the count alone.
            if (query.rfind("SELECT COUNT(", 0) != 0) return SelectOutcome::NoRows;
            rows.nrows = 2;
            rows.cells = {"COUNT", c.count};
            return SelectOutcome::Rows;
        };
        int32_t count = 0;
        std::vector<folelement> labels;
        const std::string console =
            hvratest::capture_stdout([&] { solvo_load_labels(kSaiLabels, counted, "LABELS", count, labels); });
        if (c.refused) {
            // A refusal shows as a count of -1 with an empty list, which differs from a table
            // without labels, where the count is 1.
            EXPECT_EQ(count, -1) << c.count;
            EXPECT_TRUE(labels.empty()) << c.count;
            EXPECT_NE(console.find("for field option label dimension '" + std::string(c.count) + "'"),
                      std::string::npos)
                << c.count << "\n" << console;
        } else {
            EXPECT_EQ(count, 1) << c.count;
            EXPECT_EQ(labels.size(), 1u) << c.count;
        }
    }
}
