// The PESS datagram codec by golden tables: frames of every builder with the
// 0xFF doubling, the reassembly of the listener (through the real
// pesslistener_internal and its pipe lines), the decoders of every panel
// message (short payloads too), and the one mask of the PIN.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "PESSModules.h"
#include "PESSutil.h"
#include "dbsettings_gateways.h"
#include "pess_codec.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using hvratest::capture_stdout;

Bytes bytes_of(const std::string& hex) { return pess::from_hex(hex).value(); }

// The frame of a message as the speaker puts it on the link.
Bytes wire(uint8_t id, const Bytes& payload) { return pess::escape(pess::frame(id, payload)); }

// ---- Frames ---------------------------------------------------------------------------------------

TEST(PessFrames, GoldenFramesAndDoubling) {
    struct Case {
        const char* what;
        uint8_t id;
        std::string payload;
        std::string wire;
    };
    const Case cases[] = {
        {"the status command of the examples", 0x11, "010000000000000000000000",
         "FF0211010000000000000000000000" "0012FF03"},
        {"polling periods of 1.0 s", 0x01, "0A0A0A00", "FF02010A0A0A00001FFF03"},
        {"a payload FF is doubled", 0x14, "FF", "FF0214FFFF0113FF03"},
        {"the message id FF never", 0xFF, "01", "FF02FF010100FF03"},
        {"a checksum low byte FF is doubled", 0x01, "FE", "FF0201FE00FFFFFF03"},
        {"an empty payload", 0x01, "", "FF02010001FF03"},
    };
    for (const Case& c : cases) {
        const Bytes payload = c.payload.empty() ? Bytes() : bytes_of(c.payload);
        EXPECT_EQ(pess::to_hex(wire(c.id, payload)), c.wire) << c.what;
        EXPECT_EQ(pess::unescape(wire(c.id, payload)), pess::frame(c.id, payload)) << c.what;
    }
}

TEST(PessFrames, NamedBuilderAndReader) {
    t_pesscommand message;
    pesscommandstaticinit(message, 0, 0x11, 12, "01FF00000000000000000000", 7);
    uint8_t frame[pess::kFrameBufferBytes];
    int length = 0;
    ASSERT_EQ(buildpessdatagram(&message, length, frame), 0);
    EXPECT_EQ(length, 19);
    EXPECT_EQ(pess::to_hex(pessdatagram_escape({frame, 19})), "FF021101FFFF00000000000000000000" "0111FF03");

    t_pesscommand read;
    EXPECT_EQ(buildinfosfrompessdatagram(length, frame, &read), 0);
    EXPECT_EQ(read.MessageId, 0x11);
    EXPECT_EQ(read.PayloadLength, 12);
    EXPECT_EQ(read.Payload, "01FF00000000000000000000");

    struct Refused {
        const char* what;
        t_pesscommand message;
    };
    t_pesscommand too_long;
    pesscommandstaticinit(too_long, 0, 0x13, 34, std::string(68, '0'), 7);
    t_pesscommand mismatch;
    pesscommandstaticinit(mismatch, 0, 0x13, 3, "0000", 7);
    t_pesscommand not_hex;
    pesscommandstaticinit(not_hex, 0, 0x13, 1, "G0", 7);
    for (const Refused& r : {Refused{"34 bytes do not fit 40", too_long}, Refused{"2 bytes for 3", mismatch},
                             Refused{"not hex", not_hex}})
        EXPECT_EQ(buildpessdatagram(&r.message, length, frame), -1) << r.what;
    const std::string missing = capture_stdout([&] { EXPECT_EQ(buildpessdatagram(nullptr, length, frame), -1); });
    EXPECT_NE(missing.find("PESSutil->buildpessdatagram error: command parameter is NULL"), std::string::npos);

    frame[length - 3] ^= 1;  // the checksum's low byte
    const std::string bad = capture_stdout([&] { EXPECT_EQ(buildinfosfrompessdatagram(length, frame, &read), -1); });
    EXPECT_NE(bad.find("CRC on datagram '0110' is different from calculated CRC '0111'"), std::string::npos) << bad;
    const uint8_t tiny[] = {0xFF, 0x02, 0xFF, 0x03};
    EXPECT_EQ(buildinfosfrompessdatagram(4, tiny, &read), -1) << "shorter than an empty frame";
    EXPECT_EQ(buildinfosfrompessdatagram(0, tiny, &read), -1);
    EXPECT_EQ(buildinfosfrompessdatagram(4, tiny, nullptr), -1);
}

