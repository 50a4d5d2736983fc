#include "eib_bus_access.h"


#include <signal.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "EIBDutil.h"
#include "EIButil.h"
#include "db_select.h"
#include "eibd_notify_stream.h"
#include "logging.h"

namespace {

constexpr int kEibdNoConnection = 105;
// A 4-byte temperature is registered with the kit as an EIS 9 float.
constexpr uint8_t kSolvoTemperature = 43;
constexpr uint8_t kEisFloat = 13;

}  // namespace

// ---- TP-UART -----------------------------------------------------------------------------------

int tpuart_connect(int serial_port) {
    if (const int code = tpuart_kit().connect(static_cast<uint16_t>(serial_port)); code != 0) {
        error("EIButil->tpuart_connect DPSAPI_Connect with error '%s'", tpuart_retval_text(code));
        return -1;
    }
    verbose_info("[hvrad] Connected to TOLMAR TPUART Drivers on 'EIBDriver'");
    return 0;
}

int tpuart_disconnect() {
    if (const int code = tpuart_kit().disconnect(); code != 0)
        error("EIButil->tpuart_disconnect DPSAPI_Disconnect with error '%s'", tpuart_retval_text(code));
    else
        verbose_info("[hvrad] Disconnected from TOLMAR TPUART Drivers on 'EIBDriver'");
    return 0;
}

namespace {

constexpr uint8_t kEisCharacterString = 19;

// The value bytes a write announces to the driver: the type's length (0 for
// the values that ride in the short data), except that a set-point chain
// announces its text's length and a character string 1, whatever the encoder
// made of them: the driver reads them so.
uint8_t announced_length(uint8_t type, const char* payload) {
    if (type == kEisUndef) return static_cast<uint8_t>(strlen(payload));
    if (type == kEisCharacterString) return 1;
    return static_cast<uint8_t>(get_datalengthfromeistype(type));
}

// A lost driver connection ends the calling child through its own SIGTERM
// handler, so that the gateway's suite check starts one that connects anew.
void end_this_trunk() { raise(SIGTERM); }

}  // namespace

int tpuart_sendeibdatagram(const char* group_address, const char* eis_type, const char* payload) {
    TpuartKit& kit = tpuart_kit();
    const uint32_t cid = kit.next_cid();
    const int32_t address = convert_hexstringtoeibgroupaddress(group_address);
    if (address < 0) {
        error("EIButil->tpuart_sendeibdatagram error converting destination group address into numeric value");
        return -1;
    }
    const uint8_t type = convert_hexstringtoeistype(eis_type);
    if (type == kEisNone) {
        error("EIButil->tpuart_sendeibdatagram error converting eistype into numeric value");
        return -1;
    }
    const auto bytes = encode_payload(type, payload);
    if (!bytes) {
        error("EIButil->tpuart_sendeibdatagram error converting payload into byte stream value");
        return -1;
    }
    const int code = kit.group_write(cid, static_cast<uint16_t>(address), *bytes, type,
                                     announced_length(type, payload));
    if (code == 0) return 0;
    error("EIButil->tpuart_sendeibdatagram - Error sending datagram to TPUART (GroupAddress %s, Value %s): '%s'",
          group_address, payload, tpuart_retval_text(code));
    switch (code) {
        case kTpuartNoDriverConnection:
            error("EIButil->tpuart_sendeibdatagram - There is no connection alive with EIBDriver, restart this trunk "
                  "of eib communication");
            end_this_trunk();
            return -1;
        case kTpuartWrongMessageFormat:
            error("EIButil->tpuart_sendeibdatagram - Impossible to send datagram to EIBDriver socket, ignore but no "
                  "restart needed");
            return 1;
        case kTpuartTimeout:
            error("EIButil->tpuart_sendeibdatagram - 3 seconds timeout raised from EIBDriver, write failed for group "
                  "address '%s', eistype '%s', payload '%s', datagram lost but no restart needed",
                  group_address, eis_type, payload);
            return 1;
        default:
            error("EIButil->tpuart_sendeibdatagram - Generic TPUART error no: '%d', unmanaged by Halvora", code);
            return -1;
    }
}

