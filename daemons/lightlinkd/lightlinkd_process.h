// lightlinkd's process body: logging, the command line (flags, the
// installation mode, the run mode), the runner's settings, its status
// objects, devices and elements, the ready line for the core, then the
// FreeNET link and the main loop, until a failed wait or a failed read of
// the notify pipe stops it. A start that fails prints "-1, -1" and gives -1
// (exit status 255); SIGTERM ends the process with 0 in its wait, without
// the stop step.
#pragma once

inline constexpr const char* kLightlinkdName = "Vivaldi Freenet Daemon RLX";
inline constexpr const char* kLightlinkdVersion = "1.1.0";

int lightlinkd_main(int argc, char** argv);
