// haipaneld's debug log: lines appended to a file under /var/log, the file
// opened and closed around each line so that a rotated log is picked up.
// Every part of the daemon holds a possibly null pointer and tests it.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

class mydebug {
public:
    static constexpr uint8_t kFile = 1;

    mydebug(uint8_t type, std::string path);
    virtual ~mydebug() = default;

    // false when the file cannot be opened for appending.
    bool usable();
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void write(int level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

    uint8_t u8Debug_type;
    std::ofstream stream;
    std::string strDebugFileName;
};
