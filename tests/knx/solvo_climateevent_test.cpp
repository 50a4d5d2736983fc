// The climate-event function-property codec by tables: the command blocks of
// every (PID, SID) pair and their refusals, the KNX 2-byte float at its sign,
// exponent and truncation boundaries, the response fields, the response
// parser, the request types and the notations. A row that expects a line
// names a piece of it; a row without one expects no error line.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "SOLVOClimateEventutil.h"
#include "logging.h"
#include "testsupport.h"

namespace climateevent_test {

using Texts = std::vector<std::string>;

class ClimateEventCodec : public testing::Test {
protected:
    void SetUp() override {
        ghvra_log_level = 3;
        gverbose = 1;
    }
    void TearDown() override {
        ghvra_log_level = saved_level_;
        gverbose = saved_verbose_;
    }
    // What `fn` printed; `line` must be part of it, or no error line when empty.
    template <class Fn>
    static void expect_line(Fn fn, const std::string& line) {
        const std::string out = hvratest::capture_stdout(fn);
        if (line.empty())
            EXPECT_EQ(out.find("error"), std::string::npos) << out;
        else
            EXPECT_NE(out.find(line), std::string::npos) << "want: " << line << "\nout: " << out;
    }
    const int saved_level_ = ghvra_log_level;
    const int saved_verbose_ = gverbose;
};

fsmcodec::Slots slots_of(const Texts& values) {
    fsmcodec::Slots slots{};
    for (size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(slots[i].assign(values[i]));
    return slots;
}

TEST_F(ClimateEventCodec, CommandBlocks) {
    const struct {
        int pid, sid, index;
        Texts params;
        int length;
        std::string payload;
        std::string line;
    } rows[] = {
        // Climate: temperature levels, limited by the season first.
        {51, 0, 1, {"0", "3", "21.5"}, 7, "0000010003" "0C33", ""},
        {51, 0, 1, {"0", "3", "40"}, 7, "0000010003" "0ED6", ""},
        {51, 0, 1, {"0", "3", "5"}, 7, "0000010003" "03E8", ""},
        {51, 0, 1, {"1", "3", "2.5"}, 7, "0000010103" "01F4", ""},
        {51, 0, 1, {"1", "3", "35"}, 7, "0000010103" "0DDC", ""},
        {51, 0, 1, {"2", "3", "20"}, -1, "", "first parameter 'Heat-Cool' value '2' is invalid"},
        {51, 0, 1, {"0", "3", "warm"}, -1, "", "third parameter 'Value Temperature' value 'warm' is not numeric"},
        {51, 0, 1, {"0", "3", "1e300"}, -1, "", "third parameter 'Value Temperature' value '1e300' is not numeric"},
        {51, 0, 1, {"0", "T", "20"}, -1, "", "PID '33', SID '0': second parameter 'Tx' value 'T' is not numeric"},
        // Climate programs.
        {52, 0, 4, {"1", "2"}, 5, "0000040102", ""},
        {52, 1, 4, {"0", "1", "7"}, 10, "00010400" "200000" "E00000", ""},
        {52, 1, 4, {"0", "1", "x"}, -1, "", "third parameter 'WeekDay destination' value 'x' is not numeric"},
        {52, 2, 4, {"1", "2", "3", "390", "60"}, 10, "0002040102" "661E00" "003C", ""},
        {52, 2, 4, {"1", "2", "3", "3x", "60"}, -1, "",
         "error processing function property PID '34', SID '2': fourth parameter 'Start Time (in minutes since "
         "00:00)' value '3x' is not numeric"},
        {52, 2, 4, {"1", "2", "3", "390"}, 3, "000204",
         "service ID '2' and PID '52'. It needs Heat/Cool - Tx - Start WeekDay - Start Time (in minutes since 00:00) "
         "- Duration (in minutes)"},
        // Events.
        {151, 0, 3, {}, 3, "000003", ""},
        {151, 1, 3, {"1"}, 3, "000103",
         "invalid parameters number for function property service ID '1' and PID '151'. It does not need additional "
         "parameters"},
        {152, 0, 1, {"2"}, 4, "00000102", ""},
        {152, 0, 1, {"weekly"}, -1, "", "first parameter 'Timing Type' value 'weekly' is not numeric"},
        {152, 1, 1, {"1", "2"}, 9, "000101" "200000" "400000", ""},
        {152, 1, 1, {"1", "Tue"}, -1, "", "second parameter 'Weeday destination' value 'Tue' is not numeric"},
        {152, 2, 1, {"1", "3", "390", "60"}, 9, "00020101" "661E00" "003C", ""},
        {152, 3, 1, {"1", "30"}, 6, "00030101" "001E", ""},
        {152, 3, 1, {"1", "x"}, -1, "", "second parameter value 'x' is not numeric"},
        {152, 4, 1, {"90"}, 5, "000401" "005A", ""},
        {152, 4, 1, {"65626"}, 5, "000401" "005A", ""},
        {152, 4, 1, {"y"}, -1, "", "first parameter value 'y' is not numeric"},
        {152, 5, 1, {"1", "450", "30", "1", "1080", "60"}, 11, "000501" "271E" "001E" "3200" "003C", ""},
        {152, 5, 1, {"1", "450", "30", "1", "1080", "z"}, -1, "", "sixth parameter value 'z' is not numeric"},
        {152, 5, 1, {"1", "450", "30", "w", "1080", "60"}, -1, "",
         "fourth parameter 'Start weekday 2' value 'w' is not numeric"},
        {152, 9, 1, {}, 3, "000901", "service ID '9' unknown or unsupported for PID '152'"},
        {153, 1, -1, {}, 3, "0001FF", ""},
        {153, 0, 300, {}, 3, "00002C", ""},
        {99, 0, 1, {}, 3, "000001", "function property PID '99' unknown or unsupported"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.pid) + "/" + std::to_string(r.sid) + " " +
                     (r.params.empty() ? "" : r.params.back()));
        solvo_fp fp;
        fp.PId = r.pid;
        fp.Service_Id = r.sid;
        const fsmcodec::Slots slots = slots_of(r.params);
        std::string payload = "stale";
        int length = 0;
        expect_line(
            [&] { length = solvoclimateevent_encode(&fp, r.index, static_cast<int>(r.params.size()), slots, &payload); },
            r.line);
        EXPECT_EQ(length, r.length);
        EXPECT_EQ(payload, r.payload);
    }
}

TEST_F(ClimateEventCodec, EncodeRefusesAbsentArguments) {
    solvo_fp fp;
    fp.PId = 151;
    fp.Service_Id = 0;
    std::string payload;
    const fsmcodec::Slots slots{};
    expect_line([&] { EXPECT_EQ(solvoclimateevent_encode(nullptr, 1, 0, slots, &payload), -1); },
                "solvoclimateevent_encode error incoming structure function property NULL");
    expect_line([&] { EXPECT_EQ(solvoclimateevent_encode(&fp, 1, 0, slots, nullptr), -1); },
                "solvoclimateevent_encode error incoming parameter payload NULL");
    expect_line([&] { EXPECT_EQ(solvoclimateevent_encode(&fp, 1, -1, slots, &payload), -1); }, "");
}

// DPT 9: the hundredths truncated, the exponent raised while the mantissa
// needs 12 bits, the sign in bit 15 over a two's-complement mantissa.
TEST_F(ClimateEventCodec, TemperatureField) {
    const struct {
        std::string value;
        uint16_t field;
        std::string decoded;
    } rows[] = {
        {"35.00", 0x0ED6, "35.0"},   {"21.50", 0x0C33, "21.5"},  {"5.00", 0x01F4, "5.0"},
        {"-0.50", 0x87CE, "-0.5"},   {"0", 0x0000, "0.0"},       {"0.019", 0x0001, "0.0"},
        {"-0.01", 0x87FF, "-0.0"},   {"20.47", 0x07FF, "20.5"},  {"20.48", 0x0C00, "20.5"},
        {"20.49", 0x0C00, "20.5"},   {"-20.48", 0x8C00, "-20.5"}, {"-20.47", 0x8001, "-20.5"},
        {"670760.96", 0x7FFF, "670761.0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(solvoclimateevent_field_encode(1027, Texts{r.value}), r.field);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%.4X", r.field);
        Texts fields;
        ASSERT_EQ(solvoclimateevent_field_decode(1027, 2, hex, fields), 0);
        EXPECT_EQ(fields, Texts{r.decoded});
    }
}

TEST_F(ClimateEventCodec, OtherFieldEncodings) {
    const struct {
        int type;
        Texts fields;
        uint64_t value;
        std::string line;
    } rows[] = {
        {1016, {"1"}, 1, ""},
        {1025, {"65537"}, 1, ""},
        {1165, {"257"}, 1, ""},
        {1028, {"7", "23", "59", "59"}, 0xF73B3B, ""},
        {1028, {"9", "33", "65", "66"}, 0x210102, ""},
        {1028, {"1"}, 0, "It needs 4 parameters: WeekDay, Hours, Minutes, Seconds"},
        {1028, {"1", "h", "0", "0"}, 0, "processing solvotype '1028': second parameter 'Hours' value 'h' is not numeric"},
        {1016, {"1", "2"}, 0, "encoding solvotype '1016'. It needs 1 parameter: Heat-Cool"},
        {1025, {}, 0, "It needs 1 parameter: Duration"},
        {1027, {"x"}, 0, "first parameter 'Temperature Value' value 'x' is not numeric"},
        {1165, {"on"}, 0, "first parameter 'Value' value 'on' is not numeric"},
        {1001, {"1"}, 0, "incoming solvotype '1001' unknown or unsupported"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + " " + (r.fields.empty() ? "" : r.fields.back()));
        expect_line([&] { EXPECT_EQ(solvoclimateevent_field_encode(r.type, r.fields), r.value); }, r.line);
    }
}

TEST_F(ClimateEventCodec, FieldDecodeRefusals) {
    const struct {
        int type;
        int length;
        const char* hex;
        std::string line;
    } rows[] = {
        {1027, 2, nullptr, "incoming payload is NULL or payload length is <= 0"},
        {1027, 0, "0C33", "incoming payload is NULL or payload length is <= 0"},
        {1027, 1, "0C", "invalid payload lenght for decoding solvotype '1027'. It needs 2 bytes payload"},
        {1025, 3, "00003C", "solvotype '1025'. It needs 2 byte payload"},
        {1001, 2, "0101", "solvotype '1001'. It needs 1 byte payload"},
        {1028, 2, "2000", "solvotype '1028'. It needs 3 bytes payload"},
        {1016, 1, "ZZ", "strtol failed with error 'Invalid argument' for solvotype '1016' with payload 'ZZ'"},
        {1016, 1, "", "strtol failed with error"},
        {1165, 1, "01", "incoming solvotype '1165' unknown or unsupported"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        Texts fields = {"stale"};
        expect_line([&] { EXPECT_EQ(solvoclimateevent_field_decode(r.type, r.length, r.hex, fields), -1); }, r.line);
        EXPECT_TRUE(fields.empty());
    }
}

TEST_F(ClimateEventCodec, ResponseFields) {
    const struct {
        int pid, sid, length;
        std::string payload;
        int result;
        Texts fields;
        std::string line;
    } rows[] = {
        {51, 0, 4, "01020C33", 0, {"01", "02", "21.5"}, ""},
        {52, 0, 2, "0102", 0, {"01", "02"}, ""},
        {52, 1, 7, "01200000E00000", 0, {"01", "1", "0", "7", "0"}, ""},
        {52, 2, 7, "0102661E00003C", 0, {"01", "02", "3", "390", "60"}, ""},
        {151, 0, 0, "", 0, {}, ""},
        {152, 0, 1, "03", 0, {"03"}, ""},
        {152, 1, 6, "200000400000", 0, {"1", "0", "2", "0"}, ""},
        {152, 2, 6, "01661E00003C", 0, {"01", "3", "390", "60"}, ""},
        {152, 3, 3, "01001E", 0, {"01", "30"}, ""},
        {152, 4, 2, "005A", 0, {"90"}, ""},
        {152, 5, 8, "271E001E3200003C", 0, {"1", "450", "30", "1", "1080", "60"}, ""},
        {153, 1, 0, "", 0, {}, ""},
        {51, 0, 3, "01020C", 0, {}, "service ID '0' and PID '51'. It needs a 4 bytes payload"},
        {151, 0, 2, "0102", 0, {}, "service ID '0' and PID '151'. It does not need any payload"},
        {152, 7, 1, "01", 0, {}, "solvoclimateevent_decode error incoming function property service ID '7' unknown"},
        {53, 0, 1, "01", 0, {}, "solvoclimateevent_decode error incoming function property PID '53' unknown"},
        {51, 0, 4, "0X020C33", -1, {}, "error decoding 'HEAT-COOL' payload part '0X'"},
        {52, 2, 7, "01026G1E00003C", -1, {}, "error decoding 'TimeOfDay' payload part '6G1E00'"},
        {152, 5, 8, "271E001E32Q0003C", -1, {}, "error decoding 'TimeOfDay 2' payload part '32Q0'"},
        {152, 4, 2, "00", -1, {}, "error decoding 'Duration' payload part '00'"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.pid) + "/" + std::to_string(r.sid) + " " + r.payload);
        solvo_fp fp;
        fp.PId = r.pid;
        fp.Service_Id = r.sid;
        fp.PayloadLength = r.length;
        fp.Payload = r.payload;
        Texts fields = {"stale"};
        expect_line([&] { EXPECT_EQ(solvoclimateevent_decode(&fp, fields), r.result); }, r.line);
        EXPECT_EQ(fields, r.fields);
    }
    Texts fields;
    expect_line([&] { EXPECT_EQ(solvoclimateevent_decode(nullptr, fields), -1); },
                "solvoclimateevent_decode error incoming structure function property NULL");
}

TEST_F(ClimateEventCodec, ResponseDatagrams) {
    struct Parsed {
        int oi, pid, rc, sid, index;
        std::string index_text;
        int length;
        std::string payload;
    };
    const struct {
        const char* datagram;
        std::optional<Parsed> parsed;
        std::string line;
    } rows[] = {
        {"3298000204", Parsed{50, 152, 0, 2, 4, "04", 0, ""}, "OI 50, PID 152,service ID 2"},
        {"32970001", Parsed{50, 151, 0, 1, 255, "255", 0, ""}, ""},
        {"3297000105", Parsed{50, 151, 0, 1, 255, "255", 0, ""}, ""},
        {"313400020C", Parsed{49, 52, 0, 2, 12, "12", 0, ""}, ""},
        {"3134030204AABB", Parsed{49, 52, 3, 2, 4, "04", 2, "AABB"},
         "ReturnCode 3 an error code (raw datagram 3134030204AABB), just a report"},
        {"32980002040102661E00003C", Parsed{50, 152, 0, 2, 4, "04", 7, "0102661E00003C"}, ""},
        {"329800", std::nullopt, "incoming datagram length 3 has less parameters than needed (raw datagram 329800)"},
        {"", std::nullopt, "incoming datagram is NULL: it needs at least OI, PID, return code, Service ID"},
        {nullptr, std::nullopt, "incoming datagram is NULL"},
        {"3G98000204", std::nullopt, "incoming datagram ObjectIndex 3G is not a valid number (raw datagram 3G98000204)"},
        {"32 8000204", std::nullopt, "incoming datagram PropertyID  8 is not a valid number"},
        {"329800020Z", std::nullopt, "incoming datagram ClimaZone/EventNumber 0Z is not a valid number"},
        {"32970001-5", std::nullopt, "ClimaZone/EventNumber -5 is not a valid number"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.datagram == nullptr ? "(null)" : r.datagram);
        std::unique_ptr<solvo_fp> fp;
        expect_line([&] { fp = solvoclimateevent_get_fp_info_fromdatagram(r.datagram); }, r.line);
        ASSERT_EQ(fp != nullptr, r.parsed.has_value());
        if (!fp) continue;
        const Parsed got{fp->OI,           fp->PId,          fp->ReturnCode, fp->Service_Id, fp->ClimaEvent_Inx,
                         fp->c_ClimaEvent_Inx, fp->PayloadLength, fp->Payload};
        EXPECT_EQ(std::tie(got.oi, got.pid, got.rc, got.sid, got.index, got.index_text, got.length, got.payload),
                  std::tie(r.parsed->oi, r.parsed->pid, r.parsed->rc, r.parsed->sid, r.parsed->index,
                           r.parsed->index_text, r.parsed->length, r.parsed->payload));
        EXPECT_EQ(fp->Id, -1);
        EXPECT_TRUE(fp->Configurator_Address.empty());
        solvo_fp_dealloc(&fp);
        EXPECT_EQ(fp, nullptr);
    }
    solvo_fp_dealloc(nullptr);
}

TEST_F(ClimateEventCodec, RequestTypes) {
    const struct {
        int oi, pid;
        const char* type;
        std::string line;
    } rows[] = {
        {49, 51, "SOLVOSETTEMPERATURE", ""},  {49, 52, "SOLVOSETCLIMATEPROGRAM", ""},
        {49, 53, "SOLVOSETCLIMATEINFO", ""},  {50, 150, "SOLVOSETEVENTNAME", ""},
        {50, 151, "SOLVOSETEVENTSTATE", ""},  {50, 152, "SOLVOSETEVENTTIMING", ""},
        {50, 153, "SOLVOSETEVENTOUTPUT", ""},
        {49, 152, nullptr, "unknown Request associated to ObjectIndex 49 and PropertyID 152"},
        {51, 51, nullptr, "unknown Request associated to ObjectIndex 51"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.oi) + "/" + std::to_string(r.pid));
        std::string type = "stale";
        int rc = 0;
        expect_line([&] { rc = solvoclimateevent_get_fp_requesttype(r.oi, r.pid, type); }, r.line);
        EXPECT_EQ(rc, r.type ? 0 : -1);
        EXPECT_EQ(type, r.type ? r.type : "stale");
    }
}

