// The bytes of the Vivaldi FreeNET RS485 line: the check byte of the two
// device generations, the four requests the gateway builds, the four answers
// it parses, how one answer is cut out of the received stream and how an
// answer is classified. Pure: bytes in, records out, no I/O and no logs; the
// link object (VivaldiFreeNET.h) adds its log lines around these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace freenet_codec {

enum class Generation : uint8_t { MK2 = 2, MK3 = 3 };

constexpr uint8_t kMK2Start = 0x55;
constexpr uint8_t kMK3Start = 0x59;
constexpr uint8_t kMK3Polynomial = 0x8C;
constexpr uint8_t kQueryMaster = 0x0B;  // the status request's fixed byte 3
constexpr size_t kDataCount = 11;
constexpr size_t kMaxAddress = 127;

// Commands; an answer carries its request's with bit 7 set.
enum Command : uint8_t { kQuery = 1, kWrite = 2, kGetString = 3, kInternalUsb = 4 };
constexpr uint8_t kAnswerBit = 0x80;

// The requests' sizes and heads, as a table the golden tests walk.
struct RequestLayout {
    Command command;
    size_t bytes;
    uint8_t flags;  // byte 1
};
constexpr RequestLayout kQueryLayout{kQuery, 15, 0xA0};
constexpr RequestLayout kWriteLayout{kWrite, 33, 0xA0};
constexpr RequestLayout kGetStringLayout{kGetString, 15, 0x20};
constexpr RequestLayout kInternalUsbLayout{kInternalUsb, 15, 0x20};

// Fixed-size answers (the text answer is "at least 14").
constexpr size_t kStatusAnswerBytes = 22;
constexpr size_t kTextAnswerMinBytes = 14;
constexpr size_t kInternalUsbAnswerBytes = 10;

uint8_t xor_check(std::span<const uint8_t> bytes, uint8_t start);
uint8_t crc8_check(std::span<const uint8_t> bytes, uint8_t start);
uint8_t check_byte(Generation generation, std::span<const uint8_t> bytes);

using DataValues = std::array<std::optional<uint8_t>, kDataCount>;

// Each builder: false when the buffer is too small (untouched) or an address
// is above 127 (buffer cleared); otherwise the request's bytes at the front.
bool build_query(Generation g, std::span<uint8_t> buffer, unsigned master, unsigned device, time_t when);
bool build_write(Generation g, std::span<uint8_t> buffer, unsigned master, unsigned device,
                 const DataValues& data, time_t when, uint8_t extra);
bool build_get_string(Generation g, std::span<uint8_t> buffer, unsigned master, unsigned device, int kind);
bool build_internal_usb(Generation g, std::span<uint8_t> buffer, unsigned master, unsigned device,
                        std::optional<uint8_t> cd, std::optional<uint8_t> track, std::optional<uint8_t> play);

struct StatusAnswer {
    uint8_t device = 0;
    uint8_t source = 0;
    std::array<uint8_t, kDataCount> data{};
};
struct TextAnswer {
    uint8_t device = 0;
    uint8_t source = 0;
    std::string text;
};
struct InternalUsbAnswer {
    uint8_t cd = 0;
    uint8_t track = 0;
    uint8_t play = 0;
};

// `answer_command` is 0x81 for the status answer, 0x82 for the write answer.
std::optional<StatusAnswer> parse_status(Generation g, std::span<const uint8_t> answer, uint8_t answer_command);
std::optional<TextAnswer> parse_text(Generation g, std::span<const uint8_t> answer);
std::optional<InternalUsbAnswer> parse_internal_usb(Generation g, std::span<const uint8_t> answer);

// Why a frame is not an answer, or what it answers.
enum class Detect : uint8_t { Query = 1, Write = 2, GetString = 3, InternalUsb = 4, Unknown = 0, Null = 250, Short, BadCheck, BadLength };
Detect detect(Generation g, const uint8_t* answer, size_t count);
// Kinds as the device numbers them: 1 to 4, 0 unknown, 255 invalid.
int detect_code(Detect d);

// One frame cut from the start of the received bytes: `complete` ends the
// wait; `frame` holds it only when its check byte was right.
struct Search {
    bool complete = false;
    std::optional<std::vector<uint8_t>> frame;
};
Search search_response(Generation g, std::span<const uint8_t> received);

}  // namespace freenet_codec
