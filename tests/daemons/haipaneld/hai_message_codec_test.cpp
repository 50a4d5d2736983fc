// The panel's messages as the decoder takes them: a table of messages and
// what each gives (lines, records, the busy mark, the answered kind, the
// event-log record), then the properties request the discovery sends.
#include <gtest/gtest.h>

#include "hai_decode_test_kit.h"
#include "hai_message_codec.h"

using haimsg::Decoded;
using haimsg::Event;
using haimsg::Kind;
using haimsg::Record;
using haimsg::Step;
using haidecode_test::Bytes;
using haidecode_test::sized;

namespace {

Step line(const std::string& text) { return {text, std::nullopt}; }

Record record(Kind kind, int number, std::vector<int> fields) {
    Record r;
    r.kind = kind;
    r.number = number;
    std::copy(fields.begin(), fields.end(), r.fields.begin());
    return r;
}

const std::string kProperties = "Decode called, frametype MASTER_HAI_FRAMETYPE_RESPONSE_OBJECTPROPERTIES";
const std::string kThermostatProperties =
    "Decode called, For object MASTER_HAI_FRAMETYPE_RESPONSE_OBJECTPROPERTIES_OBJTYPE_THERMOSTAT";
const std::string kThermostatStatus =
    "Decode called, For object MASTER_HAI_FRAMETYPE_EXTENDEDOBJECTSTATUS_OBJTYPE_THERMOSTAT";

Bytes thermostat_properties() {
    Bytes d = sized({6, 0, 2, 1, 123, 130, 140, 1, 0, 0}, 30);
    for (uint8_t i = 0; i < 5; ++i) d[24 + i] = static_cast<uint8_t>(45 + i);
    d[10] = 99;  // between the two parts of the record: not read
    return d;
}

}  // namespace