TEST_F(ClimateEventCodec, Notations) {
    using Number = int (*)(const char*);
    using Text = int (*)(const char*, std::string*);
    const struct {
        const char* name;
        Number number;
        Text text;
        const char* in;
        int as_number;    // -1 refused
        const char* as_text;  // none: refused
        std::string line;
    } rows[] = {
        {"weekday", solvoclimateevent_translate_fp_weekday2int, solvoclimateevent_translate_fp_weekday2char,
         "NO-WEEKDAY", 0, "0", ""},
        {"weekday", solvoclimateevent_translate_fp_weekday2int, solvoclimateevent_translate_fp_weekday2char, "0", 7,
         "7", ""},
        {"weekday", solvoclimateevent_translate_fp_weekday2int, solvoclimateevent_translate_fp_weekday2char, "3", 3,
         "3", ""},
        {"weekday", solvoclimateevent_translate_fp_weekday2int, solvoclimateevent_translate_fp_weekday2char, "7", 0,
         "0", ""},
        {"weekday", solvoclimateevent_translate_fp_weekday2int, solvoclimateevent_translate_fp_weekday2char, "-1", 0,
         "0", ""},
        {"weekday", solvoclimateevent_translate_fp_weekday2int, solvoclimateevent_translate_fp_weekday2char, "8", -1,
         nullptr, "weekday2int error processing numeric weekday '8': unsupported value"},
        {"weekday", solvoclimateevent_translate_fp_weekday2int, solvoclimateevent_translate_fp_weekday2char, "Mon",
         -1, nullptr, "weekday2int error processing weekday 'Mon': parameter value is not numeric"},
        {"weekday", solvoclimateevent_translate_fp_weekday2int, solvoclimateevent_translate_fp_weekday2char, "", -1,
         nullptr, "solvoclimateevent_translate_fp_weekday2int incoming parameter 'weekday' null"},
        {"season", solvoclimateevent_translate_fp_season2int, solvoclimateevent_translate_fp_season2char,
         "NO-SEASON", 0, "0", ""},
        {"season", solvoclimateevent_translate_fp_season2int, solvoclimateevent_translate_fp_season2char, "1", 1,
         "1", ""},
        {"season", solvoclimateevent_translate_fp_season2int, solvoclimateevent_translate_fp_season2char, "-1", 0,
         nullptr, ""},
        {"season", solvoclimateevent_translate_fp_season2int, solvoclimateevent_translate_fp_season2char, "2", -1,
         nullptr, "season2int error processing numeric season '2': unsupported value"},
        {"timing", solvoclimateevent_translate_fp_timingtype2int, solvoclimateevent_translate_fp_timingtype2char,
         "none", 0, "0", ""},
        {"timing", solvoclimateevent_translate_fp_timingtype2int, solvoclimateevent_translate_fp_timingtype2char,
         "Weekly", 1, "1", ""},
        {"timing", solvoclimateevent_translate_fp_timingtype2int, solvoclimateevent_translate_fp_timingtype2char,
         "PERIODICAL", 2, "2", ""},
        {"timing", solvoclimateevent_translate_fp_timingtype2int, solvoclimateevent_translate_fp_timingtype2char,
         "cyclic", 3, "3", ""},
        {"timing", solvoclimateevent_translate_fp_timingtype2int, solvoclimateevent_translate_fp_timingtype2char,
         "SNOOZE", 4, "4", ""},
        {"timing", solvoclimateevent_translate_fp_timingtype2int, solvoclimateevent_translate_fp_timingtype2char,
         "DAILY", -1, nullptr, "timingtype2int error processing timing type 'DAILY': unsupported value"},
        {"timing", solvoclimateevent_translate_fp_timingtype2int, solvoclimateevent_translate_fp_timingtype2char,
         nullptr, -1, nullptr, "timingtype2int incoming parameter 'timingtype' null"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + (r.in ? r.in : "(null)"));
        expect_line([&] { EXPECT_EQ(r.number(r.in), r.as_number); }, r.line);
        std::string out = "stale";
        // The text form refuses what the number form refuses, with its own name in the line.
        hvratest::capture_stdout([&] { EXPECT_EQ(r.text(r.in, &out), r.as_text ? 0 : -1); });
        EXPECT_EQ(out, r.as_text ? r.as_text : "stale");
    }
    // The season's text form refuses the -1 its number form takes.
    std::string out;
    expect_line([&] { EXPECT_EQ(solvoclimateevent_translate_fp_season2char("-1", &out), -1); },
                "season2char error processing numeric season '-1': unsupported value");
    const struct {
        Text text;
        const char* line;
    } absent[] = {
        {solvoclimateevent_translate_fp_weekday2char, "weekday2char incoming parameter 'weekdayaschar' null"},
        {solvoclimateevent_translate_fp_season2char, "season2char incoming parameter 'seasonaschar' null"},
        {solvoclimateevent_translate_fp_timingtype2char, "timingtype2char incoming parameter 'timigtypeaschar' null"},
    };
    for (const auto& a : absent) expect_line([&] { EXPECT_EQ(a.text("1", nullptr), -1); }, a.line);
}

}  // namespace climateevent_test
