#include "EIBDutil.h"

#include <eibclient.h>
#include <signal.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "fsmcore_client.h"
#include "child_process.h"
#include "dbsettings_core.h"
#include "envutil.h"
#include "host_identity.h"
#include "knx_link.h"
#include "process_kit.h"
#include "textconv.h"
#include "logging.h"
#include "whole_file.h"

namespace {

using Apdu = std::vector<uint8_t>;

// The transport connection a service needs, with its write-only flag.
enum class Transport { GroupWriteOnly, Individual, BroadcastWriteOnly };

// The three error lines of a sender: the daemon connection, the transport
// open, the send.
struct SenderTexts {
    const char* socket;
    const char* open;
    const char* send;
};

int send_apdu(const std::string& url, Transport transport, uint16_t destination, const Apdu& apdu,
              const SenderTexts& texts) {
    const KnxdConnection connection(url);
    if (!connection.open()) {
        // The URL and the cause: a daemon's socket that the suite's user may
        // not write (knxd's own /tmp/eib) reads here as "Permission denied".
        error("%s for '%s': %s", texts.socket, url.c_str(), strerror(connection.error()));
        return -1;
    }
    int opened = -1;
    switch (transport) {
        case Transport::GroupWriteOnly: opened = EIBOpenT_Group(connection.get(), destination, 1); break;
        case Transport::Individual: opened = EIBOpenT_Individual(connection.get(), destination, 0); break;
        case Transport::BroadcastWriteOnly: opened = EIBOpenT_Broadcast(connection.get(), 1); break;
    }
    if (opened == -1) {
        error("%s", texts.open);
        return -1;
    }
    if (EIBSendAPDU(connection.get(), static_cast<int>(apdu.size()), apdu.data()) == -1) {
        error("%s", texts.send);
        return -1;
    }
    return 0;
}

// A value that does not fit its APDU, or falls short of what the service
// sends, is refused before any connection is opened.
bool payload_fits(const char* sender, size_t given, size_t needed_min, size_t allowed_max) {
    if (given < needed_min) {
        error("EIBDutil->%s error: %zu payload bytes given, %zu needed", sender, given, needed_min);
        return false;
    }
    if (given > allowed_max) {
        error("EIBDutil->%s error: %zu payload bytes exceed the maximum of %zu", sender, given, allowed_max);
        return false;
    }
    return true;
}

#define HVRA_EIBD_TEXTS(sender, open_kind, open_service)                                          \
    SenderTexts {                                                                                 \
        "EIBDutil->" sender " error calling function EIBSocketURL",                              \
            "EIBDutil->" sender " error calling " open_kind " " open_service,                    \
            "EIBDutil->" sender " error calling " open_kind " EIBSendAPDU"                       \
    }

constexpr SenderTexts kGroupWriteTexts =
    HVRA_EIBD_TEXTS("eibd_tpuart_sendgroupwritedatagram", "layer 7 service", "EIBOpenT_Group");
constexpr SenderTexts kGroupReadTexts =
    HVRA_EIBD_TEXTS("eibd_tpuart_sendgroupreaddatagram", "layer 7 service", "EIBOpenT_Group");
constexpr SenderTexts kPropertyReadTexts =
    HVRA_EIBD_TEXTS("eibd_tpuart_sendpropertyreaddatagram", "function", "EIBOpenT_Individual");
constexpr SenderTexts kPropertyResponseTexts =
    HVRA_EIBD_TEXTS("eibd_tpuart_sendpropertyresponsedatagram", "function", "EIBOpenT_Individual");
constexpr SenderTexts kFunctionPropertyTexts =
    HVRA_EIBD_TEXTS("eibd_tpuart_sendfunctionpropertydatagram", "function", "EIBOpenT_Individual");
constexpr SenderTexts kPhysicalAddressResponseTexts =
    HVRA_EIBD_TEXTS("eibd_tpuart_sendphysicaladdressresponsedatagram", "layer 7 service", "EIBOpenT_Broadcast");
constexpr SenderTexts kDeviceDescriptorTexts =
    HVRA_EIBD_TEXTS("eibd_tpuart_senddevicedescriptorresponsedatagram", "function", "EIBOpenT_Individual");

#undef HVRA_EIBD_TEXTS

uint8_t element_count_byte(int element_count) { return static_cast<uint8_t>((element_count & 0x0F) << 4); }
uint8_t start_index_byte(int start_index) { return static_cast<uint8_t>(start_index & 0xFF); }

int send_function_property(const std::string& url, uint16_t individual_address, uint8_t apci_low,
                           uint8_t object_index, uint8_t property_id, std::span<const uint8_t> data) {
    if (!payload_fits("eibd_tpuart_sendfunctionpropertydatagram", data.size(), 0, kFunctionPropertyDataMax))
        return -1;
    Apdu apdu{0x02, apci_low, object_index, property_id};
    apdu.insert(apdu.end(), data.begin(), data.end());
    return send_apdu(url, Transport::Individual, individual_address, apdu, kFunctionPropertyTexts);
}

}  // namespace

