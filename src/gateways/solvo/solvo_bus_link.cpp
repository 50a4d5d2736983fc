// The Solvo gateway's link to the bus (see solvo_bus_link.h).
#include "solvo_bus_link.h"

#include "EIBDutil.h"
#include "Solvoutil.h"
#include "eibd_notify_stream.h"
#include "line_protocol.h"
#include "logging.h"

namespace {

constexpr const char* kParserHead = "Solvoutil->buildsolvostructfromSolvodatagram";
constexpr size_t kMostSections = 20;

// The frame kinds of a RECDGRAM line, by DatagramType.
std::string_view frame_kind(int32_t type) {
    switch (type) {
        case kSolvoGroupValue: return "MULTICASTGROUP";
        case kSolvoPropertyValue: return "UNICASTPROPERTY";
        default: return "UNICASTFUNCTION";
    }
}

}  // namespace

void parse_solvo_table(const std::string& tablename, std::vector<t_solvogateway>& solvogateways, int& numsolvogateways,
                       int process_id) {
    const gwskel::SectionQuery query{"SOLVO", "parse_solvo_table", kMostSections, process_id};
    numsolvogateways = gwskel::load_sections(query, tablename, solvogateways);
}

const char* get_solvoproperty_byname(const char* name, const t_solvogateway& gateway) {
    return gwskel::property_byname(gateway, name);
}

int solvod_tpuart_connect(const std::string& url, KnxdConnection& connection) {
    KnxdConnection opened(url);
    if (!opened.open()) {
        error("Solvoutil->solvod_tpuart_connect failed");
        return -1;
    }
    verbose_info("[hvrad] Connected to EIB-TPUART Drivers on 'eibd'");
    connection = std::move(opened);
    return 0;
}

int solvod_tpuart_disconnect(KnxdConnection& connection) {
    connection.close();
    return 0;
}

int solvo_eibd_connect(const std::string& address, int port, int& connection) {
    return notify_stream_connect(
        address, port, "SOLVOutil->solvo_eibd_connect error opening socket EIBDGateway clientside for BusMonitor", 2005,
        connection);
}

int solvo_eibd_disconnect(int connection) { return notify_stream_disconnect(connection); }

int buildsolvostructfromSolvodatagram(int length, const uint8_t* frame, t_solvodatagram* record) {
    if (record == nullptr || length < 0 || (frame == nullptr && length > 0)) return -1;
    const SolvoFrameRead read = solvo_read_frame(std::span(frame, static_cast<size_t>(length)), *record);
    switch (read.verdict) {
        case SolvoFrameVerdict::Accepted:
            return 0;
        case SolvoFrameVerdict::Acknowledge:
            verbose_debug("%s incoming frame of type LL_ACK, skip", kParserHead);
            break;
        case SolvoFrameVerdict::PollData:
            error("%s incoming frame of type L_Poll_Data, skip", kParserHead);
            break;
        case SolvoFrameVerdict::Truncated:
            warning("%s incoming frame of %d bytes shorter than its length field, skip", kParserHead, length);
            break;
        case SolvoFrameVerdict::Service:
            warning("%s incoming frame of type APCI_%.*s, skip", kParserHead, static_cast<int>(read.service.size()),
                    read.service.data());
            break;
        case SolvoFrameVerdict::MulticastUnsupported:
            warning("%s incoming frame multicast type %d unsupported, skip", kParserHead, read.code);
            break;
        case SolvoFrameVerdict::Unsupported:
            warning("%s incoming frame type %d unsupported, skip", kParserHead, read.code);
            break;
    }
    return -1;
}

std::optional<std::string> solvo_listener_line(const std::string& head, const t_solvodatagram& record,
                                               std::string_view received) {
    const auto failed = [&](const char* converter) {
        error("%s error: %s failed, continuing on the next incoming datagram", head.c_str(), converter);
        return std::nullopt;
    };
    if (record.FromPhisycalAddress < 0) return failed("convert_solvophysicaladdresstohexstring");
    const std::string source = convert_solvophysicaladdresstohexstring(static_cast<uint16_t>(record.FromPhisycalAddress));
    std::string destination;
    if (record.ToGroupAddress >= 0) {
        const auto group = convert_solvogroupaddresstohexstring(static_cast<uint16_t>(record.ToGroupAddress), "3-Level");
        if (!group) {
            failed("convert_solvogroupaddresstohexstring");
            logged_info("%s Received datagram '%.*s'", head.c_str(), static_cast<int>(received.size()),
                        received.data());
            return std::nullopt;
        }
        destination = *group;
    } else if (record.ToPhisycalAddress >= 0) {
        destination = convert_solvophysicaladdresstohexstring(static_cast<uint16_t>(record.ToPhisycalAddress));
    } else {
        return failed("convert_solvophysicaladdresstohexstring");
    }
    if (record.RawPayloadBitLength < 0 || record.RawPayloadBitLength > 255)
        return failed("convert_solvodatalengthtohexstring");
    const std::string length = convert_solvodatalengthtohexstring(static_cast<uint8_t>(record.RawPayloadBitLength));
    if (record.RawPayload.empty() || record.RawPayload.size() > 255) return failed("convert_solvopayloadtohexstring");
    const auto payload =
        convert_solvopayloadtohexstring(static_cast<uint8_t>(record.RawPayload.size()), record.RawPayload.data());
    if (!payload) return failed("convert_solvopayloadtohexstring");
    std::string line = "RECDGRAM|" + source + "|" + destination + "|";
    line += frame_kind(record.DatagramType);
    line += "|" + length + "|" + *payload + "\n";
    return line;
}

