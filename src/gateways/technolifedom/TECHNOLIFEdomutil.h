// The TECHNOLIFEdom datagram and payload functions under the names the
// gateway, its children and its event handling call: each is the pure
// technolifedom_codec with the log lines of its faults. Used by the bus
// children (TECHNOLIFEdomModules) and the gateway process; nothing here is
// fatal.
//
// The plant tables, whose lines carry the same head, are technolifedom_plant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "technolifedom_codec.h"

// The datagram of a speaker line's fields 2 to 7 into `datagram`, `length`
// 5: 0, or -1 after the line naming the refused argument.
int buildtechnolifedomdatagram(std::string_view devicetype, std::string_view devicenumber,
                               std::string_view commandtype, std::string_view channelnumber,
                               std::string_view propertyaddress, std::string_view payload, int& length,
                               uint8_t (&datagram)[tldom::kDatagramBytes]);

// The records of a datagram heard on the bus: 0, or -1 when it does not decode.
int buildtechnolifedomdatafromtechnolifedomdatagram(const uint8_t (&datagram)[tldom::kDatagramBytes],
                                                    t_technolifedomdata (&records)[tldom::kMaxRecords],
                                                    int& recordcount, int& bitrecordcount);

std::optional<std::string> convert_technolifedompayloadtohexstring(t_technolifedomdata record, int& parts);
std::optional<std::string> extract_technolifedompayloadfrommultiple(std::string_view text, int index);
std::string convert_technolifedomdatagramtohexstring(int length, const uint8_t* bytes);

// -1 on a bad payload (or an unknown encode type), after its error line.
float technolifedom_encode_payload(float start, float end, float min, float max, std::string_view payload);
float technolifedom_decode_payload(float start, float end, float min, float max, std::string_view payload);
float technolifedom_encode_payload_property(float start, float end, float min, float max, std::string_view payload,
                                            int encodetype);
float technolifedom_decode_payload_property(float start, float end, float min, float max, std::string_view payload,
                                            int encodetype);
// 0 on a bad payload, after its error line.
unsigned technolifedom_encode_payload_rgb(std::string_view payload);
unsigned technolifedom_decode_payload_rgb(std::string_view payload);
// -1 on a bad payload or a negative use type, after its error line.
float technolifedom_encode_payload_tbtemp(int usetype, std::string_view payload);
float technolifedom_decode_payload_tbtemp(int usetype, std::string_view payload);
float technolifedom_decode_payload_load(std::string_view payload);

// 0 after its error line when a character is not a hexadecimal digit.
uint64_t convert_hexstringtobcd(std::string_view text);
