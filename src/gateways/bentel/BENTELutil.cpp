// The Bentel gateway's codec functions and panel tables (see BENTELutil.h).
#include "BENTELutil.h"

#include <cstring>

#include "db_select.h"
#include "logging.h"
#include "panel_view_rows.h"
#include "sql_quote.h"
#include "whole_number.h"

using namespace bentel;

namespace {

const char* c(std::string_view text, std::string& holder) {
    holder.assign(text);
    return holder.c_str();
}

// The lines of a management payload's faults, per function and kind.
void log_payload_fault(PayloadFault fault, const char* function, std::string_view payload, Management kind,
                       bool extract) {
    std::string p;
    const char* word = kind == Management::Zone ? "zone" : kind == Management::Output ? "output" : "partition";
    switch (fault) {
        case PayloadFault::None:
            return;
        case PayloadFault::Empty:
            error("BENTELutil->%s error: payload parameter is null or empty", function);
            return;
        case PayloadFault::NoSemicolon:
            error("BENTELutil->%s error: invalid format for payload parameter '%s' used as %s management", function,
                  c(payload, p), word);
            return;
        case PayloadFault::BadNumber:
            if (!extract && kind == Management::Zone)
                error("BENTELutil->%s error: invalid numeric argument for payload parameter '%s' used as zone number, "
                      "out of bound [1;%d]",
                      function, c(payload, p), kZoneCount);
            else
                error("BENTELutil->%s error: invalid numeric argument for payload parameter '%s' used as %s number",
                      function, c(payload, p), word);
            return;
        case PayloadFault::BadOperationNumber:
            error("BENTELutil->%s error: invalid numeric argument for payload parameter '%s' used as %s operation",
                  function, c(payload, p), word);
            return;
        case PayloadFault::BadOperation:
            error("BENTELutil->%s error: unsupported %s operation", function, word);
            return;
    }
}

template <size_t N>
int convert_management(const char* function, std::string_view payload, Management kind, uint8_t (&out)[N]) {
    const ManagementPayload parsed = parse_management(payload, kind);
    if (parsed.fault != PayloadFault::None) {
        log_payload_fault(parsed.fault, function, payload, kind, false);
        return -1;
    }
    const std::vector<uint8_t> bytes = management_bytes(parsed, kind);
    std::memcpy(out, bytes.data(), N);
    return 0;
}

int extract(const char* function, std::string_view payload, Management kind) {
    const ManagementPayload parsed = extract_number(payload, kind);
    if (parsed.fault != PayloadFault::None) {
        log_payload_fault(parsed.fault, function, payload, kind, true);
        return -1;
    }
    return parsed.number;
}

}  // namespace

// ---- Frames --------------------------------------------------------------------------------------

int buildbenteldatagram(std::string_view usercode, std::string_view command, std::string_view payload,
                        int& buildeddatagramlen, std::vector<uint8_t>& buildeddatagram) {
    std::string w;
    std::string p;
    const Built built = build_frame(usercode, command, payload);
    switch (built.fault) {
        case BuildFault::None:
            buildeddatagram = built.frame;
            buildeddatagramlen = static_cast<int>(built.frame.size());
            return 0;
        case BuildFault::Unknown:
            error("BENTELutil->buildbenteldatagram unsupported command '%s', the datagram will not be builded",
                  c(command, w));
            return -1;
        case BuildFault::Frameless:
            warning("BENTELutil->buildbenteldatagram: Unsupported command type '%s'", c(command, w));
            break;
        case BuildFault::UserCode:
            warning("BENTELutil->buildbenteldatagram: convert_bentelusercodetohexarray error");
            break;
        case BuildFault::Payload: {
            const OutgoingRow* row = outgoing_row(command);
            const char* kind = row->body == Body::Zone     ? "zone"
                               : row->body == Body::Output ? "output"
                                                           : "partition";
            error("BENTELutil->buildbenteldatagram cannot convert payload '%s' into %s management bentel format",
                  c(payload, p), kind);
            break;
        }
    }
    buildeddatagramlen = 0;
    return -1;
}

