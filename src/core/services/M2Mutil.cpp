#include "M2Mutil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "box_places.h"
#include "child_process.h"
#include "host_identity.h"
#include "m2m_datagrams.h"
#include "unique_fd.h"
#include "whole_file.h"
#include "logging.h"
#include "whole_number.h"

const std::string ghvra_fsmcore_remoting_discovery_internet_address = "239.192.39.238";
const std::string ghvra_productid_script = "/usr/local/bin/hvragetproductid.sh";
const std::string ghvra_productid_database = HVRA_CONF_DIR "/" HVRA_MAIN_DB_NAME;

namespace {

const char* part_name(m2m::VersionPart part) {
    switch (part) {
        case m2m::VersionPart::Major: return "major";
        case m2m::VersionPart::Intermediate: return "intermediate";
        case m2m::VersionPart::Minor: return "minor";
    }
    return "";
}

void log_version_fault(const char* function, const m2m::VersionRead& v) {
    const char* part = part_name(v.part);
    switch (v.fault) {
        case m2m::VersionFault::None: break;
        case m2m::VersionFault::MissingPart:
            error("M2Mutil->%s software %s version is not a valid parameter", function, part);
            break;
        case m2m::VersionFault::NotANumber:
            error("M2Mutil->%s strtol failed with error '%s' for %s_version, cannot convert into numeric value '%s'",
                  function, strerror(v.errno_value), part, v.text.c_str());
            break;
        case m2m::VersionFault::OutOfRange:
            error("M2Mutil->%s %s_version %d must be in the range [ 0..%d ]", function, part, v.value,
                  v.part == m2m::VersionPart::Minor ? 255 : 15);
            break;
    }
}

int built_or_refused(const char* function, const m2m::Built& built, std::string_view address, int port,
                     std::vector<uint8_t>& datagram) {
    switch (built.fault) {
        case m2m::BuildFault::None: datagram = built.bytes; return 0;
        case m2m::BuildFault::NegativeTagId:
            error("M2Mutil->%s productor_tag_id is not a valid parameter", function);
            break;
        case m2m::BuildFault::Version: log_version_fault(function, built.version); break;
        case m2m::BuildFault::Address:
            error("M2Mutil->%s error: ip address '%s' is not in valid numbers-and-dots notation", function,
                  std::string(address).c_str());
            break;
        case m2m::BuildFault::Port:
            error("M2Mutil->%s error: ip port '%d' is not a valid port (please don't use  system-space ports)",
                  function, port);
            break;
    }
    return -1;
}

bool parsed_or_logged(const char* function, const m2m::Parsed& parsed, const m2m::Layout& layout, size_t length) {
    switch (parsed.fault) {
        case m2m::ParseFault::None: return true;
        case m2m::ParseFault::Length:
            error("M2Mutil->%s error datagram length %d different from needed one %d", function,
                  static_cast<int>(length), static_cast<int>(layout.size));
            break;
        case m2m::ParseFault::Crc:
            error("M2Mutil->%s error calculated crc %02X %02X different from incoming one %02X %02X", function,
                  parsed.computed[0], parsed.computed[1], parsed.received[0], parsed.received[1]);
            break;
        case m2m::ParseFault::PayloadLength:
            error("M2Mutil->%s error datagram payload length %02X %02X different from needed one %02X %02X",
                  function, parsed.received[0], parsed.received[1], layout.payload_length >> 8,
                  layout.payload_length & 0xFF);
            break;
    }
    return false;
}

// Outside programs run in the core's own process: a script that hangs must
// not hold the core's loop, so each gets a bound.
constexpr std::chrono::seconds kProductIdBound{10};

// The exit status, or the signal's number; -1 when it could not be started.
int run_bounded(ChildProcess child) {
    if (!child.started()) return -1;
    bool timed_out = false;
    const ChildStatus status = child.wait_for(kProductIdBound, timed_out);
    if (status.kind == ChildStatus::Kind::Exited || status.kind == ChildStatus::Kind::Signaled) return status.value;
    return -1;
}

constexpr int kExecFailed = 127;

}  // namespace

int buildM2Msearchrequestdatagram(int productor_tag_id, const std::string& software_version,
                                  std::vector<uint8_t>& datagram) {
    return built_or_refused("buildM2Msearchrequestdatagram",
                            m2m::build_search_request(productor_tag_id, software_version), {}, 0, datagram);
}

