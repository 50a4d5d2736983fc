// The Solvo gateway's link to the bus through the KNX daemon: the section
// record and its reader, the lookup of a section property, the connections
// (the daemon by URL, the bus-monitor stream by address and port), the frame
// parser with its log lines, the RECDGRAM line the listener makes of a frame,
// and the five senders that take their arguments as the texts of the
// children's pipe lines and hand one telegram each to EIBDutil's senders.
// Log heads "Solvoutil->" (and "SOLVOutil->solvo_eibd_connect"), as the
// Solvo codec's in src/knx.
//
// Called by the Solvo children (SolvoModules.h) and the gateway suite. No
// state: each sender opens and closes its own daemon connection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gateway_skeleton.h"
#include "knx_link.h"
#include "solvo_codec.h"
#include "solvo_frame_codec.h"
#include "solvo_recdgram_line.h"

// One enabled communication section of type "SOLVO" with its properties.
using t_solvogateway = gwskel::Section;
// The audio line's twin: one section of type "SOLVOAUDIO".
using t_solvoaudiogateway = gwskel::Section;
using t_solvoaudiodatagram = t_solvodatagram;

// What tells the audio line's link from the bus line's: its codec profile
// (texts, types, lengths), its section type and reader, the head of its
// frame parser's lines, and the line and code of a bus-monitor socket that
// cannot be opened. Every function below is one code over these records.
struct SolvoLinkProfile {
    const SolvoProfile* codec;
    const char* section_type;          // "SOLVO"
    const char* section_reader;        // "parse_solvo_table"
    KnxFrameLog frame_log;             // "Solvoutil->buildsolvostructfromSolvodatagram", a poll frame an error
    const char* monitor_failure_line;  // solvo_eibd_connect's
    int monitor_failure_code;          // 2005
    const char* tpuart_failure_line;   // "Solvoutil->solvod_tpuart_connect failed"
    SolvoLineNames line_names;         // "convert_solvophysicaladdresstohexstring", ...
};

extern const SolvoLinkProfile kSolvoBusLink;
extern const SolvoLinkProfile kSolvoAudioLink;

// The sections of type "SOLVO" of process-table row `process_id` that have
// at least one property (read from `tablename`), at most 20; the count is -1
// when the process has no such section.
void parse_solvo_table(const std::string& tablename, std::vector<t_solvogateway>& solvogateways, int& numsolvogateways,
                       int process_id);
// The Value of the first property whose Name begins with `name` (any case,
// over the length of `name`); null when none. Not a copy.
const char* get_solvoproperty_byname(const char* name, const t_solvogateway& gateway);

// ---- Connections ----------------------------------------------------------------------------

// The daemon at `url`: 0 and an open connection, or -1 ("Solvoutil->solvod_tpuart_connect failed").
int solvod_tpuart_connect(const std::string& url, KnxdConnection& connection);
// Closes it; 0.
int solvod_tpuart_disconnect(KnxdConnection& connection);
// A TCP client of the bus-monitor stream: 0 and the socket, or 2005 after its line.
int solvo_eibd_connect(const std::string& address, int port, int& connection);
int solvo_eibd_disconnect(int connection);

// ---- Frames ---------------------------------------------------------------------------------

// solvo_read_frame with its lines: 0 with the record filled, or -1 for a
// frame to skip (the acknowledge byte on the verbose console only, the poll
// byte as an error, the others as warnings).
int buildsolvostructfromSolvodatagram(int length, const uint8_t* frame, t_solvodatagram* record);

// The RECDGRAM line of an accepted frame, its line feed included: source,
// destination (group "%2i/%1i/%3i" or individual), frame kind, data length in
// bits ("%4u") and payload. None when a conversion fails: logged under
// `head`, for a group address with `received` (the frame's text) syslog-only.
std::optional<std::string> solvo_listener_line(const std::string& head, const t_solvodatagram& record,
                                               std::string_view received);
// ---- The audio line: the same functions under the audio profile ---------------------------------
// Sections of type "SOLVOAUDIO", "SolvoAUDIOutil->" lines, 2305 for a
// bus-monitor socket that cannot be opened, unpadded addresses and lengths
// in the RECDGRAM line, the audio type table and lengths in the group write,
// the start index read base 10 first in the property read.

void parse_solvoaudio_table(const std::string& tablename, std::vector<t_solvoaudiogateway>& solvoaudiogateways,
                            int& numsolvoaudiogateways, int process_id);
const char* get_solvoaudioproperty_byname(const char* name, const t_solvoaudiogateway& gateway);
int solvoaudiod_tpuart_connect(const std::string& url, KnxdConnection& connection);
int solvoaudiod_tpuart_disconnect(KnxdConnection& connection);
int solvoaudio_eibd_connect(const std::string& address, int port, int& connection);
int solvoaudio_eibd_disconnect(int connection);
int solvoaudiodatagramstaticinit(t_solvoaudiodatagram* datagram);
int solvoaudiodatagramstaticfree(t_solvoaudiodatagram* datagram);
int buildsolvoaudiostructfromSolvoAUDIOdatagram(int length, const uint8_t* frame, t_solvoaudiodatagram* record);
std::optional<std::string> solvoaudio_listener_line(const std::string& head, const t_solvoaudiodatagram& record,
                                                    std::string_view received);
int solvoaudio_tpuart_sendgroupwritedatagram(const std::string& url, const char* groupaddress, const char* dpt,
                                             const char* payload);
int solvoaudio_tpuart_sendgroupreaddatagram(const std::string& url, const char* groupaddress);
int solvoaudio_tpuart_sendpropertyreaddatagram(const std::string& url, const char* destination,
                                               const char* objectindex, const char* propertyid,
                                               const char* startindex, const char* elementcount);
int solvoaudio_tpuart_sendfunctionpropertycommanddatagram(const std::string& url, const char* destination,
                                                          const char* objectindex, const char* propertyid,
                                                          const char* payloadlength, const char* payload);
int solvoaudio_tpuart_sendfunctionpropertystatereaddatagram(const std::string& url, const char* destination,
                                                            const char* objectindex, const char* propertyid,
                                                            const char* payloadlength, const char* payload);

// ---- Senders: 0 when the telegram went to the daemon, else -1 ----------------------------------
// A text that does not convert is refused (with its line) before anything is sent.

int solvo_tpuart_sendgroupwritedatagram(const std::string& url, const char* groupaddress, const char* dpt,
                                        const char* payload);
int solvo_tpuart_sendgroupreaddatagram(const std::string& url, const char* groupaddress);
int solvo_tpuart_sendpropertyreaddatagram(const std::string& url, const char* destination, const char* objectindex,
                                          const char* propertyid, const char* startindex, const char* elementcount);
int solvo_tpuart_sendfunctionpropertycommanddatagram(const std::string& url, const char* destination,
                                                     const char* objectindex, const char* propertyid,
                                                     const char* payloadlength, const char* payload);
int solvo_tpuart_sendfunctionpropertystatereaddatagram(const std::string& url, const char* destination,
                                                       const char* objectindex, const char* propertyid,
                                                       const char* payloadlength, const char* payload);
