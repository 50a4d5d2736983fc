#include "mydebug.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {
const char* level_name(int level) {
    switch (level) {
        case 0: return "ERROR  ";
        case 3: return "WARNING";
        case 4: return "INFO   ";
        case 5: return "DEBUG  ";
        default: return "";
    }
}
}  // namespace

mydebug::mydebug(uint8_t type, std::string path) : u8Debug_type(type), strDebugFileName(std::move(path)) {}

bool mydebug::usable() {
    stream.open(strDebugFileName, std::ios::app);
    const bool ok = stream.is_open();
    stream.close();
    return ok;
}

void mydebug::write(int level, const char* format, va_list args) {
    if (u8Debug_type != kFile) return;
    char message[1023];
    vsnprintf(message, sizeof message, format, args);
    char stamp[64];
    const time_t now = time(nullptr);
    struct tm local{};
    localtime_r(&now, &local);
    // The locale's date, as the log readers expect it.
    const std::string stamp_format = "%x %H:%M:%S -";
    strftime(stamp, sizeof stamp, stamp_format.c_str(), &local);
    stream.open(strDebugFileName, std::ios::app);
    if (!stream.is_open()) return;
    stream << level_name(level) << " - " << stamp << ' ' << message << '\n';
    stream.close();
}

#define MYDEBUG_LEVEL(name, level)          \
    void mydebug::name(const char* format, ...) { \
        va_list args;                       \
        va_start(args, format);             \
        write(level, format, args);         \
        va_end(args);                       \
    }
MYDEBUG_LEVEL(error, 0)
MYDEBUG_LEVEL(warning, 3)
MYDEBUG_LEVEL(debug, 5)
