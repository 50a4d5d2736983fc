// Stand-in bodies; see the header. They install no handler: the launcher left
// SIGTERM at its default action, which ends them.
#include "process_placeholders.h"

#include <signal.h>
#include <unistd.h>

#include <string>

#include "logging.h"

namespace {

void not_built_yet(std::string_view label, int custom_process_id) {
    info("[hvrad] %s is not built yet (process table id %d): pid %i waits for SIGTERM", std::string(label).c_str(),
         custom_process_id, static_cast<int>(getpid()));
}

}  // namespace

int placeholder_body(std::string_view label, int custom_process_id) {
    not_built_yet(label, custom_process_id);
    for (;;) pause();
}
