// Clock telegrams (see knx_clock.h).
#include "knx_clock.h"

#include <array>

namespace {

// The whole text must be read: strptime stops at the first byte that does
// not fit and reports success, which would let "12:00:00junk" through.
bool read_moment(const std::string& text, const char* format, struct tm& out) {
    out = {};
    const char* end = strptime(text.c_str(), format, &out);
    if (end == nullptr || *end != '\0') return false;
    // %Y takes any number of digits: "31-12-63" would be the year 63, which
    // no clock of the box can show.
    if (out.tm_year < 70 || out.tm_year > 9999 - 1900) return false;
    // strptime checks each field's range but not the day against its month:
    // "31-02-2026" is no date, and the clock script must not receive it.
    struct tm check = out;
    check.tm_isdst = -1;
    mktime(&check);
    return check.tm_mday == out.tm_mday && check.tm_mon == out.tm_mon && check.tm_year == out.tm_year;
}

}  // namespace

bool knx_clock_kind(std::string_view values_type, KnxClockKind& kind) {
    if (values_type == "3") kind = KnxClockKind::Time;
    else if (values_type == "4") kind = KnxClockKind::Date;
    else if (values_type == "301") kind = KnxClockKind::DateTime;
    else return false;
    return true;
}

KnxClockChange read_knx_clock_telegram(KnxClockKind kind, std::string_view payload, time_t now) {
    // Each kind is padded into one whole moment so that one reader checks them
    // all; it then compares and takes only its own half of the clock.
    struct Form {
        const char* before;
        const char* after;
        const char* format;
        bool date;
        bool time;
    };
    const Form form = kind == KnxClockKind::Time   ? Form{"1970-01-01 ", "", "%Y-%m-%d %H:%M:%S", false, true}
                      : kind == KnxClockKind::Date ? Form{"", " 00:00:01", "%d-%m-%Y %H:%M:%S", true, false}
                                                   : Form{"", "", "%d-%m-%Y %H:%M:%S", true, true};
    KnxClockChange change;
    localtime_r(&now, &change.current);
    const struct tm& cur = change.current;
    // A payload with a zero byte would be cut short by the C parser.
    if (payload.find('\0') != std::string_view::npos) return change;
    struct tm read {};
    if (!read_moment(form.before + std::string(payload) + form.after, form.format, read)) return change;
    const bool same_date =
        read.tm_year == cur.tm_year && read.tm_mon == cur.tm_mon && read.tm_mday == cur.tm_mday;
    // To the minute: a clock a few seconds off is not set again.
    const bool same_time = read.tm_hour == cur.tm_hour && read.tm_min == cur.tm_min;
    if ((!form.date || same_date) && (!form.time || same_time)) {
        change.outcome = KnxClockChange::Outcome::Unchanged;
        return change;
    }
    change.next = cur;
    if (form.date) {
        change.next.tm_year = read.tm_year;
        change.next.tm_mon = read.tm_mon;
        change.next.tm_mday = read.tm_mday;
    }
    if (form.time) {
        change.next.tm_hour = read.tm_hour;
        change.next.tm_min = read.tm_min;
        change.next.tm_sec = read.tm_sec;
    }
    change.outcome = KnxClockChange::Outcome::Set;
    return change;
}

bool format_knx_clock(const struct tm& moment, std::string& date, std::string& time) {
    std::array<char, 255> text{};
    if (strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &moment) == 0) return false;
    const std::string whole(text.data());
    const size_t blank = whole.find(' ');
    if (blank == std::string::npos) return false;
    date = whole.substr(0, blank);
    time = whole.substr(blank + 1);
    return true;
}
