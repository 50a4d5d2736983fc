// The TECHNOLIFEdom codec functions with their lines (see TECHNOLIFEdomutil.h).
#include "TECHNOLIFEdomutil.h"

#include <cstring>
#include <span>

#include "logging.h"

namespace {

// Wraps the pure tldom codec for callers that expect plain return values. Each wrapper passes its
// arguments on, and where the codec reports a fault it writes an error line and returns a fixed
// value, -1 or 0 by function. The datagram pair copies between C arrays and the codec's own types,
// one way for commands going out, the other for bytes heard on the bus. The wrappers keep no state
// between calls, so they need no order. The helper here copies a string_view into a std::string
// because the log calls take %s arguments, which must end in a NUL.
std::string text(std::string_view v) { return std::string(v); }

}  // namespace

int buildtechnolifedomdatagram(std::string_view devicetype, std::string_view devicenumber,
                               std::string_view commandtype, std::string_view channelnumber,
                               std::string_view propertyaddress, std::string_view payload, int& length,
                               uint8_t (&datagram)[tldom::kDatagramBytes]) {
    // The codec checks everything before any output is touched: on -1, `datagram` and `length`
    // still hold what the caller had in them.
    const tldom::Built built =
        tldom::build({devicetype, devicenumber, commandtype, channelnumber, propertyaddress, payload});
    switch (built.fault) {
        case tldom::BuildFault::None: break;
        case tldom::BuildFault::UnknownCommand:
            // The temporary std::string lives until the end of the full call expression, so
            // c_str() is valid for the log call only; a stored pointer would dangle.
            error("TECHNOLIFEdomutil->buildtechnolifedomdatagram unsupported command type '%s', the datagram will "
                  "not be builded",
                  text(built.refused).c_str());
            return -1;
        case tldom::BuildFault::UnknownDevice:
            error("TECHNOLIFEdomutil->buildtechnolifedomdatagram unsupported device type '%s', the datagram will "
                  "not be builded",
                  text(built.refused).c_str());
            return -1;
        // Covers the faults of a single argument. argument_label names the argument, so a new
        // fault of this sort needs a label there and no new case here.
        default:
            error("TECHNOLIFEdomutil->buildtechnolifedomdatagram error: invalid numeric argument for %s parameter "
                  "'%s'",
                  text(tldom::argument_label(built.fault)).c_str(), text(built.refused).c_str());
            return -1;
    }
    // Only the two colour commands carry an info mark. The colour is logged in hexadecimal:
    // payload "4660" shows as 1234.
    if (built.info == tldom::BuildInfo::RgbCommand)
        info("RGB command payload '%s'->'%X'", text(payload).c_str(), built.colour);
    else if (built.info == tldom::BuildInfo::RgbZone)
        info("RGB zone command payload '%X'", built.colour);
    std::memcpy(datagram, built.bytes.data(), built.bytes.size());
    length = static_cast<int>(built.bytes.size());
    return 0;
}

// The counts are set to 1 and 0 before decoding, so on -1 the caller sees those counts while
// `records` stays as it was passed in.
int buildtechnolifedomdatafromtechnolifedomdatagram(const uint8_t (&datagram)[tldom::kDatagramBytes],
                                                    t_technolifedomdata (&records)[tldom::kMaxRecords],
                                                    int& recordcount, int& bitrecordcount) {
    recordcount = 1;
    bitrecordcount = 0;
    tldom::Datagram bytes{};
    std::memcpy(bytes.data(), datagram, bytes.size());
    const tldom::Decoded decoded = tldom::decode(bytes);
    if (!decoded.known) return -1;
    // One row of the decode table is known but has an empty description; such a datagram is
    // accepted without a debug line.
    if (!decoded.description.empty()) debug("Incoming datagram '%s'", text(decoded.description).c_str());
    // All slots are copied, not just the first `count`, so a reused array keeps no records from an
    // earlier datagram.
    for (size_t i = 0; i < tldom::kMaxRecords; ++i) records[i] = decoded.records[i];
    recordcount = decoded.count;
    bitrecordcount = decoded.bit_count;
    // Set for start byte 0x34 only, whose row yields a single record; that is why slot 0 is enough
    // here.
    if (decoded.paged_memory_response) {
        const t_technolifedomdata& r = records[0];
        logged_info("Incoming datagram '%s': device %d, address %d, value %d", text(decoded.description).c_str(),
                    static_cast<int>(r.DeviceNumber), static_cast<int>(r.PropertyAddress),
                    static_cast<int>(r.FBValue));
    }
    return 0;
}

// Empty when the record's command type has no pipe text, or when a 36 or 44 record has a channel
// outside 1 to 16. `parts` is overwritten in that case too, so test the returned optional first.
std::optional<std::string> convert_technolifedompayloadtohexstring(t_technolifedomdata record, int& parts) {
    const tldom::RecordText t = tldom::text_of(record);
    parts = t.parts;
    return t.text;
}

std::optional<std::string> extract_technolifedompayloadfrommultiple(std::string_view text_in, int index) {
    return tldom::part_of(text_in, index);
}

std::string convert_technolifedomdatagramtohexstring(int length, const uint8_t* bytes) {
    // Must come before the cast below: a negative length turned into size_t would give a huge
    // span.
    if (length <= 0 || bytes == nullptr) return "";
    return tldom::hex_of(std::span<const uint8_t>(bytes, static_cast<size_t>(length)));
}

// A computed result can also be -1 (start 0, end 100, min -10, max 10, payload "45"), so the error
// line, not the value, marks a bad payload.
float technolifedom_encode_payload(float start, float end, float min, float max, std::string_view payload) {
    const auto v = tldom::encode_linear(start, end, min, max, payload);
    if (v) return *v;
    error("TECHNOLIFEdomutil->technolifedom_encode_payload error: invalid numeric argument for payload '%s'",
          text(payload).c_str());
    return -1;
}

