// KNX telegrams as the EIB gateway's IP children and the eibd listeners meet
// them: the datagrams of the two makers' KNX IP gateways (the ABB IP gateway
// and the Siemens IP router, one telegram per UDP multicast datagram), the
// raw TP1 frames of the eibd notify stream, and the two records received
// telegrams are parsed into. Part of the KNX codec (its lines say "EIButil->"),
// kept in a file of its own beside the address and payload codec (EIButil.h).
//
// Pure: bytes or command texts in, a caller's buffer or record out. A
// refusal is logged where it happens (error() or warning(), as each check
// says) and comes back as -1; the caller drops the command or the datagram.
//
// Datagrams come from any host of the LAN, so every parser is given the
// length it received and refuses anything shorter than the bytes it reads,
// and a length field that names no data (the field's "data bytes + 1" of 0)
// or disagrees with the datagram's own length byte.
//
// The byte layouts are tables (kAbbLayout, kSiemensLayout): the builders
// fill a datagram from them and the parsers read their offsets from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "knx_frame.h"

// ---- Records ----------------------------------------------------------------------------

// The data of one received group telegram.
struct dataTag {
    uint32_t dtime = 0;             // time stamp (TP-UART driver only)
    uint16_t modifier = 0;          // (TP-UART driver only)
    std::vector<uint8_t> dataBuf;   // the payload bytes; empty: none
    uint8_t eisType = 0;
    uint8_t datalen = 0;            // payload bytes; 0: one value carried in the APCI byte
    uint8_t quality = 0;
};

// One received group telegram (the IP and TP-UART listeners).
struct eibgroup {
    uint32_t Cid = 0;               // connection id (TP-UART driver only)
    uint16_t GroupAddress = 0;
    dataTag Data;
};
using t_eibgroup = eibgroup;

// Cid, GroupAddress, eisType and datalen to 0, no payload; 0, -1 for no record.
int eibgroupstaticinit(t_eibgroup* group);
// Releases the payload; 0, or -1 for no record.
int eibgroupstaticfree(t_eibgroup* group);

// One raw KNX frame taken apart: the one record of every KNX-family
// listener (the eibd listeners, the Solvo bus and audio lines, SAI), whose
// DatagramType each family sets from its own table of services.
struct eibdatagram {
    int DatagramType = -1;          // kDatagram... below
    int FromPhisycalAddress = -1;   // source individual address
    int ToPhisycalAddress = -1;     // -1 for a group telegram
    int ToGroupAddress = -1;        // -1 for a telegram to one device
    int RawPayloadLength = -1;
    std::vector<uint8_t> RawPayload;
    int RawPayloadBitLength = 0;    // 6 for a value carried in the APCI byte
    int CodedPayloadSize = -1;      // not filled by the parser
    std::vector<uint8_t> CodedPayload;
};
using t_eibdatagram = eibdatagram;

// The five leading numbers and CodedPayloadSize to -1, no payloads
// (RawPayloadBitLength untouched); 0, or -1 for no record.
int eibdatagramstaticinit(t_eibdatagram* datagram);
// Releases both payloads; 0, or -1 for no record.
int eibdatagramstaticfree(t_eibdatagram* datagram);

// The same two steps for every KNX-family frame record (EIB, Solvo, SAI):
// they share these fields, so the families' static init and free are these.
template <class Datagram>
int knx_datagram_init(Datagram* datagram) {
    if (datagram == nullptr) return -1;
    datagram->DatagramType = -1;
    datagram->FromPhisycalAddress = -1;
    datagram->ToPhisycalAddress = -1;
    datagram->ToGroupAddress = -1;
    datagram->RawPayloadLength = -1;
    datagram->CodedPayloadSize = -1;
    datagram->RawPayload.clear();
    datagram->CodedPayload.clear();
    return 0;
}
template <class Datagram>
int knx_datagram_free(Datagram* datagram) {
    if (datagram == nullptr) return -1;
    datagram->RawPayload = {};
    datagram->CodedPayload = {};
    return 0;
}

// What a frame that decode_tp1_header read whole gives every family's
// record alike: the sender, the destination by the frame's kind (the other
// one untouched), and the payload: the data bytes, or in the short form the
// one value of the service code's low six bits (a bit length of 6).
// DatagramType is the family's to set.
void knx_datagram_fill(const Tp1Header& header, t_eibdatagram& record);

