// The serial tools' console: their one error writer. Every message, the
// serial helpers' own included, is one coloured line on standard output, the
// stream that also carries the reader's data, so an installer sees both in
// the order they happened.
#pragma once

#include "logging.h"

namespace ttytool {

// The tool's name, put in front of every message ("ttyreader").
void set_program_name(const char* name);

// ESC[1;31m "<pid>" ESC[0;39m, a blank, ESC[0;31m, the tool's name and a
// blank, the text, ESC[0;39m and a line break; flushed at once.
void error(const char* format, ...) HVRA_PRINTF(1, 2);

}  // namespace ttytool