// ---- Payloads of every builder --------------------------------------------------------------------

struct PlantTables {
    std::vector<t_pessobject> areas = {{10, 0, 7, 0x00, -1},   // the all-areas entry: never written
                                       {11, 1, 7, 0x05, -1},   // armed, ready
                                       {12, 9, 7, 0x0A, -1},   // memory, locked, not ready
                                       {13, 17, 7, 0x0F, -1}};  // beyond the field
    std::vector<t_pessobject> outputs = {{51, 1, 7, 1, -1}, {52, 100, 7, 0, -1}};
    std::vector<t_pessobject> inputs = {{41, 1, 7, 0x08, -1}, {42, 256, 7, 0x00, -1}};
    std::vector<t_pessobject> functions = {{21, 2, 7, 0x01, -1}, {22, 16, 7, 0x02, -1}};
    std::vector<t_pessobject> alarms = {{31, 1, 7, 0x03, -1}, {32, 10, 7, 0x00, -1}};
    std::vector<t_pesspanelflag> flags = {{60, 0, 7, 1}, {62, 1, 7, 1}, {61, 7, 7, 0}, {63, 9, 7, 1}};
};

std::string built(const PlantTables& t, int id, int kind, int command, int object, int value,
                  const std::string& pin = "") {
    std::vector<uint8_t> payload;
    const int n = buildpessdatagrampayload(id, t.areas, t.outputs, t.inputs, t.functions, t.alarms, t.flags, kind,
                                           command, object, value, pin, payload);
    if (n < 0) return "refused";
    EXPECT_EQ(static_cast<size_t>(n), payload.size());
    return pess::to_hex(wire(static_cast<uint8_t>(id), payload));
}

