// The climate-event function-property codec (see SOLVOClimateEventutil.h).
// Each (PID, SID) pair is one row of a table, for the command's parameters
// and for the response's fields, so that a row can be held against the
// device's documentation line by line.
#include "SOLVOClimateEventutil.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "hex_text.h"
#include "logging.h"
#include "textconv.h"
#include "whole_number.h"

namespace {

constexpr int kHeatCool = 1016;
constexpr int kSwitch = 1001;
constexpr int kMinutes = 1025;
constexpr int kTemperature = 1027;
constexpr int kTimeOfDay = 1028;
constexpr int kBool = 1165;

std::string hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%.*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// A text strtol reads whole as a decimal integer; the empty text is none.
std::optional<int64_t> decimal(const char* text) {
    if (text == nullptr) return std::nullopt;
    const NumberRead n = whole_number(text, NumberRule::Strtol32NotEmpty);
    if (!n) return std::nullopt;
    return n.value;
}

// ---- Field encodings -------------------------------------------------------------------

// KNX 2-byte float from the hundredths, truncated, with the exponent raised
// until the mantissa fits 11 bits. The EIB gateway's encoder rounds the
// mantissa instead: the thermostats' set points were tuned against this
// truncation, so the two are not one function.
uint16_t temperature_field(double v) {
    const int64_t sign = v < 0 ? 1 : 0;
    int64_t m = static_cast<int64_t>(std::fabs(v * 100));
    int64_t e = 0;
    while ((m >> e) >= 2048) ++e;
    m >>= e;
    if (sign != 0) m = (-m) & 0x7FF;
    return static_cast<uint16_t>(((sign * 16 + e) * 8 + m / 256) * 256 + m % 256);
}

uint32_t time_of_day_field(int64_t weekday, int64_t hours, int64_t minutes, int64_t seconds) {
    return static_cast<uint32_t>((weekday & 7) << 21 | (hours & 31) << 16 | (minutes & 63) << 8 | (seconds & 63));
}

// A temperature text a 16-bit field can come from: a real whose hundredfold
// fits the integer it is truncated to (a larger one would be undefined).
std::optional<double> temperature_value(const char* text) {
    double v = 0;
    if (text == nullptr || *text == '\0' || strtod_whole(text, v) != 0) return std::nullopt;
    if (!std::isfinite(v) || std::fabs(v * 100) >= 9.0e15) return std::nullopt;
    return v;
}

constexpr const char* kFieldEncode = "SOLVOClimateEventutil->solvoclimateevent_field_encode";

std::optional<uint64_t> field_encode(int type, std::span<const std::string> fields) {
    struct OneField {
        int type;
        const char* name;
    };
    static constexpr OneField kSingle[] = {
        {kHeatCool, "Heat-Cool"}, {kMinutes, "Duration"}, {kTemperature, "Temperature Value"}, {kBool, "Value"}};
    for (const auto& f : kSingle) {
        if (f.type != type) continue;
        if (fields.size() != 1) {
            error("%s error invalid parameters number for encoding solvotype '%d'. It needs 1 parameter: %s",
                  kFieldEncode, type, f.name);
            return std::nullopt;
        }
        if (type == kTemperature) {
            const auto v = temperature_value(fields[0].c_str());
            if (!v) break;
            return temperature_field(*v);
        }
        const auto n = decimal(fields[0].c_str());
        if (!n) break;
        if (type == kMinutes) return static_cast<uint64_t>(*n & 0xFFFF);
        if (type == kBool) return static_cast<uint64_t>(*n & 0xFF);
        return static_cast<uint64_t>(*n);
    }
    for (const auto& f : kSingle)
        if (f.type == type) {
            error("%s error processing solvotype '%d': first parameter '%s' value '%s' is not numeric", kFieldEncode,
                  type, f.name, fields[0].c_str());
            return std::nullopt;
        }
    if (type != kTimeOfDay) {
        error("%s error incoming solvotype '%d' unknown or unsupported", kFieldEncode, type);
        return std::nullopt;
    }
    if (fields.size() != 4) {
        error("%s error invalid parameters number for encoding solvotype '%d'. It needs 4 parameters: WeekDay, Hours, "
              "Minutes, Seconds",
              kFieldEncode, type);
        return std::nullopt;
    }
    static constexpr const char* kParts[] = {"first parameter 'Weekday'", "second parameter 'Hours'",
                                             "third parameter 'Minutes'", "fourth parameter 'Seconds'"};
    int64_t part[4];
    for (size_t i = 0; i < 4; ++i) {
        const auto n = decimal(fields[i].c_str());
        if (!n) {
            error("%s error processing solvotype '%d': %s value '%s' is not numeric", kFieldEncode, type, kParts[i],
                  fields[i].c_str());
            return std::nullopt;
        }
        part[i] = *n;
    }
    return time_of_day_field(part[0], part[1], part[2], part[3]);
}

// ---- Command rows ----------------------------------------------------------------------

// What one parameter, or a pair of them, becomes in the data block.
enum class Put {
    Byte,         // "%.2X" of value & 0xFF
    HeatCoolTemp, // the temperature's Heat/Cool: 0 or 1, a byte
    Temperature,  // limited by the Heat/Cool, then 1027
    Day,          // a weekday alone: 1028 at 00:00:00
    DayTime,      // weekday and start minutes (two parameters): 1028
    DayTime2,     // the same, its upper two bytes
    Duration,     // 1025
};

struct Param {
    Put put;
    const char* name;  // the name the not-numeric line gives, none: the line names no parameter
};

struct CommandRow {
    int pid;
    int sid;
    const char* needs;  // what the count line says follows "It needs "; none: it needs no parameter
    std::span<const Param> params;
    int count;  // parameters taken (DayTime and DayTime2 take two)
};

constexpr Param kTemp[] = {{Put::HeatCoolTemp, "Heat-Cool"}, {Put::Byte, "Tx"}, {Put::Temperature, "Value Temperature"}};
constexpr Param kLevel[] = {{Put::Byte, "Heat-Cool"}, {Put::Byte, "Tx"}};
constexpr Param kCopyDay[] = {{Put::Byte, "Heat-Cool"}, {Put::Day, "WeekDay source"}, {Put::Day, "WeekDay destination"}};
constexpr Param kInterval[] = {{Put::Byte, "Heat-Cool"},
                               {Put::Byte, "Tx"},
                               {Put::DayTime, "Start Weekday"},
                               {Put::DayTime, "Start Time (in minutes since 00:00)"},
                               {Put::Duration, "Duration"}};
constexpr Param kTimingType[] = {{Put::Byte, "Timing Type"}};
constexpr Param kEventCopyDay[] = {{Put::Day, "Weekday source"}, {Put::Day, "Weeday destination"}};
constexpr Param kEventInterval[] = {{Put::Byte, "Value"},
                                    {Put::DayTime, "Start weekday"},
                                    {Put::DayTime, "Start Time (in minutes since 00:00)"},
                                    {Put::Duration, "Duration"}};
constexpr Param kEventValue[] = {{Put::Byte, "Value"}, {Put::Duration, nullptr}};
constexpr Param kEventDuration[] = {{Put::Duration, nullptr}};
constexpr Param kEventTwoIntervals[] = {{Put::DayTime2, "Start weekday 1"},
                                        {Put::DayTime2, "Start Time (in minutes since 00:00) 1"},
                                        {Put::Duration, "Duration 1"},
                                        {Put::DayTime2, "Start weekday 2"},
                                        {Put::DayTime2, "Start Time (in minutes since 00:00) 2"},
                                        {Put::Duration, nullptr}};

constexpr CommandRow kCommands[] = {
    {51, 0, "Heat/Cool - Tx - ValueTemp", kTemp, 3},
    {52, 0, "Heat/Cool - Tx", kLevel, 2},
    {52, 1, "Heat/Cool - WeekDay source - WeekDay destination", kCopyDay, 3},
    {52, 2, "Heat/Cool - Tx - Start WeekDay - Start Time (in minutes since 00:00) - Duration (in minutes)", kInterval,
     5},
    {151, 0, nullptr, {}, 0},
    {151, 1, nullptr, {}, 0},
    {152, 0, "TimingType", kTimingType, 1},
    {152, 1, "WeekDay source, WeekDay destination", kEventCopyDay, 2},
    {152, 2, "Value - Start WeekDay - StartTime (in minutes since 00:00) - Duration (in minutes)", kEventInterval, 4},
    {152, 3, "Value - Duration (in minutes)", kEventValue, 2},
    {152, 4, "Duration (in minutes)", kEventDuration, 1},
    {152, 5,
     "Weekday 1 - StartTime 1 (in minutes since 00:00) - Duration 1 (in minutes) - Weekday 2 - StartTime 2 (in "
     "minutes since 00:00) - Duration 2 (in minutes)",
     kEventTwoIntervals, 6},
    {153, 0, nullptr, {}, 0},
    {153, 1, nullptr, {}, 0},
};

constexpr const char* kOrdinals[] = {"first", "second", "third", "fourth", "fifth", "sixth"};

bool known_pid(int pid) {
    for (const auto& r : kCommands)
        if (r.pid == pid) return true;
    return false;
}

const CommandRow* command_row(int pid, int sid) {
    for (const auto& r : kCommands)
        if (r.pid == pid && r.sid == sid) return &r;
    return nullptr;
}

constexpr const char* kEncode = "SOLVOClimateEventutil->solvoclimateevent_encode";

// The service data of a row from its parameters; none (logged) when a
// parameter is no number or the Heat/Cool refuses.
std::optional<std::string> service_data(const CommandRow& row, std::span<const hvrad_fsmparam> params) {
    const auto not_numeric = [&](size_t i) {
        const Param& p = row.params[i];
        if (p.name != nullptr)
            error("%s error processing function property PID '%X', SID '%X': %s parameter '%s' value '%s' is not "
                  "numeric",
                  kEncode, row.pid, row.sid, kOrdinals[i], p.name, params[i].c_str());
        else
            error("%s error processing function property PID '%X', SID '%X': %s parameter value '%s' is not numeric",
                  kEncode, row.pid, row.sid, kOrdinals[i], params[i].c_str());
    };
    std::string out;
    int64_t heat_cool = -1;
    for (size_t i = 0; i < row.params.size(); ++i) {
        const Param& p = row.params[i];
        if (p.put == Put::Temperature) {
            const auto v = temperature_value(params[i].c_str());
            if (!v) {
                not_numeric(i);
                return std::nullopt;
            }
            const double low = heat_cool == 0 ? 10.0 : 5.0;
            const double high = heat_cool == 0 ? 35.0 : 30.0;
            char limited[64];
            std::snprintf(limited, sizeof limited, "%.2f", std::min(std::max(*v, low), high));
            out += hex(temperature_field(std::strtod(limited, nullptr)), 4);
            continue;
        }
        const auto n = decimal(params[i].c_str());
        if (!n) {
            not_numeric(i);
            return std::nullopt;
        }
        switch (p.put) {
            case Put::HeatCoolTemp:
                if (*n != 0 && *n != 1) {
                    error("%s error processing function property PID '%X', SID '%X': first parameter 'Heat-Cool' "
                          "value '%s' is invalid",
                          kEncode, row.pid, row.sid, params[i].c_str());
                    return std::nullopt;
                }
                heat_cool = *n;
                out += hex(static_cast<uint64_t>(*n), 2);
                break;
            case Put::Byte: out += hex(static_cast<uint64_t>(*n & 0xFF), 2); break;
            case Put::Day: out += hex(time_of_day_field(*n, 0, 0, 0), 6); break;
            case Put::DayTime:
            case Put::DayTime2: {
                // The weekday, then the start in minutes as the next parameter.
                const auto start = decimal(params[i + 1].c_str());
                if (!start) {
                    not_numeric(i + 1);
                    return std::nullopt;
                }
                const uint32_t day_time = time_of_day_field(*n, *start / 60, *start % 60, 0);
                out += p.put == Put::DayTime ? hex(day_time, 6) : hex(day_time >> 8, 4);
                ++i;
                break;
            }
            case Put::Duration: out += hex(static_cast<uint64_t>(*n & 0xFFFF), 4); break;
            case Put::Temperature: break;
        }
    }
    return out;
}

// ---- Response rows ---------------------------------------------------------------------

enum class Cut {
    Typed,     // through the field decoder of `type`
    Raw,       // the hex text as received
    DayTime2,  // two bytes completed with "00", then 1028
};

struct Field {
    Cut cut;
    int type;
    int bytes;
    const char* name;  // for the line of a field that does not read
};

struct ResponseRow {
    int pid;
    int sid;
    int length;
    std::span<const Field> fields;
};

constexpr Field kHeatCoolField{Cut::Typed, kHeatCool, 1, "HEAT-COOL"};
constexpr Field kTxField{Cut::Raw, 0, 1, "Tx"};
constexpr Field kTempFields[] = {kHeatCoolField, kTxField, {Cut::Typed, kTemperature, 2, "Temperature Value"}};
constexpr Field kLevelFields[] = {kHeatCoolField, kTxField};
constexpr Field kCopyDayFields[] = {kHeatCoolField,
                                    {Cut::Typed, kTimeOfDay, 3, "TimeOfDay source"},
                                    {Cut::Typed, kTimeOfDay, 3, "TimeOfDay destination"}};
constexpr Field kIntervalFields[] = {
    kHeatCoolField, kTxField, {Cut::Typed, kTimeOfDay, 3, "TimeOfDay"}, {Cut::Typed, kMinutes, 2, "Duration"}};
constexpr Field kTimingTypeFields[] = {{Cut::Raw, 0, 1, "TimingType"}};
constexpr Field kEventCopyDayFields[] = {{Cut::Typed, kTimeOfDay, 3, "TimeOfDay source"},
                                         {Cut::Typed, kTimeOfDay, 3, "TimeOfDay destination"}};
constexpr Field kEventIntervalFields[] = {{Cut::Typed, kSwitch, 1, "Value"},
                                          {Cut::Typed, kTimeOfDay, 3, "TimeOfDay"},
                                          {Cut::Typed, kMinutes, 2, "Duration"}};
constexpr Field kEventValueFields[] = {{Cut::Typed, kSwitch, 1, "Value"}, {Cut::Typed, kMinutes, 2, "Duration"}};
constexpr Field kEventDurationFields[] = {{Cut::Typed, kMinutes, 2, "Duration"}};
constexpr Field kEventTwoIntervalsFields[] = {
    {Cut::DayTime2, kTimeOfDay, 2, "TimeOfDay 1"},
    {Cut::Typed, kMinutes, 2, "Duration 1"},
    {Cut::DayTime2, kTimeOfDay, 2, "TimeOfDay 2"},
    {Cut::Typed, kMinutes, 2, "Duration 2"},
};

constexpr ResponseRow kResponses[] = {
    {51, 0, 4, kTempFields},
    {52, 0, 2, kLevelFields},
    {52, 1, 7, kCopyDayFields},
    {52, 2, 7, kIntervalFields},
    {151, 0, 0, {}},
    {151, 1, 0, {}},
    {152, 0, 1, kTimingTypeFields},
    {152, 1, 6, kEventCopyDayFields},
    {152, 2, 6, kEventIntervalFields},
    {152, 3, 3, kEventValueFields},
    {152, 4, 2, kEventDurationFields},
    {152, 5, 8, kEventTwoIntervalsFields},
    {153, 0, 0, {}},
    {153, 1, 0, {}},
};

constexpr const char* kDecode = "SOLVOClimateEventutil->solvoclimateevent_decode";
constexpr const char* kFieldDecode = "SOLVOClimateEventutil->solvoclimateevent_field_decode";
constexpr const char* kFromDatagram = "SOLVOClimateEventutil->solvoclimateevent_get_fp_info_fromdatagram";

// ---- Notations -------------------------------------------------------------------------

struct Notation {
    const char* noun;  // 'weekday', 'season'
    const char* none;  // the text that stands for no value
    int low;           // accepted numbers
    int high;
};

constexpr Notation kWeekday{"weekday", "NO-WEEKDAY", -1, 7};
constexpr Notation kSeason{"season", "NO-SEASON", -1, 1};

// The number a notation text stands for, before the map; none (logged).
std::optional<int> notation_number(const Notation& n, const char* op, const char* text) {
    if (text == nullptr || *text == '\0') {
        error("SOLVOClimateEventutil->solvoclimateevent_translate_fp_%s incoming parameter '%s' null", op, n.noun);
        return std::nullopt;
    }
    if (std::strcmp(text, n.none) == 0) return 0;
    const auto v = decimal(text);
    if (!v) {
        error("SOLVOClimateEventutil->solvoclimateevent_translate_fp_%s error processing %s '%s': parameter value is "
              "not numeric",
              op, n.noun, text);
        return std::nullopt;
    }
    if (*v < n.low || *v > n.high) {
        error("SOLVOClimateEventutil->solvoclimateevent_translate_fp_%s error processing numeric %s '%d': unsupported "
              "value",
              op, n.noun, static_cast<int>(*v));
        return std::nullopt;
    }
    return static_cast<int>(*v);
}

// The weekday map is its own inverse: Sunday is 0 in the schedules and 7 on the devices.
std::optional<int> weekday(const char* op, const char* text) {
    const auto v = notation_number(kWeekday, op, text);
    if (!v) return std::nullopt;
    if (*v == 0 && std::strcmp(text, kWeekday.none) != 0) return 7;
    if (*v == 7 || *v == -1) return 0;
    return *v;
}

constexpr const char* kTimingTypes[] = {"NONE", "WEEKLY", "PERIODICAL", "CYCLIC", "SNOOZE"};

std::optional<int> timing_type(const char* op, const char* text) {
    if (text == nullptr || *text == '\0') {
        error("SOLVOClimateEventutil->solvoclimateevent_translate_fp_%s incoming parameter 'timingtype' null", op);
        return std::nullopt;
    }
    for (int i = 0; i < 5; ++i)
        if (strcasecmp(text, kTimingTypes[i]) == 0) return i;
    error("SOLVOClimateEventutil->solvoclimateevent_translate_fp_%s error processing timing type '%s': unsupported "
          "value",
          op, text);
    return std::nullopt;
}

int write_out(const char* op, const char* out_name, std::string* out, std::optional<int> v) {
    if (out == nullptr) {
        error("SOLVOClimateEventutil->solvoclimateevent_translate_fp_%s incoming parameter '%s' null", op, out_name);
        return -1;
    }
    if (!v) return -1;
    *out = std::to_string(*v);
    return 0;
}

}  // namespace