// A family decoder's verdict on a frame of `frame_size` bytes, as each
// family's named parser returns it: 0 for an accepted frame; else the
// verdict's line (knx_frame_verdict_text) under the family's head and -1. An
// acknowledge is a verbose debug line, a poll frame's line has the family's
// level, every other skip is a warning.
int knx_log_frame_verdict(const KnxFrameLog& family, const KnxFrameRead& read, size_t frame_size);

// DatagramType codes.
inline constexpr int kDatagramGroupValue = 1;            // group value read, response, write
inline constexpr int kDatagramProperty = 2;              // property value read, response, write (to one device)
inline constexpr int kDatagramFunctionProperty = 3;      // function property command, state read, response
inline constexpr int kDatagramAddressRead = 10;          // individual address read
inline constexpr int kDatagramAddressWrite = 11;         // individual address write
inline constexpr int kDatagramAddressResponse = 12;      // individual address response
inline constexpr int kDatagramDescriptorRead = 13;       // device descriptor read
inline constexpr int kDatagramDescriptorResponse = 14;   // device descriptor response
inline constexpr int kDatagramRestart = 15;              // restart

// ---- The IP gateway datagrams ----------------------------------------------------------

// What one byte of a built datagram holds.
enum class ByteRule : uint8_t {
    Constant,      // `value`
    TotalLength,   // the whole datagram's length in bytes
    SourceArea,    // (zone << 4) + line
    SourceDevice,  // device
    GroupHigh,     // group address, high byte
    GroupLow,      // group address, low byte
    WriteLength,   // `value` + data bytes + 1
    ReadLength,    // `value` + the type's data bytes, at least 1
    WriteApci,     // 0x80, plus the value for a type carried in the APCI byte
};

struct LayoutByte {
    ByteRule rule;
    uint8_t value = 0;
};

// One maker's datagrams: the fixed part of a write and of a read (the write's
// data bytes follow its fixed part), and where the parser finds each field.
struct DatagramLayout {
    std::string_view maker;                  // "ABB", "SIEMENS": heads the log lines
    std::span<const LayoutByte> write;
    std::span<const LayoutByte> read;
    size_t longest;                          // with the longest data (14 bytes)
    // Parser offsets.
    size_t length_at;                        // the datagram's length (low byte)
    size_t standard_flag_at;                 // bit 7 set: not a standard EIB telegram
    size_t group_at;                         // group address, high byte first
    size_t npci_at;                          // destination flag, routing count, data bytes + 1
    size_t tpci_at;                          // transport control
    size_t apci_at;                          // application control; a short value in its low bits
};

// clang-format off
inline constexpr LayoutByte kAbbWrite[] = {
    {ByteRule::Constant, 0x10}, {ByteRule::Constant, 0x06}, {ByteRule::Constant, 0x00}, {ByteRule::TotalLength},
    {ByteRule::Constant, 0x02}, {ByteRule::Constant, 0x01}, {ByteRule::Constant, 0x29},
    {ByteRule::Constant, 0xBC},                              // control field
    {ByteRule::SourceArea}, {ByteRule::SourceDevice}, {ByteRule::GroupHigh}, {ByteRule::GroupLow},
    {ByteRule::WriteLength, 0xD0},                           // group destination, routing count 5
    {ByteRule::Constant, 0x00},                              // transport control
    {ByteRule::WriteApci},
};
inline constexpr LayoutByte kAbbRead[] = {
    {ByteRule::Constant, 0x10}, {ByteRule::Constant, 0x06}, {ByteRule::Constant, 0x00}, {ByteRule::TotalLength},
    {ByteRule::Constant, 0x02}, {ByteRule::Constant, 0x01}, {ByteRule::Constant, 0x29},
    {ByteRule::Constant, 0xBC},
    {ByteRule::SourceArea}, {ByteRule::SourceDevice}, {ByteRule::GroupHigh}, {ByteRule::GroupLow},
    {ByteRule::ReadLength, 0xD0},
    {ByteRule::Constant, 0x00}, {ByteRule::Constant, 0x00},  // group value read
};
// A KNXnet/IP routing indication carrying a cEMI L_Data.ind frame.
inline constexpr LayoutByte kSiemensWrite[] = {
    {ByteRule::Constant, 0x06},                              // header length
    {ByteRule::Constant, 0x10},                              // protocol version 1.0
    {ByteRule::Constant, 0x05}, {ByteRule::Constant, 0x30},  // routing indication
    {ByteRule::Constant, 0x00}, {ByteRule::TotalLength},
    {ByteRule::Constant, 0x29},                              // L_Data.ind
    {ByteRule::Constant, 0x00},                              // no additional information
    {ByteRule::Constant, 0xBC},                              // control field 1
    {ByteRule::Constant, 0xD0},                              // control field 2: group destination, routing count 5
    {ByteRule::SourceArea}, {ByteRule::SourceDevice}, {ByteRule::GroupHigh}, {ByteRule::GroupLow},
    {ByteRule::WriteLength, 0x00},
    {ByteRule::Constant, 0x00},                              // transport control
    {ByteRule::WriteApci},
};
inline constexpr LayoutByte kSiemensRead[] = {
    {ByteRule::Constant, 0x06}, {ByteRule::Constant, 0x10}, {ByteRule::Constant, 0x05}, {ByteRule::Constant, 0x30},
    {ByteRule::Constant, 0x00}, {ByteRule::TotalLength},
    {ByteRule::Constant, 0x29}, {ByteRule::Constant, 0x00}, {ByteRule::Constant, 0xBC}, {ByteRule::Constant, 0xD0},
    {ByteRule::SourceArea}, {ByteRule::SourceDevice}, {ByteRule::GroupHigh}, {ByteRule::GroupLow},
    {ByteRule::ReadLength, 0x00},
    {ByteRule::Constant, 0x00}, {ByteRule::Constant, 0x00},
};