int tpuart_sendeibsyncread(const char* group_address, const char* eis_type) {
    TpuartKit& kit = tpuart_kit();
    const uint32_t cid = kit.next_cid();
    const char* shown = group_address != nullptr ? group_address : "";
    const int32_t address = convert_hexstringtoeibgroupaddress(group_address);
    if (address < 0) {
        error("EIButil->tpuart_sendeibsyncread error converting destination group address into numeric value for "
              "group address '%s'",
              shown);
        return -1;
    }
    const uint8_t type = convert_hexstringtoeistype(eis_type);
    if (type == kEisNone) {
        error("EIButil->tpuart_sendeibsyncread error converting eistype into numeric value for group address '%s'",
              shown);
        return -1;
    }
    switch (const int code = kit.group_read(cid, static_cast<uint16_t>(address), type)) {
        case 0: return 0;
        case kTpuartTimeout:
            error("EIButil->tpuart_sendeibsyncread - 3 seconds timeout raised from EIBDriver, read failed for group "
                  "address '%s'",
                  shown);
            return 0;
        case kTpuartRoutingCountWarning:
        case kTpuartEisTypesDifferWarning:
            warning("Warning sending sync read datagram to TPUART: '%s' for group address '%s'",
                    tpuart_retval_text(code), shown);
            return 0;
        case kTpuartNoDriverConnection:
            // -1 as a write gives: the child is ending anyway, and a caller
            // that counted this read as done would go on with a dead link.
            error("EIButil->tpuart_sendeibsyncread - There is no connection alive with EIBDriver, restart this trunk "
                  "of eib communication for group address '%s'",
                  shown);
            end_this_trunk();
            return -1;
        default:
            error("EIButil->tpuart_sendeibsyncread - Generic TPUART error no: '%d', unmanaged by Halvora for group "
                  "address '%s'",
                  code, shown);
            return -1;
    }
}

int tpuart_eib_groups_listen_register(int section_id, std::span<t_eibgrouptolisten> table, int& count,
                                      tpuart_put_status callback) {
    const std::string query =
        "SELECT E.VALUES_TYPE, E.MSP FROM HVRA_EIBGATEWAY_EIBGROUPS E WHERE E.COMMUNICATIONSECTION_ID=" +
        std::to_string(section_id) + ";";
    queryrows rows;
    switch (select_rows_logged(
        query, 2, rows,
        {error_line("EIButil->tpuart_eib_groups_listen_register error: make_DBManager_local_query failed for "
                    "retriving group addresses"),
         warning_line("No Group Addresses to listen founded on database for communication section Id=%d", section_id),
         error_line("EIButil->tpuart_eib_groups_listen_register error: dbmanager_parse_query_rows failed")})) {
        case SelectOutcome::QueryFailed: count = -1; return -1;
        case SelectOutcome::NoRows: return 0;
        case SelectOutcome::SplitFailed: return -1;
        case SelectOutcome::Rows: break;
    }
    int taken = rows.nrows;
    if (taken > kMaxListenRows) {
        warning("Number of EIBGroups to listen %d is greater than maximum allowed %d, the service will listen until "
                "maximun number only",
                taken, kMaxListenRows);
        taken = kMaxListenRows;
    }
    TpuartKit& kit = tpuart_kit();
    int entries = 0;
    int failed = 0;
    for (int row = 1; row < taken && static_cast<size_t>(entries) < table.size(); ++row) {
        const std::string type_text = rows.value(row, 0);
        const std::string address_text = rows.value(row, 1);
        const int32_t address = convert_hexstringtoeibgroupaddress(address_text.c_str());
        if (address < 0) {
            error("EIButil->tpuart_eib_groups_listen_register error: cannot convert Group Address '%s' readed from "
                  "database to number, this group address will not be monitored!",
                  address_text.c_str());
            ++failed;
            continue;
        }
        uint8_t type = convert_hexstringtoeistype(type_text.c_str());
        if (type == kEisNone) {
            error("EIButil->tpuart_eib_groups_listen_register error: cannot convert EIS Type '%s' readed from "
                  "database to number, this group address will not be monitored!",
                  type_text.c_str());
            ++failed;
            continue;
        }
        if (type == kSolvoTemperature) type = kEisFloat;
        // A group the kit refuses keeps its entry: it counts among the
        // registered as well as among the failures.
        t_eibgrouptolisten& entry = table[static_cast<size_t>(entries++)];
        entry.Cid = kit.next_cid();
        entry.GroupAddress = static_cast<uint16_t>(address);
        entry.EISType = type;
        if (kit.listen(entry.Cid, entry.GroupAddress, callback, entry.EISType) != 0) {
            error("EIButil->tpuart_eib_groups_listen_register error: cannot register listening callback to TPUART "
                  "for address '%s', eis type '%s'",
                  address_text.c_str(), type_text.c_str());
            ++failed;
        }
    }
    verbose_info("[hvrad] Registered %d EIB addresses for listening to TPUART driver, %d failed registrations", entries,
                 failed);
    count = entries;
    return 0;
}

