// The PESS gateway's codec functions and panel tables (see PESSutil.h).
#include "PESSutil.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "db_select.h"
#include "dbsettings_gateways.h"
#include "logging.h"
#include "sql_quote.h"
#include "whole_number.h"

int pesscommandstaticinit(t_pesscommand& command, int gatewayinx, uint8_t messageid, uint16_t payloadlength,
                          std::string_view payload, int sectionid) {
    command.Gatewaytopess_Inx = gatewayinx;
    command.MessageId = messageid;
    command.PayloadLength = payloadlength;
    command.Payload.assign(payload);
    command.CommunicationSectionId = sectionid;
    return 0;
}

int pesscommandstaticfree(t_pesscommand& command) {
    command.Payload.clear();
    command.Gatewaytopess_Inx = 0;
    command.MessageId = 0;
    command.PayloadLength = 0;
    command.CommunicationSectionId = -1;
    return 0;
}

// ---- Frames ------------------------------------------------------------------------------------

int buildpessdatagram(const t_pesscommand* command, int& datagramlen, uint8_t (&datagram)[pess::kFrameBufferBytes]) {
    if (command == nullptr) {
        error("PESSutil->buildpessdatagram error: command parameter is NULL");
        return -1;
    }
    if (command->PayloadLength > pess::kMaxPayload) {
        error("PESSutil->buildpessdatagram error: payload length %d does not fit a frame of %d bytes",
              command->PayloadLength, static_cast<int>(pess::kFrameBufferBytes));
        return -1;
    }
    const auto payload = pess::from_hex(command->Payload);
    if (!payload || payload->size() != command->PayloadLength) {
        error("PESSutil->buildpessdatagram error: payload '%s' is not %d bytes in hex form",
              pess::masked(pess::Shown::Payload, command->Payload, command->MessageId).c_str(),
              command->PayloadLength);
        return -1;
    }
    const std::vector<uint8_t> frame = pess::frame(command->MessageId, *payload);
    std::memcpy(datagram, frame.data(), frame.size());
    datagramlen = static_cast<int>(frame.size());
    return 0;
}

int buildinfosfrompessdatagram(int datagramlen, const uint8_t* datagram, t_pesscommand* command) {
    if (datagram == nullptr || datagramlen <= 0) {
        error("PESSutil->buildinfosfrompessdatagram error: datagram parameter is null or empty");
        return -1;
    }
    if (command == nullptr) {
        error("PESSutil->buildinfosfrompessdatagram error: return information struct pointer is NULL");
        return -1;
    }
    const pess::FrameRead read = pess::read_frame({datagram, static_cast<size_t>(datagramlen)});
    switch (read.fault) {
        case pess::FrameFault::None:
            command->MessageId = read.id;
            command->PayloadLength = static_cast<uint16_t>(read.payload.size());
            command->Payload = pess::to_hex(read.payload);
            return 0;
        case pess::FrameFault::Empty:
            error("PESSutil->buildinfosfrompessdatagram error: datagram parameter is null or empty");
            break;
        case pess::FrameFault::Short:
            error("PESSutil->buildinfosfrompessdatagram error: datagram length %d is shorter than an empty frame (%d)",
                  datagramlen, static_cast<int>(pess::kFrameOverhead));
            break;
        case pess::FrameFault::Checksum:
            error("PESSutil->buildinfosfrompessdatagram error: CRC on datagram '%04X' is different from calculated "
                  "CRC '%04X'",
                  read.carried, read.computed);
            break;
    }
    return -1;
}

std::vector<uint8_t> pessdatagram_escape(std::span<const uint8_t> datagram) { return pess::escape(datagram); }

