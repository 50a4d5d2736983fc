#include "m2m_datagrams.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>

#include "crc16.h"
#include "whole_number.h"

namespace m2m {

namespace {

// strtok's view of the text: the non-empty runs between dots.
std::vector<std::string_view> dot_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t at = 0;
    while (at < text.size()) {
        const size_t dot = text.find('.', at);
        const size_t end = dot == std::string_view::npos ? text.size() : dot;
        if (end > at) parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// The CRC over everything before its field, high byte first.
std::array<uint8_t, 2> crc_of(std::span<const uint8_t> covered) {
    const uint16_t crc = crc_16(covered);
    return {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc & 0xFF)};
}

void put_head(std::vector<uint8_t>& out, const Layout& layout, int tag_id, const Version& v) {
    out.push_back(layout.marker[0]);
    out.push_back(layout.marker[1]);
    out.push_back(static_cast<uint8_t>((tag_id >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(tag_id & 0xFF));
    out.push_back(static_cast<uint8_t>(v.major * 16 + v.intermediate));
    out.push_back(static_cast<uint8_t>(v.minor));
    out.push_back(static_cast<uint8_t>(layout.payload_length >> 8));
    out.push_back(static_cast<uint8_t>(layout.payload_length & 0xFF));
}

void put_crc(std::vector<uint8_t>& out) {
    const auto crc = crc_of(out);
    out.push_back(crc[0]);
    out.push_back(crc[1]);
}

// Length, CRC and payload length, in the order every parser checks them.
Parsed check(std::span<const uint8_t> bytes, const Layout& layout) {
    Parsed out;
    if (bytes.size() != layout.size) {
        out.fault = ParseFault::Length;
        return out;
    }
    out.computed = crc_of(bytes.first(layout.size - 2));
    out.received = {bytes[layout.size - 2], bytes[layout.size - 1]};
    if (out.computed != out.received) {
        out.fault = ParseFault::Crc;
        return out;
    }
    out.received = {bytes[6], bytes[7]};
    if ((bytes[6] << 8 | bytes[7]) != layout.payload_length) {
        out.fault = ParseFault::PayloadLength;
        return out;
    }
    out.tag_id = bytes[2] * 256 + bytes[3];
    out.version = Version{bytes[4] >> 4, bytes[4] & 15, bytes[5]}.text();
    return out;
}

bool starts_as(std::span<const uint8_t> bytes, const Layout& layout) {
    return bytes.size() == layout.size && bytes[0] == layout.marker[0] && bytes[1] == layout.marker[1];
}

}  // namespace

std::string Version::text() const {
    char buffer[48];
    snprintf(buffer, sizeof buffer, "%d.%d.%d", major, intermediate, minor);
    return buffer;
}

VersionRead read_version(std::string_view text) {
    VersionRead out;
    const auto parts = dot_parts(text);
    const VersionPart names[] = {VersionPart::Major, VersionPart::Intermediate, VersionPart::Minor};
    const int limits[] = {15, 15, 255};
    int values[3] = {};
    for (int i = 0; i < 3; ++i) {
        out.part = names[i];
        if (static_cast<size_t>(i) >= parts.size()) {
            out.fault = VersionFault::MissingPart;
            return out;
        }
        out.text = std::string(parts[static_cast<size_t>(i)]);
        // The minor part may carry a suffix after its digits; the others are whole numbers.
        const NumberRead n = whole_number(out.text, i == 2 ? NumberRule::Leading32 : NumberRule::Strtol32NotEmpty);
        if (!n.ok() && n.fault != NumberFault::Range) {
            out.fault = VersionFault::NotANumber;
            out.errno_value = n.errno_value();
            return out;
        }
        if (!n.ok() || n.value < 0 || n.value > limits[i]) {
            out.fault = VersionFault::OutOfRange;
            out.value = static_cast<int>(n.value);
            return out;
        }
        values[i] = static_cast<int>(n.value);
    }
    out.version = Version{values[0], values[1], values[2]};
    out.text.clear();
    return out;
}

bool is_dotted_ipv4(std::string_view text) {
    const std::string copy(text);
    in_addr address{};
    return copy.find('\0') == std::string::npos && inet_aton(copy.c_str(), &address) != 0;
}

Built build_search_request(int tag_id, std::string_view version) {
    Built out;
    if (tag_id < 0) {
        out.fault = BuildFault::NegativeTagId;
        return out;
    }
    out.version = read_version(version);
    if (!out.version.ok()) {
        out.fault = BuildFault::Version;
        return out;
    }
    put_head(out.bytes, kSearchRequest, tag_id, out.version.version);
    put_crc(out.bytes);
    return out;
}

Built build_search_response(int tag_id, std::string_view version, std::string_view address, int port) {
    Built out = build_search_request(tag_id, version);
    if (!out.ok()) return out;
    out.bytes.clear();
    in_addr parsed{};
    const std::string copy(address);
    if (copy.find('\0') != std::string::npos || inet_aton(copy.c_str(), &parsed) == 0) {
        out.fault = BuildFault::Address;
        return out;
    }
    if (port <= 1024 || port > 65535) {
        out.fault = BuildFault::Port;
        return out;
    }
    put_head(out.bytes, kSearchResponse, tag_id, out.version.version);
    // The octets travel from the last number of the dotted text to the first.
    const auto* octets = reinterpret_cast<const uint8_t*>(&parsed.s_addr);
    for (int i = 3; i >= 0; --i) out.bytes.push_back(octets[i]);
    out.bytes.push_back(static_cast<uint8_t>(port >> 8));
    out.bytes.push_back(static_cast<uint8_t>(port & 0xFF));
    put_crc(out.bytes);
    return out;
}

Parsed parse_search_request(std::span<const uint8_t> bytes) { return check(bytes, kSearchRequest); }

Parsed parse_search_response(std::span<const uint8_t> bytes) {
    Parsed out = check(bytes, kSearchResponse);
    if (!out.ok()) return out;
    char dotted[16];
    snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", bytes[11], bytes[10], bytes[9], bytes[8]);
    out.address = dotted;
    out.port = bytes[12] * 256 + bytes[13];
    return out;
}

int datagram_type(std::span<const uint8_t> bytes) {
    if (starts_as(bytes, kSearchRequest)) return kTypeSearchRequest;
    if (starts_as(bytes, kSearchResponse)) return kTypeSearchResponse;
    return kTypeOther;
}

}  // namespace m2m
