// The two datagrams with which boxes find each other on the LAN: the search
// request and the search response, their layouts, the CRC that guards them
// and the version numbers they carry. Bytes in, records out: no I/O and no
// logging here; M2Mutil turns every fault into its log line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace m2m {

// Layout of one datagram kind: its marker, its size and the payload length it announces.
struct Layout {
    std::array<uint8_t, 2> marker;
    size_t size;
    uint16_t payload_length;
};
inline constexpr Layout kSearchRequest{{0x99, 0x55}, 10, 0};
inline constexpr Layout kSearchResponse{{0x9A, 0x56}, 16, 6};

// Version numbers as they travel: major and intermediate in one byte, minor in one.
struct Version {
    int major = 0;
    int intermediate = 0;
    int minor = 0;
    std::string text() const;  // "%d.%d.%d"
};

enum class VersionPart { Major, Intermediate, Minor };
enum class VersionFault {
    None,
    MissingPart,  // fewer than three dot-separated parts
    NotANumber,   // major or intermediate not a whole number, or no leading digits in the minor part
    OutOfRange,   // major or intermediate outside 0..15, minor outside 0..255
};
struct VersionRead {
    Version version;
    VersionFault fault = VersionFault::None;
    VersionPart part = VersionPart::Major;  // the part a fault names
    std::string text;                       // that part's text
    int value = 0;                          // OutOfRange: the number read
    int errno_value = 0;                    // NotANumber: the conversion's errno
    bool ok() const { return fault == VersionFault::None; }
};
// "3.0.18_pellix [rev.821]": split at dots (empty parts skipped); of the
// third part only its leading digits count.
VersionRead read_version(std::string_view text);

enum class BuildFault { None, NegativeTagId, Version, Address, Port };
struct Built {
    std::vector<uint8_t> bytes;
    BuildFault fault = BuildFault::None;
    VersionRead version;  // the version's fault, for the caller's log line
    bool ok() const { return fault == BuildFault::None; }
};
Built build_search_request(int tag_id, std::string_view version);
// `address` dotted IPv4 (inet_aton), `port` above 1024.
Built build_search_response(int tag_id, std::string_view version, std::string_view address, int port);

enum class ParseFault { None, Length, Crc, PayloadLength };
struct Parsed {
    ParseFault fault = ParseFault::None;
    int tag_id = 0;
    std::string version;  // "%d.%d.%d"
    std::string address;  // responses: dotted text
    int port = 0;         // responses
    // Crc: computed (high, low) and received; PayloadLength: received.
    std::array<uint8_t, 2> computed{};
    std::array<uint8_t, 2> received{};
    bool ok() const { return fault == ParseFault::None; }
};
Parsed parse_search_request(std::span<const uint8_t> bytes);
Parsed parse_search_response(std::span<const uint8_t> bytes);

// 0 search request, 1 search response, 2 anything else.
inline constexpr int kTypeSearchRequest = 0;
inline constexpr int kTypeSearchResponse = 1;
inline constexpr int kTypeOther = 2;
int datagram_type(std::span<const uint8_t> bytes);

// Whether `text` is an IPv4 address in numbers-and-dots notation (inet_aton).
bool is_dotted_ipv4(std::string_view text);

}  // namespace m2m