int buildpessdatagrampayload(int messageid, std::span<const t_pessobject> areas,
                             std::span<const t_pessobject> outputs, std::span<const t_pessobject> inputs,
                             std::span<const t_pessobject> functions, std::span<const t_pessobject> h24alarms,
                             std::span<const t_pesspanelflag> flags, int objectkind, int commandkind, int objectid,
                             int commandvalue, std::string_view panelpin, std::vector<uint8_t>& payload) {
    std::optional<std::vector<uint8_t>> built;
    if (messageid >= 0 && messageid <= 0xFF) {
        pess::Command command;
        command.id = static_cast<uint8_t>(messageid);
        command.object_kind = objectkind;
        command.command_kind = commandkind;
        command.object_id = objectid;
        command.command_value = commandvalue;
        command.pin = panelpin;
        command.polling = {ghvra_pesspolling_global_timeout, ghvra_pesspolling_input_timeout,
                           ghvra_pesspolling_output_timeout};
        built = pess::build_payload(command, {areas, outputs, inputs, functions, h24alarms, flags});
    }
    if (!built) {
        error("PESSutil->buildpessdatagrampayload error: unsupported message id '%d'", messageid);
        return -1;
    }
    payload = std::move(*built);
    return static_cast<int>(payload.size());
}

// ---- Decoders ------------------------------------------------------------------------------------

namespace {

// The payload's bytes, or none after the decoder's line.
std::optional<std::vector<uint8_t>> payload_of(const char* decoder, int payloadlen, std::string_view payload) {
    pess::PayloadBytes read = pess::payload_bytes(payloadlen, payload);
    if (read.fault == pess::Decoded::Empty) {
        error("PESSutil->%s payload parameter is NULL or empty", decoder);
        return std::nullopt;
    }
    if (read.fault == pess::Decoded::NotHex) {
        error("PESSutil->%s error: payload '%s' is not in hex form", decoder, std::string(payload).c_str());
        return std::nullopt;
    }
    return std::move(read.bytes);
}

bool allocated(const char* decoder, const char* name, size_t have, size_t need) {
    if (have >= need) return true;
    error("PESSutil->%s %s parameter is NULL! Caller has to allocate it!", decoder, name);
    return false;
}

// A short payload leaves the objects beyond it unchanged: the panel sent less
// than its message holds, and what it did send is still news.
int judged(const char* decoder, pess::Decoded decoded, size_t have, size_t need) {
    if (decoded == pess::Decoded::Short)
        error("PESSutil->%s error: payload of %d bytes is shorter than the %d of its message, the objects beyond it "
              "are left as they were",
              decoder, static_cast<int>(have), static_cast<int>(need));
    return 0;
}

// A status payload that fills one object list: the bytes, room for the
// list, then the decoder's verdict, each with its line under `decoder`.
struct ObjectList {
    const char* parameter;  // as the caller's parameter is named in the lines
    size_t entries;
    pess::Decoded (*decode)(std::span<const uint8_t> payload, std::span<t_pessobject> objects);
    size_t message_bytes;
};

int one_list(const char* decoder, const ObjectList& list, int payloadlen, std::string_view payload,
             std::span<t_pessobject> objects) {
    const auto bytes = payload_of(decoder, payloadlen, payload);
    if (!bytes || !allocated(decoder, list.parameter, objects.size(), list.entries)) return -1;
    return judged(decoder, list.decode(*bytes, objects), bytes->size(), list.message_bytes);
}

}  // namespace

int pess_connectionstartresponse_infofromdatagram(int payloadlen, std::string_view payload,
                                                  int* serialrequirespassword, int* ethernetrequirespassword) {
    const char* name = "pess_connectionstartresponse_infofromdatagram";
    const auto bytes = payload_of(name, payloadlen, payload);
    if (!bytes) return -1;
    if (serialrequirespassword == nullptr) {
        error("PESSutil->%s serialrequirespassword parameter is NULL!", name);
        return -1;
    }
    if (ethernetrequirespassword == nullptr) {
        error("PESSutil->%s ethernetrequirespassword parameter is NULL!", name);
        return -1;
    }
    const pess::ConnectionStart start = pess::connection_start(*bytes);
    *serialrequirespassword = start.serial_password ? 1 : 0;
    *ethernetrequirespassword = start.ethernet_password ? 1 : 0;
    return 0;
}