int buildinfosfrombenteldatagram(int datagramlen, const uint8_t* datagram, std::string& command,
                                 std::string& payloadlen, std::string& payload) {
    const std::span<const uint8_t> frame =
        datagram == nullptr || datagramlen <= 0 ? std::span<const uint8_t>()
                                                : std::span<const uint8_t>(datagram, static_cast<size_t>(datagramlen));
    const Identified found = identify_frame(frame);
    switch (found.fault) {
        case FrameFault::None:
            command = found.word;
            payloadlen = found.data_length;
            payload = found.payload;
            return 0;
        case FrameFault::Empty:
            error("BENTELutil->buildinfosfrombenteldatagram error: datagram parameter is null or empty");
            break;
        case FrameFault::UnknownA8:
            error("BENTELutil->buildinfosfrombenteldatagram error: unlnown datagram starting with A8 command");
            break;
        case FrameFault::UnknownFirst:
            error("BENTELutil->buildinfosfrombenteldatagram error: datagram byte %d different from supported reply "
                  "commands (Zone status read 1 %d, Zone status read 2 %d, Partition status %d, Zone management %d, "
                  "Output management %d)",
                  frame[0], 61, 64, 245, 65, 67);
            break;
        case FrameFault::Length:
            error("BENTELutil->buildinfosfrombenteldatagram error: datagram length %d differs from waited one %d",
                  datagramlen, static_cast<int>(found.row->length));
            break;
        case FrameFault::Header:
            error("BENTELutil->buildinfosfrombenteldatagram error: datagram header %d %d differs from waited one %d "
                  "%d, skip",
                  frame[0], frame[1], found.row->first, *found.row->second);
            break;
    }
    return -1;
}

std::string convert_benteldatagramtohexstring(int len, const uint8_t* benteldatagram) {
    if (len < 0 || (len > 0 && benteldatagram == nullptr)) return {};
    return to_hex(std::span<const uint8_t>(benteldatagram, static_cast<size_t>(len)));
}

int convert_bentelusercodetohexarray(std::string_view usercode, uint8_t (&convertedusercode)[6]) {
    std::array<uint8_t, kUserCodeBytes> bytes{};
    switch (user_code_bytes(usercode, bytes)) {
        case CodeFault::None:
            std::memcpy(convertedusercode, bytes.data(), bytes.size());
            return 0;
        case CodeFault::Empty:
            error("BENTELutil->convert_bentelusercodetohexarray error: usercode parameter is null or empty");
            break;
        case CodeFault::TooLong:
            error("BENTELutil->convert_bentelusercodetohexarray error: usercode parameter longer than %d digits",
                  static_cast<int>(kUserCodeBytes));
            break;
        case CodeFault::NotDigits:
            error("BENTELutil->convert_bentelusercodetohexarray error: usercode parameter is not a decimal number");
            break;
    }
    return -1;
}

int convert_bentelpayloadtohexzonemanagementarray(std::string_view payload, uint8_t (&convertedzonemgm)[3]) {
    return convert_management("convert_bentelpayloadtohexzonemanagementarray", payload, Management::Zone,
                              convertedzonemgm);
}
int convert_bentelpayloadtohexoutputmanagementarray(std::string_view payload, uint8_t (&convertedoutputmgm)[2]) {
    return convert_management("convert_bentelpayloadtohexoutputmanagementarray", payload, Management::Output,
                              convertedoutputmgm);
}
int convert_bentelpayloadtohexpartitionmanagementarray(std::string_view payload,
                                                        uint8_t (&convertedpartitionmgm)[32]) {
    return convert_management("convert_bentelpayloadtohexpartitionmanagementarray", payload, Management::Partition,
                              convertedpartitionmgm);
}

int extract_bentelzonefrompayload(std::string_view payload) {
    return extract("extract_bentelzonefrompayload", payload, Management::Zone);
}
int extract_benteloutputfrompayload(std::string_view payload) {
    return extract("extract_benteloutputfrompayload", payload, Management::Output);
}
int extract_bentelpartitionfrompayload(std::string_view payload) {
    return extract("extract_bentelpartitionfrompayload", payload, Management::Partition);
}

namespace {

constexpr const char* kOrdinals[] = {"", "1st", "2nd", "3rd", "4th", "5th"};

int answer_failure(const char* function, const char* inner, const ManagementAnswer& answer,
                   std::string_view request, std::string_view reply, Management kind) {
    if (answer.request_fault != PayloadFault::None) {
        log_payload_fault(answer.request_fault, inner, request, kind, false);
        error("BENTELutil->%s error: call to %s failed, return inner error...", function, inner);
        return -1;
    }
    const size_t at = static_cast<size_t>(answer.bad_byte - 1) * 2;
    const std::string portion(at < reply.size() ? reply.substr(at, 2) : std::string_view());
    error("BENTELutil->%s error: invalid numeric argument for payload portion (%s byte of %s management response) "
          "'%s'",
          function, kOrdinals[answer.bad_byte], kind == Management::Output ? "output" : "partition", portion.c_str());
    return -1;
}

}  // namespace

