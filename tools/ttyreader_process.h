// ttyreader: prints everything that arrives on a serial line until SIGTERM.
#pragma once

namespace ttytool {

// The whole program; its exit status.
int ttyreader_main(int argc, char** argv);

}  // namespace ttytool
