// The bus monitor's frame codec: a raw KNX TP1 frame, as the EIBD gateway's
// notify stream carries it, taken apart into a t_eibdbusmonitordatagram with
// one of 51 frame types, the field renderers, and the RECDGRAM line the
// bus monitor listener writes to its gateway.
//
// Pure: bytes or numbers in, records or texts out. A skipped frame is logged
// through src/knx's frame verdict (warning, or verbose debug for a link-layer
// acknowledge) and comes back as -1; the listener drops it and takes the
// next one.
//
// The frame comes from the network, so the decoder refuses any frame shorter
// than the bytes its own length field names before it reads them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "knx_telegrams.h"

// One decoded frame: the KNX family's one record (src/knx), DatagramType a
// type of kBusMonitorFrameTypes, then three fields of the control and
// routing bytes. Every number starts at -1.
struct eibdbusmonitordatagram : eibdatagram {
    eibdbusmonitordatagram() { RawPayloadBitLength = -1; }
    int RoutingCount = -1;
    int Priority = -1;
    int RepeatFlag = -1;            // the control field's bit: 0 on a repetition
};
using t_eibdbusmonitordatagram = eibdbusmonitordatagram;

// Every number to -1, no payloads; 0, or -1 for no record.
int eibdbusmonitordatagramstaticinit(t_eibdbusmonitordatagram* datagram);
// Releases both payloads; 0, or -1 for no record.
int eibdbusmonitordatagramstaticfree(t_eibdbusmonitordatagram* datagram);

// One frame type: the application service codes first..last (10 bits) to a
// group (or to one device) give `type`, written as `name`.
struct BusMonitorFrameType {
    int type;
    std::string_view name;
    bool group;
    uint16_t first;
    uint16_t last;
};

// clang-format off
inline constexpr BusMonitorFrameType kBusMonitorFrameTypes[] = {
    {1,  "GROUPVALUEREAD",                      true,  0x000, 0x03F},
    {2,  "GROUPVALUERESPONSE",                  true,  0x040, 0x07F},
    {3,  "GROUPVALUEWRITE",                     true,  0x080, 0x0BF},
    {4,  "PHYSICALADDRESSWRITE",                true,  0x0C0, 0x0C0},
    {5,  "PHYSICALADDRESSREAD",                 true,  0x100, 0x100},
    {6,  "PHYSICALADDRESSRESPONSE",             true,  0x140, 0x140},
    {7,  "PHYSICALADDRESSSERIALNUMBERREAD",     true,  0x3DC, 0x3DC},
    {8,  "PHYSICALADDRESSSERIALNUMBERRESPONSE", true,  0x3DD, 0x3DD},
    {9,  "PHYSICALADDRESSSERIALNUMBERWRITE",    true,  0x3DE, 0x3DE},
    {10, "SERVICEINFORMATIONINDICATIONWRITE",   true,  0x3DF, 0x3DF},
    {11, "PROPERTYVALUEREAD",                   false, 0x3D5, 0x3D5},
    {12, "PROPERTYVALUERESPONSE",               false, 0x3D6, 0x3D6},
    {13, "PROPERTYVALUEWRITE",                  false, 0x3D7, 0x3D7},
    {14, "PROPERTYDESCRIPTIONREAD",             false, 0x3D8, 0x3D8},
    {15, "PROPERTYDESCRIPTIONRESPONSE",         false, 0x3D9, 0x3D9},
    {16, "ADCREAD",                             false, 0x180, 0x180},
    {17, "ADCRESPONSE",                         false, 0x1C0, 0x1C0},
    {18, "MEMORYREAD",                          false, 0x200, 0x200},
    {19, "MEMORYRESPONSE",                      false, 0x240, 0x240},
    {20, "MEMORYWRITE",                         false, 0x280, 0x280},
    {21, "USERMEMORYREAD",                      false, 0x2C0, 0x2C0},
    {22, "USERMEMORYRESPONSE",                  false, 0x2C1, 0x2C1},
    {23, "USERMEMORYWRITE",                     false, 0x2C2, 0x2C2},
    {24, "USERMEMORYBITWRITE",                  false, 0x2C4, 0x2C4},
    {25, "USERMANUFACTURERINFOREAD",            false, 0x2C5, 0x2C5},
    {26, "USERMANUFACTURERINFORESPONSE",        false, 0x2C6, 0x2C6},
    {27, "DEVICEDESCRIPTORREAD",                false, 0x300, 0x300},
    {28, "DEVICEDESCRIPTORRESPONSE",            false, 0x340, 0x340},
    {29, "RESTART",                             false, 0x380, 0x380},
    {30, "OPENROUTINGTABLEREQ",                 false, 0x3C0, 0x3C0},
    {31, "READROUTINGTABLEREQ",                 false, 0x3C1, 0x3C1},
    {32, "READROUTINGTABLERES",                 false, 0x3C2, 0x3C2},
    {33, "WRITEROUTINGTABLEREQ",                false, 0x3C3, 0x3C3},
    // 34 and 38 had no settled name: they follow their neighbours' pattern.
    {34, "READROUTERMEMORYREQ",                 false, 0x3C8, 0x3C8},
    {35, "READROUTERMEMORYRES",                 false, 0x3C9, 0x3C9},
    {36, "WRITEROUTERMEMORYREQ",                false, 0x3CA, 0x3CA},
    {37, "READROUTERSTATUSREQ",                 false, 0x3CD, 0x3CD},
    {38, "READROUTERSTATUSRES",                 false, 0x3CE, 0x3CE},
    {39, "WRITEROUTERSTATUSREQ",                false, 0x3CF, 0x3CF},
    {40, "MEMORYBITWRITE",                      false, 0x3D0, 0x3D0},
    {41, "AUTHORIZEREQUEST",                    false, 0x3D1, 0x3D1},
    {42, "AUTHORIZERESPONSE",                   false, 0x3D2, 0x3D2},
    {43, "KEYWRITE",                            false, 0x3D3, 0x3D3},
    {44, "KEYRESPONSE",                         false, 0x3D4, 0x3D4},
    {45, "DOMAINADDRESSWRITE",                  false, 0x3E0, 0x3E0},
    {46, "DOMAINADDRESSREAD",                   false, 0x3E1, 0x3E1},
    {47, "DOMAINADDRESSRESPONSE",               false, 0x3E2, 0x3E2},
    {48, "DOMAINADDRESSSELECTIVEREAD",          false, 0x3E3, 0x3E3},
    {49, "FUNCTIONPROPERTYCOMMAND",             false, 0x2C7, 0x2C7},
    {50, "FUNCTIONPROPERTYSTATEREAD",           false, 0x2C8, 0x2C8},
    {51, "FUNCTIONPROPERTYSTATERESPONSE",       false, 0x2C9, 0x2C9},
};
// clang-format on

