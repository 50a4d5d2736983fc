// The SAI telegram codec by tables: frames of every application class into
// their records and frame-type words (and the frames that are skipped, with
// their lines), the field decoder and encoder at and across byte edges, the
// length tables, the programming-property, event and descriptor payloads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SAIutil.h"
#include "logging.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every line reaches the console, where the tests read it.
class SaiCodec : public testing::Test {
protected:
    // Both settings are globals of the test process, so they are saved here and put back in
    // TearDown; otherwise later tests would run with this fixture's verbosity.
    void SetUp() override {
        verbose_ = gverbose;
        level_ = ghvra_log_level;
        gverbose = 1;
        ghvra_log_level = 3;
    }
    void TearDown() override {
        gverbose = verbose_;
        ghvra_log_level = level_;
    }

private:
    int verbose_ = 0;
    int level_ = 0;
};

// A standard frame from 1.1.4: control, source, destination, kind and length, TPCI/APCI, data.
Bytes frame(uint16_t destination, uint8_t kind_length, uint8_t b6, uint8_t b7, const Bytes& data = {}) {
    // The length in kind_length is not worked out from data: the caller states it, so a case can
    // give a false one. Its top bit marks a group destination and its low 4 bits count the bytes
    // after b6. 0xE3 with two data bytes is true, as b7 and the data make three. No check byte is
    // added.
    Bytes f{0xBC, 0x11, 0x04, static_cast<uint8_t>(destination >> 8), static_cast<uint8_t>(destination & 0xFF),
            kind_length, b6, b7};
    for (uint8_t b : data) f.push_back(b);
    return f;
}

// Gives upper case digits without separators, the form in which the tables write payloads.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Two digits and the closing zero; a uint8_t never needs more than two digits.
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

// The main group takes the top 5 bits, the middle group 3 and the subgroup 8, so 1/2/3 is 0x0800 +
// 0x0200 + 0x03.
constexpr uint16_t kGroup123 = 0x0A03;  // 1/2/3
constexpr uint16_t kDevice1120 = 0x1114;