std::unique_ptr<solvo_fp> solvo_fp_init() { return std::make_unique<solvo_fp>(); }

void solvo_fp_dealloc(std::unique_ptr<solvo_fp>* fp) {
    if (fp != nullptr) fp->reset();
}

uint64_t solvoclimateevent_field_encode(int type, std::span<const std::string> fields) {
    return field_encode(type, fields).value_or(0);
}

int solvoclimateevent_encode(const solvo_fp* fp, int index, int count, std::span<const hvrad_fsmparam> params,
                             std::string* payload) {
    if (fp == nullptr) {
        error("%s error incoming structure function property NULL", kEncode);
        return -1;
    }
    if (payload == nullptr) {
        error("%s error incoming parameter payload NULL", kEncode);
        return -1;
    }
    if (count < 0) return -1;
    *payload = hex(0, 2) + hex(static_cast<uint64_t>(fp->Service_Id & 0xFF), 2) +
               hex(static_cast<uint64_t>(index & 0xFF), 2);
    const CommandRow* row = command_row(fp->PId, fp->Service_Id);
    if (row == nullptr) {
        if (known_pid(fp->PId))
            error("%s error incoming function property service ID '%d' unknown or unsupported for PID '%d'", kEncode,
                  fp->Service_Id, fp->PId);
        else
            error("%s error incoming function property PID '%d' unknown or unsupported", kEncode, fp->PId);
        return 3;
    }
    if (count != row->count || static_cast<size_t>(count) > params.size()) {
        if (row->needs != nullptr)
            error("%s error invalid parameters number for function property service ID '%d' and PID '%d'. It needs %s",
                  kEncode, row->sid, row->pid, row->needs);
        else
            error("%s error invalid parameters number for function property service ID '%d' and PID '%d'. It does not "
                  "need additional parameters",
                  kEncode, row->sid, row->pid);
        return 3;
    }
    const auto data = service_data(*row, params);
    if (!data) {
        payload->clear();
        return -1;
    }
    *payload += *data;
    return static_cast<int>(payload->size() / 2);
}

