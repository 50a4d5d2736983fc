// The index-permission sync script run by path, no shell.
#include "SOLVOIndexPermissionsutil.h"

#include <cstring>
#include <string>

#include "child_process.h"
#include "logging.h"

namespace {
// Installed beside the daemon; there is no setting for it.
const std::string kIndexPermissionsScript = "/usr/local/bin/hvrasyncsolvoindexpermissions.sh";
}  // namespace

int sync_solvo_index_permissions() {
    verbose_debug("SOLVOIndexPermissionsutil->sync_solvo_index_permissions executing sync index permissions script for "
                  "SOLVOWEB");
    const int exec_errno = exec_in_place(kIndexPermissionsScript, {program_base_name(kIndexPermissionsScript)});
    error("SOLVOIndexPermissionsutil->sync_solvo_index_permissions execl failed with error '%s'", strerror(exec_errno));
    verbose_debug("SOLVOIndexPermissionsutil->sync_solvo_index_permissions executing sync index permissions script exit "
                  "status '%d'",
                  -1);
    return -1;
}