inline constexpr DatagramLayout kAbbLayout{
    .maker = "ABB", .write = kAbbWrite, .read = kAbbRead, .longest = 29,
    .length_at = 3, .standard_flag_at = 5, .group_at = 10, .npci_at = 12, .tpci_at = 13, .apci_at = 14};
inline constexpr DatagramLayout kSiemensLayout{
    .maker = "SIEMENS", .write = kSiemensWrite, .read = kSiemensRead, .longest = 31,
    .length_at = 5, .standard_flag_at = 7, .group_at = 12, .npci_at = 14, .tpci_at = 15, .apci_at = 16};
// clang-format on

// The sender every built datagram carries: zone.line.device (4, 4 and 8 bits).
struct SourceAddress {
    uint8_t zone = 1;
    uint8_t line = 1;
    uint8_t device = 151;
};

// Group write of `payload` (a value text of `eistype`) to `destination` (a
// group address text): 0 with the datagram in `buffer` and its length in
// `length`, or -1 after the error line (length and buffer untouched). The
// buffer holds the layout's longest datagram (29 ABB, 31 Siemens).
int buildABBeibsetdatagram(const char* destination, const char* eistype, const char* payload, size_t& length,
                           std::span<uint8_t> buffer, SourceAddress source);
int buildSIEMENSeibsetdatagram(const char* destination, const char* eistype, const char* payload, size_t& length,
                               std::span<uint8_t> buffer, SourceAddress source);
// Group read of `destination`, always the fixed part only: 0 or -1 as above.
int buildABBeibgetdatagram(const char* destination, const char* eistype, size_t& length, std::span<uint8_t> buffer,
                           SourceAddress source);
int buildSIEMENSeibgetdatagram(const char* destination, const char* eistype, size_t& length,
                               std::span<uint8_t> buffer, SourceAddress source);

// A received datagram as a group telegram: 0 with `group` filled (its
// GroupAddress, dataBuf and datalen; dataBuf holds datalen bytes, or one byte
// when datalen is 0), -1 when it is not a group telegram to be handled.
int buildeibgroupfromABBeibdatagram(std::span<const uint8_t> datagram, t_eibgroup* group);
int buildeibgroupfromSIEMENSeibdatagram(std::span<const uint8_t> datagram, t_eibgroup* group);

// ---- Raw KNX frames ----------------------------------------------------------------------

// A raw TP1 frame (control, source, destination, address type / routing
// count / length, transport control and APCI, data): 0 with `out` filled, -1
// with a warning when the frame is not one the suite handles.
int buildeibstructfromEIBdatagram(std::span<const uint8_t> frame, t_eibdatagram* out);

// The TP-UART driver's callback data as a group telegram: `packed` carries
// eisType in bits 0-7, datalen in bits 8-15, quality in bits 16-23, and
// dataBuf is a copy of datalen bytes of `data`. 0; -1 for no record or when
// `data` holds fewer than datalen bytes.
int buildeibgroupfromTPUARTeibdatagram(uint32_t cid, uint16_t group_address, uint32_t time, uint16_t modifier,
                                       std::span<const uint8_t> data, uint32_t packed, t_eibgroup* group);