int solvoclimateevent_field_decode(int type, int length, const char* hex_text, std::vector<std::string>& fields) {
    fields.clear();
    if (hex_text == nullptr || length <= 0) {
        error("%s error incoming payload is NULL or payload length is <= 0", kFieldDecode);
        return -1;
    }
    const char* needs = nullptr;
    int width = 0;
    switch (type) {
        case kSwitch:
        case kHeatCool: needs = "It needs 1 byte payload"; width = 1; break;
        case kMinutes: needs = "It needs 2 byte payload"; width = 2; break;
        case kTemperature: needs = "It needs 2 bytes payload"; width = 2; break;
        case kTimeOfDay: needs = "It needs 3 bytes payload"; width = 3; break;
        default: error("%s error incoming solvotype '%d' unknown or unsupported", kFieldDecode, type); return -1;
    }
    const auto value = hextext::whole_value(hex_text);
    if (!value) {
        error("%s strtol failed with error '%s' for solvotype '%d' with payload '%s'", kFieldDecode, strerror(EINVAL),
              type, hex_text);
        return -1;
    }
    if (length != width) {
        error("%s error invalid payload lenght for decoding solvotype '%d'. %s", kFieldDecode, type, needs);
        return -1;
    }
    const uint32_t v = *value;
    char text[64];
    switch (type) {
        case kSwitch:
        case kHeatCool: fields.emplace_back(hex_text); break;
        case kMinutes: fields.push_back(std::to_string(v)); break;
        case kTemperature: {
            const double p = std::ldexp(1.0, static_cast<int>((v >> 11) & 0x0F));
            double t = 0;
            if ((v & 0x8000) == 0) {
                t = (v & 0x7FF) * p / 100;
            } else {
                // The mantissa is 12-bit two's complement with its sign in bit 15.
                const uint32_t magnitude = 0x1000 - ((v & 0x7FF) | 0x800);
                t = -(magnitude * p / 100);
            }
            std::snprintf(text, sizeof text, "%2.01f", t);
            fields.emplace_back(text);
            break;
        }
        case kTimeOfDay:
            fields.push_back(std::to_string((v >> 21) & 7));
            fields.push_back(std::to_string(((v >> 16) & 31) * 60 + ((v >> 8) & 63)));
            break;
    }
    return 0;
}

