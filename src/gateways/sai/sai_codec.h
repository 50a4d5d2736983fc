// The SAI gateway's telegram codec, pure: a raw KNX frame read from the
// bus-monitor stream into the record the listener's RECDGRAM line is made
// of, the bit fields of the SAI datapoint types out of and into a payload,
// and the two length tables of those types. Bytes in, records and verdicts
// out; no I/O and no logging (SAIutil.h writes the lines), so golden-byte
// tests and the fuzzers reach it directly.
//
// A frame: byte 0 control field, bytes 1-2 source, bytes 3-4 destination,
// byte 5 the destination kind (bit 7 set: a group) and the length field (bits
// 0-3), bytes 6-7 the transport control and the application code, the data
// from byte 8. The fixed part is src/knx's decode_tp1_header, as for every
// KNX family.
//
// Where this differs from the frame parser as first described: a frame
// shorter than 8 bytes, or than its length field claims, or longer than the
// listener's 144-byte buffer is refused; and the field decoder never reads
// past the payload it was given (a field that would end in the byte after
// the payload has no value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "knx_telegrams.h"

// ---- One received telegram ---------------------------------------------------------------

// The KNX family's one record (src/knx), DatagramType a row's type of
// kSaiApciClasses.
using saidatagram = eibdatagram;
using t_saidatagram = saidatagram;

// Every number but RawPayloadBitLength to -1, no payloads; 0, or -1 for no record.
int saidatagramstaticinit(t_saidatagram* datagram);
// Releases both payloads; 0, or -1 for no record.
int saidatagramstaticfree(t_saidatagram* datagram);

inline constexpr int32_t kSaiMulticastGroup = 1;
inline constexpr int32_t kSaiUnicastProperty = 2;
inline constexpr int32_t kSaiUnicastFunction = 3;
inline constexpr int32_t kSaiPhysicalAddressRead = 10;
inline constexpr int32_t kSaiPhysicalAddressWrite = 11;
inline constexpr int32_t kSaiPhysicalAddressResponse = 12;
inline constexpr int32_t kSaiDeviceDescriptorRead = 13;
inline constexpr int32_t kSaiDeviceDescriptorResponse = 14;
inline constexpr int32_t kSaiRestart = 15;

// The largest raw frame the listener keeps.
inline constexpr size_t kSaiMaxFrameBytes = 144;

// One service of the application code (APCI): matched by the whole code, or
// below 900 by its class (code & 0x3C0) >> 6. A row that is not accepted is
// skipped with "APCI_<service>" (its type still set on the record).
struct SaiApciClass {
    enum class Match : uint8_t { Code, Class };
    Match match;
    uint16_t code;
    int32_t type;            // DatagramType, -1 for none
    std::string_view word;   // the listener's frame-type word
    std::string_view service;
    bool accepted;
};

