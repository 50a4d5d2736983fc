/*
 * Keeps a pointer to the process's current edition, which must therefore outlive its use, and
 * adjusts the logging when one is chosen.
 */
#include "framework_editions.h"

#include "logging.h"
#include "sockets.h"

namespace pellix {

namespace {
const Edition* current = &kEdition006;
}  // namespace

void use_edition(const Edition& chosen) {
    current = &chosen;
    use_framework_console(chosen.logged_info_written);
    use_socket_log_head("Cstylecode");
}

const Edition& edition() { return *current; }

}  // namespace pellix