int solvoclimateevent_decode(const solvo_fp* fp, std::vector<std::string>& fields) {
    fields.clear();
    if (fp == nullptr) {
        error("%s error incoming structure function property NULL", kDecode);
        return -1;
    }
    const ResponseRow* row = nullptr;
    for (const auto& r : kResponses)
        if (r.pid == fp->PId && r.sid == fp->Service_Id) row = &r;
    if (row == nullptr) {
        bool pid_known = false;
        for (const auto& r : kResponses) pid_known = pid_known || r.pid == fp->PId;
        if (pid_known)
            error("%s error incoming function property service ID '%d' unknown or unsupported for PID '%d'", kDecode,
                  fp->Service_Id, fp->PId);
        else
            error("%s error incoming function property PID '%d' unknown or unsupported", kDecode, fp->PId);
        return 0;
    }
    if (fp->PayloadLength != row->length && !(row->length == 0 && fp->PayloadLength <= 0)) {
        if (row->length == 0)
            error("%s error invalid parameters number for function property service ID '%d' and PID '%d'. It does not "
                  "need any payload",
                  kDecode, row->sid, row->pid);
        else
            error("%s error invalid parameters number for function property service ID '%d' and PID '%d'. It needs a "
                  "%d bytes payload",
                  kDecode, row->sid, row->pid, row->length);
        return 0;
    }
    std::vector<std::string> out;
    size_t at = 0;
    for (const Field& f : row->fields) {
        const size_t chars = static_cast<size_t>(f.bytes) * 2;
        const std::string piece = at < fp->Payload.size() ? fp->Payload.substr(at, chars) : std::string();
        at += chars;
        std::vector<std::string> got;
        bool ok = piece.size() == chars;
        if (ok && f.cut == Cut::Raw) got.push_back(piece);
        if (ok && f.cut == Cut::Typed) ok = solvoclimateevent_field_decode(f.type, f.bytes, piece.c_str(), got) == 0;
        if (ok && f.cut == Cut::DayTime2)
            ok = solvoclimateevent_field_decode(f.type, 3, (piece + "00").c_str(), got) == 0;
        if (!ok) {
            error("%s error decoding '%s' payload part '%s'", kDecode, f.name, piece.c_str());
            return -1;
        }
        for (auto& g : got) out.push_back(std::move(g));
    }
    fields = std::move(out);
    return 0;
}