int convert_bentelpartitionmanagementrequestpayloadtopartitionstatus(std::string_view req_payload,
                                                                     std::string_view rep_payload,
                                                                     int& partition_number, int& partition_status) {
    const ManagementAnswer answer = partition_answer(req_payload, rep_payload);
    if (answer.result == -1)
        return answer_failure("convert_bentelpartitionmanagementrequestpayloadtopartitionstatus",
                              "convert_bentelpayloadtohexpartitionmanagementarray", answer, req_payload, rep_payload,
                              Management::Partition);
    if (answer.result == 0) {
        partition_number = answer.number;
        partition_status = answer.status;
    }
    return answer.result;
}

int convert_benteloutputmanagementrequestpayloadtooutputstatus(std::string_view req_payload,
                                                               std::string_view rep_payload, int& output_number,
                                                               int& output_status) {
    const ManagementAnswer answer = output_answer(req_payload, rep_payload);
    if (answer.result == -1) {
        if (answer.request_fault == PayloadFault::None && answer.bad_byte == 0) {
            error("BENTELutil->convert_benteloutputmanagementrequestpayloadtooutputstatus error: 4th byte of output "
                  "management response is out of possible values");
            return -1;
        }
        return answer_failure("convert_benteloutputmanagementrequestpayloadtooutputstatus",
                              "convert_bentelpayloadtohexoutputmanagementarray", answer, req_payload, rep_payload,
                              Management::Output);
    }
    output_number = answer.number;
    output_status = answer.status;
    return answer.result;
}

// ---- Panel tables --------------------------------------------------------------------------------

namespace {

// One of the four tables as a row of data: its view, its words, its number
// range, where the entry of a number lies and the fields of its record.
template <class Entry>
struct TableKind {
    const char* function;  // "retrive_bentel_zones"
    const char* word;      // "zone": the row error lines
    const char* view_word; // "zones": the failed-query line
    const char* no_object; // "zones": the no-object warning
    const char* alias;     // "Z"
    const char* number_column;
    size_t entries;
    int lowest;            // accepted numbers
    int highest;
    int offset;            // entry of number n is n - offset
    bool status_from_row;  // the row's CURRENT_VALUE starts the status byte; else 255
    long Entry::*id;
    int Entry::*number;
    int Entry::*section;
    unsigned char Entry::*status;
};

enum ViewColumn : int { kViewId, kViewCurrentValue, kViewNumber, kViewSection, kViewColumns };

std::optional<int64_t> cell_number(const queryrows& rows, int row, int column) {
    const NumberRead read = whole_number(rows.value(row, column), NumberRule::StrtolLong);
    if (!read || !rows.at(row, column)) return std::nullopt;
    return read.value;
}

template <class Entry>
void load_table(const TableKind<Entry>& kind, const std::string& viewname, std::vector<Entry>& table, int& count,
                int& first, int& last) {
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        panelrows::view_query(kind.alias, kind.number_column, viewname), kViewColumns, rows,
        {error_line("BENTELutil->%s error: make_DBManager_local_query failed for bentel %s", kind.function,
                    kind.view_word),
         warning_line("No Halvora - Object found in bentel %s view", kind.no_object),
         error_line("BENTELutil->%s error: dbmanager_parse_query_rows failed", kind.function)});
    if (outcome == SelectOutcome::QueryFailed) return;
    table.assign(kind.entries, Entry{});
    count = 0;
    int lowest = static_cast<int>(kind.entries);  // nothing loaded yet
    int highest = 0;
    if (outcome == SelectOutcome::Rows) {
        for (int r = 1; r < rows.nrows; ++r) {
            const std::string id_text = rows.value(r, kViewId);
            const auto number = cell_number(rows, r, kViewNumber);
            if (!number || *number < kind.lowest || *number > kind.highest) {
                error("BENTELutil->%s error: invalid numeric argument for %s number parameter '%s' for bentel %s id "
                      "%s",
                      kind.function, kind.word, rows.value(r, kViewNumber).c_str(), kind.word, id_text.c_str());
                continue;
            }
            const auto id = cell_number(rows, r, kViewId);
            if (!id) {
                error("BENTELutil->%s error: invalid numeric argument for %s id parameter '%s'", kind.function,
                      kind.word, id_text.c_str());
                continue;
            }
            const auto section = cell_number(rows, r, kViewSection);
            if (!section || *section < INT32_MIN || *section > INT32_MAX) {
                error("BENTELutil->%s error: invalid numeric argument for communication section id parameter '%s' "
                      "for bentel %s id %s",
                      kind.function, rows.value(r, kViewSection).c_str(), kind.word, id_text.c_str());
                continue;
            }
            const auto value = cell_number(rows, r, kViewCurrentValue);
            if (!value || (kind.status_from_row && (*value < 0 || *value > 255))) {
                error("BENTELutil->%s error: invalid numeric argument for %s value parameter '%s' for bentel %s id %s",
                      kind.function, kind.word, rows.value(r, kViewCurrentValue).c_str(), kind.word, id_text.c_str());
                continue;
            }
            const int n = static_cast<int>(*number);
            Entry& entry = table[static_cast<size_t>(n - kind.offset)];
            entry.*kind.id = static_cast<long>(*id);
            entry.*kind.number = n;
            entry.*kind.section = static_cast<int>(*section);
            entry.*kind.status = kind.status_from_row ? static_cast<unsigned char>(*value) : 255;
            ++count;
            lowest = std::min(lowest, n);
            highest = std::max(highest, n);
        }
    }
    first = lowest;
    last = highest;
}

