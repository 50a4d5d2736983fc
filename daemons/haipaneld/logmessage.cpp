#include "logmessage.h"

#include <syslog.h>

#include <algorithm>
#include <cstdint>

#include "Tarsel02.h"
#include "db_request.h"
#include "objHAIgeneric.h"

namespace {

// What stands between the pieces of an event's text.
enum class Shape {
    Zone,          // "<a>" P2 "<b>" P1
    ZoneOnly,      // "<a>" P2 "<b>"
    AreaWithCode,  // "<a>" P2 "<b>" P1
    Code,          // "<a>" P1
    Plain,         // "<a>"
    AllZones,      // type 6
    Alarm,         // types 135 and 136: the kind by P1
    Access,        // "<a>" P1 "<b>" P2
};

struct EventRow {
    uint8_t type;
    Shape shape;
    const char* a;
    const char* b;
};

// The panel's event types. "auto byassed" is the text as the front end's
// users have always read it.
constexpr EventRow kEvents[] = {
    {4, Shape::Zone, "Zone ", " bypassed with code "},
    {5, Shape::Zone, "Zone ", " restored with code "},
    {6, Shape::AllZones, "", ""},
    {48, Shape::AreaWithCode, "Area ", " disarmed with code "},
    {49, Shape::AreaWithCode, "Area ", " armed in day mode with code "},
    {50, Shape::AreaWithCode, "Area ", " armed in night mode with code "},
    {51, Shape::AreaWithCode, "Area ", " armed in away mode with code "},
    {52, Shape::AreaWithCode, "Area ", " armed in vacation mode with code "},
    {53, Shape::AreaWithCode, "Area ", " armed in day instant mode with code "},
    {54, Shape::AreaWithCode, "Area ", " armed in night delayed mode with code "},
    {128, Shape::ZoneOnly, "Zone ", " tripped"},
    {129, Shape::ZoneOnly, "Zone ", " trouble"},
    {130, Shape::Code, "Remote phone access with code ", ""},
    {131, Shape::Plain, "Remote phone lockout", ""},
    {132, Shape::ZoneOnly, "Zone ", " auto byassed"},
    {133, Shape::ZoneOnly, "Zone ", " trouble cleared"},
    {134, Shape::Code, "PC access with code ", ""},
    {135, Shape::Alarm, " activated", ""},
    {136, Shape::Alarm, " reset", ""},
    {137, Shape::Plain, "System Reset", ""},
    {138, Shape::ZoneOnly, "Message ", " logged"},
    {139, Shape::ZoneOnly, "Zone ", " shut down"},
    {140, Shape::Access, "Access granted to user ", " at reader "},
    {141, Shape::Access, "Access denied to user ", " at reader "},
};

constexpr const char* kAlarmKinds[] = {"burglary", "fire", "gas", "auxiliary", "freeze", "water", "duress",
                                       "temperature"};

std::string number(int n) { return Tarsel02::IntegerToString(n); }

}  // namespace

int logmessage(char type, int P1, int P2, std::string& message) {
    const uint8_t code = static_cast<uint8_t>(type);
    const EventRow* row = nullptr;
    for (const EventRow& r : kEvents)
        if (r.type == code) row = &r;
    if (!row) {
        message = "Unknowned event " + number(code);
        return static_cast<int>(message.size());
    }
    switch (row->shape) {
        case Shape::Zone:
        case Shape::AreaWithCode: message = row->a + number(P2) + row->b + number(P1); break;
        case Shape::ZoneOnly: message = row->a + number(P2) + row->b; break;
        case Shape::Code: message = row->a + number(P1); break;
        case Shape::Plain: message = row->a; break;
        case Shape::AllZones:
            message = (P2 != 0 ? "All area " + number(P2) + " zones " : std::string("All areas/zones ")) +
                      "restored with code " + number(P1);
            break;
        case Shape::Alarm: {
            const std::string kind = P1 >= 1 && P1 <= 8 ? kAlarmKinds[P1 - 1] : "UNKNOWN(" + number(P1) + ")";
            message = "Alarm " + kind + row->a + " in area " + number(P2);
            break;
        }
        case Shape::Access: message = row->a + number(P1) + row->b + number(P2); break;
    }
    return static_cast<int>(message.size());
}

time_t time2timestamp(int cyear, int cmonth, int cday, int chour, int cminute, int csecond) {
    int hour = chour + 1;
    syslog(LOG_DEBUG, "%d/%d/%d - %d:%d:%d", cyear, cmonth, cday, hour, cminute, csecond);
    const int year = std::clamp(cyear, 1900, 2200);
    const int month = std::clamp(cmonth, 0, 11);
    const int day = std::clamp(cday, 1, 31);
    hour = std::clamp(hour, 0, 23);
    const int minute = std::clamp(cminute, 0, 59);
    const int second = std::clamp(csecond, 0, 59);
    syslog(LOG_DEBUG, "%d/%d/%d - %d:%d:%d", year - 1900, month, day, hour, minute, second);
    std::tm broken{};
    broken.tm_year = year - 1900;
    broken.tm_mon = month;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    // mktime decides summer time from the date itself: a flag of 0 would
    // put every summer record an hour off.
    broken.tm_isdst = -1;
    const time_t stamp = mktime(&broken);
    syslog(LOG_DEBUG, "%lld", static_cast<long long>(stamp));
    return stamp;
}

int hai_record_year(int month, const std::tm& now) {
    const int year = now.tm_year + 1900;
    return month > now.tm_mon + 1 ? year - 1 : year;
}

int PubblicateMessage(int level, time_t timestamp, const std::string& Message) {
    // The texts are made of the event table and numbers: no quote to double.
    const std::string statement = "INSERT INTO HVRA_LOG(TYPE,LEVEL,MESSAGE,POST_TIMESTAMP) VALUES('LEVITON_LOG_RECORD'," +
                                  number(level) + ",'" + Message + "'," +
                                  std::to_string(static_cast<long long>(timestamp)) + ");";
    libenvdb::db_request request(kHaiMainDatabase, statement.c_str());
    return 1;
}