std::unique_ptr<solvo_fp> solvoclimateevent_get_fp_info_fromdatagram(const char* datagram) {
    if (datagram == nullptr || *datagram == '\0') {
        error("%s error incoming datagram is NULL: it needs at least OI, PID, return code, Service ID", kFromDatagram);
        return nullptr;
    }
    const std::string text(datagram);
    info("%s incoming datagram is: len %d, datagram %s", kFromDatagram, static_cast<int>(text.size()), text.c_str());
    auto fp = solvo_fp_init();
    const int bytes = static_cast<int>(text.size() / 2);
    if (bytes < 4) {
        error("%s error incoming datagram length %d has less parameters than needed (raw datagram %s): it needs at "
              "least OI, PID, return code, Service ID",
              kFromDatagram, bytes, text.c_str());
        return nullptr;
    }
    static constexpr const char* kHead[] = {"ObjectIndex", "PropertyID", "ReturnCode", "ServiceID",
                                            "ClimaZone/EventNumber"};
    int head[5] = {};
    for (int i = 0; i < std::min(bytes, 5); ++i) {
        const std::string piece = text.substr(static_cast<size_t>(i) * 2, 2);
        const auto v = hextext::whole_value(piece);
        if (!v) {
            error("%s error incoming datagram %s %s is not a valid number (raw datagram %s)", kFromDatagram, kHead[i],
                  piece.c_str(), text.c_str());
            return nullptr;
        }
        head[i] = static_cast<int>(*v);
    }
    fp->OI = head[0];
    fp->PId = head[1];
    fp->ReturnCode = head[2];
    fp->Service_Id = head[3];
    if (fp->ReturnCode != 0)
        warning("%s error incoming datagram ReturnCode %d an error code (raw datagram %s), just a report", kFromDatagram,
                fp->ReturnCode, text.c_str());
    info("%s OI %d, PID %d,service ID %d", kFromDatagram, fp->OI, fp->PId, fp->Service_Id);
    // An event state answers for every event: it names none.
    if (bytes == 4 || (fp->PId == 151 && fp->OI == kSolvoFpEvent)) {
        fp->ClimaEvent_Inx = kSolvoFpNoIndex;
        fp->c_ClimaEvent_Inx = std::to_string(kSolvoFpNoIndex);
    } else {
        char index[16];
        std::snprintf(index, sizeof index, "%02d", head[4]);
        fp->ClimaEvent_Inx = head[4];
        fp->c_ClimaEvent_Inx = index;
    }
    if (bytes >= 6) {
        fp->Payload = text.substr(10);
        fp->PayloadLength = bytes - 5;
    } else {
        fp->PayloadLength = 0;
    }
    return fp;
}