int pess_passwordcheckresponse_infofromdatagram(int payloadlen, std::string_view payload, int* valid) {
    const char* name = "pess_passwordcheckresponse_infofromdatagram";
    const auto bytes = payload_of(name, payloadlen, payload);
    if (!bytes) return -1;
    if (valid == nullptr) {
        error("PESSutil->%s valid parameter is NULL!", name);
        return -1;
    }
    *valid = pess::password_accepted(*bytes) ? 1 : 0;
    return 0;
}

int pess_globalstatus_infofromdatagram(int payloadlen, std::string_view payload, std::span<t_pessobject> areainpayload,
                                       std::span<t_pessobject> alarminpayload,
                                       std::span<t_pessobject> functioninpayload,
                                       std::span<t_pesspanelflag> flaginpayload) {
    const char* name = "pess_globalstatus_infofromdatagram";
    const auto bytes = payload_of(name, payloadlen, payload);
    if (!bytes || !allocated(name, "areainpayload", areainpayload.size(), pess::kAreas) ||
        !allocated(name, "alarminpayload", alarminpayload.size(), pess::kH24Alarms) ||
        !allocated(name, "functioninpayload", functioninpayload.size(), pess::kFunctions) ||
        !allocated(name, "flaginpayload", flaginpayload.size(), pess::kPanelFlags))
        return -1;
    return judged(name, pess::global_status(*bytes, areainpayload, functioninpayload, alarminpayload, flaginpayload),
                  bytes->size(), pess::kGlobalStatusBytes);
}

int pess_inputstatus_infofromdatagram(int payloadlen, std::string_view payload,
                                      std::span<t_pessobject> inputinpayload) {
    return one_list("pess_inputstatus_infofromdatagram",
                    {"inputinpayload", pess::kInputs, pess::input_status, pess::kInputStatusBytes}, payloadlen,
                    payload, inputinpayload);
}

int pess_outputstatus_infofromdatagram(int payloadlen, std::string_view payload,
                                       std::span<t_pessobject> outputinpayload) {
    return one_list("pess_outputstatus_infofromdatagram",
                    {"outputinpayload", pess::kOutputs, pess::output_status, pess::kOutputStatusBytes}, payloadlen,
                    payload, outputinpayload);
}

int pess_h24alarmenablestatus_infofromdatagram(int payloadlen, std::string_view payload,
                                               std::span<t_pessobject> alarminpayload) {
    return one_list("pess_h24alarmenablestatus_infofromdatagram",
                    {"alarminpayload", pess::kH24Alarms, pess::h24alarm_enable_status, pess::kH24AlarmEnableBytes},
                    payloadlen, payload, alarminpayload);
}

int pess_logrecordstatus_infofromdatagram(int payloadlen, std::string_view payload, t_pesslogrecord* loginpayload) {
    const char* name = "pess_logstatus_infofromdatagram";  // the name its lines have always carried
    const auto bytes = payload_of(name, payloadlen, payload);
    if (!bytes) return -1;
    if (loginpayload == nullptr) {
        error("PESSutil->%s loginpayload parameter is NULL! Caller has to allocate it!", name);
        return -1;
    }
    pess::LogDate date;
    if (pess::log_record(*bytes, *loginpayload, date) == pess::Decoded::Short) {
        error("PESSutil->%s error: payload of %d bytes is shorter than the %d of a log record", name,
              static_cast<int>(bytes->size()), static_cast<int>(pess::kLogRecordBytes));
        return -1;
    }
    if (loginpayload->Timestamp < 0)
        error("PESSutil->pess_logrecordstatus_infofromdatagram error retrieving timestamp from data "
              "%02d/%02d/%04d %02d:%02d:%02d",
              date.day, date.month, date.year, date.hour, date.minute, date.second);
    return 0;
}

// ---- Sections and the panel PIN --------------------------------------------------------------------