// ---- eibd --------------------------------------------------------------------------------------

int eib_eibd_connect(const std::string& address, int port, int& connection) {
    return notify_stream_connect(address, port,
                                 "EIButil->eib_eibd_connect error opening socket EIBDGateway clientside for BusMonitor",
                                 kEibdNoConnection, connection);
}

int eib_eibd_disconnect(int connection) { return notify_stream_disconnect(connection); }

namespace {

struct EibdDestination {
    uint16_t group_address;
    uint8_t eis_type;
};

// The group address and EIS type of a send through the KNX daemon; a text
// that does not convert is logged under `sender` ("eibd_tpuart_sendeibdatagram").
std::optional<EibdDestination> read_eibd_destination(const char* sender, const char* group_address, const char* eis_type) {
    const int32_t address = convert_hexstringtoeibgroupaddress(group_address);
    if (address < 0) {
        error("EIButil->%s error converting destination group address '%s' into numeric value", sender,
              group_address != nullptr ? group_address : "");
        return std::nullopt;
    }
    const uint8_t type = convert_hexstringtoeistype(eis_type);
    if (type == kEisNone) {
        error("EIButil->%s error converting eistype '%s' into numeric value", sender,
              eis_type != nullptr ? eis_type : "");
        return std::nullopt;
    }
    return EibdDestination{static_cast<uint16_t>(address), type};
}

}  // namespace

int eib_eibd_sendeibdatagram(const std::string& url, const char* group_address, const char* eis_type,
                             const char* payload) {
    const auto destination = read_eibd_destination("eibd_tpuart_sendeibdatagram", group_address, eis_type);
    if (!destination) return -1;
    const uint8_t type = destination->eis_type;
    const auto bytes = encode_payload(type, payload);
    if (!bytes) {
        error("EIButil->eibd_tpuart_sendeibdatagram error converting payload '%s' into byte stream value",
              payload != nullptr ? payload : "");
        return -1;
    }
    // The structures have no length of their own: three set points are six
    // bytes, a status byte one.
    const int bits = type == kEisUndef ? static_cast<int>(bytes->size()) * 8 : get_datalengthfromeistypeforeibd(type);
    return eibd_tpuart_sendgroupwritedatagram(url, destination->group_address, bits, *bytes);
}

int eib_eibd_sendeibsyncread(const std::string& url, const char* group_address, const char* eis_type) {
    const auto destination = read_eibd_destination("eibd_tpuart_sendeibsyncread", group_address, eis_type);
    if (!destination) return -1;
    return eibd_tpuart_sendgroupreaddatagram(url, destination->group_address);
}