// clang-format off
inline constexpr SaiApciClass kSaiApciClasses[] = {
    {SaiApciClass::Match::Code,  0x2C7, kSaiUnicastFunction,          "UNICASTFUNCTION",          "FunctionPropertyCommand",        false},
    {SaiApciClass::Match::Code,  0x2C8, kSaiUnicastFunction,          "UNICASTFUNCTION",          "FunctionPropertyState_Read",     false},
    {SaiApciClass::Match::Code,  0x2C9, kSaiUnicastFunction,          "UNICASTFUNCTION",          "FunctionPropertyState_Response", true},
    {SaiApciClass::Match::Class, 0,     -1,                           "",                         "GroupValue_Read",                false},
    {SaiApciClass::Match::Class, 1,     kSaiMulticastGroup,           "MULTICASTGROUP",           "GroupValue_Response",            true},
    {SaiApciClass::Match::Class, 2,     kSaiMulticastGroup,           "MULTICASTGROUP",           "GroupValue_Write",               true},
    {SaiApciClass::Match::Class, 3,     kSaiPhysicalAddressWrite,     "PHYSICALADDRESSWRITE",     "IndividualAddress_Write",        true},
    {SaiApciClass::Match::Class, 4,     kSaiPhysicalAddressRead,      "PHYSICALADDRESSREAD",      "IndividualAddress_Read",         true},
    {SaiApciClass::Match::Class, 5,     kSaiPhysicalAddressResponse,  "PHYSICALADDRESSRESPONSE",  "IndividualAddress_Response",     true},
    {SaiApciClass::Match::Class, 12,    kSaiDeviceDescriptorRead,     "DEVICEDESCRIPTORREAD",     "DeviceDescriptor_Read",          true},
    {SaiApciClass::Match::Class, 13,    kSaiDeviceDescriptorResponse, "DEVICEDESCRIPTORRESPONSE", "DeviceDescriptor_Response",      true},
    {SaiApciClass::Match::Class, 14,    kSaiRestart,                  "RESTART",                  "Restart",                        true},
    {SaiApciClass::Match::Code,  0x3D5, kSaiUnicastProperty,          "UNICASTPROPERTY",          "PropertyValue_Read",             true},
    {SaiApciClass::Match::Code,  0x3D6, kSaiUnicastProperty,          "UNICASTPROPERTY",          "PropertyValue_Response",         true},
    {SaiApciClass::Match::Code,  0x3D7, kSaiUnicastProperty,          "UNICASTPROPERTY",          "PropertyValue_Write",            true},
};
// clang-format on

// The frame-type word of a DatagramType; empty for none.
std::string_view sai_frame_word(int32_t type);

// Reads the frame into `record` (initialised first, once past the poll
// check) and gives src/knx's verdict on it: Accepted, PollData, Oversized
// (over kSaiMaxFrameBytes), Truncated, TransportControl, Service (a row that
// is not accepted), MulticastUnsupported (a class below 900 with no row) or
// Unsupported (a code from 900 up with no row). `code` is the application
// code once it is read.
KnxFrameRead sai_read_frame(std::span<const uint8_t> frame, t_saidatagram& record);

// ---- Datapoint types and their fields ------------------------------------------------------

// One field of a datapoint: `Offset` is the bit position in the payload
// (byte Offset / 8, bit Offset mod 8 counted from the least significant bit).
// A group address holds its fields in SHIFT_IN_PAYLOAD order; the encoder
// relies on it.
struct saidptfield {
    std::string Dpt;
    std::string DptFieldName;
    int32_t BitLength = 0;
    int32_t Offset = 0;
    int32_t IsValid = 0;
    uint32_t CurrentValue = 0;  // the value to encode
};
using t_saidptfield = saidptfield;

// The SAI types' lengths as the panel's tables give them; the two need not
// agree (1276 is 80 bits in 9 bytes, 1156 and 1157 have bytes and no bits).
// Every other type gives 0 and 0.
int sai_get_datalengthfromdatapointtype(int dpt);
int sai_get_bytedatalengthfromdatapointtype(int dpt);

// Whether the field decoder has a rule for the type.
bool sai_decodable_type(int dpt);

// The field walk of the decoder: one value per field, in list order, until
// the fields or the payload's bytes run out. `failure` holds EINVAL when a
// byte is no pair of hexadecimal digits; the values are then void.
struct SaiFieldWalk {
    std::vector<int32_t> values;
    std::optional<int> failure;
};
SaiFieldWalk sai_walk_fields(std::string_view payload, std::span<const t_saidptfield> fields);

// The datapoint's bytes (sai_get_bytedatalengthfromdatapointtype of the type)
// with each field's CurrentValue placed; no bytes for a type without a length.
std::vector<uint8_t> sai_encode_fields(int dpt, std::span<const t_saidptfield> fields);

// A received bit length `b` against a configured one `a`: 6 takes up to 6,
// 8 only 8, any other the same number of bytes.
bool sai_compare_compatible_datalengths(uint8_t a, uint8_t b);

// The programming property: object index 1, property id 206.
inline constexpr int kSaiProgrammingObjectIndex = 1;
inline constexpr int kSaiProgrammingPropertyId = 206;