TEST(HaiMessageCodec, Messages) {
    const struct {
        const char* what;
        uint8_t type;
        Bytes data;
        std::vector<Step> steps;
        bool busy;
        std::optional<uint8_t> answered;
    } cases[] = {
        {"ACK", 1, {0}, {line("Decode called, frametype MASTER_HAI_FRAMETYPE_ACK")}, false, {}},
        {"system information", 23, {1, 2}, {line("Decode called, frametype MASTER_HAI_FRAMETYPE_RESPONSE_SYSTEMINFORMATION")}, false, {}},
        {"object status", 35, {1}, {line("Decode called, frametype MASTER_HAI_FRAMETYPE_OBJECTSTATUS")}, false, {}},
        {"an unknown type", 0x40, {1}, {line("Decode called, but frametype <40> unsupported")}, false, {}},
        // The zone's status is byte 4 and its loop reading byte 5.
        {"zone properties",
         33,
         sized({1, 0, 17, 0x77, 0x11, 0x80}, 24),
         {line(kProperties), {"Detecting zone change 17, value 17", record(Kind::Zone, 17, {0x11, 0x80})}},
         true,
         1},
        {"zone properties of 23 bytes",
         33,
         sized({1, 0, 17, 0, 0x11}, 23),
         {line(kProperties),
          line("Decode called, frametype OBJECTPROPERTIES for zone, but object record length <17> unsupported "
               "(expected <18>) ")},
         true,
         1},
        {"unit properties: a 2-byte time",
         33,
         sized({2, 0, 3, 1, 0x01, 0x2C}, 21),
         {line(kProperties), {"Detecting unit change 3, status 1 time 300", record(Kind::Unit, 3, {1, 300})}},
         true,
         2},
        {"unit properties of 22 bytes",
         33,
         sized({2, 0, 3}, 22),
         {line(kProperties),
          line("Decode called, frametype OBJECTPROPERTIES for unit, but object record length <16> unsupported "
               "(expected <15>) ")},
         true,
         2},
        {"area properties",
         33,
         sized({5, 0, 1, 3, 0x02, 30, 60}, 29),
         {line(kProperties), {"Detecting area change 1, mode 3 value 2", record(Kind::Area, 1, {3, 2, 30, 60})}},
         true,
         5},
        {"thermostat properties",
         33,
         thermostat_properties(),
         {line(kProperties), line(kThermostatProperties),
          {"Detecting Thermostat change 2, status 1 temperature 123 setpointh 130 setpointc 140 mode 1 fan 0 holdmode 0 "
           "hum 45 Shum 46 SetDehum 47 outdoor 48 thermostat2status 49",
           record(Kind::Thermostat, 2, {1, 123, 130, 140, 1, 0, 0, 45, 46, 47, 48, 49})}},
         true,
         6},
        {"thermostat properties of 29 bytes",
         33,
         sized({6, 0, 2}, 29),
         {line(kProperties),
          line("Decode called, frametype OBJECTPROPERTIES for thermostat, but object record length <1D> unsupported")},
         true,
         6},
        {"properties of a message",
         33,
         {7, 0, 1},
         {line(kProperties), line("Decode called, frametype OBJECTPROPERTIES, but objecttype <07> unsupported")},
         true,
         7},
        {"three zones in one status",
         59,
         {1, 4, 0, 17, 0x01, 9, 0, 18, 0x00, 8, 1, 2, 0x20, 7},
         {{"Detecting zone change 17, value 1", record(Kind::Zone, 17, {1, 9})},
          {"Detecting zone change 18, value 0", record(Kind::Zone, 18, {0, 8})},
          {"Detecting zone change 258, value 32", record(Kind::Zone, 258, {0x20, 7})}},
         true,
         {}},
        // A last record past the end reads 0 for what is missing.
        {"a short last zone record",
         59,
         {1, 4, 0, 17, 1, 9, 0, 18},
         {{"Detecting zone change 17, value 1", record(Kind::Zone, 17, {1, 9})},
          {"Detecting zone change 18, value 0", record(Kind::Zone, 18, {0, 0})}},
         true,
         {}},
        {"zone records of 5 bytes",
         59,
         {1, 5, 0, 17, 1, 9, 0},
         {line("Decode called, frametype EXTENDEDOBJECTSTATUS for zone, but object record length <05> unsupported")},
         true,
         {}},
        {"unit records of 5 bytes",
         59,
         {2, 5, 0, 3, 1, 0, 10, 0, 4, 200, 1, 0},
         {{"Detecting unit change 3, status 1 time 10", record(Kind::Unit, 3, {1, 10})},
          {"Detecting unit change 4, status 200 time 256", record(Kind::Unit, 4, {200, 256})}},
         true,
         {}},
        {"unit records of 7 bytes",
         59,
         {2, 7, 0, 3, 1, 0, 10, 0, 0},
         {line("Decode called, frametype EXTENDEDOBJECTSTATUS for unit, but object record length <07> unsupported")},
         true,
         {}},
        // Any length the rule takes is read 5 bytes apart.
        {"unit records announced as 8 bytes",
         59,
         {2, 8, 0, 3, 1, 0, 10, 0, 4, 2, 0, 0},
         {{"Detecting unit change 3, status 1 time 10", record(Kind::Unit, 3, {1, 10})},
          {"Detecting unit change 4, status 2 time 0", record(Kind::Unit, 4, {2, 0})}},
         true,
         {}},
        {"unit records of 1 byte",
         59,
         {2, 1, 0, 3},
         {line("Decode called, frametype EXTENDEDOBJECTSTATUS for unit, but object record length <01> unsupported")},
         true,
         {}},
        {"area records",
         59,
         {5, 6, 0, 1, 3, 0x40, 0, 0},
         {{"Detecting area change 1, mode 3 value 64", record(Kind::Area, 1, {3, 0x40, 0, 0})}},
         true,
         {}},
        {"area records of 4 bytes",
         59,
         {5, 4, 0, 1, 3, 0},
         {line("Decode called, frametype EXTENDEDOBJECTSTATUS for area, but object record length <04> unsupported")},
         true,
         {}},
        {"thermostat records",
         59,
         {6, 14, 0, 2, 1, 123, 130, 140, 1, 0, 0, 45, 40, 60, 99, 5},
         {line(kThermostatStatus),
          {"Detecting Thermostat change 2, status 1 temperature 123 setpointh 130 setpointc 140 mode 1 fan 0 holdmode 0 "
           "hum 45 Shum 40 SetDehum 60 outdoor 99 thermostat2status 5",
           record(Kind::Thermostat, 2, {1, 123, 130, 140, 1, 0, 0, 45, 40, 60, 99, 5})}},
         true,
         {}},
        {"thermostat records of 13 bytes", 59, {6, 13, 0, 2, 1}, {line(kThermostatStatus)}, true, {}},
        {"an auxiliary sensor's status",
         59,
         {8, 6, 0, 1, 0, 0, 0, 0},
         {line("Decode called, For object MASTER_HAI_FRAMETYPE_EXTENDEDOBJECTSTATUS_OBJTYPE_AUXSENSOR")},
         true,
         {}},
        {"an access reader lock's status",
         59,
         {15, 4, 0, 1, 0, 0},
         {line("Decode called, For object MASTER_HAI_FRAMETYPE_EXTENDEDOBJECTSTATUS_OBJTYPE_ACCESSCONTROLREADERLOCK")},
         true,
         {}},
        {"a status of kind 3",
         59,
         {3, 4, 0, 1, 0, 0},
         {line("Decode called, frametype EXTENDEDOBJECTSTATUS, but objecttype <03> unsupported")},
         true,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = haimsg::decode(c.type, c.data);
        EXPECT_EQ(d.steps, c.steps);
        EXPECT_EQ(d.busy, c.busy);
        EXPECT_EQ(d.answered, c.answered);
        EXPECT_FALSE(d.logindex);
        EXPECT_FALSE(d.event);
    }
}

// Every length moves the index; only the record's length gives a record.
TEST(HaiMessageCodec, EventLogRecords) {
    const std::string heading = "Decode called, frametype MASTER_HAI_FRAMETYPE_RESPONSE_EVENTLOGDATA";
    const struct {
        const char* what;
        Bytes data;
        uint16_t index;
        std::optional<Event> event;
    } cases[] = {
        {"11 bytes", {0x01, 0x02, 0, 12, 31, 23, 59, 135, 2, 0x01, 0x00}, 0x0102, Event{12, 31, 23, 59, 135, 2, 256}},
        {"9 bytes", {0, 7, 0, 1, 1, 0, 5, 48, 3}, 7, std::nullopt},
        {"12 bytes", {0, 8, 0, 1, 1, 0, 5, 48, 3, 0, 1, 0}, 8, std::nullopt},
        {"1 byte", {0x03}, 0x0300, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = haimsg::decode(haimsg::kEventRecord, c.data);
        EXPECT_EQ(d.steps, (std::vector<Step>{line(heading)}));
        EXPECT_FALSE(d.busy);
        EXPECT_EQ(d.logindex, c.index);
        EXPECT_EQ(d.event, c.event);
    }
}

TEST(HaiMessageCodec, PropertiesRequests) {
    using R = std::array<uint8_t, 8>;
    EXPECT_EQ(haimsg::properties_request(Kind::Area, 1), (R{5, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(haimsg::properties_request(Kind::Zone, 17), (R{1, 0, 17, 0, 0, 15, 0, 0}));
    EXPECT_EQ(haimsg::properties_request(Kind::Unit, 300), (R{2, 1, 44, 0, 0, 15, 0, 0}));
    EXPECT_EQ(haimsg::properties_request(Kind::Thermostat, 2), (R{6, 0, 2, 0, 0, 0, 0, 0}));
}
