// The fixed part of a raw TP1 frame, as the KNX daemon's notify and bus
// monitor streams carry it, taken apart once for both decoders that read
// such frames: the telegram parser (knx_telegrams.h) and the bus monitor's
// frame codec. Pure: bytes in, a record and a fault out; each caller logs a
// fault under its own head with the text tp1_fault_text gives.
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

// The text after a decoder's head for a fault of `header` (a frame of
// `frame_size` bytes), ending in ", skip"; empty for no fault.
std::string tp1_fault_text(const Tp1Header& header, size_t frame_size);
