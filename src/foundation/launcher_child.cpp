#include "launcher_child.h"

#include "child_process.h"
#include "logging.h"

LauncherRun run_launcher_child(const std::function<int()>& body, const LauncherFailureLines& lines) {
    ChildProcess child = ChildProcess::fork_function(body);
    if (!child.started()) return LauncherRun::NotForked;
    const ChildStatus status = child.wait();
    switch (status.kind) {
        case ChildStatus::Kind::Exited:
            if (status.value == 0) return LauncherRun::Succeeded;
            error("%s due to %s with status=%d", lines.head, lines.ended, status.value);
            return LauncherRun::Failed;
        case ChildStatus::Kind::Signaled:
            error("%s due to %s for signal=%d", lines.head, lines.ended, status.value);
            return LauncherRun::Failed;
        case ChildStatus::Kind::Stopped:
            error("%s due to %s", lines.head, lines.stopped);
            return LauncherRun::Failed;
        case ChildStatus::Kind::Unknown:
            break;
    }
    error("%s due to %s with status=%d", lines.head, lines.ended, -1);
    return LauncherRun::Failed;
}