int solvoclimateevent_get_fp_requesttype(int oi, int pid, std::string& type) {
    struct Kind {
        int oi;
        int pid;
        const char* type;
    };
    static constexpr Kind kKinds[] = {
        {kSolvoFpClimate, 51, "SOLVOSETTEMPERATURE"}, {kSolvoFpClimate, 52, "SOLVOSETCLIMATEPROGRAM"},
        {kSolvoFpClimate, 53, "SOLVOSETCLIMATEINFO"}, {kSolvoFpEvent, 150, "SOLVOSETEVENTNAME"},
        {kSolvoFpEvent, 151, "SOLVOSETEVENTSTATE"},   {kSolvoFpEvent, 152, "SOLVOSETEVENTTIMING"},
        {kSolvoFpEvent, 153, "SOLVOSETEVENTOUTPUT"},
    };
    for (const auto& k : kKinds)
        if (k.oi == oi && k.pid == pid) {
            type = k.type;
            return 0;
        }
    if (oi == kSolvoFpClimate || oi == kSolvoFpEvent)
        error("SOLVOClimateEventutil->solvoclimateevent_get_fp_requesttype error unknown Request associated to "
              "ObjectIndex %d and PropertyID %d",
              oi, pid);
    else
        error("SOLVOClimateEventutil->solvoclimateevent_get_fp_requesttype error unknown Request associated to "
              "ObjectIndex %d",
              oi);
    return -1;
}