// Reads more loosely than the encoding side: a number followed by other text is accepted, and the
// result is held between `start` and `end`.
float technolifedom_decode_payload(float start, float end, float min, float max, std::string_view payload) {
    const auto v = tldom::decode_linear(start, end, min, max, payload);
    if (v) return *v;
    error("TECHNOLIFEdomutil->technolifedom_decode_payload error: invalid numeric argument for payload '%s'",
          text(payload).c_str());
    return -1;
}

// Encode type 0 scales linearly and uses the four range arguments; type 1 reads the payload as
// hexadecimal digits and ignores them. With type 1, "25" gives 37.
float technolifedom_encode_payload_property(float start, float end, float min, float max, std::string_view payload,
                                            int encodetype) {
    if (encodetype == 0) return technolifedom_encode_payload(start, end, min, max, payload);
    if (encodetype != 1) {
        error("TECHNOLIFEdomutil->technolifedom_encode_payload_property error: unknown encode type '%d'", encodetype);
        return -1;
    }
    const auto v = tldom::encode_bcd(payload);
    if (v) return *v;
    error("TECHNOLIFEdomutil->technolifedom_encode_payload_property error: invalid numeric argument for payload '%s'",
          text(payload).c_str());
    return -1;
}

// Mirrors the encoding side, with the same two types: with type 1, "37" gives 25, and the range
// arguments are again ignored.
float technolifedom_decode_payload_property(float start, float end, float min, float max, std::string_view payload,
                                            int encodetype) {
    if (encodetype == 0) return technolifedom_decode_payload(start, end, min, max, payload);
    if (encodetype != 1) {
        error("TECHNOLIFEdomutil->technolifedom_decode_payload_property error: unknown encode type '%d'", encodetype);
        return -1;
    }
    const auto v = tldom::decode_bcd(payload);
    if (v) return *v;
    error("TECHNOLIFEdomutil->technolifedom_decode_payload_property error: invalid numeric argument for payload '%s'",
          text(payload).c_str());
    return -1;
}

// Packs a 24-bit hexadecimal colour into 16 bits: "FF8040" gives FC08. Black also returns 0, so
// the value alone does not tell a fault.
unsigned technolifedom_encode_payload_rgb(std::string_view payload) {
    const auto c = tldom::encode_rgb(payload);
    if (!c) {
        error("TECHNOLIFEdomutil->technolifedom_encode_payload_rgb error: invalid numeric argument for payload '%s'",
              text(payload).c_str());
        return 0;
    }
    info("RGB encode '%s'->(%X, %X, %X) ", text(payload).c_str(), c->r, c->g, c->b);
    info("RGB '%s'->%X ", text(payload).c_str(), c->value);
    return c->value;
}

// Widens a 16-bit hexadecimal colour to 24 bits: "FC08" gives F88040. As when encoding, 0 is black
// as well as the fault value.
unsigned technolifedom_decode_payload_rgb(std::string_view payload) {
    const auto c = tldom::decode_rgb(payload);
    if (!c) {
        error("TECHNOLIFEdomutil->technolifedom_decode_payload_rgb error: invalid numeric argument for payload '%s'",
              text(payload).c_str());
        return 0;
    }
    info("RGB decode '%s'->(%X, %X, %X) ", text(payload).c_str(), c->r, c->g, c->b);
    info("RGB decode '%s'->%X ", text(payload).c_str(), c->value);
    return c->value;
}

float technolifedom_encode_payload_tbtemp(int usetype, std::string_view payload) {
    // The codec passes the number through unchanged for use types it has no formula for, so a
    // negative type has to be stopped here.
    if (usetype < 0) {
        error("TECHNOLIFEdomutil->technolifedom_encode_payload_tbtemp error: invalid channel_type < 0");
        return -1;
    }
    const auto v = tldom::encode_probe(usetype, payload);
    if (v) return *v;
    error("TECHNOLIFEdomutil->technolifedom_encode_payload_tbtemp error: invalid numeric argument for payload '%s'",
          text(payload).c_str());
    return -1;
}

float technolifedom_decode_payload_tbtemp(int usetype, std::string_view payload) {
    if (usetype < 0) {
        error("TECHNOLIFEdomutil->technolifedom_decode_payload_tbtemp error: invalid channel_type < 0 ");
        return -1;
    }
    const auto v = tldom::decode_probe(usetype, payload);
    if (v) return *v;
    error("TECHNOLIFEdomutil->technolifedom_decode_payload_tbtemp error: invalid numeric argument for payload '%s'",
          text(payload).c_str());
    return -1;
}

float technolifedom_decode_payload_load(std::string_view payload) {
    const auto v = tldom::decode_load(payload);
    if (v) return *v;
    error("TECHNOLIFEdomutil->technolifedom_decode_payload_load error: invalid numeric argument for payload '%s'",
          text(payload).c_str());
    return -1;
}

uint64_t convert_hexstringtobcd(std::string_view text_in) {
    const auto v = tldom::hex_digits_as_decimal(text_in);
    if (v) return *v;
    // The codec reports only that some character was refused. This second pass finds the first one
    // that is not a hexadecimal digit, to name it in the log. Empty text never gets here: the
    // codec returns 0 for it without a fault.
    for (const char c : text_in) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (digit) continue;
        error("TECHNOLIFEdomutil->convert_hexstringtobcd error: invalid numeric argument for string hex digit '%c'",
              c);
        break;
    }
    return 0;
}