// ---- Senders ----------------------------------------------------------------------------------

int eibd_tpuart_sendgroupwritedatagram(const std::string& url, uint16_t group_address, int data_bits,
                                       std::span<const uint8_t> payload) {
    const char* sender = "eibd_tpuart_sendgroupwritedatagram";
    Apdu apdu{0x00, 0x80};
    if (data_bits <= 6) {
        if (!payload_fits(sender, payload.size(), 1, kGroupWritePayloadMax)) return -1;
        apdu[1] = static_cast<uint8_t>(0x80 + (payload[0] & 0x3F));
    } else {
        const size_t bytes = static_cast<size_t>(data_bits / 8 + (data_bits % 8 != 0 ? 1 : 0));
        if (!payload_fits(sender, payload.size(), bytes, SIZE_MAX) ||
            !payload_fits(sender, bytes, 0, kGroupWritePayloadMax))
            return -1;
        apdu.insert(apdu.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(bytes));
    }
    return send_apdu(url, Transport::GroupWriteOnly, group_address, apdu, kGroupWriteTexts);
}

int eibd_tpuart_sendgroupreaddatagram(const std::string& url, uint16_t group_address) {
    return send_apdu(url, Transport::GroupWriteOnly, group_address, Apdu{0x00, 0x00}, kGroupReadTexts);
}

int eibd_tpuart_sendpropertyreaddatagram(const std::string& url, uint16_t individual_address, uint8_t object_index,
                                         uint8_t property_id, int start_index, int element_count) {
    const Apdu apdu{0x03, 0xD5, object_index, property_id, element_count_byte(element_count),
                    start_index_byte(start_index)};
    return send_apdu(url, Transport::Individual, individual_address, apdu, kPropertyReadTexts);
}

int eibd_tpuart_sendpropertyresponsedatagram(const std::string& url, uint16_t individual_address,
                                             uint8_t object_index, uint8_t property_id, int start_index,
                                             int element_count, std::span<const uint8_t> payload) {
    if (!payload_fits("eibd_tpuart_sendpropertyresponsedatagram", payload.size(), 0, kPropertyResponsePayloadMax))
        return -1;
    Apdu apdu{0x03, 0xD6, object_index, property_id, element_count_byte(element_count), start_index_byte(start_index)};
    apdu.insert(apdu.end(), payload.begin(), payload.end());
    return send_apdu(url, Transport::Individual, individual_address, apdu, kPropertyResponseTexts);
}

int eibd_tpuart_sendfunctionpropertycommanddatagram(const std::string& url, uint16_t individual_address,
                                                    uint8_t object_index, uint8_t property_id,
                                                    std::span<const uint8_t> data) {
    return send_function_property(url, individual_address, 0xC7, object_index, property_id, data);
}

