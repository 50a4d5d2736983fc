#include "tty_tool_console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace ttytool {

namespace {

const char* program_name = "ttytool";

}  // namespace

void set_program_name(const char* name) { program_name = name; }

void error(const char* format, ...) {
    std::printf("\33[1;31m<%d>\33[0;39m \33[0;31m%s ", static_cast<int>(getpid()), program_name);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\33[0;39m\n");
    std::fflush(stdout);
}

}  // namespace ttytool
