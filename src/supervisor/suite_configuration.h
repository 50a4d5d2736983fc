// The daemon's configuration: read by the entry at the start and by the
// watchdog again on SIGHUP, with the same lines.
#pragma once

#include <functional>

// Reads the configuration file, sets the syslog mask and looks up the
// interface's address and MAC; `between_steps` runs after the file is read.
void read_configuration(const std::function<void()>& between_steps = [] {});