TEST(PessPayloads, EveryBuilderWritesItsWholeFamily) {
    const PlantTables t;
    ghvra_pesspolling_global_timeout = 1.0;
    ghvra_pesspolling_input_timeout = 2.55;
    ghvra_pesspolling_output_timeout = 25.6;  // 256 tenths: the low 8 bits
    struct Case {
        const char* what;
        int id, kind, command, object, value;
        std::string frame;
    };
    const Case cases[] = {
        {"0x01: the polling periods in tenths", 0x01, 0, 0, 0, 0, "FF02010A1900000024FF03"},
        {"0x11 as last seen", 0x11, 1, 1, 999, 1, "FF0211" "010100020000010001010100" "0019FF03"},
        {"0x11 area status of area 9", 0x11, 1, 1, 12, 1, "FF0211" "010101020000010001010100" "001AFF03"},
        {"0x11 area status of all areas", 0x11, 1, 1, 0, 1, "FF0211" "010101020000010001010100" "001AFF03"},
        {"0x11 area disarm of area 1", 0x11, 1, 1, 11, 0, "FF0211" "010000020000010001010100" "0018FF03"},
        {"0x11 function status of function 16", 0x11, 3, 1, 22, 1, "FF0211" "010100028000010001010100" "0099FF03"},
        {"0x11 panel flag 7", 0x11, 6, 1, 61, 1, "FF0211" "410100020000010001010100" "0059FF03"},
        {"0x11 a flag other than 7 is not commanded", 0x11, 6, 1, 63, 0, "FF0211" "010100020000010001010100" "0019FF03"},
        {"0x11 24-hour alarm status of alarm 10", 0x11, 2, 1, 32, 1, "FF0211" "010100020000010001010102" "001BFF03"},
        {"0x13 as last seen", 0x13, 5, 5, 999, 1, "FF0213" "01" + std::string(62, '0') + "0014FF03"},
        {"0x13 enable input 256", 0x13, 5, 5, 42, 1, "FF0213" "01" + std::string(60, '0') + "80" "0094FF03"},
        {"0x14 set output 100", 0x14, 4, 1, 52, 1, "FF0214" "01" + std::string(22, '0') + "08" "001DFF03"},
        {"0x14 clear output 1", 0x14, 4, 1, 51, 0, "FF0214" + std::string(26, '0') + "0014FF03"},
        {"0x1E enable alarm 10, high byte first", 0x1E, 2, 5, 32, 1, "FF021E0201" "0021FF03"},
        {"0x1E as last seen", 0x1E, 2, 5, 999, 1, "FF021E0001" "001FFF03"},
        {"0x4B lock area 1", 0x4B, 1, 2, 11, 1, "FF024B" "01018000" "00CDFF03"},
        {"0x4B unlock function 16", 0x4B, 3, 2, 22, 0, "FF024B" "01000000" "004CFF03"},
        {"0x4B a status command changes no lock", 0x4B, 1, 1, 11, 1, "FF024B" "01008000" "00CCFF03"},
        {"an id the gateway never sends", 0x12, 1, 1, 11, 1, "refused"},
        {"an id beyond a byte", 0x150, 1, 1, 11, 1, "refused"},
    };
    for (const Case& c : cases) EXPECT_EQ(built(t, c.id, c.kind, c.command, c.object, c.value), c.frame) << c.what;
    ghvra_pesspolling_input_timeout = ghvra_pesspolling_output_timeout = 1.0;
    EXPECT_EQ(built(t, 0x01, 0, 0, 0, 0), "FF02010A0A0A00001FFF03") << "the defaults";
}