void parse_pess_table(const std::string& propertytable, std::vector<t_pessgateway>& gateways, int& count,
                      int processid) {
    std::vector<gwskel::Section> sections;
    count = gwskel::load_sections(gwskel::SectionQuery{"PESS", "parse_pess_table", 5, processid}, propertytable,
                                  sections);
    gateways.clear();
    for (gwskel::Section& section : sections) {
        t_pessgateway gateway;
        static_cast<gwskel::Section&>(gateway) = std::move(section);
        std::optional<std::string> pin;
        const int rc = retrieve_panelpin(gateway.Section_Id, pin);
        if (rc != 0)
            error("PESSUtil->parse_pess_table error retrieving panel pin for communication section %d: error code %d",
                  gateway.Section_Id, rc);
        gateway.PanelPin = pin.value_or(std::string());
        gateway.LoginState = 0;
        gateways.push_back(std::move(gateway));
    }
}

int retrieve_panelpin(int sectionid, std::optional<std::string>& panelpin) {
    const std::string query = "SELECT P.MSP AS MSP  FROM HVRAD_OBJECT AS P  WHERE P.TYPE = 'PESS_PANEL'  AND "
                              "P.COMMUNICATIONSECTION_ID = '" + std::to_string(sectionid) + "';";
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, 1, rows,
        {error_line("PESSutil->retrieve_panelpin error: make_DBManager_local_query failed for PESS panel with "
                    "communication section ID '%d'",
                    sectionid),
         warning_line("[hvrad] No PESS panel with communication section id %d", sectionid),
         error_line("PESSutil->retrieve_panelpin error: make_DBManager_local_query failed for PESS panel with "
                    "communication section ID '%d'",
                    sectionid)});
    switch (outcome) {
        case SelectOutcome::QueryFailed:
        case SelectOutcome::SplitFailed:
            return 13;
        case SelectOutcome::NoRows:
            panelpin.reset();
            return 16;
        case SelectOutcome::Rows:
            break;
    }
    if (rows.nrows > 2) {
        error("PESSutil->retrieve_panelpin error processing PESS panel with communication section id %d: more than "
              "one panel found",
              sectionid);
        return 15;
    }
    std::string pin = rows.nrows == 2 ? rows.value(1, 0) : std::string();
    pin.resize(std::min(pin.size(), pin.find_first_of(" \t'")));
    panelpin = std::move(pin);
    return 0;
}

const char* get_pessproperty_byname(std::string_view key, const gwskel::Section& gateway) {
    return gwskel::property_byname(gateway, key);
}

// ---- Object tables ---------------------------------------------------------------------------------

namespace {

// One family's view as a row of data: its names in the lines, its columns
// and number range, and the base its value column is written in.
struct Family {
    const char* function;   // "retrieve_pess_areas"
    const char* word;       // "area": the row lines
    const char* view_word;  // "areas": the query and no-object lines
    const char* alias;      // "A"
    const char* value_column;
    const char* number_column;
    int lowest;
    int highest;
    int value_base;
    bool alias_with_as = false;  // "FROM ... AS F"
};

constexpr Family kAreas{"retrieve_pess_areas", "area", "areas", "A", "STATUSBYTE", "AREA_NUMBER", 0, 16, 10};
constexpr Family kH24Alarms{"retrieve_pess_h24alarms", "h24alarm", "h24alarms", "A", "CURRENT_VALUE", "ALARM_NUMBER",
                            1, 16, 16};
constexpr Family kInputs{"retrieve_pess_inputs", "input", "inputs", "O", "CURRENT_VALUE", "INPUT_NUMBER", 1, 256, 10};
constexpr Family kOutputs{"retrieve_pess_outputs", "output", "outputs", "O", "CURRENT_VALUE", "OUTPUT_NUMBER", 1, 100,
                          10};
constexpr Family kFunctions{"retrieve_pess_functions", "function", "functions", "D", "CURRENT_VALUE",
                            "FUNCTION_NUMBER", 1, 16, 10};
constexpr Family kPanelFlags{"retrieve_pess_panelflags", "panelflag", "panelflags", "F", "CURRENT_VALUE",
                             "FLAG_NUMBER", INT32_MIN, INT32_MAX, 10, true};

enum Column : int { kId, kValue, kNumber, kSection, kColumns };

// The rows of a family's view, or none after the line of a failed query or an empty view.
std::optional<queryrows> view_rows(const Family& f, const std::string& viewname) {
    const std::string a = f.alias;
    const std::string query = "SELECT " + a + ".ID, " + a + "." + f.value_column + ", " + a + "." + f.number_column +
                              ", " + a + ".COMMUNICATIONSECTION_ID FROM " + sql_identifier(viewname) +
                              (f.alias_with_as ? " AS " : " ") + a + ";";
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, kColumns, rows,
        {error_line("PESSutil->%s error: make_DBManager_local_query failed for pess %s", f.function, f.view_word),
         warning_line("No Halvora - Object found in pess %s view", f.view_word),
         error_line("PESSutil->%s error: dbmanager_parse_query_rows failed", f.function)});
    if (outcome != SelectOutcome::Rows) return std::nullopt;
    return rows;
}

