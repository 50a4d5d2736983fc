// The fixed part of a raw TP1 frame, as the KNX daemon's notify and bus
// monitor streams carry it, taken apart once for every decoder that reads
// such frames: the telegram parser (knx_telegrams.h), the bus monitor's
// frame codec, the Solvo and SAI frame decoders. Beside it, the one verdict
// those decoders give on a frame and the text of each verdict's line, in each
// family's wording (knx_log_frame_verdict in knx_telegrams.h writes it).
// Pure: bytes in, a record, a verdict and a text out.
//
// Frame bytes: 0 control (repeat bit 5, priority bits 2-3), 1-2 source, 3-4
// destination, 5 group flag / routing count / length, 6 transport control
// with the service code's two high bits, 7 the code's low byte (a short value
// in its low six bits), 8 on data.
//
// The frame comes from the network: one shorter than the data its own
// length field names is refused before any of that data is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr size_t kTp1FixedBytes = 8;

enum class Tp1Fault : uint8_t {
    None,
    Poll,        // an L_Poll_Data frame: nothing else is read
    Short,       // fewer bytes than the fixed part and the data it names: nothing else is read
    Connection,  // a T_Connect or T_Disconnect: every field is read
};

struct Tp1Header {
    Tp1Fault fault = Tp1Fault::None;
    size_t needed = 0;                // the bytes the frame needs
    int repeat_bit = -1;              // the control field's bit: 0 on a repetition
    int priority = -1;
    int routing_count = -1;
    bool group = false;               // a group (or broadcast) destination
    uint16_t source = 0;
    uint16_t destination = 0;
    uint8_t transport = 0;            // the transport control field (byte 6's six high bits)
    uint16_t service = 0;             // the 10-bit application service code
    bool short_form = false;          // no data bytes: the value rides in the service code's low six bits
    uint8_t short_value = 0;
    std::span<const uint8_t> data;    // the data bytes after the fixed part (empty in the short form)
};

Tp1Header decode_tp1_header(std::span<const uint8_t> frame);

// A link-layer acknowledge: the one byte 0xCC, no frame.
bool is_tp1_acknowledge(std::span<const uint8_t> frame);

// ---- What a decoder says of a frame ------------------------------------------------------

// Why a frame gives no record. Each family's decoder reaches the verdicts its
// own rules name; `code` carries what the verdict's line shows.
enum class KnxFrameVerdict : uint8_t {
    Accepted,
    Acknowledge,           // a lone LL_ACK byte
    PollData,              // a first byte 0xF0 (L_Poll_Data)
    Truncated,             // under the fixed part or the data its length field names (`code`: the bytes it needs)
    Oversized,             // over the decoder's buffer (`code`: the buffer's bytes)
    TransportControl,      // T_Connect or T_Disconnect (`code`: the transport control field)
    Service,               // a service of the family's table that it does not pass on (`service` names it)
    MulticastUnsupported,  // a service read by its class, no row for the class (`code`: the class)
    Unsupported,           // a service read by its whole code, no row for it (`code`)
};

struct KnxFrameRead {
    KnxFrameVerdict verdict = KnxFrameVerdict::Accepted;
    int code = 0;
    std::string_view service;
};

// The verdict of a header's fault: PollData, Truncated, TransportControl, or
// Accepted for none. Each family decides which of them it heeds, and when.
KnxFrameRead tp1_fault_verdict(const Tp1Header& header);

// Where the families' lines for one verdict differ, each keeps its own.
enum class KnxLineLevel : uint8_t { Warning, Error };
enum class KnxTruncatedWording : uint8_t {
    NeededBytes,   // "incoming frame of 9 bytes is shorter than the 12 bytes it needs, skip"
    LengthField,   // "incoming frame of 9 bytes shorter than its length field, skip"
};
struct KnxFrameLog {
    const char* head;               // the decoder's: "SAIutil->buildsaistructfromSAIdatagram"
    KnxLineLevel poll_level;        // a poll frame's line; every other skip is a warning, an acknowledge verbose debug
    KnxTruncatedWording truncated;
    std::string_view class_word;    // "multicast" ("multicast/broadcast" for the bus monitor)
};

// The text after the head for a verdict on a frame of `frame_size` bytes,
// ending in ", skip"; empty for Accepted.
std::string knx_frame_verdict_text(const KnxFrameLog& family, const KnxFrameRead& read, size_t frame_size);