TEST_F(SaiCodec, FramesOfEveryClass) {
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t type;
        const char* word;
        // A record carries one destination, and the other field stays at -1. Telegrams with
        // individual address codes go to group address 0, so their group is 0 and not -1.
        int32_t group;
        int32_t device;
        const char* payload;
        // A payload held in the low bits of the second control byte counts as 6 bits; one in bytes
        // of its own counts 8 for each byte.
        int32_t bits;
    };
    // The class comes from the low 2 bits of b6 followed by b7. With 0x00 0x81 that is 0x081:
    // group write 0x080 with the value 1 in its six low bits, hence the payload '01' and 6 bits.
    // For a property read, 0x3D5 is the code and the four bytes after it are the payload, hence 32
    // bits.
    const Case cases[] = {
        {"group write of 6 bits", frame(kGroup123, 0xE1, 0x00, 0x81), 1, "MULTICASTGROUP", kGroup123, -1, "01", 6},
        {"group response of two bytes", frame(kGroup123, 0xE3, 0x00, 0x40, {0x12, 0x34}), 1, "MULTICASTGROUP",
         kGroup123, -1, "1234", 16},
        {"function-property state response", frame(kDevice1120, 0x63, 0x02, 0xC9, {0x03, 0x34}), 3,
         "UNICASTFUNCTION", -1, kDevice1120, "0334", 16},
        {"individual address write", frame(0, 0xE3, 0x00, 0xC0, {0x11, 0xFA}), 11, "PHYSICALADDRESSWRITE", 0, -1,
         "11FA", 16},
        {"individual address read", frame(0, 0xE1, 0x01, 0x00), 10, "PHYSICALADDRESSREAD", 0, -1, "00", 6},
        {"individual address response", frame(0, 0xE1, 0x01, 0x40), 12, "PHYSICALADDRESSRESPONSE", 0, -1, "00", 6},
        {"device descriptor read of type 0", frame(kDevice1120, 0x61, 0x03, 0x00), 13, "DEVICEDESCRIPTORREAD", -1,
         kDevice1120, "00", 6},
        {"device descriptor response", frame(kDevice1120, 0x63, 0x03, 0x40, {0x07, 0x05}), 14,
         "DEVICEDESCRIPTORRESPONSE", -1, kDevice1120, "0705", 16},
        {"restart", frame(kDevice1120, 0x61, 0x03, 0x80), 15, "RESTART", -1, kDevice1120, "00", 6},
        {"property read", frame(kDevice1120, 0x65, 0x03, 0xD5, {0x01, 0xCE, 0x10, 0x01}), 2, "UNICASTPROPERTY", -1,
         kDevice1120, "01CE1001", 32},
        {"property response", frame(kDevice1120, 0x66, 0x03, 0xD6, {0x01, 0xCE, 0x10, 0x06, 0xAA}), 2,
         "UNICASTPROPERTY", -1, kDevice1120, "01CE1006AA", 40},
        {"property write", frame(kDevice1120, 0x66, 0x03, 0xD7, {0x01, 0xCE, 0x10, 0x10, 0xBB}), 2,
         "UNICASTPROPERTY", -1, kDevice1120, "01CE1010BB", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each case, so that no field can pass with a value left by the case
        // before.
        t_saidatagram record;
        ASSERT_EQ(buildsaistructfromSAIdatagram(static_cast<int>(c.bytes.size()), c.bytes.data(), &record), 0);
        EXPECT_EQ(record.DatagramType, c.type);
        EXPECT_EQ(sai_frame_word(record.DatagramType), c.word);
        // The source that frame() puts into every telegram, 1.1.4.
        EXPECT_EQ(record.FromPhisycalAddress, 0x1104);
        EXPECT_EQ(record.ToGroupAddress, c.group);
        EXPECT_EQ(record.ToPhisycalAddress, c.device);
        EXPECT_EQ(hex(record.RawPayload), c.payload);
        // RawPayloadLength counts bytes, unlike the bit length checked next.
        EXPECT_EQ(record.RawPayloadLength, static_cast<int32_t>(record.RawPayload.size()));
        EXPECT_EQ(record.RawPayloadBitLength, c.bits);
        // Taking a frame apart leaves this field at -1, whatever the class.
        EXPECT_EQ(record.CodedPayloadSize, -1);
    }
}