std::optional<int64_t> cell(const queryrows& rows, int row, int column, int base, int64_t low, int64_t high) {
    if (!rows.at(row, column)) return std::nullopt;
    const NumberRead read = whole_number(rows.value(row, column), NumberRule::StrtolLong, base);
    if (!read || read.value < low || read.value > high) return std::nullopt;
    return read.value;
}

bool served(std::span<const t_pessgateway> gateways, int64_t section) {
    return std::any_of(gateways.begin(), gateways.end(),
                       [&](const t_pessgateway& g) { return g.Section_Id == section; });
}

// A row's cells in the family's order of parsing, each refusal with its line.
struct RowCells {
    int64_t id, value, number, section;
};

// One cell of row `r` as its family reads it; none after its line.
std::optional<int64_t> row_cell(const Family& f, const queryrows& rows, int r, Column column) {
    const std::string id_text = rows.value(r, kId);
    std::optional<int64_t> read;
    switch (column) {
        case kId:
            read = cell(rows, r, kId, 10, INT32_MIN, INT32_MAX);
            if (!read)
                error("PESSutil->%s error: invalid numeric argument for %s id parameter '%s'", f.function, f.word,
                      id_text.c_str());
            break;
        case kValue:
            read = cell(rows, r, kValue, f.value_base, 0, 255);
            if (!read)
                error("PESSutil->%s error: invalid numeric argument for %s value parameter '%s' for pess %s id %s",
                      f.function, f.word, rows.value(r, kValue).c_str(), f.word, id_text.c_str());
            break;
        case kNumber:
            read = cell(rows, r, kNumber, 10, f.lowest, f.highest);
            if (!read)
                error("PESSutil->%s error: invalid numeric argument for %s number parameter '%s' for pess %s id %s",
                      f.function, f.word, rows.value(r, kNumber).c_str(), f.word, id_text.c_str());
            break;
        case kSection:
            read = cell(rows, r, kSection, 10, INT32_MIN, INT32_MAX);
            if (!read)
                error("PESSutil->%s error: invalid numeric argument for communication section id parameter '%s' for "
                      "pess %s id %s",
                      f.function, rows.value(r, kSection).c_str(), f.word, id_text.c_str());
            break;
        case kColumns:
            break;
    }
    return read;
}

using CellOrder = std::array<Column, kColumns>;
constexpr CellOrder kObjectOrder{kNumber, kId, kSection, kValue};
// The flags parse their id first, then their value, then their number.
constexpr CellOrder kFlagOrder{kId, kValue, kNumber, kSection};

std::optional<RowCells> row_cells(const Family& f, const queryrows& rows, int r, const CellOrder& order) {
    std::array<int64_t, kColumns> read{};
    for (const Column column : order) {
        const std::optional<int64_t> value = row_cell(f, rows, r, column);
        if (!value) return std::nullopt;
        read[column] = *value;
    }
    return RowCells{read[kId], read[kValue], read[kNumber], read[kSection]};
}

