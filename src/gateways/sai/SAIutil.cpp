// The SAI gateway's telegrams (see SAIutil.h).
#include "SAIutil.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "EIBDutil.h"
#include "Solvoutil.h"
#include "eibd_notify_stream.h"
#include "line_protocol.h"
#include "logging.h"
#include "textconv.h"

namespace {

constexpr KnxFrameLog kFrameLog = {"SAIutil->buildsaistructfromSAIdatagram", KnxLineLevel::Warning,
                                   KnxTruncatedWording::LengthField, "multicast"};

const char* shown(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// ---- Frames and payloads -------------------------------------------------------------------

int buildsaistructfromSAIdatagram(int length, const uint8_t* frame, t_saidatagram* record) {
    if (record == nullptr || length < 0 || (frame == nullptr && length > 0)) return -1;
    const std::span<const uint8_t> bytes(frame, static_cast<size_t>(length));
    return knx_log_frame_verdict(kFrameLog, sai_read_frame(bytes, *record), bytes.size());
}

int sai_decode_payload(int dpt, std::span<const t_saidptfield> fields, int fieldcount, int payload_length,
                       const char* payload, int* outparametersnum, std::vector<std::string>& out) {
    if (payload_length <= 0 || payload == nullptr || payload[0] == '\0') {
        error("SAIutil->sai_decode_payload payload parameter is empty");
        return -1;
    }
    if (fields.empty()) {
        error("SAIutil->sai_decode_payload fields parameter is empty");
        return -1;
    }
    if (outparametersnum == nullptr) {
        error("SAIutil->sai_decode_payload outparametersnum parameter is empty");
        return -1;
    }
    const size_t count = std::min(fields.size(), static_cast<size_t>(std::max(fieldcount, 0)));
    fields = fields.first(count);
    *outparametersnum = 0;
    out.assign(std::max<size_t>(count, 1), std::string());
    if (!sai_decodable_type(dpt)) {
        warning("SAIutil->sai_decode_payload decoding payload %s for unknown or unsupported DPT '%s'", payload,
                fields.empty() ? "" : fields[0].Dpt.c_str());
        out[0] = payload;
        return 0;
    }
    const SaiFieldWalk walk = sai_walk_fields(payload, fields);
    if (walk.failure) {
        error("SAIutil->sai_decode_payload strtol failed with error '%s' for dpt '%s' with payload '%s'",
              strerror(*walk.failure), fields.empty() ? "" : fields[0].Dpt.c_str(), payload);
        return -1;
    }
    for (size_t i = 0; i < walk.values.size(); ++i) out[i] = std::to_string(walk.values[i]);
    *outparametersnum = static_cast<int>(walk.values.size());
    return 0;
}

std::string sai_concat_encode_fields_payload(int dpt, std::span<const t_saidptfield> fields, int /*fieldcount*/) {
    const std::vector<uint8_t> bytes = sai_encode_fields(dpt, fields);
    if (bytes.empty()) return "00";
    return convert_solvodatagramtohexstring(bytes);
}

int sai_decode_property_payload(int objectindex, int propertyid, int startindex, int /*elementcount*/,
                                int payload_length, const char* payload, int* outparametersnum,
                                std::vector<std::string>& out) {
    if (payload_length <= 0 || payload == nullptr || payload[0] == '\0') {
        error("SAIutil->sai_decode_property_payload payload parameter is empty");
        return -1;
    }
    if (outparametersnum == nullptr) {
        error("SAIutil->sai_decode_property_payload outparametersnum parameter is empty");
        return -1;
    }
    if (objectindex != kSaiProgrammingObjectIndex || propertyid != kSaiProgrammingPropertyId) {
        error("SAIutil->sai_decode_property_payload OI '%d' and PID '%d' not supported", objectindex, propertyid);
        return -1;
    }
    struct Step {
        int start_index;
        int code;
        std::initializer_list<std::pair<size_t, size_t>> cuts;  // first character, characters
    };
    static const Step kSteps[] = {
        {1, 2001, {}},
        {6, 2003, {{0, 8}, {8, 4}, {12, 4}, {16, 4}}},
        {16, 2005, {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}}},
        {26, 2007, {}},
    };
    const std::string_view text(payload);
    *outparametersnum = 0;
    out.clear();
    for (const Step& step : kSteps) {
        if (step.start_index != startindex) continue;
        // A short payload gives what it holds of each text, never more.
        for (const auto& [first, length] : step.cuts)
            out.emplace_back(first < text.size() ? text.substr(first, length) : std::string_view());
        *outparametersnum = static_cast<int>(out.size());
        return step.code;
    }
    error("SAIutil->sai_decode_payload unknown startindex '%d'", startindex);
    return 0;
}

int sai_decode_event_payload(std::span<const t_saidptfield> fields, std::span<const std::string> values,
                             int64_t& time, std::string& address, int32_t& eventtype, int32_t& zone) {
    for (size_t i = 0; i < fields.size() && i < values.size(); ++i) {
        const std::string& name = fields[i].DptFieldName;
        if (lineproto::equals_nocase(name, "address")) {
            address = values[i];
            continue;
        }
        const bool is_time = lineproto::equals_nocase(name, "time");
        const bool is_type = lineproto::equals_nocase(name, "type");
        const bool is_zone = lineproto::equals_nocase(name, "zone");
        if (!is_time && !is_type && !is_zone) continue;
        int64_t value = 0;
        int rc = strtol_whole(values[i].c_str(), 10, value);
        if (rc == 0 && !is_time && (value < INT32_MIN || value > INT32_MAX)) rc = ERANGE;
        if (rc != 0) {
            error("SAIGatewayutil->sai_decode_event_payload strtol failed with error '%s' for '%s' field", strerror(rc),
                  name.c_str());
            return -1;
        }
        if (is_time) time = value;
        else if (is_type) eventtype = static_cast<int32_t>(value);
        else zone = static_cast<int32_t>(value);
    }
    return 0;
}

int sai_decode_devicedescriptor_payload(std::string& descriptor, const char* payload) {
    if (payload == nullptr || payload[0] == '\0') {
        error("SAIGatewayutil->sai_decode_devicedescriptor_payload payload parameter is NULL or empty");
        return -1;
    }
    descriptor.assign(payload, strnlen(payload, 2));
    return 0;
}

bool check_startprogram_datagram(int objectindex, int propertyid, int startindex, int /*elementcount*/,
                                 int /*datalength*/, const char* /*payload*/) {
    return objectindex == kSaiProgrammingObjectIndex && propertyid == kSaiProgrammingPropertyId && startindex == 1;
}

// ---- Connections ----------------------------------------------------------------------------

int sai_eibd_connect(const std::string& address, int port, int& connection) {
    return notify_stream_connect(address, port,
                                 "SAIutil->sai_eibd_connect error opening socket EIBDGateway clientside for BusMonitor",
                                 2205, connection);
}

int sai_eibd_disconnect(int connection) { return notify_stream_disconnect(connection); }

int said_tpuart_connect(const std::string& url, KnxdConnection& connection) {
    KnxdConnection opened(url);
    if (!opened.open()) {
        error("SAIutil->said_tpuart_connect failed");
        return -1;
    }
    verbose_info("[hvrad] Connected to EIB-TPUART Drivers on 'eibd'");
    connection = std::move(opened);
    return 0;
}

int said_tpuart_disconnect(KnxdConnection& connection) {
    connection.close();
    return 0;
}

// ---- Senders ----------------------------------------------------------------------------------

namespace {

// The coordinates of a property; none when a text does not convert.
struct PropertyAt {
    uint16_t device;
    uint8_t object;
    uint8_t property;
};

std::optional<PropertyAt> property_at(const char* destination, const char* objectindex, const char* propertyid) {
    const int32_t device = convert_hexstringtosolvophysicaladdress(destination);
    if (device < 0) return std::nullopt;
    const int object = convert_hexstringtosolvoobjectindex(objectindex);
    if (object < 0) return std::nullopt;
    const int property = convert_hexstringtosolvopropertyid(propertyid);
    if (property < 0) return std::nullopt;
    return PropertyAt{static_cast<uint16_t>(device), static_cast<uint8_t>(object), static_cast<uint8_t>(property)};
}

// The start index and element count of a property read or response.
std::optional<std::pair<int, int>> property_span(const char* startindex, const char* elementcount) {
    const int start = convert_hexstringtosolvostartaddress(startindex);
    if (start < 0) return std::nullopt;
    const int count = convert_hexstringtosolvoelementcount(elementcount);
    if (count < 0) return std::nullopt;
    return std::pair{start, count};
}

// Four bits per hex character; none when the count passes an int.
std::optional<int> hex_bits(const char* payload) {
    const size_t characters = strlen(shown(payload));
    if (characters > static_cast<size_t>(INT_MAX / 4)) return std::nullopt;
    return static_cast<int>(4 * characters);
}

struct FunctionProperty {
    PropertyAt at;
    SolvoFpPayload data;
    size_t length;
};

std::optional<FunctionProperty> function_property(const char* destination, const char* objectindex,
                                                  const char* propertyid, const char* payloadlength,
                                                  const char* payload) {
    const auto at = property_at(destination, objectindex, propertyid);
    if (!at) return std::nullopt;
    const int length = convert_hexstringtosolvofppayloadlength(payloadlength);
    if (length < 0) return std::nullopt;
    FunctionProperty fp{*at, {}, static_cast<size_t>(length)};
    if (convert_hexstringtosolvofppayload(length, payload, fp.data) < 0) return std::nullopt;
    return fp;
}

}  // namespace

int sai_tpuart_sendgroupwritedatagram(const std::string& url, const char* groupaddress, const char* dpt,
                                      const char* payload) {
    const char* head = "SAIutil->sai_tpuart_sendgroupwritedatagram";
    const int32_t group = convert_hexstringtosolvogroupaddress(groupaddress);
    if (group < 0) {
        error("%s error: call failed to convert_hexstringtosolvogroupaddress with parameter string 'groupaddress' <%s>",
              head, shown(groupaddress));
        return -1;
    }
    const int type = convert_hexstringtosolvodatapointtype(dpt);
    if (type < 0) {
        error("%s error: call failed to convert_hexstringtosolvodatapointtype with parameter string 'dpt' <%s>", head,
              shown(dpt));
        return -1;
    }
    const int bits = sai_get_datalengthfromdatapointtype(type);
    const auto bytes = convert_hexstringtopayload(payload, bits);
    if (!bytes || bytes->empty()) {
        error("%s error: call failed to convert_hexstringtopayload with parameters num 'saitype' <%d>, string "
              "'payload' <%s> dlennum %d",
              head, type, shown(payload), bits);
        return -1;
    }
    return eibd_tpuart_sendgroupwritedatagram(url, static_cast<uint16_t>(group), bits, *bytes);
}

int sai_tpuart_sendgroupreaddatagram(const std::string& url, const char* groupaddress) {
    const int32_t group = convert_hexstringtosolvogroupaddress(groupaddress);
    if (group < 0) {
        error("SAIutil->sai_tpuart_sendgroupwritedatagram error: error converting destination address '%s'",
              shown(groupaddress));
        return -1;
    }
    return eibd_tpuart_sendgroupreaddatagram(url, static_cast<uint16_t>(group));
}

int sai_tpuart_sendpropertyreaddatagram(const std::string& url, const char* destination, const char* objectindex,
                                        const char* propertyid, const char* startindex, const char* elementcount) {
    const auto at = property_at(destination, objectindex, propertyid);
    if (!at) return -1;
    const auto span = property_span(startindex, elementcount);
    if (!span) return -1;
    return eibd_tpuart_sendpropertyreaddatagram(url, at->device, at->object, at->property, span->first, span->second);
}

int sai_tpuart_sendpropertyresponsedatagram(const std::string& url, const char* destination, const char* objectindex,
                                            const char* propertyid, const char* startindex, const char* elementcount,
                                            const char* payload) {
    const auto at = property_at(destination, objectindex, propertyid);
    if (!at) return -1;
    const auto span = property_span(startindex, elementcount);
    if (!span) return -1;
    const auto bits = hex_bits(payload);
    const auto bytes = bits ? convert_hexstringtopayload(payload, *bits) : std::nullopt;
    if (!bytes || *bits / 8 < 1) {
        error("SAIutil->sai_tpuart_sendpropertyresponsedatagram error: call failed to convert_hexstringtopayload with "
              "parameters num string 'payload' <%s>",
              shown(payload));
        return -1;
    }
    return eibd_tpuart_sendpropertyresponsedatagram(url, at->device, at->object, at->property, span->first,
                                                    span->second, std::span(bytes->data(), size_t(*bits / 8)));
}

int sai_tpuart_sendfunctionpropertycommanddatagram(const std::string& url, const char* destination,
                                                   const char* objectindex, const char* propertyid,
                                                   const char* payloadlength, const char* payload) {
    const auto fp = function_property(destination, objectindex, propertyid, payloadlength, payload);
    if (!fp) return -1;
    return eibd_tpuart_sendfunctionpropertycommanddatagram(url, fp->at.device, fp->at.object, fp->at.property,
                                                           std::span(fp->data.data(), fp->length));
}

int sai_tpuart_sendfunctionpropertystatereaddatagram(const std::string& url, const char* destination,
                                                     const char* objectindex, const char* propertyid,
                                                     const char* payloadlength, const char* payload) {
    const auto fp = function_property(destination, objectindex, propertyid, payloadlength, payload);
    if (!fp) return -1;
    return eibd_tpuart_sendfunctionpropertystatereaddatagram(url, fp->at.device, fp->at.object, fp->at.property,
                                                             std::span(fp->data.data(), fp->length));
}

int sai_tpuart_sendphysicaladdressresponsedatagram(const std::string& url, const char* address) {
    const int32_t group = convert_hexstringtosolvogroupaddress(address);
    if (group < 0) {
        error("SAIutil->sai_tpuart_sendphysicaladdressresponsedatagram error: call failed to "
              "convert_hexstringtosolvogroupaddress with parameter string 'groupaddress' <%s>",
              shown(address));
        return -1;
    }
    return eibd_tpuart_sendphysicaladdressresponsedatagram(url, static_cast<uint16_t>(group));
}

int sai_tpuart_senddevicedescriptorresponsedatagram(const std::string& url, const char* descriptortype,
                                                    const char* destination, const char* payload) {
    const char* head = "SAIutil->sai_tpuart_senddevicedescriptorresponsedatagram";
    const int32_t device = convert_hexstringtosolvophysicaladdress(destination);
    if (device < 0) {
        error("%s error: call failed to convert_hexstringtosolvophysicaladdress with parameter string "
              "'physicaladdress' <%s>",
              head, shown(destination));
        return -1;
    }
    int64_t type = 0;
    int rc = strtol_whole(shown(descriptortype), 16, type);
    if (rc == 0 && (type < 0 || type > 0xFF)) rc = ERANGE;
    if (rc != 0) {
        error("%s error: call failed to strtoul with parameter string 'device descriptor' <%s>, error '%s'", head,
              shown(descriptortype), strerror(rc));
        return -1;
    }
    const auto bits = hex_bits(payload);
    if (!bits) {
        error("%s error: call failed to strlen with parameter 'payload' <%s>", head, shown(payload));
        return -1;
    }
    const auto bytes = convert_hexstringtopayload(payload, *bits);
    if (!bytes) {
        error("%s error: call failed to convert_hexstringtopayload with parameters num string 'payload' <%s>", head,
              shown(payload));
        return -1;
    }
    return eibd_tpuart_senddevicedescriptorresponsedatagram(url, static_cast<uint8_t>(type),
                                                            static_cast<uint16_t>(device), *bytes);
}

std::string sai_pipe_line(std::initializer_list<std::string_view> fields) {
    std::string line;
    for (const std::string_view f : fields) {
        if (!line.empty()) line += '|';
        line += f;
    }
    return line + "\n";
}
