// The function properties of Solvo thermostats (climate zones) and event
// devices ("SOLVOClimateEventutil->"): the record of one property, the data
// block of a command or state read for every (PID, SID) pair the suite
// programs, the parser of the response datagram the Solvo gateway hands the
// core, the map from (OI, PID) to the pending request's type, and the text
// notations of weekday, season and timing type. Used by the core's check of
// function-property answers and by the climate and event programming.
//
// No I/O besides the log: each refusal is logged where it happens and comes
// back as -1, 0 or no record, as each operation says.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "request_codec.h"  // hvrad_fsmparam

// Object indexes of the two device kinds.
inline constexpr int kSolvoFpClimate = 49;  // 0x31
inline constexpr int kSolvoFpEvent = 50;    // 0x32
// The index a datagram without one (or an event state) stands for.
inline constexpr int kSolvoFpNoIndex = 255;

// One function property. Numbers start at -1, texts empty (no text).
struct solvo_fp {
    int32_t Id = -1;  // the SOLVODEVFP object that describes it
    std::string Name;
    int32_t OI = -1;
    int32_t PId = -1;
    int32_t Service_Id = -1;
    int32_t ClimaEvent_Inx = -1;
    std::string c_ClimaEvent_Inx;  // "%02d" of the index, as pending requests carry it
    std::string Configurator_Address;
    int32_t Configurator_Id = -1;
    int32_t PayloadLength = -1;  // bytes
    std::string Payload;         // upper-case hex text
    int32_t ReturnCode = -1;
};

std::unique_ptr<solvo_fp> solvo_fp_init();
// Releases the record a caller holds; an absent holder or record is ignored.
void solvo_fp_dealloc(std::unique_ptr<solvo_fp>* fp);

// The data block of a command: "00", the SID, the index (its low byte), then
// the service data of the (PID, SID) pair built from `count` decimal texts of
// `params`. The length in bytes, with the hex text in `payload`. -1 (logged)
// for an absent record or `payload`, a parameter that is no number or a
// temperature Heat/Cool other than 0 or 1; -1 without a line for a negative
// count. A count, SID or PID the table lacks is logged and gives the head
// alone (3).
int solvoclimateevent_encode(const solvo_fp* fp, int index, int count, std::span<const hvrad_fsmparam> params,
                             std::string* payload);

// One field of the data block from its decimal texts (1016, 1025, 1027, 1028
// with four texts, 1165); 0 (logged) for another type or count, or a text
// that is no number.
uint64_t solvoclimateevent_field_encode(int type, std::span<const std::string> fields);

// The service data of a response record read into field texts. 0 with the
// fields; 0 with none (logged) for a length, SID or PID the table lacks; -1
// (logged) for an absent record or a field that does not read.
int solvoclimateevent_decode(const solvo_fp* fp, std::vector<std::string>& fields);

// One field of `length` bytes from its hex text: one text, two for 1028
// (weekday, minutes of the day). 0, or -1 (logged) with no fields.
int solvoclimateevent_field_decode(int type, int length, const char* hex, std::vector<std::string>& fields);

// The record of a response datagram (OI, PID, return code, SID, index,
// service data); none (logged) for an absent text, fewer than four bytes or
// a head byte that is no hex number.
std::unique_ptr<solvo_fp> solvoclimateevent_get_fp_info_fromdatagram(const char* datagram);

// The pending request type of a property ("SOLVOSETTEMPERATURE" ...): 0 with
// the type, -1 (logged) for an unknown pair.
int solvoclimateevent_get_fp_requesttype(int oi, int pid, std::string& type);

// Notations between the schedules and the devices. The number forms give the
// number, the text forms 0 with the number's text in `out`; -1 (logged) for
// an absent or empty text, a text that is no integer or a value outside the
// accepted ones, and for the text forms an absent `out`.
int solvoclimateevent_translate_fp_weekday2int(const char* weekday);
int solvoclimateevent_translate_fp_weekday2char(const char* weekday, std::string* out);
int solvoclimateevent_translate_fp_season2int(const char* season);
int solvoclimateevent_translate_fp_season2char(const char* season, std::string* out);
int solvoclimateevent_translate_fp_timingtype2int(const char* timingtype);
int solvoclimateevent_translate_fp_timingtype2char(const char* timingtype, std::string* out);