int eibd_tpuart_sendfunctionpropertystatereaddatagram(const std::string& url, uint16_t individual_address,
                                                      uint8_t object_index, uint8_t property_id,
                                                      std::span<const uint8_t> data) {
    return send_function_property(url, individual_address, 0xC8, object_index, property_id, data);
}

int eibd_tpuart_sendphysicaladdressresponsedatagram(const std::string& url, uint16_t /*individual_address*/) {
    return send_apdu(url, Transport::BroadcastWriteOnly, 0, Apdu{0x01, 0x40}, kPhysicalAddressResponseTexts);
}

int eibd_tpuart_senddevicedescriptorresponsedatagram(const std::string& url, int descriptor_type,
                                                     uint16_t individual_address, std::span<const uint8_t> payload) {
    Apdu apdu{0x03, 0x7F};
    const size_t bytes = descriptor_type == 0 ? 4 : descriptor_type == 2 ? 14 : 0;
    if (bytes > 0) {
        if (!payload_fits("eibd_tpuart_senddevicedescriptorresponsedatagram", payload.size(), bytes, SIZE_MAX))
            return -1;
        apdu[1] = static_cast<uint8_t>(0x40 + descriptor_type);
        apdu.insert(apdu.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(bytes));
    }
    return send_apdu(url, Transport::Individual, individual_address, apdu, kDeviceDescriptorTexts);
}

int eibd_tpuart_sendprogmodestatusrequestdatagram(const std::string& url, uint16_t address) {
    const KnxdConnection connection(url);
    if (!connection.open()) {
        warning("EIBDutil->eibd_tpuart_sendprogmodestatusrequestdatagram error calling function EIBSocketURL for "
                "'%s': %s",
                url.c_str(), strerror(connection.error()));
        return -1;
    }
    const int result = EIB_M_Progmode_Status(connection.get(), address);
    if (result == -1)
        warning("EIBDutil->eibd_tpuart_sendprogmodestatusrequestdatagram error calling function "
                "EIB_M_Progmode_Status");
    return result;
}

// ---- Other operations -------------------------------------------------------------------------

int eibd_tpuart_connect(const std::string& url, KnxdConnection& connection) {
    connection = KnxdConnection(url);
    if (!connection.open()) {
        warning("EIBDutil->eibd_tpuart_connect failed for '%s': %s", url.c_str(), strerror(connection.error()));
        return -1;
    }
    info("[hvrad] Connected to EIBD TPUART Drivers on '%s'", url.c_str());
    return 0;
}

int eibd_write_sourceaddress(uint16_t individual_address) {
    const unsigned a = individual_address;
    // The core's handler reads zone (area), device, line.
    const std::vector<std::string> params{std::to_string((a >> 12) & 0x0F), std::to_string(a & 0xFF),
                                          std::to_string((a >> 8) & 0x0F)};
    if (fsmcore_request(ghvra_fsmcommand_socket_file, "UPDATEEIBDSOURCEADDRESSVALUE", params, nullptr,
                        FSMCORE_WAITTIME) != 0)
        error("EIBDutil->eibd_write_sourceaddress error error updating webserver address to '%04X'", a);

    char address_text[8];
    snprintf(address_text, sizeof address_text, "%04X", a);

    const std::string& script = ghvra_set_source_address_script;
    const size_t slash = script.rfind('/');
    const std::string name = slash == std::string::npos ? script : script.substr(slash + 1);
    ChildProcess::Options options;
    options.on_exec_failure = [](int exec_errno) {
        error("EIBDutil->eibd_write_sourceaddress execl failed for %s with error '%s'",
              ghvra_set_source_address_script.c_str(),
              strerror(exec_errno));
    };
    ChildProcess child = ChildProcess::spawn(script, {name, kEibdNameServiceFile, address_text, "1"}, options);
    if (!child.started()) {
        error("EIBDutil->eibd_write_sourceaddress fork failed for cp with error '%s'", strerror(errno));
        prockit::end_process(1);
    }
    const ChildStatus status = child.wait();
    switch (status.kind) {
        case ChildStatus::Kind::Exited:
            if (status.value == 0) break;
            error("EIBDutil->eibd_write_sourceaddress source address set failed due to set script command exit with "
                  "status=%d",
                  status.value);
            prockit::end_process(1);
        case ChildStatus::Kind::Signaled:
            error("EIBDutil->eibd_write_sourceaddress source address set failed due to set script command exit for "
                  "signal=%d",
                  status.value);
            prockit::end_process(1);
        case ChildStatus::Kind::Stopped:
            error("EIBDutil->eibd_write_sourceaddress source address set failed due to set source address script "
                  "command stopped");
            prockit::end_process(1);
        case ChildStatus::Kind::Unknown:
            error("EIBDutil->eibd_write_sourceaddress source address set failed due to set script command exit with "
                  "status=%d",
                  status.value);
            prockit::end_process(1);
    }
    verbose_info("[hvrad] Source Address set successfully");

    pid_t monitor = 0;
    if (read_pid_file(ghvra_resource_monitor_pid_file, monitor) != 0 || monitor <= 0) {
        error("EIBDutil->eibd_write_sourceaddress error: unable to contact resource monitor (read_pid_file fails)");
        prockit::end_process(1);
    }
    if (killpg(monitor, kSourceAddressChangedSignal) != 0) {
        critic("EIBDutil->eibd_write_sourceaddress unable to contact resource monitor (killpg fails): %s",
               strerror(errno));
        return -1;
    }
    return 0;
}

