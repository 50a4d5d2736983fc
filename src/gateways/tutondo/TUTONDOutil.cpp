// The Tutondo tables and converters (see TUTONDOutil.h).
#include "TUTONDOutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bus_children.h"
#include "db_select.h"
#include "dbsettings_core.h"
#include "fsmcore_client.h"
#include "logging.h"
#include "process_kit.h"
#include "serial.h"
#include "whole_number.h"

namespace {

constexpr size_t kSerialReadBytes = 1024;
const gwskel::SectionQuery kSections{"TUTONDO", "parse_tutondo_table", kTutondoSections, std::nullopt};

template <class Record, class Store>
void load(const char* function, const std::string& query, std::vector<Record>& table, size_t capacity, int& count,
          const NumberCell (&cells)[3], Store store) {
    const std::string head = std::string("TUTONDOutil->") + function;
    std::vector<Record> taken;
    const std::optional<int> rows = select_number_rows(
        query, head, cells, capacity,
        {error_line("%s error: make_DBManager_local_query failed retriving tutondo zones", head.c_str()), {},
         error_line("%s error: dbmanager_parse_query_rows failed", head.c_str())},
        [&](std::span<const int32_t> v) { store(taken.emplace_back(), v); });
    if (!rows) return;
    count = *rows;
    if (count >= 0) table = std::move(taken);
}

bool status_number(const char* converter, const std::string& status, int& value) {
    const NumberRead n = whole_number(status, NumberRule::Strtol32);
    if (!n) {
        error("TUTONDOutil->%s error: invalid numeric argument for status parameter '%s'", converter, status.c_str());
        return false;
    }
    value = static_cast<int>(n.value);
    return true;
}

int ranged(const char* converter, const char* label, const std::string& status, tutondo::Range range, int& out) {
    int v = 0;
    if (!status_number(converter, status, v)) return -1;
    if (v < range.low || v > range.high) {
        error("TUTONDOutil->%s error: status byte %d out of range for %s [%d..%d]", converter, v, label, range.low,
              range.high);
        return -1;
    }
    out = v;
    return 0;
}

int encoded(const char* converter, const char* label, const std::string& status, const std::string& encode,
            std::optional<tutondo::Range> (*range_of)(tutondo::Encode), int& out) {
    int v = 0;
    if (!status_number(converter, status, v)) return -1;
    const std::optional<tutondo::Range> range = range_of(tutondo::encode_of(encode));
    if (!range) {
        error("TUTONDOutil->%s error: encode type unknown %s", converter, encode.c_str());
        return -1;
    }
    return ranged(converter, label, status, *range, out);
}

}  // namespace

void parse_tutondo_table(const std::string& tablename, std::vector<t_tutondogateway>& tutondogateways,
                         int& numtutondogateways) {
    numtutondogateways = gwskel::load_sections(kSections, tablename, tutondogateways);
}

const char* get_tutondoproperty_byname(const char* name, const t_tutondogateway& gateway) {
    return gwskel::property_byname(gateway, name);
}

int open_tutondo_serial_device(const t_tutondogateway& gateway, const char* head, int rw_flag, speed_t speed) {
    return buschild::open_serial_line(
        head, buschild::device_or_default(get_tutondoproperty_byname(kTutondoSerialDevice, gateway),
                                          kTutondoDefaultDevice),
        SerialLineRecord{.speed = speed}, rw_flag);
}

