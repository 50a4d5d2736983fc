#include "change_services.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "fsmcore_client.h"
#include "cronutil.h"
#include "fsmcore_codes.h"
#include "launcher_child.h"
#include "object_loading.h"
#include "relation_cycles.h"
#include "logging.h"

namespace {

constexpr int kInstallerFailed = 25;
constexpr int kLoopFound = 26;

}  // namespace

int fsm_serviceinstallcrontab(int connection, int /*count*/, const fsmcodec::Slots& params) {
    verbose_info("[hvrad] Istalling new crontab file for current user...");
    const std::string crontab_file = params[0].str();
    const LauncherRun run =
        run_launcher_child([&crontab_file] { return install_crontab_file(crontab_file); },
                           {"FSMCoreFunctions->fsm_serviceinstallcrontab crontab file installation failed",
                            "shell command stopped", "child exit"});
    switch (run) {
        case LauncherRun::NotForked:
            // No reply: the client sees its connection closed.
            error("FSMCoreFunctions->fsm_serviceinstallcrontab fork failed with error '%s'", strerror(errno));
            return 0;
        case LauncherRun::Failed: return fsmcore_response(connection, kInstallerFailed);
        case LauncherRun::Succeeded: break;
    }
    verbose_info("[hvrad] New contab file installation successfully");
    return fsmcore_response(connection, FSMC_SUCCESS);
}

int fsm_serviceobjectcyclesavoidance(int connection, int /*count*/, const fsmcodec::Slots& params) {
    verbose_info("[hvrad] Checking for cyclical relation in avoidance mode...");
    const long source = validate_hvradobject_id(params[0].str());
    const long destination = validate_hvradobject_id(params[1].str());
    if (source < 0 || destination < 0) return fsmcore_response(connection, FSMC_INVALID_VALUE);
    switch (detectcycles(source, destination)) {
        case DETECTCYCLES_LOOP:
            error("FSMCoreFunctions->fsm_serviceobjectcyclesavoidance error Loop between object checked successfully, "
                  "loop founded so this relation cannot be saved on the database");
            return fsmcore_response(connection, kLoopFound);
        case DETECTCYCLES_NOLOOP:
            verbose_info("[hvrad] Loop between object checked successfully, no loop founded");
            return fsmcore_response(connection, FSMC_SUCCESS);
        default:
            // The relations could not be read: a loop cannot be ruled out.
            return fsmcore_response(connection, FSMC_DATABASE_FAILED);
    }
}
