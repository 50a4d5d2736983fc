// The bridge family's helpers (see BRIDGEutil.h).
#include "BRIDGEutil.h"

#include <algorithm>

#include "bridge_codec.h"
#include "line_protocol.h"
#include "logging.h"

namespace bridge {

int build_datagram(const Family& family, std::string_view payload, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (payload.empty()) {
        warning("%sutil->build%sdatagram: Payload is NULL or empty", std::string(family.upper).c_str(),
                std::string(family.lower).c_str());
        return -1;
    }
    bytes = bytes_of(payload);
    return 0;
}

int parse_table(const Family& family, const std::string& tablename, std::vector<gwskel::Section>& sections,
                int& count, int custom_process_id) {
    const std::string loader = "parse_" + std::string(family.lower) + "_table";
    count = gwskel::load_sections(gwskel::SectionQuery{family.upper, loader, 5, custom_process_id}, tablename,
                                  sections);
    return count;
}

}  // namespace bridge

std::optional<std::string> convert_bridgedatagramtohexstring(int len, const uint8_t* bridgedatagram) {
    if (len < 0) return std::nullopt;
    if (len == 0) return std::string();
    return bridge::hex_text(
        std::string_view(reinterpret_cast<const char*>(bridgedatagram), static_cast<size_t>(len)));
}

uint8_t convert_bridgestringtohex(int len, std::string_view string) {
    return bridge::hex_byte(len > 0 ? static_cast<size_t>(len) : 0, string);
}

int buildbridgedatagram(std::string_view payload, int& buildeddatagramlen, std::vector<uint8_t>& buildeddatagram) {
    const int result = bridge::build_datagram(bridge::kBridge, payload, buildeddatagram);
    buildeddatagramlen = static_cast<int>(buildeddatagram.size());
    return result;
}

int parse_bridge_table(const std::string& tablename, std::vector<gwskel::Section>& bridgegateways,
                       int& numbridgegateways, int custom_process_id) {
    return bridge::parse_table(bridge::kBridge, tablename, bridgegateways, numbridgegateways, custom_process_id);
}

const char* get_bridgeproperty_byname(std::string_view name, const gwskel::Section& gateway) {
    return gwskel::property_byname(gateway, name);
}

int retrieve_bridgecommunicationsectionidfromname(std::string_view name,
                                                  std::span<const communication_section> communicationsections,
                                                  int communicationsections_length) {
    const size_t n = std::min(communicationsections.size(),
                              static_cast<size_t>(std::max(communicationsections_length, 0)));
    for (size_t i = 0; i < n; ++i)
        if (lineproto::equals_nocase(communicationsections[i].Name, name)) return communicationsections[i].Id;
    return -1;
}

std::optional<std::string> retrieve_bridgecommunicationsectionnamefromid(
    int id, std::span<const communication_section> communicationsections, int communicationsections_length) {
    const size_t n = std::min(communicationsections.size(),
                              static_cast<size_t>(std::max(communicationsections_length, 0)));
    for (size_t i = 0; i < n; ++i)
        if (communicationsections[i].Id == id) return communicationsections[i].Name;
    return std::nullopt;
}

int retrive_bridge_communicationsections(std::string_view /*viewname*/,
                                         std::vector<communication_section>& communicationsections,
                                         int& numbridgecommunicationsections) {
    std::vector<communication_section> found(gwskel::kMaxSectionsAnyGateway);
    int count = 0;
    retrive_communication_sections(std::string(bridge::kBridge.upper), found, count);
    communicationsections.clear();
    // Every section found is copied: skipping the first, as the family's
    // first form did, lost a section whenever there was only one.
    for (int i = 0; i < count && i < static_cast<int>(found.size()); ++i) {
        communication_section copy;
        copy.Id = found[static_cast<size_t>(i)].Id;
        copy.Name = found[static_cast<size_t>(i)].Name;
        communicationsections.push_back(std::move(copy));
    }
    numbridgecommunicationsections = static_cast<int>(communicationsections.size());
    return numbridgecommunicationsections;
}
