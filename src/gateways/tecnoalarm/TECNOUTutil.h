// The Tecnoalarm gateway's codec, cipher and panel tables under the names the
// gateway and its children call: datagrams built and read, payload texts
// converted, status words decoded; the PROGNET2 link's AES-128 CFB stream;
// the zone, program and output tables, the supervisor code and the store of
// known panel log rows, loaded from their views through the main manager.
// The bytes are tecnout_codec's; this file writes each failure's line under
// "TECNOUTutil->". Pure but for the loaders, the IV's send and the clock the
// log search reads.
//
// A user code, the supervisor code, the cipher key and deciphered bytes
// never reach a line: the lines name the failure only.
//
// Where this differs from the gateway as first described:
// - A key text shorter than 16 characters refuses the cipher set-up with its
//   error instead of keying the cipher with bytes read past the text.
// - The IV is 16 fresh random bytes at every set-up: a repeated IV under one
//   key would hand an eavesdropper the XOR of two plain streams.
// - Decoders, converters and the row splitter read only the bytes they were
//   given: a reply shorter than its header or than its N, a status item whose
//   bytes lie past the data length, a payload byte that is not hex, and a log
//   write position outside the store are refused with a line of their own.
// - View and table names go into the queries as quoted identifiers, the log
//   type as a quoted literal.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aes128util.h"
#include "tecnout_codec.h"

// ---- Panel tables --------------------------------------------------------------------------------

struct t_tecnoutzone {
    long Zone_Id = -1;  // -1: no zone loaded at this number
    int Zone_Number = -1;
    int CommunicationSection_Id = -1;
    int Status_Byte = -1;  // -1: not reported to the core yet
};
struct t_tecnoutprogram {
    long Program_Id = -1;
    int Program_Number = -1;
    int CommunicationSection_Id = -1;
    int Status_Byte = -1;
};
struct t_tecnoutoutput {
    long Output_Id = 0;  // 0: never loaded
    int Output_Number = 0;
    int Expansion_Number = 0;
    int CommunicationSection_Id = 0;
    int Status_Byte = -1;
};
struct t_tecnoutlogrecord {
    bool Empty = true;
    int TimeStamp = -1;
    std::string Msg;
    std::string RawMsg;  // "DD/MM/YY HH:MM:SS message", as the panel sends it
};

inline constexpr int kTecnoutZoneEntries = tecnout::kZoneCount;
inline constexpr int kTecnoutProgramEntries = tecnout::kProgramCount;
inline constexpr int kTecnoutOutputEntries = tecnout::kExpansionCount * tecnout::kOutputsPerExpansion;
inline constexpr int kTecnoutLogEntries = 3000;
inline constexpr int kTecnoutLogLoaded = 300;  // newest rows read at start-up

// ---- Datagrams -----------------------------------------------------------------------------------

// 0 and the datagram in `buildeddatagram` (8 to 14 bytes), or -1 with length 0.
int buildtecnoutdatagram(std::string_view usercode, std::string_view command, std::string_view payload,
                         int& buildeddatagramlen, std::array<uint8_t, tecnout::kMaxDatagram>& buildeddatagram);
int convert_tecnoutusercodetohexBCDarray(std::string_view usercode, std::array<uint8_t, 3>& bcd);
std::string convert_BCDarraytotecnoutusercode(std::span<const uint8_t, 3> bcd);
// 0 with the reply's fields, or -1. Reads only the `datagramlen` bytes given.
int buildinfosfromtecnoutdatagram(int datagramlen, const uint8_t* datagram, std::string& usercode,
                                  std::string& command, std::string& datalength, std::string& payload);
std::string convert_tecnoutdatagramtohexstring(int len, const uint8_t* datagram);

// ---- Payload converters: 0 and the payload bytes, or -1 ------------------------------------------

int convert_tecnoutpayloadtohexzonearray(std::string_view payload, std::array<uint8_t, 4>& out);
int convert_tecnoutpayloadtohexprogramarray(std::string_view payload, std::array<uint8_t, 4>& out);
int convert_tecnoutpayloadtohexexpansionarray(std::string_view payload, std::array<uint8_t, 4>& out);
int convert_tecnoutpayloadtohexpreviouslogarray(std::string_view payload, std::array<uint8_t, 2>& out);
int convert_tecnoutpayloadtohexdatetimearray(std::string_view payload, std::array<uint8_t, 6>& out);
int convert_tecnoutpayloadtohexprogrammanagementarray(std::string_view payload, std::array<uint8_t, 3>& out);
int convert_tecnoutpayloadtohexzonemanagementarray(std::string_view payload, std::array<uint8_t, 3>& out);
int build_tecnoutpayloadashexcentralarray(std::string_view payload, std::array<uint8_t, 4>& out);

// ---- Status decoders: 0 and the status byte, or -1 -----------------------------------------------

int tecnoutzoneext_decode_payload(int datalength, std::string_view payload, int zone, int firstzone, int lastzone,
                                  int& statusbyte);
int tecnoutprogram_decode_payload(int datalength, std::string_view payload, int program, int firstprogram,
                                  int lastprogram, int& statusbyte);
int tecnoutoutput_decode_payload(int datalength, std::string_view payload, int expansion, int firstexpansion,
                                 int lastexpansion, int output, int& statusbyte);

// ---- Request payloads: what a reply belongs to ---------------------------------------------------

