// The DPS-API's lines: requests as the client writes them and the driver
// reads them back, the driver's answers and telegrams, lines no driver
// sends, and the stream cut into lines whatever the chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dpsapi_codec.h"

namespace dpsapi_codec_test {

using Fault = dpsapi::Fault;
using Op = dpsapi::Op;
using Bytes = std::vector<uint8_t>;

dpsapi::Request request(Op op, uint32_t cid, uint16_t group, uint8_t eis, uint8_t length = 0, Bytes value = {}) {
    dpsapi::Request r;
    r.op = op;
    r.cid = cid;
    r.group = group;
    r.eis_type = eis;
    r.length = length;
    r.value = std::move(value);
    return r;
}

TEST(DpsapiCodec, RequestsReadBackAsWritten) {
    const struct {
        dpsapi::Request request;
        const char* line;
    } cases[] = {
        {request(Op::Write, 7, 0x0A03, 1, 0, {0x01}), "WRITE 7 2563 1 0 01\n"},
        {request(Op::Write, 4294967295u, 0xFFFF, 20, 3, {0x00, 0x7B, 0xFF}), "WRITE 4294967295 65535 20 3 007BFF\n"},
        {request(Op::Read, 1, 0, 13), "READ 1 0 13\n"},
        {request(Op::Listen, 12, 0x0905, 13), "LISTEN 12 2309 13\n"},
        {request(Op::Disconnect, 0, 0, 0), "DISCONNECT\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(dpsapi::request_line(c.request), c.line);
        std::string text = c.line;
        text.pop_back();
        const auto back = dpsapi::parse_request(text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->op, c.request.op);
        EXPECT_EQ(back->cid, c.request.cid);
        EXPECT_EQ(back->group, c.request.group);
        EXPECT_EQ(back->eis_type, c.request.eis_type);
        EXPECT_EQ(back->length, c.request.length);
        EXPECT_EQ(back->value, c.request.value);
    }
    for (const char* bad : {"WRITE 7 2563 1 0", "WRITE 7 2563 1 0 ", "WRITE 7 65536 1 0 01", "READ 1 2 3 4", "read 1 2 3",
                            "LISTEN 1 2 256", "DISCONNECT 1", "WRITE 7 2563 1 0 0", ""}) {
        EXPECT_FALSE(dpsapi::parse_request(bad).has_value()) << bad;
    }
}

TEST(DpsapiCodec, DriverLines) {
    const auto reply = std::get<dpsapi::Reply>(dpsapi::parse_driver_line("RESULT 8"));
    EXPECT_EQ(reply.code, 8);
    EXPECT_TRUE(reply.value.empty());
    EXPECT_EQ(dpsapi::reply_line(8), "RESULT 8\n");

    const auto read = std::get<dpsapi::Reply>(dpsapi::parse_driver_line("RESULT 0 0c1A"));
    EXPECT_EQ(read.value, (Bytes{0x0C, 0x1A}));
    EXPECT_EQ(dpsapi::reply_line(0, read.value), "RESULT 0 0C1A\n");

    const auto telegram = std::get<dpsapi::Telegram>(dpsapi::parse_driver_line("TELEGRAM 0 3 7 0C1A"));
    EXPECT_EQ(telegram.retval, 0);
    EXPECT_EQ(telegram.cid, 3u);
    EXPECT_EQ(telegram.eis_type, 7);
    EXPECT_EQ(telegram.value, (Bytes{0x0C, 0x1A}));
    EXPECT_EQ(dpsapi::telegram_line(telegram), "TELEGRAM 0 3 7 0C1A\n");

    const struct {
        const char* line;
        Fault fault;
    } faults[] = {
        {"", Fault::BadField},
        {"RESULT", Fault::BadField},
        {"RESULT  0", Fault::BadField},
        {"RESULT 0 ", Fault::BadField},
        {"RESULT -1", Fault::BadField},
        {"RESULT 256", Fault::BadField},
        {"RESULT 0x1", Fault::BadField},
        {"RESULT 0 01 02", Fault::BadField},
        {"RESULT 0 0", Fault::BadValue},
        {"RESULT 0 GG", Fault::BadValue},
        {"RESULT 0 000102030405060708090A0B0C0D0E", Fault::BadValue},  // 15 bytes
        {"TELEGRAM 0 3 7", Fault::BadField},
        {"TELEGRAM 0 4294967296 7 01", Fault::BadField},
        {"TELEGRAM 65536 3 7 01", Fault::BadField},
        {"TELEGRAM 0 3 7 1", Fault::BadValue},
        {"RESULT 0\r", Fault::BadField},
        {"HELLO 1", Fault::UnknownWord},
        {"result 0", Fault::UnknownWord},
    };
    for (const auto& f : faults) {
        const auto message = dpsapi::parse_driver_line(f.line);
        ASSERT_TRUE(std::holds_alternative<Fault>(message)) << f.line;
        EXPECT_EQ(std::get<Fault>(message), f.fault) << f.line;
    }
    // A full 14-byte value is still one.
    EXPECT_EQ(std::get<dpsapi::Reply>(dpsapi::parse_driver_line("RESULT 0 000102030405060708090A0B0C0D")).value.size(),
              14u);
}

std::vector<std::string> lines_of(dpsapi::LineReader& reader, int& too_long_lines) {
    std::vector<std::string> out;
    for (;;) {
        bool too_long = false;
        const auto line = reader.next(too_long);
        if (too_long) {
            ++too_long_lines;
            continue;
        }
        if (!line) return out;
        out.push_back(*line);
    }
}

TEST(DpsapiCodec, StreamsCutIntoLinesWhateverTheChunks) {
    const std::string overlong(dpsapi::kMaxLineBytes + 40, 'A');
    const std::string stream = "RESULT 0\nTELEGRAM 0 1 1 01\n" + overlong + "\n\nRESULT 7\n" + overlong + "B" +
                               overlong + "\nRESULT 4";
    const std::vector<std::string> expected{"RESULT 0", "TELEGRAM 0 1 1 01", "", "RESULT 7"};
    for (const size_t chunk : {size_t{1}, size_t{7}, stream.size()}) {
        SCOPED_TRACE(chunk);
        dpsapi::LineReader reader;
        std::vector<std::string> got;
        int too_long = 0;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            reader.append(std::string_view(stream).substr(at, chunk));
            for (auto& l : lines_of(reader, too_long)) got.push_back(l);
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(too_long, 2);
        // The unfinished "RESULT 4" is kept for the bytes to come.
        reader.append("\n");
        EXPECT_EQ(lines_of(reader, too_long), std::vector<std::string>{"RESULT 4"});
    }
}

}  // namespace dpsapi_codec_test