// The name of a frame type, or null for a number outside the table.
const char* eibdbusmonitor_frametypename(int type);

// A frame of frame.size() bytes: 0 with `out` holding the decoded frame, -1
// when the frame is skipped (link-layer acknowledge, poll, transport
// connect or disconnect, an unsupported service, a frame shorter than its
// length field says) or there is no record.
int buildeibdbusmonitorstructfromEIBDBusMonitordatagram(std::span<const uint8_t> frame,
                                                        t_eibdbusmonitordatagram* out);

// The line to the gateway: "RECDGRAM" and the nine fields joined by "|",
// ended by a newline. The destination is `destination_individual` when it is
// given, else `destination_group`.
std::string eibdbusmonitor_build_message_to_gateway(std::string_view source,
                                                    const std::string* destination_individual,
                                                    std::string_view destination_group, std::string_view frame_type,
                                                    std::string_view data_length, std::string_view payload,
                                                    std::string_view whole_frame, std::string_view repeat,
                                                    std::string_view routing, std::string_view priority);

// The listener's rendering of a decoded frame into its line, through the KNX
// converters (group addresses always "3-Level"). None when a converter gives
// nothing: the frame is dropped with the error naming that converter (the
// listener adds the received text to syslog for a group address).
std::optional<std::string> eibdbusmonitor_line_from_datagram(const t_eibdbusmonitordatagram& datagram,
                                                             std::string_view whole_frame);

// ---- The gateway's side of the line ------------------------------------------------------

// The RECDGRAM line's fields, in their order, by the names of the lines a
// missing one is logged with.
inline constexpr std::string_view kBusMonitorLineFields[] = {
    "Request",    "SourcePhysicalAddress", "SourceGroupAddress", "FrameType",    "DataLength",
    "Payload",    "Rawdatagram",           "RepeatFlag",         "RoutingCount", "Priority",
};
inline constexpr size_t kBusMonitorLineFieldCount = std::size(kBusMonitorLineFields);

// The parameters of RECEIVEEIBDBUSMONITORDATAGRAM, in their order.
enum BusMonitorParam : size_t {
    kBmSourcePhysicalAddress,
    kBmDestination,
    kBmFrameType,
    kBmDataLength,
    kBmPayloadRaw,
    kBmEntireDatagramRaw,
    kBmEisTypeCoded,
    kBmPayloadCoded,
    kBmRepeatFlag,
    kBmRoutingCount,
    kBmPriority,
    kBmEisTypeRaw,
    kBusMonitorParamCount,
};
using BusMonitorRequest = std::array<std::string, kBusMonitorParamCount>;

// A RECDGRAM line's ten fields (`fields` holds at least that many) to the
// request's twelve parameters: the EIS type that the payload's bit length
// gives (its long name and its short code), and the payload decoded by it.
// A length of no known type gives the data length text for both type
// parameters and the payload hex as its decoded value; a payload the type
// cannot decode goes as its hex too (a debug line headed by `head`). None
// when the data length is not a number (the error line, headed by `head`).
std::optional<BusMonitorRequest> eibdbusmonitor_request_from_fields(std::span<const std::string_view> fields,
                                                                    const char* head);

// ---- The codec's own renderers (the listener uses the KNX converters) ----------------

// "%02X" per byte.
std::string convert_eibdbusmonitordatagramtohexstring(std::span<const uint8_t> bytes);
// text.size() / 2 bytes, two hexadecimal digits a byte (as the KNX converter).
std::vector<uint8_t> convert_hexstringtoeibdbusmonitordatagram(std::string_view text);
// "2-Level": "%2i/%4i"; "3-Level": "%2i/%1i/%3i" (any case); none and a
// logged line for another notation.
std::optional<std::string> convert_eibdbusmonitorgroupaddresstohexstring(uint16_t address, const char* notation);
// "%i.%i.%i": area, line, device.
std::string convert_eibdbusmonitorphysicaladdresstohexstring(uint16_t address);
// The 16-bit source or destination as "%04X".
std::string convert_eibdbusmonitorsourceaddresstohexstring(uint16_t address);
std::string convert_eibdbusmonitordestinationaddresstohexstring(uint16_t address);
// "%4u".
std::string convert_eibdbusmonitordatalengthtohexstring(unsigned length);
// As convert_eibpayloadtohexstring.
std::optional<std::string> convert_eibdbusmonitorpayloadtohexstring(uint8_t length, const uint8_t* bytes);