const TableKind<t_bentelzone> kZones{"retrive_bentel_zones",
                                     "zone",
                                     "zones",
                                     "zones",
                                     "Z",
                                     "ZONENUM",
                                     kBentelZoneEntries,
                                     1,
                                     static_cast<int>(kBentelZoneEntries) - 1,
                                     0,
                                     false,
                                     &t_bentelzone::Zone_Id,
                                     &t_bentelzone::Zone_Number,
                                     &t_bentelzone::CommunicationSection_Id,
                                     &t_bentelzone::Status_Byte};
const TableKind<t_bentelpartition> kPartitions{"retrive_bentel_partitions",
                                               "partition",
                                               "partitions",
                                               "areas",
                                               "P",
                                               "AREANUM",
                                               kBentelPartitionEntries,
                                               1,
                                               static_cast<int>(kBentelPartitionEntries),
                                               1,
                                               false,
                                               &t_bentelpartition::Partition_Id,
                                               &t_bentelpartition::Partition_Number,
                                               &t_bentelpartition::CommunicationSection_Id,
                                               &t_bentelpartition::Status_Byte};
const TableKind<t_benteloutput> kOutputs{"retrive_bentel_outputs",
                                         "output",
                                         "outputs",
                                         "outputs",
                                         "O",
                                         "OUTPUTNUM",
                                         kBentelOutputEntries,
                                         0,
                                         static_cast<int>(kBentelOutputEntries) - 1,
                                         0,
                                         false,
                                         &t_benteloutput::Output_Id,
                                         &t_benteloutput::Output_Number,
                                         &t_benteloutput::CommunicationSection_Id,
                                         &t_benteloutput::Status_Byte};
const TableKind<t_bentelcentralwarning> kWarnings{"retrive_bentel_centralwarnings",
                                                  "warning",
                                                  "centralwarnings",
                                                  "warnings",
                                                  "W",
                                                  "WARNINGNUM",
                                                  kBentelWarningEntries,
                                                  1,
                                                  static_cast<int>(kBentelWarningEntries),
                                                  1,
                                                  true,
                                                  &t_bentelcentralwarning::Warning_Id,
                                                  &t_bentelcentralwarning::Warning_Number,
                                                  &t_bentelcentralwarning::CommunicationSection_Id,
                                                  &t_bentelcentralwarning::Status_Byte};

template <class Entry>
long lookup(const TableKind<Entry>& kind, int number, const std::vector<Entry>& table, int count) {
    if (count <= 0) return -1;
    for (const Entry& entry : table)
        if (entry.*kind.id != 0 && entry.*kind.number == number) return entry.*kind.id;
    return -1;
}

}  // namespace

void retrive_bentel_supervisorcode(const std::string& viewname, int& supervisorcode, std::string& supervisorcodeaschar) {
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        "SELECT CODE FROM " + sql_identifier(viewname) + ";", 1, rows,
        {error_line("BENTELutil->retrive_bentel_supervisorcode error: make_DBManager_local_query failed for "
                    "supervisor code"),
         warning_line("No Halvora - Bentel Supervisor Code found"),
         error_line("BENTELutil->retrive_bentel_supervisorcode error: dbmanager_parse_query_rows failed")},
        DataRow::Needed);
    if (outcome != SelectOutcome::Rows) return;
    const std::string code = rows.value(1, 0);
    const NumberRead read = whole_number(code, NumberRule::Strtol32NotEmpty);
    if (!read) {
        error("BENTELutil->retrive_bentel_supervisorcode error: invalid numeric argument for supervisor code");
        return;
    }
    supervisorcode = static_cast<int>(read.value);
    supervisorcodeaschar = code;
}