int solvoclimateevent_translate_fp_weekday2int(const char* text) { return weekday("weekday2int", text).value_or(-1); }

int solvoclimateevent_translate_fp_weekday2char(const char* text, std::string* out) {
    if (out == nullptr) return write_out("weekday2char", "weekdayaschar", out, std::nullopt);
    return write_out("weekday2char", "weekdayaschar", out, weekday("weekday2char", text));
}

int solvoclimateevent_translate_fp_season2int(const char* text) {
    const auto v = notation_number(kSeason, "season2int", text);
    if (!v) return -1;
    return *v == -1 ? 0 : *v;
}

int solvoclimateevent_translate_fp_season2char(const char* text, std::string* out) {
    if (out == nullptr) return write_out("season2char", "seasonaschar", out, std::nullopt);
    // The text form takes no -1: a season read back from a device is 0 or 1.
    static constexpr Notation kSeasonText{"season", "NO-SEASON", 0, 1};
    return write_out("season2char", "seasonaschar", out, notation_number(kSeasonText, "season2char", text));
}

int solvoclimateevent_translate_fp_timingtype2int(const char* text) {
    return timing_type("timingtype2int", text).value_or(-1);
}

int solvoclimateevent_translate_fp_timingtype2char(const char* text, std::string* out) {
    if (out == nullptr) return write_out("timingtype2char", "timigtypeaschar", out, std::nullopt);
    return write_out("timingtype2char", "timigtypeaschar", out, timing_type("timingtype2char", text));
}
