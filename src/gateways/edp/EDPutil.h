// The EDP codec's functions under the names the gateway and its children call
// (datagrams built and decoded, request payloads, the request/response rule,
// the zone, area and panel flag text readers) with their lines under
// "EDPutil->", and the five panel tables loaded from their fixed views.
// The bytes are edp_codec's; this file writes each failure's line.
//
// Where this differs from the panel tables as first described: see
// edp_codec.h for the decoders (short or over-long datagrams refused, status
// lines of fewer than three fields skipped). A datagram refused for its
// length logs "EDPutil->buildinfosfromedpdatagram error: payload length %d is
// beyond the %d payload bytes received" or "... datagram of %d bytes is
// shorter than its header".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "edp_codec.h"
#include "gateway_skeleton.h"

struct t_edpzone {
    int Zone_Id = 0;
    int Zone_Number = 0;
    int CommunicationSection_Id = 0;
    uint8_t Status_Byte = 0;
    std::vector<int> Related_Areas;
    int Related_Areas_Number = 0;
};
struct t_edparea {
    int Area_Id = 0;
    int Area_Number = 0;
    int CommunicationSection_Id = 0;
    uint8_t Status_Byte = 0;
};
struct t_edpoutput {
    int Output_Id = 0;
    int Output_Number = 0;
    int CommunicationSection_Id = 0;
    uint8_t Status_Byte = 0;
};
struct t_edpdoor {
    int Door_Id = 0;
    int Door_Number = 0;
    int CommunicationSection_Id = 0;
    uint8_t Status_Byte = 0;
};
struct t_edppanelflag {
    int Flag_Id = 0;
    std::string Tag;
    int CommunicationSection_Id = 0;
    uint8_t Status_Byte = 0;
};

// The fixed views.
inline constexpr const char* kEdpZonesView = "HVRA_EDPGATEWAY_EDPZONES";
inline constexpr const char* kEdpAreasView = "HVRA_EDPGATEWAY_EDPAREAS";
inline constexpr const char* kEdpOutputsView = "HVRA_EDPGATEWAY_EDPOUTPUTS";
inline constexpr const char* kEdpDoorsView = "HVRA_EDPGATEWAY_EDPDOORS";
inline constexpr const char* kEdpPanelFlagsView = "HVRA_EDPGATEWAY_EDPPANELFLAGS";

// 0.
int edpcommandstaticinit(t_edpcommand& record, int index, uint8_t protocol, uint8_t version, uint8_t flags,
                         uint32_t sequence, uint32_t source, uint32_t destination, uint8_t major, uint8_t minor,
                         uint16_t payload_len, const char* payload, int priority, int section_id);
// 0; -1 for no record.
int edpcommandstaticfree(t_edpcommand* record);

// 0 with the datagram in `datagram` and `length` the frame length (send
// length + 2 bytes); -1.
int buildedpdatagram(t_edpcommand* command, int& length, std::vector<uint8_t>& datagram);
// 0 or -1 after its error line; `count` bytes from the protocol ID on.
int buildinfosfromedpdatagram(int count, const uint8_t* bytes, t_edpcommand* command);
// The payload length, or -1 (payload left empty) after its error line.
int buildedpdatagrampayload(int major, int minor, int command, int first, int last, std::vector<uint8_t>& payload);
int edpdatagram_isrequest(const t_edpcommand* command);

// One entry of a status text: number and state.
struct t_edpstatusentry {
    int Number = -1;
    uint8_t Status_Byte = 0;
};
// The number of entries read into `entries`, -1.
int edpzone_infofromdatagram(int length, const char* hex, std::vector<t_edpstatusentry>& entries);
int edparea_infofromdatagram(int length, const char* hex, std::vector<t_edpstatusentry>& entries);
// The flag's value, -1.
int edppanelflag_infofromdatagram(int length, const char* hex, const char* tag);

// The loaders: only rows of one of `sections` enter a table.
void retrieve_edp_zones(const std::string& view, std::vector<t_edpzone>& zones, int& count, int& min, int& max,
                        std::span<const gwskel::Section> sections);
void retrieve_edp_areas(const std::string& view, std::vector<t_edparea>& areas, int& count, int& min, int& max,
                        std::span<const gwskel::Section> sections);
void retrieve_edp_outputs(const std::string& view, std::vector<t_edpoutput>& outputs, int& count, int& min, int& max,
                          std::span<const gwskel::Section> sections);
void retrieve_edp_doors(const std::string& view, std::vector<t_edpdoor>& doors, int& count, int& min, int& max,
                        std::span<const gwskel::Section> sections);
void retrieve_edp_panelflags(const std::string& view, std::vector<t_edppanelflag>& flags, int& count,
                             std::span<const gwskel::Section> sections);
