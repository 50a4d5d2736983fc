// Discovery datagrams from the LAN: the type test and both parsers take any
// bytes; a datagram that parses is built again into the same bytes (a port
// of 1024 or below parses but is never built). The bytes as a version text
// go through the version reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "m2m_datagrams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const int type = m2m::datagram_type(bytes);
    FUZZ_CHECK(type >= 0 && type <= 2);

    const m2m::Parsed request = m2m::parse_search_request(bytes);
    if (request.ok()) {
        const m2m::Built again = m2m::build_search_request(request.tag_id, request.version);
        FUZZ_CHECK(again.ok());
        // The marker is not checked by the parser: compare from the tag on.
        FUZZ_CHECK(std::equal(again.bytes.begin() + 2, again.bytes.end() - 2, bytes.begin() + 2));
    }
    const m2m::Parsed response = m2m::parse_search_response(bytes);
    if (response.ok()) {
        FUZZ_CHECK(response.port >= 0 && response.port <= 65535);
        const m2m::Built again =
            m2m::build_search_response(response.tag_id, response.version, response.address, response.port);
        FUZZ_CHECK(again.ok() == (response.port > 1024));
        if (again.ok()) FUZZ_CHECK(std::equal(again.bytes.begin() + 2, again.bytes.end() - 2, bytes.begin() + 2));
    }

    const m2m::VersionRead version = m2m::read_version(fuzz::c_text(data, size));
    if (version.ok()) {
        FUZZ_CHECK(version.version.major >= 0 && version.version.major <= 15);
        FUZZ_CHECK(version.version.intermediate >= 0 && version.version.intermediate <= 15);
        FUZZ_CHECK(version.version.minor >= 0 && version.version.minor <= 255);
    }
    return 0;
}