void tutondo_serial_listen(int notify_endpoint, const t_tutondogateway& gateway, const char* head, speed_t speed,
                           tutondo::DelimitedReader& reader,
                           const std::function<std::string(std::span<const uint8_t>)>& line_of) {
    const int device = open_tutondo_serial_device(gateway, head, O_RDONLY, speed);
    const auto read_device = [device](uint8_t* b, size_t n) { return read(device, b, n); };
    buschild::read_link(head, kSerialReadBytes, read_device, [&](std::span<const uint8_t> part) {
        debug("%s Received datagram part '%s'", head, tutondo::hex_of(part).c_str());
        const tutondo::DelimitedReader::Fed fed = reader.feed(part);
        if (fed.overflow) {
            error("%s buffer overflow reading the current datagram from tutondo serial interface", head);
            return;
        }
        if (fed.frames.empty()) {
            warning("There are not enought bytes in incoming buffer, skip evaluation onto next incoming datagram");
            return;
        }
        // An empty line writes nothing.
        for (const std::vector<uint8_t>& frame : fed.frames) {
            if (!buschild::write_line(notify_endpoint, line_of(frame))) {
                error("%s write failed with error %s", head, strerror(errno));
                prockit::end_process(1);
            }
        }
    });
}

void tutondozonestaticinit(t_tutondozone& zone) { zone = t_tutondozone{}; }
void tutondosupersourcestaticinit(t_tutondosupersource& source) { source = t_tutondosupersource{}; }

void retrive_tutondo_zones(int section_id, std::vector<t_tutondozone>& table, size_t capacity, int& count) {
    static constexpr NumberCell kCells[3] = {{"Id", true}, {"Central Number", false}, {"Zone Number", false}};
    load("retrive_tutondo_zones",
         "SELECT Z.ID, Z.CENTRALID, Z.ZONEID FROM HVRA_TUTONDOGATEWAY_TUTONDOZONES Z WHERE "
         "Z.COMMUNICATIONSECTION_ID = " +
             std::to_string(section_id) + ";",
         table, capacity, count, kCells, [](t_tutondozone& z, std::span<const int32_t> v) {
             z.Zone_Id = v[0];
             z.Central_Id = v[1];
             z.Zone_Number = v[2];
         });
}

void retrive_tutondo_supersources(int section_id, std::vector<t_tutondosupersource>& table, size_t capacity,
                                  int& count) {
    static constexpr NumberCell kCells[3] = {{"Id", true}, {"Central Number", false}, {"Source Number", false}};
    load("retrive_tutondo_supersources",
         "SELECT S.ID, S.CENTRALID, S.SOURCEID FROM HVRA_TUTONDOGATEWAY_TUTONDOSOURCES S WHERE "
         "S.COMMUNICATIONSECTION_ID = " +
             std::to_string(section_id) + " AND S.HASSTATUS = '1';",
         table, capacity, count, kCells, [](t_tutondosupersource& s, std::span<const int32_t> v) {
             s.Source_Id = v[0];
             s.Central_Id = v[1];
             s.Source_Number = v[2] - 1;
         });
}

namespace {

// The control object of `zone` for `control`; none after its line.
std::optional<std::string> control_object(const char* head, const t_tutondozone& zone, const TutondoControl& control) {
    const std::string number = std::to_string(zone.Zone_Number);
    const std::string query = "SELECT T.ID FROM HVRA_TUTONDOGATEWAY_TUTONDOCONTROLS T WHERE T.ZONEID = '" +
                              std::to_string(zone.Zone_Id) + "' AND T.TIPOLOGY = '" + control.tipology + "';";
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, 1, rows,
        {error_line("%s error: make_DBManager_local_query failed for Zone Number '%s'", head, number.c_str()),
         warning_line("No Halvora - Object found with the %s tipology for the Zone Object number '%s'", control.label,
                      number.c_str()),
         error_line("%s error: dbmanager_parse_query_rows failed", head)},
        DataRow::Needed);
    if (outcome != SelectOutcome::Rows) return std::nullopt;
    if (rows.nrows > 2) {
        error("%s error: more than one %s control object for same Zone object found on database, check data", head,
              control.label);
        return std::nullopt;
    }
    return rows.value(1, 0);
}

}  // namespace

