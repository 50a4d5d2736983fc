// The Solvo gateways' link to the bus (see solvo_bus_link.h): one code over
// the bus line's and the audio line's profiles.
#include "solvo_bus_link.h"

#include "EIBDutil.h"
#include "SolvoAUDIOutil.h"
#include "Solvoutil.h"
#include "eibd_notify_stream.h"
#include "line_protocol.h"
#include "logging.h"

const SolvoLinkProfile kSolvoBusLink = {
    &kSolvoBus,
    "SOLVO",
    "parse_solvo_table",
    {"Solvoutil->buildsolvostructfromSolvodatagram", KnxLineLevel::Error, KnxTruncatedWording::LengthField,
     "multicast"},
    "SOLVOutil->solvo_eibd_connect error opening socket EIBDGateway clientside for BusMonitor",
    2005,
    "Solvoutil->solvod_tpuart_connect failed",
    {"convert_solvophysicaladdresstohexstring", "convert_solvogroupaddresstohexstring",
     "convert_solvophysicaladdresstohexstring", "convert_solvodatalengthtohexstring",
     "convert_solvopayloadtohexstring"},
};

const SolvoLinkProfile kSolvoAudioLink = {
    &kSolvoAudio,
    "SOLVOAUDIO",
    "parse_solvoaudio_table",
    {"SolvoAUDIOutil->buildsolvoaudiostructfromSolvoAUDIOdatagram", KnxLineLevel::Error,
     KnxTruncatedWording::LengthField, "multicast"},
    "SOLVOAUDIOutil->solvoaudio_eibd_connect error opening socket EIBDGateway clientside for BusMonitor",
    2305,
    "SolvoAUDIOutil->solvoaudiod_tpuart_connect failed",
    {"convert_solvoaudiophysicaladdresstohexstring", "convert_solvoaudiogroupaddresstohexstring",
     "convert_solvoaudiophysicaladdresstohexstring", "convert_solvoaudiodatalengthtohexstring",
     "convert_solvoaudiopayloadtohexstring"},
};