int buildM2Msearchresponsedatagram(int productor_tag_id, const std::string& software_version,
                                   const std::string& ip_address, int ip_port, std::vector<uint8_t>& datagram) {
    return built_or_refused("buildM2Msearchresponsedatagram",
                            m2m::build_search_response(productor_tag_id, software_version, ip_address, ip_port),
                            ip_address, ip_port, datagram);
}

long send_M2Mdatagram(int socket, const std::string& group, int port, std::span<const uint8_t> datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_aton(group.c_str(), &to.sin_addr);
    return sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

int get_M2Mdatagramtype(std::span<const uint8_t> datagram) { return m2m::datagram_type(datagram); }

int buildM2MSearchRequestfromM2Mdatagram(std::span<const uint8_t> datagram, M2MSearchRequest& out) {
    const m2m::Parsed parsed = m2m::parse_search_request(datagram);
    if (!parsed_or_logged("buildM2MSearchRequestfromM2Mdatagram", parsed, m2m::kSearchRequest, datagram.size()))
        return -1;
    out.TagId = parsed.tag_id;
    out.SoftwareVersion = parsed.version;
    return 0;
}

int buildM2MSearchResponsefromM2Mdatagram(std::span<const uint8_t> datagram, M2MSearchResponse& out) {
    const m2m::Parsed parsed = m2m::parse_search_response(datagram);
    if (!parsed_or_logged("buildM2MSearchResponsefromM2Mdatagram", parsed, m2m::kSearchResponse, datagram.size()))
        return -1;
    out.TagId = parsed.tag_id;
    out.SoftwareVersion = parsed.version;
    out.IpAddress = parsed.address;
    out.IpPort = parsed.port;
    return 0;
}

std::string m2m_own_address() {
    std::string address;
    if (getlocalip(address) == 0) return address;
    return ghvra_ipaddress.value_or(std::string());
}

std::string m2m_own_uid() {
    if (ghvra_macaddress) return *ghvra_macaddress;
    // Read at start by the supervisor; a core started on its own looks it up.
    std::string mac;
    return getlocalmac(mac) == 0 ? mac : std::string();
}

int retrieve_dynamicproductortagid(int* tag_id) {
    if (tag_id == nullptr) return -1;
    *tag_id = 0;
    // A private file of our own, not a fixed name in /tmp that another user
    // could plant beforehand as a link to a file of ours.
    char path[] = "/tmp/ptagXXXXXX";
    const UniqueFd file(mkstemp(path));
    if (!file) {
        error("M2Mutil->retrieve_dynamicproductortagid mkstemp failed with error '%s'", strerror(errno));
        warning("M2Mutil->retrieve_dynamicproductortagid this machine does not have dynamic product tag id (FILE 1)");
        return 0;
    }
    fcntl(file.get(), F_SETFD, FD_CLOEXEC);

    ChildProcess script = ChildProcess::fork_function([&path]() -> int {
        verbose_info("[hvrad] Try to retrieve dynamic productor tag id by file ( %s )", path);
        exec_in_place(ghvra_productid_script, {program_base_name(ghvra_productid_script), path});
        return kExecFailed;
    });
    if (!script.started())
        error("FM2Mutil->retrieve_dynamicproductortagid error: fork failed with error '%s'", strerror(errno));
    if (script.started() && run_bounded(std::move(script)) != 0) {
        // The newest active product first; the shell's output goes to the file.
        const int out_fd = file.get();
        const int result = run_bounded(ChildProcess::fork_function([out_fd]() -> int {
            if (dup2(out_fd, STDOUT_FILENO) < 0 || ftruncate(out_fd, 0) != 0) return kExecFailed;
            exec_in_place("sqlite3",
                          {"sqlite3", ghvra_productid_database,
                           "select PRODUCT_ID from hvra_web_product where IS_ACTIVE=1 order by id desc;"},
                          true);
            return kExecFailed;
        }));
        if (result < 0 || result == kExecFailed) {
            *tag_id = 0;
            warning("M2Mutil->retrieve_dynamicproductortagid this machine does not have dynamic product tag id "
                    "(QUERY)");
        }
    }

    const std::optional<std::string> text = whole_file_text(path);
    std::string line = text ? text->substr(0, text->find('\n')) : std::string();
    if (!text) {
        warning("M2Mutil->retrieve_dynamicproductortagid this machine does not have dynamic product tag id (FILE 1)");
    } else if (line.empty()) {
        warning("M2Mutil->retrieve_dynamicproductortagid this machine does not have dynamic product tag id (FILE 2)");
    } else {
        if (line.size() > 255) line.resize(255);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const NumberRead n = whole_number(line, NumberRule::Strtol32NotEmpty);
        if (n.ok() && n.value >= 0) {
            *tag_id = static_cast<int>(n.value);
        } else {
            *tag_id = 0;
            warning("M2Mutil->retrieve_dynamicproductortagid this machine does not have dynamic product tag id "
                    "(FILE 3)");
        }
    }
    verbose_info("[hvrad] Removing temporary file...");
    unlink(path);
    return 0;
}

namespace {

enum class Meta { Boolean, Numeric, String, None };

struct TypeRow {
    std::string_view type;
    Meta meta;
};
// EIBOBJECT goes by its value type (below); EIBGROUP has no conversion.
constexpr TypeRow kObjectTypes[] = {
    {"EVENT", Meta::Boolean},      {"LOGIC", Meta::Boolean},         {"CONDITION", Meta::Boolean},
    {"SCENARIO", Meta::Boolean},   {"CLOCK", Meta::Boolean},         {"TIMESET", Meta::Boolean},
    {"MARTIN", Meta::String},      {"SYSCMD", Meta::String},         {"CLIENTBROWSER", Meta::String},
    {"NOTIFY_VIDEO", Meta::String}, {"NOTIFY_EMAIL", Meta::String},  {"EIBGROUP", Meta::None},
};

struct ValueTypeRow {
    std::string_view name;
    std::string_view code;
    Meta meta;
};
constexpr ValueTypeRow kValueTypes[] = {
    {"EIS_1_Switching", "1", Meta::Boolean},
    {"EIS_2_DimmingPosition", "2P", Meta::Boolean},
    {"EIS_7_DriveControlMove", "7M", Meta::Boolean},
    {"EIS_7_DriveControlStep", "7S", Meta::Boolean},
    {"EIS_8_PriorityPosition", "8P", Meta::Boolean},
    {"EIS_2_DimmingControl", "2C", Meta::Numeric},
    {"EIS_2_DimmingValue", "2V", Meta::Numeric},
    {"EIS_5_Value", "5", Meta::Numeric},
    {"EIS_6_Scaling", "6", Meta::Numeric},
    {"EIS_8_PriorityControl", "8C", Meta::Numeric},
    {"EIS_9_FloatValue", "9", Meta::Numeric},
    {"EIS_10_16BitCounterValue", "10", Meta::Numeric},
    {"EIS_11_32BitCounterValue", "11", Meta::Numeric},
    {"EIS_12_Access", "12", Meta::Numeric},
    {"EIS_14_8BitCounterValue", "14", Meta::Numeric},
    {"EIS_3_Time", "3", Meta::String},
    {"EIS_4_Date", "4", Meta::String},
    {"EIS_13_ASCIICharacter", "13", Meta::String},
    {"EIS_15_CharacterString", "15", Meta::String},
};

bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

int convert_hvradobjecttype2M2Mmetatype(const char* object_type, const char* value_type, std::string& meta_type) {
    if (object_type == nullptr || value_type == nullptr || *object_type == '\0' || *value_type == '\0') {
        error("M2Mutil->convert_hvradobjecttype2M2Mmetatype error: 'Object_Type' or 'Value_Type' is not a valid "
              "parameter");
        return 12;
    }
    Meta meta = Meta::None;
    bool known = false;
    if (same(object_type, "EIBOBJECT")) {
        known = true;
        for (const auto& row : kValueTypes)
            if (same(value_type, row.name) || same(value_type, row.code)) meta = row.meta;
    } else {
        for (const auto& row : kObjectTypes)
            if (same(object_type, row.type)) {
                known = true;
                meta = row.meta;
            }
    }
    if (!known) {
        error("M2Mutil->convert_hvradobjecttype2M2Mmetatype error: unknown 'Object_Type' for current hvrad_object -> "
              "type = '%s'",
              object_type);
        return 17;
    }
    switch (meta) {
        case Meta::Boolean: meta_type = "BOOLEAN"; return 0;
        case Meta::Numeric: meta_type = "NUMERIC"; return 0;
        case Meta::String: meta_type = "STRING"; return 0;
        case Meta::None: break;
    }
    error("M2Mutil->convert_hvradobjecttype2M2Mmetatype error: unknown conversion for current hvrad_object type '%s' ",
          object_type);
    return 18;
}
