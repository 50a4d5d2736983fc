// The crontab installer launcher. The daemon does not edit crontabs itself: a
// script outside it (HVRA_CRON_INSTALL_SCRIPT) installs the file it is given.
// The launcher replaces the calling process by the script, so its caller
// forks first and judges the child's exit status (the core's crontab service).
#pragma once

#include <string>

// Executes the crontab installer with the crontab file's path as its one
// argument; returns -1 only when the script cannot be executed.
int install_crontab_file(const std::string& crontab_content);