namespace {

constexpr size_t kMostSections = 20;

// The frame kinds of a RECDGRAM line, by DatagramType.
std::string_view frame_kind(int32_t type) {
    switch (type) {
        case kSolvoGroupValue: return "MULTICASTGROUP";
        case kSolvoPropertyValue: return "UNICASTPROPERTY";
        default: return "UNICASTFUNCTION";
    }
}

void load_sections(const SolvoLinkProfile& link, const std::string& tablename, std::vector<gwskel::Section>& sections,
                   int& count, int process_id) {
    const gwskel::SectionQuery query{link.section_type, link.section_reader, kMostSections, process_id};
    count = gwskel::load_sections(query, tablename, sections);
}

int tpuart_connect(const SolvoLinkProfile& link, const std::string& url, KnxdConnection& connection) {
    KnxdConnection opened(url);
    if (!opened.open()) {
        error("%s", link.tpuart_failure_line);
        return -1;
    }
    verbose_info("[hvrad] Connected to EIB-TPUART Drivers on 'eibd'");
    connection = std::move(opened);
    return 0;
}

int build_frame(const SolvoLinkProfile& link, int length, const uint8_t* frame, t_solvodatagram* record) {
    if (record == nullptr || length < 0 || (frame == nullptr && length > 0)) return -1;
    const std::span<const uint8_t> bytes(frame, static_cast<size_t>(length));
    return knx_log_frame_verdict(link.frame_log, solvo_read_frame(bytes, *record), bytes.size());
}

std::optional<std::string> listener_line(const SolvoLinkProfile& link, const std::string& head,
                                         const t_solvodatagram& record, std::string_view received) {
    return solvo_recdgram_line(*link.codec, link.line_names, frame_kind(record.DatagramType), head, record, received);
}

// ---- Senders ----------------------------------------------------------------------------------

int group_write(const SolvoLinkProfile& link, const std::string& url, const char* groupaddress, const char* dpt,
                const char* payload) {
    const SolvoProfile& codec = *link.codec;
    const std::string family(codec.family);
    const std::string head = std::string(codec.log_head) + family + "_tpuart_sendgroupwritedatagram";
    const int32_t group = solvo::group_address(codec, groupaddress);
    if (group < 0) {
        error("%s error: call failed to convert_hexstringto%sgroupaddress with parameter string 'groupaddress' <%s>",
              head.c_str(), family.c_str(), groupaddress != nullptr ? groupaddress : "");
        return -1;
    }
    const int type = solvo::type_code(codec, dpt);
    if (type < 0) {
        error("%s error: call failed to convert_hexstringto%sdatapointtype with parameter string 'dpt' <%s>",
              head.c_str(), family.c_str(), dpt != nullptr ? dpt : "");
        return -1;
    }
    // A type the profile has no length for sends nothing: there is no payload to cut from the text.
    const int bits = solvo_type_bits(codec, type);
    const auto bytes = convert_hexstringtopayload(payload, bits);
    if (!bytes || bytes->empty()) {
        error("%s error: call failed to %s_encode_payload with parameters num '%stype' <%d>, string 'payload' <%s>",
              head.c_str(), family.c_str(), family.c_str(), type, payload != nullptr ? payload : "");
        return -1;
    }
    return eibd_tpuart_sendgroupwritedatagram(url, static_cast<uint16_t>(group), bits, *bytes);
}

int group_read(const SolvoLinkProfile& link, const std::string& url, const char* groupaddress) {
    const int32_t group = solvo::group_address(*link.codec, groupaddress);
    if (group < 0) return -1;
    return eibd_tpuart_sendgroupreaddatagram(url, static_cast<uint16_t>(group));
}

int property_read(const SolvoLinkProfile& link, const std::string& url, const char* destination,
                  const char* objectindex, const char* propertyid, const char* startindex, const char* elementcount) {
    using solvo::Coordinate;
    const SolvoProfile& codec = *link.codec;
    const int32_t device = solvo::physical_address(codec, destination);
    if (device < 0) return -1;
    const int object = solvo::coordinate(codec, Coordinate::ObjectIndex, objectindex);
    if (object < 0) return -1;
    const int property = solvo::coordinate(codec, Coordinate::PropertyId, propertyid);
    if (property < 0) return -1;
    const int start = solvo::coordinate(codec, Coordinate::StartIndex, startindex);
    if (start < 0) return -1;
    const int count = solvo::coordinate(codec, Coordinate::ElementCount, elementcount);
    if (count < 0) return -1;
    return eibd_tpuart_sendpropertyreaddatagram(url, static_cast<uint16_t>(device), static_cast<uint8_t>(object),
                                                static_cast<uint8_t>(property), start, count);
}

// The function-property coordinates and data of a command or a state read;
// none when a text does not convert.
struct FunctionProperty {
    uint16_t device;
    uint8_t object;
    uint8_t property;
    SolvoFpPayload data;
    size_t length;
};

std::optional<FunctionProperty> function_property(const SolvoLinkProfile& link, const char* destination,
                                                  const char* objectindex, const char* propertyid,
                                                  const char* payloadlength, const char* payload) {
    using solvo::Coordinate;
    const SolvoProfile& codec = *link.codec;
    const int32_t device = solvo::physical_address(codec, destination);
    if (device < 0) return std::nullopt;
    const int object = solvo::coordinate(codec, Coordinate::ObjectIndex, objectindex);
    if (object < 0) return std::nullopt;
    const int property = solvo::coordinate(codec, Coordinate::PropertyId, propertyid);
    if (property < 0) return std::nullopt;
    const int length = solvo::coordinate(codec, Coordinate::FpPayloadLength, payloadlength);
    if (length < 0) return std::nullopt;
    FunctionProperty fp{static_cast<uint16_t>(device), static_cast<uint8_t>(object), static_cast<uint8_t>(property),
                        {}, static_cast<size_t>(length)};
    if (solvo::fp_payload(codec, length, payload, fp.data) < 0) return std::nullopt;
    return fp;
}

int function_command(const SolvoLinkProfile& link, const std::string& url, const char* destination,
                     const char* objectindex, const char* propertyid, const char* payloadlength, const char* payload) {
    const auto fp = function_property(link, destination, objectindex, propertyid, payloadlength, payload);
    if (!fp) return -1;
    return eibd_tpuart_sendfunctionpropertycommanddatagram(url, fp->device, fp->object, fp->property,
                                                           std::span(fp->data.data(), fp->length));
}

int function_state_read(const SolvoLinkProfile& link, const std::string& url, const char* destination,
                        const char* objectindex, const char* propertyid, const char* payloadlength,
                        const char* payload) {
    const auto fp = function_property(link, destination, objectindex, propertyid, payloadlength, payload);
    if (!fp) return -1;
    return eibd_tpuart_sendfunctionpropertystatereaddatagram(url, fp->device, fp->object, fp->property,
                                                             std::span(fp->data.data(), fp->length));
}

}  // namespace

// ---- The bus line -------------------------------------------------------------------------------

void parse_solvo_table(const std::string& tablename, std::vector<t_solvogateway>& solvogateways, int& numsolvogateways,
                       int process_id) {
    load_sections(kSolvoBusLink, tablename, solvogateways, numsolvogateways, process_id);
}

const char* get_solvoproperty_byname(const char* name, const t_solvogateway& gateway) {
    return gwskel::property_byname(gateway, name);
}

int solvod_tpuart_connect(const std::string& url, KnxdConnection& connection) {
    return tpuart_connect(kSolvoBusLink, url, connection);
}

int solvod_tpuart_disconnect(KnxdConnection& connection) {
    connection.close();
    return 0;
}

int solvo_eibd_connect(const std::string& address, int port, int& connection) {
    return notify_stream_connect(address, port, kSolvoBusLink.monitor_failure_line, kSolvoBusLink.monitor_failure_code,
                                 connection);
}

int solvo_eibd_disconnect(int connection) { return notify_stream_disconnect(connection); }

