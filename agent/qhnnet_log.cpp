#include "qhnnet_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool logging_on = true;

}  // namespace

void agent_log_enable(bool on) { logging_on = on; }

void agent_log(const std::string& line) {
    if (!logging_on) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
}

void agent_fatal(const std::string& line) {
    agent_log(line);
    std::exit(1);
}

std::string long_local_time() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%09ld", static_cast<long>(now.tv_nsec));
    std::string frac = fraction;
    while (!frac.empty() && (frac.back() == '0' || frac == ".")) frac.pop_back();
    char zone[32];
    std::strftime(zone, sizeof zone, " %z %Z", &local);
    return date + frac + zone;
}