std::optional<std::string> eibd_sourceaddress_from_text(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
        size_t end = at;
        while (end < text.size() && isspace(static_cast<unsigned char>(text[end])) == 0) ++end;
        const std::string_view word = text.substr(at, end - at);
        at = end;
        if (word.empty()) break;
        if (word.size() > kEibdNameServiceWordMax) {
            warning("EIBDutil->eibd_read_sourceaddress word of %zu characters skipped, at most %zu are read",
                    word.size(), kEibdNameServiceWordMax);
            continue;
        }
        const size_t equals = word.find('=');
        if (equals == std::string_view::npos) continue;
        constexpr std::string_view kName = "EIB_HW_ADDRESS";
        if (equals != kName.size() || strncasecmp(word.data(), kName.data(), kName.size()) != 0) continue;
        const std::string value(word.substr(equals + 1));
        int64_t v = 0;
        if (value.empty() || strtol_whole(value.c_str(), 16, v) != 0) {
            error("EIBDutil->eibd_read_sourceaddress error: address information '%s' not numeric", value.c_str());
            return std::nullopt;
        }
        return std::to_string((v >> 12) & 0x0F) + "." + std::to_string((v >> 8) & 0x0F) + "." +
               std::to_string(v & 0xFF);
    }
    return std::nullopt;
}

std::optional<std::string> eibd_read_sourceaddress_from(const std::string& path) {
    const std::optional<std::string> text = whole_file_text(path);
    if (!text) {
        error("EIBDutil->eibd_read_sourceaddress open configuration file '%s' fails with error '%s'", path.c_str(),
              strerror(errno));
        return std::nullopt;
    }
    return eibd_sourceaddress_from_text(*text);
}

std::optional<std::string> eibd_read_sourceaddress() { return eibd_read_sourceaddress_from(kEibdNameServiceFile); }

int eibd_checkdatagramcrc(int length, const uint8_t* bytes) {
    if (bytes == nullptr || length < 1) return -1;
    uint8_t x = 0;
    for (int i = 0; i < length - 1; ++i) x ^= bytes[i];
    const uint8_t expected = static_cast<uint8_t>(x ^ 0xFF);
    const uint8_t received = bytes[length - 1];
    if (received == expected) return 1;
    if (length == 1 && (received == 0xCC || received == 0xC0)) return -1;
    warning("EIButil->eibd_read_sourceaddress error: CRC in datagram '%X' is different from calculated CRC '%X'",
            received, expected);
    return -1;
}