int buildsolvostructfromSolvodatagram(int length, const uint8_t* frame, t_solvodatagram* record) {
    return build_frame(kSolvoBusLink, length, frame, record);
}

std::optional<std::string> solvo_listener_line(const std::string& head, const t_solvodatagram& record,
                                               std::string_view received) {
    return listener_line(kSolvoBusLink, head, record, received);
}

int solvo_tpuart_sendgroupwritedatagram(const std::string& url, const char* groupaddress, const char* dpt,
                                        const char* payload) {
    return group_write(kSolvoBusLink, url, groupaddress, dpt, payload);
}

int solvo_tpuart_sendgroupreaddatagram(const std::string& url, const char* groupaddress) {
    return group_read(kSolvoBusLink, url, groupaddress);
}

int solvo_tpuart_sendpropertyreaddatagram(const std::string& url, const char* destination, const char* objectindex,
                                          const char* propertyid, const char* startindex, const char* elementcount) {
    return property_read(kSolvoBusLink, url, destination, objectindex, propertyid, startindex, elementcount);
}

int solvo_tpuart_sendfunctionpropertycommanddatagram(const std::string& url, const char* destination,
                                                     const char* objectindex, const char* propertyid,
                                                     const char* payloadlength, const char* payload) {
    return function_command(kSolvoBusLink, url, destination, objectindex, propertyid, payloadlength, payload);
}

int solvo_tpuart_sendfunctionpropertystatereaddatagram(const std::string& url, const char* destination,
                                                       const char* objectindex, const char* propertyid,
                                                       const char* payloadlength, const char* payload) {
    return function_state_read(kSolvoBusLink, url, destination, objectindex, propertyid, payloadlength, payload);
}

// ---- The audio line -----------------------------------------------------------------------------

void parse_solvoaudio_table(const std::string& tablename, std::vector<t_solvoaudiogateway>& solvoaudiogateways,
                            int& numsolvoaudiogateways, int process_id) {
    load_sections(kSolvoAudioLink, tablename, solvoaudiogateways, numsolvoaudiogateways, process_id);
}

const char* get_solvoaudioproperty_byname(const char* name, const t_solvoaudiogateway& gateway) {
    return gwskel::property_byname(gateway, name);
}

int solvoaudiod_tpuart_connect(const std::string& url, KnxdConnection& connection) {
    return tpuart_connect(kSolvoAudioLink, url, connection);
}

int solvoaudiod_tpuart_disconnect(KnxdConnection& connection) { return solvod_tpuart_disconnect(connection); }

int solvoaudio_eibd_connect(const std::string& address, int port, int& connection) {
    return notify_stream_connect(address, port, kSolvoAudioLink.monitor_failure_line,
                                 kSolvoAudioLink.monitor_failure_code, connection);
}

int solvoaudio_eibd_disconnect(int connection) { return notify_stream_disconnect(connection); }

int solvoaudiodatagramstaticinit(t_solvoaudiodatagram* datagram) { return solvodatagramstaticinit(datagram); }

int solvoaudiodatagramstaticfree(t_solvoaudiodatagram* datagram) { return solvodatagramstaticfree(datagram); }

int buildsolvoaudiostructfromSolvoAUDIOdatagram(int length, const uint8_t* frame, t_solvoaudiodatagram* record) {
    return build_frame(kSolvoAudioLink, length, frame, record);
}

std::optional<std::string> solvoaudio_listener_line(const std::string& head, const t_solvoaudiodatagram& record,
                                                    std::string_view received) {
    return listener_line(kSolvoAudioLink, head, record, received);
}

int solvoaudio_tpuart_sendgroupwritedatagram(const std::string& url, const char* groupaddress, const char* dpt,
                                             const char* payload) {
    return group_write(kSolvoAudioLink, url, groupaddress, dpt, payload);
}

int solvoaudio_tpuart_sendgroupreaddatagram(const std::string& url, const char* groupaddress) {
    return group_read(kSolvoAudioLink, url, groupaddress);
}

int solvoaudio_tpuart_sendpropertyreaddatagram(const std::string& url, const char* destination,
                                               const char* objectindex, const char* propertyid,
                                               const char* startindex, const char* elementcount) {
    return property_read(kSolvoAudioLink, url, destination, objectindex, propertyid, startindex, elementcount);
}

int solvoaudio_tpuart_sendfunctionpropertycommanddatagram(const std::string& url, const char* destination,
                                                          const char* objectindex, const char* propertyid,
                                                          const char* payloadlength, const char* payload) {
    return function_command(kSolvoAudioLink, url, destination, objectindex, propertyid, payloadlength, payload);
}

int solvoaudio_tpuart_sendfunctionpropertystatereaddatagram(const std::string& url, const char* destination,
                                                            const char* objectindex, const char* propertyid,
                                                            const char* payloadlength, const char* payload) {
    return function_state_read(kSolvoAudioLink, url, destination, objectindex, propertyid, payloadlength, payload);
}
