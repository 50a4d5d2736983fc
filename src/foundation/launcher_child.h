// The core's services that run an outside program (the crontab installer,
// the configuration export and its scripts, the PBX script) do it one way:
// fork, let the child run a launcher that replaces it by the program, wait,
// and judge how the child ended. Only the wording of the failure lines
// differs between them:
//   "<head> due to <stopped>"                 a stopped child
//   "<head> due to <ended> for signal=%d"     a child ended by a signal
//   "<head> due to <ended> with status=%d"    a non-zero exit status
// A stopped child is killed and reaped: it would otherwise hold the servant.
#pragma once

#include <functional>

struct LauncherFailureLines {
    const char* head;     // "FSMCoreFunctions->fsm_serviceinstallcrontab crontab file installation failed"
    const char* stopped;  // "shell command stopped"
    const char* ended;    // "child exit"
};

enum class LauncherRun { Succeeded, Failed, NotForked };

// Forks; the child ends with `body`'s result as its exit status. Failures
// are logged at error level with `lines`; NotForked leaves errno set for the
// caller's own fork-failure line.
LauncherRun run_launcher_child(const std::function<int()>& body, const LauncherFailureLines& lines);
