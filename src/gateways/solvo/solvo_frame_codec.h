// The Solvo gateway's listener reads raw KNX data frames from a bus-monitor
// stream; this is the decoder of one such frame into the record the RECDGRAM
// line is made from. Pure: bytes in, a record and a verdict out, no I/O and
// no logging (buildsolvostructfromSolvodatagram in solvo_bus_link.h logs the
// verdicts), so golden-byte tests and the fuzzer reach it directly.
//
// A frame: byte 0 control field, bytes 1-2 source, bytes 3-4 destination,
// byte 5 the destination kind (bit 7 set: a group) and the length field (bits
// 0-3), bytes 6-7 the transport and application control, the data from byte
// 8. The application code is the low two bits of byte 6 and byte 7.
//
// The fixed part is src/knx's decode_tp1_header, as for every KNX family.
//
// Where this differs from the frame parser as first described: a frame
// shorter than 8 bytes, or than its length field claims, is refused (the
// parser read past the bytes it was given).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "knx_telegrams.h"

// One received frame: the KNX family's one record (src/knx).
using solvodatagram = eibdatagram;
using t_solvodatagram = solvodatagram;

inline constexpr int32_t kSolvoGroupValue = 1;
inline constexpr int32_t kSolvoPropertyValue = 2;
inline constexpr int32_t kSolvoFunctionProperty = 3;

// The five leading numbers and CodedPayloadSize to -1, no payloads
// (RawPayloadBitLength untouched); 0, or -1 for no record.
int solvodatagramstaticinit(t_solvodatagram* datagram);
// Releases both payloads; 0, or -1 for no record.
int solvodatagramstaticfree(t_solvodatagram* datagram);

// One service of the application code, by the destination kind it comes to.
struct SolvoApciClass {
    bool group;      // compared with code / 64 for a group frame, with the code otherwise
    uint16_t code;
    std::string_view service;  // "GroupValue_Read": the skip line's "APCI_<service>"
    int32_t type;              // DatagramType
    bool accepted;
};

// clang-format off
inline constexpr SolvoApciClass kSolvoApciClasses[] = {
    {true,  0,     "GroupValue_Read",                kSolvoGroupValue,       false},
    {true,  1,     "GroupValue_Response",            kSolvoGroupValue,       true},
    {true,  2,     "GroupValue_Write",               kSolvoGroupValue,       true},
    {false, 0x2C7, "FunctionPropertyCommand",        kSolvoFunctionProperty, false},
    {false, 0x2C8, "FunctionPropertyState_Read",     kSolvoFunctionProperty, false},
    {false, 0x2C9, "FunctionPropertyState_Response", kSolvoFunctionProperty, true},
    {false, 0x3D5, "PropertyValue_Read",             kSolvoPropertyValue,    false},
    {false, 0x3D6, "PropertyValue_Response",         kSolvoPropertyValue,    true},
    {false, 0x3D7, "PropertyValue_Write",            kSolvoPropertyValue,    false},
};
// clang-format on

// Reads the frame into `record` (initialised first, once past the
// acknowledge and poll checks) and gives src/knx's verdict on it: Accepted,
// Acknowledge, PollData, Truncated, Service (a row that is not accepted; the
// record keeps its DatagramType), MulticastUnsupported (a group frame of
// another class, `code` the code / 64) or Unsupported (an individual frame
// of another code). A connection frame is classed by its code like any
// other. `code` is the key of the row once it is read.
KnxFrameRead solvo_read_frame(std::span<const uint8_t> frame, t_solvodatagram& record);