void load_objects(const Family& f, const std::string& viewname, std::vector<t_pessobject>& table, int& count,
                  int& lowest, int& highest, std::span<const t_pessgateway> gateways) {
    const auto rows = view_rows(f, viewname);
    if (!rows) return;
    count = 0;
    table.assign(static_cast<size_t>(std::max(rows->nrows - 1, 0)), t_pessobject{});
    lowest = f.highest;
    highest = 0;
    for (int r = 1; r < rows->nrows; ++r) {
        const auto cells = row_cells(f, *rows, r, kObjectOrder);
        if (!cells || !served(gateways, cells->section)) continue;
        t_pessobject& o = table[static_cast<size_t>(count++)];
        o.Id = static_cast<int>(cells->id);
        o.Number = static_cast<int>(cells->number);
        o.CommunicationSectionId = static_cast<int>(cells->section);
        o.Value = static_cast<uint8_t>(cells->value);
        o.StatusId = -1;
        lowest = std::min(lowest, o.Number);
        highest = std::max(highest, o.Number);
    }
    table.resize(static_cast<size_t>(count));  // callers walk the whole table
}

}  // namespace

void retrieve_pess_areas(const std::string& viewname, std::vector<t_pessobject>& areas, int& count, int& lowest,
                         int& highest, std::span<const t_pessgateway> gateways) {
    load_objects(kAreas, viewname, areas, count, lowest, highest, gateways);
}
void retrieve_pess_h24alarms(const std::string& viewname, std::vector<t_pessobject>& h24alarms, int& count,
                             int& lowest, int& highest, std::span<const t_pessgateway> gateways) {
    load_objects(kH24Alarms, viewname, h24alarms, count, lowest, highest, gateways);
}
void retrieve_pess_inputs(const std::string& viewname, std::vector<t_pessobject>& inputs, int& count, int& lowest,
                          int& highest, std::span<const t_pessgateway> gateways) {
    load_objects(kInputs, viewname, inputs, count, lowest, highest, gateways);
}
void retrieve_pess_outputs(const std::string& viewname, std::vector<t_pessobject>& outputs, int& count, int& lowest,
                           int& highest, std::span<const t_pessgateway> gateways) {
    load_objects(kOutputs, viewname, outputs, count, lowest, highest, gateways);
}
void retrieve_pess_functions(const std::string& viewname, std::vector<t_pessobject>& functions, int& count,
                             int& lowest, int& highest, std::span<const t_pessgateway> gateways) {
    load_objects(kFunctions, viewname, functions, count, lowest, highest, gateways);
}

void retrieve_pess_panelflags(const std::string& viewname, std::vector<t_pesspanelflag>& flags, int& count,
                              std::span<const t_pessgateway> gateways) {
    const auto rows = view_rows(kPanelFlags, viewname);
    if (!rows) return;
    count = 0;
    flags.assign(static_cast<size_t>(std::max(rows->nrows - 1, 0)), t_pesspanelflag{});
    for (int r = 1; r < rows->nrows; ++r) {
        const auto cells = row_cells(kPanelFlags, *rows, r, kFlagOrder);
        if (!cells || !served(gateways, cells->section)) continue;
        t_pesspanelflag& f = flags[static_cast<size_t>(count++)];
        f.Id = static_cast<int>(cells->id);
        f.FlagNumber = static_cast<int>(cells->number);
        f.CommunicationSectionId = static_cast<int>(cells->section);
        f.Value = static_cast<uint8_t>(cells->value);
    }
    flags.resize(static_cast<size_t>(count));
}

void pessgateway_freetables(std::vector<t_pessobject>& areas, std::vector<t_pessobject>& h24alarms,
                            std::vector<t_pessobject>& inputs, std::vector<t_pessobject>& outputs,
                            std::vector<t_pessobject>& functions, std::vector<t_pesspanelflag>& flags) {
    for (auto* table : {&areas, &h24alarms, &inputs, &outputs, &functions}) *table = {};
    flags = {};
}