void report_tutondo_zone(const char* head, const t_tutondozone& zone, std::span<const TutondoControl> controls,
                         std::span<TutondoReport> owed, int (*scale)(int value, double factor)) {
    for (size_t c = 0; c < controls.size() && c < owed.size(); ++c) {
        TutondoReport& report = owed[c];
        if (!report.due()) continue;
        const TutondoControl& control = controls[c];
        const int value = *report.view();
        const std::optional<std::string> object = control_object(head, zone, control);
        if (!object) {
            // Nothing in the object model to tell: the value is kept, not owed.
            report.known(value);
            continue;
        }
        const int scaled = control.factor == 0 ? value : scale(value, control.factor);
        std::array<hvrad_fsmparam, 2> params;
        params[0].assign(*object);
        params[1].assign(std::to_string(scaled));
        const int code = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, control.request, params, nullptr,
                                               FSMCORE_WAITTIME);
        if (report.answered(code) && code != 0)
            error("%s error notifying incoming %s datagram to fsmcore", head, control.word);
    }
}

std::string convert_tutondodatagramtohexstring(std::span<const uint8_t> bytes) { return tutondo::hex_of(bytes); }

int buildtutondodatagram(std::string_view text, std::vector<uint8_t>& out) {
    tutondo::HexRead read = tutondo::bytes_of_hex(text);
    if (!read.ok) {
        const std::string whole(text);
        error("TUTONDOutils->buildtutondodatagram error: invalid numeric argument for byte '%s' at offset '%d' in "
              "payload '%s'",
              read.piece.c_str(), read.offset, whole.c_str());
        return -1;
    }
    out = std::move(read.bytes);
    return 0;
}

std::optional<std::vector<uint8_t>> tutondo_speaker_frame(const std::string& line, const char* head) {
    const size_t bar = line.find('|');
    const std::string word = line.substr(0, bar);
    if (word != "SETRAWVALUE") {
        error("%s error: unsupported request '%s'", head, word.c_str());
        return std::nullopt;
    }
    if (bar == std::string::npos) {
        error("%s strsep failed parsing 'Payload' tag", head);
        return std::nullopt;
    }
    const std::string hex = line.substr(bar + 1);
    debug("%s Sending datagram to TUTONDO MultiRoom sound system '%s'", head, hex.c_str());
    std::vector<uint8_t> out;
    if (buildtutondodatagram(hex, out) != 0) return std::nullopt;
    return out;
}

int converttutondopayloadasgeneralstatus(const std::string& status, const std::string& encode, int& onoff,
                                         int& standby, int& sleep, int& mute) {
    int v = 0;
    if (!status_number("converttutondopayloadasgeneralstatus", status, v)) return -1;
    if (v >= 16 || v < 0) {
        error("TUTONDOutil->converttutondopayloadasgeneralstatus error: status byte has high nibble setted %d", v);
        return -1;
    }
    const tutondo::Switches s = tutondo::general_status(v, tutondo::encode_of(encode));
    onoff = s.OnOff;
    standby = s.Standby;
    sleep = s.Sleep;
    mute = s.Mute;
    return 0;
}

int converttutondopayloadasvolume(const std::string& status, int& volume) {
    return ranged("converttutondopayloadasvolume", "Volume", status, tutondo::kVolumeRange, volume);
}
int converttutondopayloadasprogram(const std::string& status, int& program) {
    return ranged("converttutondopayloadasprogram", "Program", status, tutondo::kProgramRange, program);
}
int converttutondopayloadashigh(const std::string& status, const std::string& encode, int& high) {
    return encoded("converttutondopayloadashigh", "High", status, encode, tutondo::tone_range, high);
}
int converttutondopayloadaslow(const std::string& status, const std::string& encode, int& low) {
    return encoded("converttutondopayloadaslow", "Low", status, encode, tutondo::tone_range, low);
}
int converttutondopayloadasbalance(const std::string& status, const std::string& encode, int& balance) {
    return encoded("converttutondopayloadasbalance", "Balance", status, encode, tutondo::balance_range, balance);
}