// ---- Senders ----------------------------------------------------------------------------------

int solvo_tpuart_sendgroupwritedatagram(const std::string& url, const char* groupaddress, const char* dpt,
                                        const char* payload) {
    const char* head = "Solvoutil->solvo_tpuart_sendgroupwritedatagram";
    const int32_t group = convert_hexstringtosolvogroupaddress(groupaddress);
    if (group < 0) {
        error("%s error: call failed to convert_hexstringtosolvogroupaddress with parameter string 'groupaddress' <%s>",
              head, groupaddress != nullptr ? groupaddress : "");
        return -1;
    }
    const int type = convert_hexstringtosolvodatapointtype(dpt);
    if (type < 0) {
        error("%s error: call failed to convert_hexstringtosolvodatapointtype with parameter string 'dpt' <%s>", head,
              dpt != nullptr ? dpt : "");
        return -1;
    }
    const int bits = get_datalengthfromdatapointtype(type);
    const auto bytes = convert_hexstringtopayload(payload, bits);
    if (!bytes || bytes->empty()) {
        error("%s error: call failed to solvo_encode_payload with parameters num 'solvotype' <%d>, string 'payload' "
              "<%s>",
              head, type, payload != nullptr ? payload : "");
        return -1;
    }
    return eibd_tpuart_sendgroupwritedatagram(url, static_cast<uint16_t>(group), bits, *bytes);
}

int solvo_tpuart_sendgroupreaddatagram(const std::string& url, const char* groupaddress) {
    const int32_t group = convert_hexstringtosolvogroupaddress(groupaddress);
    if (group < 0) return -1;
    return eibd_tpuart_sendgroupreaddatagram(url, static_cast<uint16_t>(group));
}

int solvo_tpuart_sendpropertyreaddatagram(const std::string& url, const char* destination, const char* objectindex,
                                          const char* propertyid, const char* startindex, const char* elementcount) {
    const int32_t device = convert_hexstringtosolvophysicaladdress(destination);
    if (device < 0) return -1;
    const int object = convert_hexstringtosolvoobjectindex(objectindex);
    if (object < 0) return -1;
    const int property = convert_hexstringtosolvopropertyid(propertyid);
    if (property < 0) return -1;
    const int start = convert_hexstringtosolvostartaddress(startindex);
    if (start < 0) return -1;
    const int count = convert_hexstringtosolvoelementcount(elementcount);
    if (count < 0) return -1;
    return eibd_tpuart_sendpropertyreaddatagram(url, static_cast<uint16_t>(device), static_cast<uint8_t>(object),
                                                static_cast<uint8_t>(property), start, count);
}

namespace {

// The function-property coordinates and data of a command or a state read;
// none when a text does not convert.
struct FunctionProperty {
    uint16_t device;
    uint8_t object;
    uint8_t property;
    SolvoFpPayload data;
    size_t length;
};

std::optional<FunctionProperty> function_property(const char* destination, const char* objectindex,
                                                  const char* propertyid, const char* payloadlength,
                                                  const char* payload) {
    const int32_t device = convert_hexstringtosolvophysicaladdress(destination);
    if (device < 0) return std::nullopt;
    const int object = convert_hexstringtosolvoobjectindex(objectindex);
    if (object < 0) return std::nullopt;
    const int property = convert_hexstringtosolvopropertyid(propertyid);
    if (property < 0) return std::nullopt;
    const int length = convert_hexstringtosolvofppayloadlength(payloadlength);
    if (length < 0) return std::nullopt;
    FunctionProperty fp{static_cast<uint16_t>(device), static_cast<uint8_t>(object), static_cast<uint8_t>(property),
                        {}, static_cast<size_t>(length)};
    if (convert_hexstringtosolvofppayload(length, payload, fp.data) < 0) return std::nullopt;
    return fp;
}

}  // namespace

int solvo_tpuart_sendfunctionpropertycommanddatagram(const std::string& url, const char* destination,
                                                     const char* objectindex, const char* propertyid,
                                                     const char* payloadlength, const char* payload) {
    const auto fp = function_property(destination, objectindex, propertyid, payloadlength, payload);
    if (!fp) return -1;
    return eibd_tpuart_sendfunctionpropertycommanddatagram(url, fp->device, fp->object, fp->property,
                                                           std::span(fp->data.data(), fp->length));
}

int solvo_tpuart_sendfunctionpropertystatereaddatagram(const std::string& url, const char* destination,
                                                       const char* objectindex, const char* propertyid,
                                                       const char* payloadlength, const char* payload) {
    const auto fp = function_property(destination, objectindex, propertyid, payloadlength, payload);
    if (!fp) return -1;
    return eibd_tpuart_sendfunctionpropertystatereaddatagram(url, fp->device, fp->object, fp->property,
                                                             std::span(fp->data.data(), fp->length));
}