void retrive_bentel_zones(const std::string& viewname, std::vector<t_bentelzone>& bentelzones, int& numbentelzones,
                          int& firstzone, int& lastzone) {
    load_table(kZones, viewname, bentelzones, numbentelzones, firstzone, lastzone);
}
void retrive_bentel_partitions(const std::string& viewname, std::vector<t_bentelpartition>& partitions,
                               int& numbentelpartitions, int& firstpartition, int& lastpartition) {
    load_table(kPartitions, viewname, partitions, numbentelpartitions, firstpartition, lastpartition);
}
void retrive_bentel_outputs(const std::string& viewname, std::vector<t_benteloutput>& outputs, int& numbenteloutputs,
                            int& firstoutput, int& lastoutput) {
    load_table(kOutputs, viewname, outputs, numbenteloutputs, firstoutput, lastoutput);
}
void retrive_bentel_centralwarnings(const std::string& viewname, std::vector<t_bentelcentralwarning>& warnings,
                                    int& numbentelwarnings, int& firstwarning, int& lastwarning) {
    load_table(kWarnings, viewname, warnings, numbentelwarnings, firstwarning, lastwarning);
}

long retrieve_bentelzoneidfromzonenumber(int number, const std::vector<t_bentelzone>& table, int count) {
    return lookup(kZones, number, table, count);
}
long retrieve_bentelpartitionidfrompartitionnumber(int number, const std::vector<t_bentelpartition>& table,
                                                   int count) {
    return lookup(kPartitions, number, table, count);
}
long retrieve_benteloutputidfromoutputnumber(int number, const std::vector<t_benteloutput>& table, int count) {
    return lookup(kOutputs, number, table, count);
}

// ---- Status bytes --------------------------------------------------------------------------------

namespace {

int decoded(const Decoded& d, const char* function, int spec_high, int first, int last, unsigned char& statusbyte) {
    switch (d.fault) {
        case StatusFault::None:
            statusbyte = d.status;
            return 0;
        case StatusFault::Empty:
            error("BENTELutil->%s error: payload parameter is null or empty", function);
            break;
        case StatusFault::Short:
            error("BENTELutil->%s error: payload length %d is shorter than needed %d", function, d.have, d.need);
            break;
        case StatusFault::PlantBound:
            error("BENTELutil->%s error: index %d is out of plant bound [%d;%d]", function, d.index, first, last);
            break;
        case StatusFault::PanelBound:
            error("BENTELutil->%s error: index %d is out of bentel specifications bound [1;%d]", function, d.index,
                  spec_high);
            break;
        case StatusFault::NotHex:
            error("BENTELutil->%s error: invalid numeric argument for payload portion (%.*s) '%s'", function,
                  static_cast<int>(d.group.size()), d.group.data(), d.portion.c_str());
            break;
    }
    return -1;
}

}  // namespace

int bentelzonestatus1_decode_payload(int payloadlen, std::string_view payload, int index, int first, int last,
                                     unsigned char& statusbyte) {
    return decoded(zone_status1(payloadlen, payload, index, first, last), "bentelzonestatus1_decode_payload",
                   kZoneCount, first - 1, last - 1, statusbyte);
}
int bentelzonestatus2_decode_payload(int payloadlen, std::string_view payload, int index, int first, int last,
                                     unsigned char& statusbyte) {
    return decoded(zone_status2(payloadlen, payload, index, first, last, statusbyte),
                   "bentelzonestatus2_decode_payload", kZoneCount, first - 1, last - 1, statusbyte);
}
int bentelpartition_decode_payload(int payloadlen, std::string_view payload, int index, int first, int last,
                                   unsigned char& statusbyte) {
    return decoded(partition_status(payloadlen, payload, index, first, last), "bentelpartition_decode_payload",
                   kAreaCount, first - 1, last - 1, statusbyte);
}
int bentelcentralwarning_decode_payload(int payloadlen, std::string_view payload, int index, int first, int last,
                                        unsigned char& statusbyte) {
    return decoded(warning_status(payloadlen, payload, index, first, last), "bentelwarning_decode_payload",
                   kWarningCount, first, last, statusbyte);
}