int convert_zonestatusrequestpayloadtozonesboundary(std::string_view payload, int& firstzone, int& lastzone);
int convert_programstatusrequestpayloadtoprogramsboundary(std::string_view payload, int& firstprogram,
                                                          int& lastprogram);
int convert_zonemanagementrequestpayloadtozonestatus(std::string_view payload, int& zone, int& statusbyte);
// Release (0) gives status 0, arm (2) gives 3; other operations are refused.
int convert_programmanagementrequestpayloadtoprogramstatus(std::string_view payload, int& program, int& statusbyte);
// The number in front of ";", or -1.
int extract_tecnoutzonefrompayload(std::string_view payload);
int extract_tecnoutprogramfrompayload(std::string_view payload);

// ---- Polling payloads ----------------------------------------------------------------------------

std::string convert_pollingzonestotecnoutpayload(int firstzone, int lastzone);
std::string convert_pollingprogramstotecnoutpayload(int firstprogram, int lastprogram);
std::string convert_pollingexpansionstotecnoutpayload(int firstexpansion, int lastexpansion);

// ---- The PROGNET2 cipher -------------------------------------------------------------------------

using TecnoutIv = std::array<uint8_t, 16>;
using TecnoutFeedback = std::array<uint8_t, 16>;

// Keys one AES-128 context with the first 16 bytes of `key` and gives the
// speaker and the listener each a copy; `iv` gets 16 fresh random bytes.
// 0, or -1 (contexts released, `iv` untouched).
int tecnoalarm_cryptographysystem_init(std::string_view key, UniqueCipherCtx& speaker, UniqueCipherCtx& listener,
                                       TecnoutIv& iv);
// The IV in clear, in one send: the number of bytes sent, or -1.
int tecnoalarm_cryptographysystem_authenticate(int socket, const TecnoutIv& iv);
// Byte-wise CFB-128: `position` is the number of key-stream bytes of the
// current block not used yet (0 to 16); `feedback` starts as the IV and
// carries from call to call, as the new position does.
std::vector<uint8_t> tecnoalarm_cryptographysystem_encrypt(EVP_CIPHER_CTX& ctx, std::span<const uint8_t> plain,
                                                           int position, int& newposition, TecnoutFeedback& feedback);
std::vector<uint8_t> tecnoalarm_cryptographysystem_decrypt(EVP_CIPHER_CTX& ctx, std::span<const uint8_t> cipher,
                                                           int position, int& newposition, TecnoutFeedback& feedback);
int tecnoalarm_cryptographysystem_cleanup(UniqueCipherCtx& speaker, UniqueCipherCtx& listener);

// ---- Loaders -------------------------------------------------------------------------------------

// The code (and its text, padded with "0" to the stored length), or -1 when
// the query failed, -2 when the value is not numeric, -3 when there is no
// row; `supervisorcode` takes the same value. The code is never logged.
int retrive_tecnout_supervisorcode(const std::string& viewname, int& supervisorcode,
                                   std::string& supervisorcodeaschar);
// Each presets the table (outputs: sizes it, leaving loaded records alone),
// fills the record of every good row's number and counts the rows taken. A
// failed query, an empty view or rows that do not split leave count and
// bounds as they were; the output loader sets the count to -1 when the query
// or the split failed.
void retrive_tecnout_zones(const std::string& viewname, std::vector<t_tecnoutzone>& zones, int& zonesnumber,
                           int& lowestzone, int& highestzone);
void retrive_tecnout_programs(const std::string& viewname, std::vector<t_tecnoutprogram>& programs,
                              int& programsnumber, int& lowestprogram, int& highestprogram);
void retrive_tecnout_outputs(const std::string& viewname, std::vector<t_tecnoutoutput>& outputs, int& outputsnumber,
                             int& lowestoutput, int& highestoutput, int& lowestexpansion, int& highestexpansion);
// Empties all 3000 slots, then puts the newest 300 rows of type
// "TECNOALARM_LOG_RECORD" from slot 2999 down. `lognumber` is the number of
// rows read (a row whose time does not read leaves its slot empty but keeps
// its place), so that 2999 - lognumber is the first slot below them.
void retrive_tecnout_log(const std::string& tablename, std::vector<t_tecnoutlogrecord>& logrecords, int& lognumber);

// ---- The log store -------------------------------------------------------------------------------

// "DD/MM/YY HH:MM:SS message" in local time: 0 with the time stamp and the
// message, or -1.
int tecnoalarm_splitlogrow(std::string_view row, int& timestamp, std::string& message);
// 16 for a new row, 0 for a known one or one older than 365 days, -1 for a bad row.
int tecnoalarm_searchforlog(std::string_view row, const std::vector<t_tecnoutlogrecord>& logrecords);
// Writes the row at `writeposition`: 0 with count + 1 and the position below
// (2999 after 0), or -1.
int tecnoalarm_inserttolog(std::string_view row, std::vector<t_tecnoutlogrecord>& logrecords, int count,
                           int writeposition, int& newcount, int& newwriteposition);

// ---- Lookups -------------------------------------------------------------------------------------

// The object id loaded at that number, or -1.
long retrieve_tecnoutzoneidfromzonenumber(int zone, const std::vector<t_tecnoutzone>& zones, int zonesnumber);
long retrieve_tecnoutprogramidfromprogramnumber(int program, const std::vector<t_tecnoutprogram>& programs,
                                                int programsnumber);