TEST_F(SaiCodec, SkippedFramesWithTheirLines) {
    // Every skipped frame's line is a warning, the poll frame's too.
    const std::string head = "\33[0;33m[hvrad] SAIutil->buildsaistructfromSAIdatagram ";
    // The frame is valid in its first 8 bytes and one byte over the limit of 144, so its size is
    // the one thing to refuse.
    Bytes oversized = frame(kGroup123, 0xE1, 0x00, 0x81);
    oversized.resize(145, 0);
    struct Case {
        const char* what;
        Bytes bytes;
        std::string line;
        int32_t type;  // left on the record
    };
    // The numbers in the lines come from the control bytes. 0x80 and 0x81 both give 32 when
    // shifted right by 2, so connect and disconnect share a line. Codes 0x200 and 0x180 shifted
    // right by 6 are classes 8 and 6, while 0x3E0 is reported whole as 992. The length field 0xE5
    // promises 5 bytes after the first 7, so 12 are needed and 10 are refused. The two
    // function-property frames are refused after their type was stored, which leaves 3 on the
    // record.
    const Case cases[] = {
        {"a poll frame", {0xF0, 0x11, 0x04, 0x0A, 0x03, 0xE1, 0x00, 0x81}, "incoming frame of type L_Poll_Data, skip",
         -1},
        {"T_Connect", frame(kDevice1120, 0x60, 0x80, 0x00),
         "incoming frame is a T_Connect or a T_Disconnect frame [ transport control field '32'], skip", -1},
        {"T_Disconnect", frame(kDevice1120, 0x60, 0x81, 0x00),
         "incoming frame is a T_Connect or a T_Disconnect frame [ transport control field '32'], skip", -1},
        {"group read", frame(kGroup123, 0xE1, 0x00, 0x00), "incoming frame of type APCI_GroupValue_Read, skip", -1},
        {"function-property command", frame(kDevice1120, 0x63, 0x02, 0xC7, {0x03, 0x34}),
         "incoming frame of type APCI_FunctionPropertyCommand, skip", 3},
        {"function-property state read", frame(kDevice1120, 0x63, 0x02, 0xC8, {0x03, 0x34}),
         "incoming frame of type APCI_FunctionPropertyState_Read, skip", 3},
        {"a class without a row (memory read)", frame(kDevice1120, 0x61, 0x02, 0x00),
         "incoming frame multicast type 8 unsupported, skip", -1},
        {"a class without a row (group class 6)", frame(kGroup123, 0xE1, 0x01, 0x80),
         "incoming frame multicast type 6 unsupported, skip", -1},
        {"a code from 900 up without a row", frame(kDevice1120, 0x61, 0x03, 0xE0),
         "incoming frame type 992 unsupported, skip", -1},
        {"shorter than a frame", Bytes{0xBC, 0x11, 0x04, 0x0A, 0x03, 0xE1, 0x00},
         "incoming frame of 7 bytes shorter than its length field, skip", -1},
        {"shorter than its length field", frame(kGroup123, 0xE5, 0x00, 0x80, {0x01, 0x02}),
         "incoming frame of 10 bytes shorter than its length field, skip", -1},
        {"longer than the listener's buffer", oversized, "incoming frame of 145 bytes longer than 144, skip", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_saidatagram record;
        // Starts at 0, which would mean success, so the check below holds only if the call itself
        // returned -1.
        int rc = 0;
        const std::string out = hvratest::capture_stdout([&] {
            rc = buildsaistructfromSAIdatagram(static_cast<int>(c.bytes.size()), c.bytes.data(), &record);
        });
        EXPECT_EQ(rc, -1);
        // Searches for the colour code along with the text: the escape sequence in head is what
        // shows the line was logged as a warning.
        EXPECT_NE(out.find(head + c.line), std::string::npos) << out;
        EXPECT_EQ(record.DatagramType, c.type);
        EXPECT_TRUE(record.RawPayload.empty());
    }
    // The listener's buffer full is still a frame: the bytes past its data are not read.
    Bytes full = frame(kGroup123, 0xE1, 0x00, 0x81);
    // Grown to the largest size accepted, while its length field still says 1. The payload must
    // then be the single value 0x01 and none of the zeros behind it.
    full.resize(kSaiMaxFrameBytes, 0);
    // Shared by the two checks that follow: the first fills it, and the second shows that a
    // refused poll frame leaves it alone.
    t_saidatagram record;
    hvratest::capture_stdout([&] {
        EXPECT_EQ(buildsaistructfromSAIdatagram(static_cast<int>(full.size()), full.data(), &record), 0);
    });
    EXPECT_EQ(record.RawPayload, Bytes{0x01});
    // A poll frame is refused before the record is cleared: a used one keeps what it held.
    const Bytes poll = {0xF0, 0x11, 0x04, 0x0A, 0x03, 0xE1, 0x00, 0x81};
    hvratest::capture_stdout([&] {
        EXPECT_EQ(buildsaistructfromSAIdatagram(static_cast<int>(poll.size()), poll.data(), &record), -1);
    });
    EXPECT_EQ(record.DatagramType, kSaiMulticastGroup);
    EXPECT_EQ(record.RawPayload, Bytes{0x01});
}

// Makes one field description for the decoder and the encoder; value matters to the encoder alone.
// The Dpt name is the same whatever type number a case passes, and the expected log lines quote
// that name.
t_saidptfield field(const char* name, int32_t offset, int32_t bits, uint32_t value = 0) {
    t_saidptfield f;
    f.Dpt = "DPTSAIEnable";
    f.DptFieldName = name;
    f.Offset = offset;
    f.BitLength = bits;
    f.IsValid = 1;
    f.CurrentValue = value;
    return f;
}

TEST_F(SaiCodec, DecoderByTable) {
    // A type of two bytes, as the length tables below show.
    constexpr int kStatus = 1266;
    struct Case {
        const char* what;
        int dpt;
        std::vector<t_saidptfield> fields;
        const char* payload;
        int rc;
        std::vector<std::string> values;
    };
    // Offsets inside a byte count from its lowest bit: 'A5' at offset 4 gives 0xA, or 10, and 'AB'
    // splits into 1, 5 and 10. A field longer than a byte puts its first byte's part on top:
    // 'F123' from bit 4 takes 0xF, then 0x23, which is 0xF23 or 3875. The short field at offset 6
    // ends in byte 1, so 0xC0 shifted right by 6 gives 3.
    const Case cases[] = {
        {"a 4-bit field at offset 4", kStatus, {field("a", 4, 4)}, "A5", 0, {"10"}},
        {"a 16-bit field at offset 0", kStatus, {field("a", 0, 16)}, "1234", 0, {"4660"}},
        {"two bytes, one field each", kStatus, {field("a", 0, 8), field("b", 8, 8)}, "ABCD", 0, {"171", "205"}},
        {"sub-byte fields of one byte", kStatus, {field("a", 0, 1), field("b", 1, 3), field("c", 4, 4)}, "AB", 0,
         {"1", "5", "10"}},
        {"a long field from bit 4 of its first byte", kStatus, {field("a", 4, 12)}, "F123", 0, {"3875"}},
        {"a short field across a byte edge reads the byte it ends in", kStatus, {field("a", 6, 4)}, "00C0", 0,
         {"3"}},
        {"32 bits are written signed", 1267, {field("a", 0, 32)}, "FFFFFFFF", 0, {"-1"}},
        {"lower case digits", kStatus, {field("a", 0, 16)}, "abcd", 0, {"43981"}},
        {"a field past the payload has no value", kStatus, {field("a", 0, 8), field("b", 8, 8)}, "12", 0, {"18"}},
        {"a lone last digit is no byte", kStatus, {field("a", 0, 8), field("b", 8, 8)}, "123", 0, {"18"}},
        {"not hexadecimal", kStatus, {field("a", 0, 8)}, "G1", -1, {}},
        {"a sign is not a digit", kStatus, {field("a", 0, 8)}, "+1", -1, {}},
        {"an unsupported type gives the payload", 1001, {field("a", 0, 8)}, "A5", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A count no decoder would return, so an expected count of 0 shows that it was written.
        int count = -5;
        std::vector<std::string> out;
        std::string console = hvratest::capture_stdout([&] {
            // The length argument is 8 for every row, also for payloads of two and four bytes, and
            // their values still come out whole; the fields and the text decide what is read.
            EXPECT_EQ(sai_decode_payload(c.dpt, c.fields, static_cast<int>(c.fields.size()), 8, c.payload, &count,
                                         out),
                      c.rc);
        });
        if (c.rc != 0) {
            EXPECT_NE(console.find("SAIutil->sai_decode_payload strtol failed with error 'Invalid argument' for dpt "
                                   "'DPTSAIEnable' with payload '" + std::string(c.payload) + "'"),
                      std::string::npos) << console;
            // After a refusal the count and the values are not looked at; the return code and the
            // log line are the whole contract here.
            continue;
        }
        // Stops the test on a wrong count, since the loop below indexes out by the expected
        // number.
        ASSERT_EQ(count, static_cast<int>(c.values.size()));
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(out[i], c.values[i]) << i;
        // An unsupported type gives a count of 0 and yet one element in out, the payload text
        // unchanged. A caller going by the count alone would miss it.
        if (c.dpt == 1001) {
            EXPECT_EQ(out.at(0), c.payload);
            EXPECT_NE(console.find("SAIutil->sai_decode_payload decoding payload A5 for unknown or unsupported DPT "
                                   "'DPTSAIEnable'"),
                      std::string::npos);
        }
    }
}

TEST_F(SaiCodec, DecoderRefusesMissingArguments) {
    // A valid field, so that each row has one bad argument and the refusal can be put down to it.
    const std::vector<t_saidptfield> one{field("a", 0, 8)};
    int count = 0;
    std::vector<std::string> out;
    struct Case {
        const char* line;
        // The call is kept as a function so that it runs inside the capture below and its log line
        // is caught.
        std::function<int()> call;
    };
    // An empty text and a length of 0 are refused with the same line, so the first two rows differ
    // in their call and not in what they expect.
    const Case cases[] = {
        {"SAIutil->sai_decode_payload payload parameter is empty",
         [&] { return sai_decode_payload(1266, one, 1, 8, "", &count, out); }},
        {"SAIutil->sai_decode_payload payload parameter is empty",
         [&] { return sai_decode_payload(1266, one, 1, 0, "12", &count, out); }},
        {"SAIutil->sai_decode_payload fields parameter is empty",
         [&] { return sai_decode_payload(1266, {}, 0, 8, "12", &count, out); }},
        {"SAIutil->sai_decode_payload outparametersnum parameter is empty",
         [&] { return sai_decode_payload(1266, one, 1, 8, "12", nullptr, out); }},
    };
    for (const Case& c : cases) {
        int rc = 0;
        const std::string console = hvratest::capture_stdout([&] { rc = c.call(); });
        EXPECT_EQ(rc, -1) << c.line;
        EXPECT_NE(console.find(c.line), std::string::npos) << console;
    }
}

TEST_F(SaiCodec, EncoderByTable) {
    struct Case {
        const char* what;
        int dpt;
        std::vector<t_saidptfield> fields;
        const char* payload;
    };
    // Sub-byte values go in from the low end, as the decoder reads them: 1, 5 << 1 and 0xA << 4
    // make 0xAB, and 00 fills up the two bytes of 1266. 0x1F cut to 4 bits is 0xF, so it cannot
    // spill into its neighbour. 0xF23 from bit 4 becomes F0 23, which the decoder's rule turns
    // back into 0xF23; the low half of the first byte is not part of the field.
    const Case cases[] = {
        {"4660 into a 2-byte type", 1266, {field("a", 0, 16, 4660)}, "1234"},
        {"sub-byte fields share a byte", 1266, {field("a", 0, 1, 1), field("b", 1, 3, 5), field("c", 4, 4, 0xA)},
         "AB00"},
        {"a value is cut to its bits", 1266, {field("a", 0, 4, 0x1F)}, "0F00"},
        {"whole-byte fields in the seven bytes of DPTSAIEnable", 1267,
         {field("a", 0, 8, 1), field("b", 8, 16, 0x0203), field("c", 24, 32, 0x04050607)}, "01020304050607"},
        {"a long field from bit 4: its top bits above the shift, whole bytes after", 1266, {field("a", 4, 12, 0xF23)}, "F023"},
        {"the byte table, not the bits: 1276 is nine bytes", 1276, {field("a", 0, 8, 0xFF)}, "FF0000000000000000"},
        {"a type without a length gives one zero byte", 1001, {field("a", 0, 8, 0xFF)}, "00"},
    };
    for (const Case& c : cases) {
        // The last argument is 0 here though the rows have fields, and all of them are still
        // encoded.
        EXPECT_EQ(sai_concat_encode_fields_payload(c.dpt, c.fields, 0), c.payload) << c.what;
    }
}

TEST_F(SaiCodec, EncodedFieldsDecodeBack) {
    // The fields fill the 56 bits of type 1267 without a gap: 8 + 16 + 1 + 7 + 24. The two small
    // ones share byte 3, where 99 << 1 | 1 gives 0xC7, so the payload is C8BEEFC7123456.
    const std::vector<t_saidptfield> fields{field("a", 0, 8, 200), field("b", 8, 16, 0xBEEF), field("c", 24, 1, 1),
                                            field("d", 25, 7, 99), field("e", 32, 24, 0x123456)};
    const std::string payload = sai_concat_encode_fields_payload(1267, fields, 5);
    int count = 0;
    std::vector<std::string> out;
    ASSERT_EQ(sai_decode_payload(1267, fields, 5, 56, payload.c_str(), &count, out), 0);
    ASSERT_EQ(count, 5);
    // Values come back as decimal text: 0xBEEF is 48879 and 0x123456 is 1193046.
    EXPECT_EQ(out, (std::vector<std::string>{"200", "48879", "1", "99", "1193046"}));
}

TEST(SaiTypes, LengthTables) {
    struct Case {
        int dpt;
        int bits;
        int bytes;
    };
    // Bits and bytes are two tables, and neither can be worked out from the other: 1156 has 0 bits
    // but 10 bytes, and 1155 has 51 bits in 8 bytes where 7 would hold them. The last two rows are
    // types without a length, which give 0 in both.
    const Case cases[] = {
        {1154, 32, 4}, {1155, 51, 8}, {1156, 0, 10}, {1157, 0, 4},  {1158, 40, 5}, {1160, 48, 6},
        {1189, 8, 1},  {1266, 16, 2}, {1267, 56, 7}, {1268, 64, 8}, {1272, 64, 8}, {1273, 1, 1},
        {1274, 40, 5}, {1276, 80, 9}, {1280, 56, 7}, {1281, 1, 1},  {1282, 0, 0},  {1284, 1, 1},
        {1001, 0, 0},  {1999, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sai_get_datalengthfromdatapointtype(c.dpt), c.bits) << c.dpt;
        EXPECT_EQ(sai_get_bytedatalengthfromdatapointtype(c.dpt), c.bytes) << c.dpt;
    }
}

TEST(SaiTypes, CompatibleLengths) {
    struct Case {
        uint8_t a, b;
        bool compatible;
    };
    // The rule is not a plain comparison of size: 16 accepts 12 but 8 refuses 7, and 1 accepts 6
    // but not 9. Keep these pairs when changing it.
    const Case cases[] = {
        {6, 1, true}, {6, 6, true}, {6, 7, false}, {8, 8, true}, {8, 7, false},
        {16, 12, true}, {16, 17, false}, {1, 6, true}, {1, 9, false},
    };
    // The lengths are turned into int for the message, since a uint8_t would be printed as a
    // character.
    for (const Case& c : cases)
        EXPECT_EQ(sai_compare_compatible_datalengths(c.a, c.b), c.compatible) << int(c.a) << "/" << int(c.b);
}

TEST_F(SaiCodec, ProgrammingPropertyPayloads) {
    // Ten bytes as 20 digits, enough to fill every split in the table below.
    const char* payload = "0011223344556677889A";
    struct Case {
        int oi, pid, start;
        const char* payload;
        int rc;
        std::vector<std::string> texts;
    };
    // The start index picks both the return code and the split. From 6 the text is cut into 8, 4,
    // 4 and 4 digits, from 16 into five groups of 4. With '00112' the second group gets the one
    // digit left and the rest are empty. An unknown start gives 0, while a wrong object, a wrong
    // property or an empty text gives -1.
    const Case cases[] = {
        {1, 206, 1, payload, 2001, {}},
        {1, 206, 6, payload, 2003, {"00112233", "4455", "6677", "889A"}},
        {1, 206, 16, payload, 2005, {"0011", "2233", "4455", "6677", "889A"}},
        {1, 206, 26, payload, 2007, {}},
        {1, 206, 16, "00112", 2005, {"0011", "2", "", "", ""}},  // never past the text
        {1, 206, 3, payload, 0, {}},
        {2, 206, 1, payload, -1, {}},
        {1, 205, 1, payload, -1, {}},
        {1, 206, 1, "", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        int count = -5;
        std::vector<std::string> out;
        const std::string console = hvratest::capture_stdout([&] {
            // The length passed is 20 in every row, also for the five-digit text, so the split has
            // to stop at the end of the text and not at this number.
            EXPECT_EQ(sai_decode_property_payload(c.oi, c.pid, c.start, 1, 20, c.payload, &count, out), c.rc);
        });
        // Count and texts are compared for recognised starts alone; for 0 and -1 the test makes no
        // claim about them.
        if (c.rc > 0) {
            EXPECT_EQ(count, static_cast<int>(c.texts.size()));
            EXPECT_EQ(out, c.texts);
        }
        if (c.rc == 0) {
            EXPECT_NE(console.find("SAIutil->sai_decode_payload unknown startindex '3'"), std::string::npos);
        }
        if (c.oi == 2) {
            EXPECT_NE(console.find("SAIutil->sai_decode_property_payload OI '2' and PID '206' not supported"),
                      std::string::npos);
        }
    }
    // Object 1, property 206 and start 1 together mark the start of programming. The two calls
    // after this one each change a single argument and must be refused.
    EXPECT_TRUE(check_startprogram_datagram(1, 206, 1, 1, 8, "00"));
    EXPECT_FALSE(check_startprogram_datagram(1, 206, 6, 1, 8, "00"));
    EXPECT_FALSE(check_startprogram_datagram(2, 206, 1, 1, 8, "00"));
}

TEST_F(SaiCodec, EventAndDescriptorPayloads) {
    // Values are matched to outputs by field name, and the names here differ in letter case. The
    // field 'other' has no output.
    const std::vector<t_saidptfield> fields{field("Time", 0, 32), field("TYPE", 32, 8), field("zone", 40, 8),
                                            field("Address", 48, 16), field("other", 64, 8)};
    int64_t time = 0;
    std::string address;
    int32_t type = 0, zone = 0;
    // Each value belongs to the field at the same index. The last is not a number and still causes
    // no error, because its field is not one that is read.
    const std::vector<std::string> values{"1700000000", "51", "3", "4372", "x"};
    ASSERT_EQ(sai_decode_event_payload(fields, values, time, address, type, zone), 0);
    EXPECT_EQ(time, 1700000000);
    EXPECT_EQ(type, 51);
    EXPECT_EQ(zone, 3);
    // The address stays decimal text, unlike the other three, which become numbers; 4372 is
    // 0x1114, or 1.1.20.
    EXPECT_EQ(address, "4372");

    // The first two values are good, so the error must name 'zone', the field whose text does not
    // start with a digit.
    const std::vector<std::string> bad{"1700000000", "51", "z3", "4372"};
    const std::string console = hvratest::capture_stdout(
        [&] { EXPECT_EQ(sai_decode_event_payload(fields, bad, time, address, type, zone), -1); });
    EXPECT_NE(console.find("SAIGatewayutil->sai_decode_event_payload strtol failed with error 'Invalid argument' for "
                           "'zone' field"),
              std::string::npos) << console;

    std::string descriptor;
    // The descriptor keeps at most the first two digits: '0705' gives '07', and a single digit is
    // taken as it is. Empty and null payloads are both refused, so a caller may pass either.
    EXPECT_EQ(sai_decode_devicedescriptor_payload(descriptor, "0705"), 0);
    EXPECT_EQ(descriptor, "07");
    EXPECT_EQ(sai_decode_devicedescriptor_payload(descriptor, "2"), 0);
    EXPECT_EQ(descriptor, "2");
    EXPECT_EQ(sai_decode_devicedescriptor_payload(descriptor, ""), -1);
    EXPECT_EQ(sai_decode_devicedescriptor_payload(descriptor, nullptr), -1);
}

}  // namespace
