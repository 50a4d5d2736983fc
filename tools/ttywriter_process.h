// ttywriter: sends one frame, given on its command line, on a serial line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tty_frame_codec.h"

namespace ttytool {

// Builds `frame` from `text` in `mode` and sets `length`: 0, or -1 after its
// message through the error writer.
int buildframefromparameters(const char* text, TtyMode mode, std::vector<uint8_t>& frame, size_t& length);

// The whole program; its exit status.
int ttywriter_main(int argc, char** argv);

}  // namespace ttytool
