#include "scs_who_clock.h"

#include <syslog.h>

#include <ctime>

#include "Tarsel02.h"

namespace LOCAL_SCSWho13 {

namespace {

constexpr int64_t kCheckSeconds = 36000;
constexpr const char* kDateTimeRequest = "*#13**22##";

std::tm local_fields(int64_t now) {
    const auto seconds = static_cast<std::time_t>(now);
    std::tm fields{};
    localtime_r(&seconds, &fields);
    return fields;
}

std::string padded(int value, size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

}  // namespace

LOCAL_SCSWho::LOCAL_SCSWho() : SCSWhos(13, "Gateway Manger", "0.5.0") {
    Send = SCSClasses::ScsLinkSender(*this);
    Now = SCSClasses::ScsWallSeconds;
}

void LOCAL_SCSWho::Init(int) {
    syslog(LOG_NOTICE, "Inizializzazione di \"%s\" completata", "WHO 13");
    NextClockCheck = Now();
}

void LOCAL_SCSWho::Polling() {
    const int64_t now = Now();
    if (NextClockCheck < now) {
        NextClockCheck = now + kCheckSeconds;
        Send(kDateTimeRequest, true);
    }
    syslog(LOG_DEBUG, "Polling su \"WHO %d\" completato", WhoNumber);
}

std::string LOCAL_SCSWho::SettingFrames(int64_t now) {
    const std::tm t = local_fields(now);
    return "*#13**#0*" + padded(t.tm_hour, 2) + "*" + padded(t.tm_min, 2) + "*00*000##" + "*#13**#1*" +
           padded(t.tm_wday, 2) + "*" + padded(t.tm_mday, 2) + "*" + padded(t.tm_mon + 1, 2) + "*" +
           padded(t.tm_year + 1900, 4) + "##";
}

int LOCAL_SCSWho::ParseSCSMessage(int, SCSClasses::SCSMessage* message) {
    if (message == nullptr || message->Who != "13") return 0;
    if (message->Dimension == "22") {
        const auto& v = message->Values;
        if (v.size() > 8) {
            const int64_t now = Now();
            const std::tm t = local_fields(now);
            const auto differs = [&v](size_t at, int local) { return Tarsel02::StringToInteger(v[at]) != local; };
            // Seconds (3) and zone (4) are left out: they drift or are
            // written differently without the clock being wrong.
            if (differs(1, t.tm_hour) || differs(2, t.tm_min) || differs(6, t.tm_mday) || differs(7, t.tm_mon + 1) ||
                differs(8, t.tm_year + 1900) || differs(5, t.tm_wday))
                Send(SettingFrames(now), false);
        }
        return 1;
    }
    return message->Dimension == "0" || message->Dimension == "1" ? 1 : 0;
}

}  // namespace LOCAL_SCSWho13