TEST(PessPayloads, PinOfThePasswordMessage) {
    const PlantTables t;
    struct Case {
        const char* pin;
        const char* payload;
    };
    const Case cases[] = {
        {"1234", "1234000000"}, {"123456789", "1234567800"}, {"", "0000000000"},
        {"12a4", "1204000000"}, {"7", "7000000000"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> payload;
        ASSERT_EQ(buildpessdatagrampayload(0x50, t.areas, t.outputs, t.inputs, t.functions, t.alarms, t.flags, 0, 0, 0,
                                           0, c.pin, payload),
                  5);
        EXPECT_EQ(pess::to_hex(payload), c.payload) << "PIN '" << c.pin << "'";
    }
}

// ---- Reassembly -----------------------------------------------------------------------------------

// What the listener hands the gateway for `reads`, one pesslistener_internal call each.
std::string listener_lines(const std::vector<Bytes>& reads, std::string* log = nullptr) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    UniqueFd out(ends[0]);
    UniqueFd in(ends[1]);
    UniqueFd link;
    pess::Reassembly buffer;
    const std::string printed = capture_stdout([&] {
        for (const Bytes& r : reads) EXPECT_EQ(pesslistener_internal(in.get(), link, r, buffer), 0);
    });
    if (log != nullptr) *log = printed;
    std::string lines;
    char chunk[4096];
    for (ssize_t n; (n = read(out.get(), chunk, sizeof chunk)) > 0;) lines.append(chunk, static_cast<size_t>(n));
    return lines;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(PessReassembly, AFrameSplitAtEveryPosition) {
    const Bytes frame = wire(0x95, bytes_of("FF00000000000000000000FF08"));
    for (size_t at = 1; at < frame.size(); ++at) {
        const Bytes head(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(at));
        const Bytes tail(frame.begin() + static_cast<std::ptrdiff_t>(at), frame.end());
        EXPECT_EQ(listener_lines({head}), "") << "nothing before the end, split at " << at;
        EXPECT_EQ(listener_lines({head, tail}), "RECDGRAM|95|13|FF00000000000000000000FF08\n") << "split at " << at;
    }
    EXPECT_EQ(listener_lines({bytes_of("FF020100"), bytes_of("01FF03")}), "RECDGRAM|1|0|\n")
        << "the empty message of the examples";
}

TEST(PessReassembly, StreamsOfSeveralFrames) {
    const Bytes first = wire(0x9D, bytes_of("0102"));
    const Bytes second = wire(0xD0, bytes_of("00"));
    Bytes spoilt = wire(0x95, bytes_of("01"));
    spoilt[spoilt.size() - 3] ^= 0x10;
    struct Case {
        const char* what;
        std::vector<Bytes> reads;
        std::string lines;
        bool skipped = false;
    };
    const Case cases[] = {
        {"two frames in one read", {join({first, second})}, "RECDGRAM|9D|2|0102\nRECDGRAM|D0|1|00\n"},
        {"a bad checksum between two good frames",
         {join({first, spoilt, second})},
         "RECDGRAM|9D|2|0102\nRECDGRAM|D0|1|00\n",
         true},
        {"garbage and a broken frame before: the latest start wins",
         {join({bytes_of("00AA"), bytes_of("FF021101"), first})},
         "RECDGRAM|9D|2|0102\n"},
        {"FF FF 03 inside a frame does not end it", {bytes_of("FF0201FFFF030103FF03")}, "RECDGRAM|1|2|FF03\n"},
        {"FF FF FF 03 ends it", {bytes_of("FF0201FE00FFFFFF03")}, "RECDGRAM|1|1|FE\n"},
        {"FF FF 02 inside a frame is no start", {bytes_of("FF0201FFFF020102FF03")}, "RECDGRAM|1|2|FF02\n"},
        {"a frame whose end comes in a later read", {join({first, bytes_of("FF02D000")}), bytes_of("00D0FF03")},
         "RECDGRAM|9D|2|0102\nRECDGRAM|D0|1|00\n"},
    };
    for (const Case& c : cases) {
        std::string log;
        EXPECT_EQ(listener_lines(c.reads, &log), c.lines) << c.what;
        EXPECT_EQ(log.find("PESSModules->pesslistener_internal error: cannot build infos for incoming datagram, skip") !=
                      std::string::npos,
                  c.skipped)
            << c.what << "\n"
            << log;
    }
}

TEST(PessReassembly, TheBufferKeepsItsBound) {
    pess::Reassembly buffer;
    EXPECT_TRUE(buffer.append(Bytes(1000, 0x00)));
    EXPECT_FALSE(buffer.fits(25));
    EXPECT_FALSE(buffer.append(Bytes(25, 0x00)));
    EXPECT_EQ(buffer.held(), 1000u) << "a refused read changes nothing";
    EXPECT_TRUE(buffer.append(Bytes(24, 0x00)));
    EXPECT_FALSE(buffer.next_frame());
}

// ---- Decoders -------------------------------------------------------------------------------------

struct Decoded {
    std::array<t_pessobject, 16> areas{}, alarms{}, functions{};
    std::array<t_pesspanelflag, 16> flags{};
    std::array<t_pessobject, 256> inputs{};
    std::array<t_pessobject, 100> outputs{};
    Decoded() {
        // Untouched items keep this value, so a decoder that writes beyond
        // its payload shows.
        for (auto* family : {&areas, &alarms, &functions})
            for (auto& o : *family) o.Value = 0xEE;
        for (auto& o : inputs) o.Value = 0xEE;
        for (auto& o : outputs) o.Value = 0xEE;
        for (auto& f : flags) f.Value = 0xEE;
    }
};

int global(Decoded& d, const std::string& hex) {
    return pess_globalstatus_infofromdatagram(static_cast<int>(hex.size() / 2), hex, d.areas, d.alarms, d.functions,
                                              d.flags);
}

TEST(PessDecoders, GlobalStatusByTable) {
    Decoded d;
    ASSERT_EQ(global(d, "41" "0180" "0200" "0001" "0100" "0002" "80" "0001" "8000" "0002"), 0);
    struct Item {
        const char* what;
        const t_pessobject& object;
        int number;
        int value;
    };
    const Item items[] = {
        {"area 1: armed, not ready", d.areas[0], 1, 0x01},
        {"area 2: ready", d.areas[1], 2, 0x04},
        {"area 9: memory, ready", d.areas[8], 9, 0x06},
        {"area 16: armed, ready, locked", d.areas[15], 16, 0x0D},
        {"function 2: on and locked", d.functions[1], 2, 0x03},
        {"function 1: off", d.functions[0], 1, 0x00},
        {"alarm 10: status", d.alarms[9], 10, 0x01},
        {"alarm 1: enabled, high byte first", d.alarms[0], 1, 0x02},
    };
    for (const Item& i : items) {
        EXPECT_EQ(i.object.Number, i.number) << i.what;
        EXPECT_EQ(i.object.Value, i.value) << i.what;
    }
    const int flags[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int n = 1; n <= 16; ++n) {
        EXPECT_EQ(d.flags[static_cast<size_t>(n - 1)].FlagNumber, n);
        EXPECT_EQ(d.flags[static_cast<size_t>(n - 1)].Value, flags[n - 1]) << "flag " << n;
    }
    Decoded ready;
    ASSERT_EQ(global(ready, std::string(36, '0')), 0);
    for (const t_pessobject& a : ready.areas) EXPECT_EQ(a.Value, 0x04) << "b7-b8 at 0: every area ready";
}

TEST(PessDecoders, InputsOutputsAndAlarmEnables) {
    Decoded d;
    std::string inputs(320, '0');
    inputs.replace(0, 2, "5A");      // input 1 nibble A, input 2 nibble 5
    inputs.replace(254, 2, "30");    // input 256 nibble 3, input 255 nibble 0
    inputs.replace(256, 2, "01");    // bit 4 of input 1
    inputs.replace(318, 2, "80");    // bit 4 of input 256
    ASSERT_EQ(pess_inputstatus_infofromdatagram(160, inputs, d.inputs), 0);
    EXPECT_EQ(d.inputs[0].Value, 0x1A);
    EXPECT_EQ(d.inputs[1].Value, 0x05);
    EXPECT_EQ(d.inputs[254].Value, 0x00);
    EXPECT_EQ(d.inputs[255].Value, 0x13);
    EXPECT_EQ(d.inputs[255].Number, 256);

    ASSERT_EQ(pess_outputstatus_infofromdatagram(13, "81" + std::string(22, '0') + "08", d.outputs), 0);
    for (int n : {1, 8, 100}) EXPECT_EQ(d.outputs[static_cast<size_t>(n - 1)].Value, 1) << "output " << n;
    EXPECT_EQ(d.outputs[1].Value, 0);
    EXPECT_EQ(d.outputs[99].Number, 100);

    ASSERT_EQ(pess_h24alarmenablestatus_infofromdatagram(2, "8001", d.alarms), 0);
    EXPECT_EQ(d.alarms[0].Value, 0x00);
    EXPECT_EQ(d.alarms[7].Value, 0x02) << "enable arrives as bit 1";
    EXPECT_EQ(d.alarms[8].Value, 0x02);
}

TEST(PessDecoders, LoginAnswers) {
    struct Case {
        const char* payload;
        int serial, ethernet;
    };
    for (const Case& c : {Case{"04", 1, 0}, Case{"40", 0, 1}, Case{"44FF", 1, 1}, Case{"BB", 0, 0}}) {
        int serial = -1, ethernet = -1;
        ASSERT_EQ(pess_connectionstartresponse_infofromdatagram(static_cast<int>(strlen(c.payload) / 2), c.payload,
                                                                &serial, &ethernet),
                  0);
        EXPECT_EQ(serial, c.serial) << c.payload;
        EXPECT_EQ(ethernet, c.ethernet) << c.payload;
    }
    int valid = -1;
    EXPECT_EQ(pess_passwordcheckresponse_infofromdatagram(1, "00", &valid), 0);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(pess_passwordcheckresponse_infofromdatagram(1, "01", &valid), 0);
    EXPECT_EQ(valid, 0);
    const std::string out = capture_stdout([&] {
        EXPECT_EQ(pess_passwordcheckresponse_infofromdatagram(0, "", &valid), -1);
        EXPECT_EQ(pess_passwordcheckresponse_infofromdatagram(1, "00", nullptr), -1);
        EXPECT_EQ(pess_connectionstartresponse_infofromdatagram(1, "0G", &valid, &valid), -1);
    });
    EXPECT_NE(out.find("PESSutil->pess_passwordcheckresponse_infofromdatagram payload parameter is NULL or empty"),
              std::string::npos);
    EXPECT_NE(out.find("PESSutil->pess_passwordcheckresponse_infofromdatagram valid parameter is NULL!"),
              std::string::npos);
}

TEST(PessDecoders, LogRecordInStandardLocalTime) {
    struct TzPin {
        std::string was;
        bool had;
        TzPin() : had(getenv("TZ") != nullptr) {
            if (had) was = getenv("TZ");
            setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
            tzset();
        }
        ~TzPin() {
            if (had) setenv("TZ", was.c_str(), 1);
            else unsetenv("TZ");
            tzset();
        }
    } pin;
    struct Case {
        const char* what;
        const char* payload;
        int64_t timestamp;
    };
    const Case cases[] = {
        {"15 March 2024 10:20:30, winter", "011503241020300701020304", 1710494430},
        {"1 July 2024 12:00:00, daylight saving not applied", "010107241200000701020304", 1719831600},
    };
    for (const Case& c : cases) {
        t_pesslogrecord record;
        ASSERT_EQ(pess_logrecordstatus_infofromdatagram(12, c.payload, &record), 0) << c.what;
        EXPECT_EQ(record.Timestamp, c.timestamp) << c.what;
        EXPECT_EQ(record.IsValid, 1);
        EXPECT_EQ(record.EventId, 7);
        EXPECT_EQ(record.TargetId, 0x0102);
        EXPECT_EQ(record.CauseId, 0x0304);
    }
    static_assert(sizeof(t_pesslogrecord::Timestamp) == 8, "64 bits on every target");
    t_pesslogrecord record;
    ASSERT_EQ(pess_logrecordstatus_infofromdatagram(12, "001503241020300701020304", &record), 0);
    EXPECT_EQ(record.IsValid, 0) << "bit 0 of b0 clear";
    record.EventId = 99;
    const std::string out = capture_stdout([&] {
        EXPECT_EQ(pess_logrecordstatus_infofromdatagram(11, "0115032410203007010203", &record), -1);
    });
    EXPECT_EQ(record.EventId, 99) << "a short record changes nothing";
    EXPECT_NE(out.find("PESSutil->pess_logstatus_infofromdatagram error"), std::string::npos) << out;
}

TEST(PessDecoders, ShortPayloadsLeaveTheRestAsItWas) {
    Decoded d;
    const std::string out = capture_stdout([&] {
        EXPECT_EQ(global(d, "4101"), 0) << "what arrived is still read";
        EXPECT_EQ(pess_outputstatus_infofromdatagram(13, "FF", d.outputs), 0);
        EXPECT_EQ(pess_inputstatus_infofromdatagram(130, std::string(260, 'F'), d.inputs), 0);
        EXPECT_EQ(pess_h24alarmenablestatus_infofromdatagram(2, "03", d.alarms), 0);
    });
    EXPECT_NE(out.find("PESSutil->pess_globalstatus_infofromdatagram error: payload of 2 bytes is shorter than the 18"),
              std::string::npos)
        << out;
    EXPECT_EQ(d.flags[0].Value, 1) << "flags 1 to 8 are in b0";
    EXPECT_EQ(d.flags[8].Value, 0xEE) << "flags 9 to 16 are in b11";
    for (const t_pessobject& a : d.areas) EXPECT_EQ(a.Value, 0xEE) << "an area needs b14-b15 too";
    EXPECT_EQ(d.outputs[7].Value, 1);
    EXPECT_EQ(d.outputs[8].Value, 0xEE);
    EXPECT_EQ(d.inputs[15].Value, 0x1F) << "inputs 1 to 16 have both their bytes";
    EXPECT_EQ(d.inputs[16].Value, 0xEE);
    EXPECT_EQ(d.alarms[0].Value, 0x02);
    EXPECT_EQ(d.alarms[8].Value, 0xEE);

    const std::string refused = capture_stdout([&] {
        EXPECT_EQ(pess_outputstatus_infofromdatagram(0, "", d.outputs), -1);
        EXPECT_EQ(pess_outputstatus_infofromdatagram(13, std::string(26, '0'), std::span(d.outputs).first(99)), -1);
    });
    EXPECT_NE(refused.find("PESSutil->pess_outputstatus_infofromdatagram payload parameter is NULL or empty"),
              std::string::npos);
    EXPECT_NE(refused.find("PESSutil->pess_outputstatus_infofromdatagram outputinpayload parameter is NULL! Caller has "
                           "to allocate it!"),
              std::string::npos);
}

// ---- Lines and the PIN -------------------------------------------------------------------------------

TEST(PessLines, PipeLinesAndThePinMask) {
    EXPECT_EQ(pess_buildpipeline("COMMOK", -1, 4, "NO-VALUE"), "COMMOK|FFFFFFFF|4|NO-VALUE\n");
    EXPECT_EQ(pess_buildpipeline("RECDGRAM", 0x9C, 12, "AB"), "RECDGRAM|9C|12|AB\n");
    struct Case {
        pess::Shown shown;
        std::string text;
        uint8_t id;
        std::string shows;
    };
    const Case cases[] = {
        {pess::Shown::Payload, "2468000000", 0x50, "**********"},
        {pess::Shown::Payload, "0A0A0A00", 0x01, "0A0A0A00"},
        {pess::Shown::Line, "RECDGRAM|50|5|2468000000", 0, "RECDGRAM|50|5|**********"},
        {pess::Shown::Line, "RECDGRAM|50|5|2468000000\n", 0, "RECDGRAM|50|5|**********\n"},
        {pess::Shown::Line, "RECDGRAM|5x|5|2468000000", 0, "RECDGRAM|5x|5|**********"},
        {pess::Shown::Line, "RECDGRAM|50|2468000000", 0, "RECDGRAM|50|**********"},
        {pess::Shown::Line, "COMMOK|FFFFFFFF|4|NO-VALUE", 0, "COMMOK|FFFFFFFF|4|NO-VALUE"},
        {pess::Shown::Line, "RECDGRAM|11|12|010000000000000000000000", 0, "RECDGRAM|11|12|010000000000000000000000"},
        {pess::Shown::Frame, "FF0250246800000000DCFF03", 0, "FF0250**************FF03"},
        {pess::Shown::Frame, "FF0211010000000000000000000000" "0012FF03", 0,
         "FF0211010000000000000000000000" "0012FF03"},
    };
    for (const Case& c : cases) EXPECT_EQ(pess::masked(c.shown, c.text, c.id), c.shows) << c.text;
}

}  // namespace
