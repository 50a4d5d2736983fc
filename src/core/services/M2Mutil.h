// Neighbour discovery datagrams as the core and its search service use them
// (log texts "M2Mutil->..."): the builders and parsers over the pure codec of
// m2m_datagrams.h, each refusal logged at error level; the box's own product
// tag id; the meta type of an object for a neighbour.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The daemon's own version text, announced in every discovery datagram.
inline constexpr const char* kHvradSoftwareVersion = "3.0.18_pellix [rev.821]";
// Built-in neighbour endpoints; no setting changes them.
extern const std::string ghvra_fsmcore_remoting_discovery_internet_address;  // "239.192.39.238"
inline constexpr int ghvra_fsmcore_remoting_discovery_internet_port = 45170;
inline constexpr int ghvra_fsmcore_remoting_communication_internet_port = 45199;

struct M2MSearchRequest {
    int TagId = 0;
    std::string SoftwareVersion;
};
struct M2MSearchResponse {
    int TagId = 0;
    std::string SoftwareVersion;
    std::string IpAddress;
    int IpPort = 0;
};

// 0 and the datagram in `datagram` (its length is its size), or -1.
int buildM2Msearchrequestdatagram(int productor_tag_id, const std::string& software_version,
                                  std::vector<uint8_t>& datagram);
int buildM2Msearchresponsedatagram(int productor_tag_id, const std::string& software_version,
                                   const std::string& ip_address, int ip_port, std::vector<uint8_t>& datagram);
// 0 search request, 1 search response, 2 anything else.
int get_M2Mdatagramtype(std::span<const uint8_t> datagram);
// 0 and the record, or -1.
int buildM2MSearchRequestfromM2Mdatagram(std::span<const uint8_t> datagram, M2MSearchRequest& out);
int buildM2MSearchResponsefromM2Mdatagram(std::span<const uint8_t> datagram, M2MSearchResponse& out);

// Sends `datagram` on an outgoing multicast socket to `group` (dotted) and
// `port`; sendto's result, errno kept.
long send_M2Mdatagram(int socket, const std::string& group, int port, std::span<const uint8_t> datagram);

// The box's own address: the interface's current one, else the one read at
// start (empty when neither is known).
std::string m2m_own_address();
// The box's default pairing UID: its MAC address read at start.
std::string m2m_own_uid();

// The product-tag script and the main database it falls back to.
extern const std::string ghvra_productid_script;  // "/usr/local/bin/hvragetproductid.sh"
extern const std::string ghvra_productid_database;  // "/etc/hvrad/Halvora.db"

// The box's product tag id into `tag_id` (0 when none is found), 0; -1 only
// without a place for the result.
int retrieve_dynamicproductortagid(int* tag_id);

// "BOOLEAN", "NUMERIC" or "STRING" into `meta_type` and 0; 12 an absent or
// empty text, 17 an unknown object type, 18 a type without conversion.
int convert_hvradobjecttype2M2Mmetatype(const char* object_type, const char* value_type, std::string& meta_type);
