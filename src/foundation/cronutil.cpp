#include "cronutil.h"

#include <cstring>

#include "child_process.h"
#include "envutil.h"
#include "logging.h"

int install_crontab_file(const std::string& crontab_content) {
    verbose_debug("cronutil->install_crontab_file installing new crontab file '%s'", crontab_content.c_str());
    const std::string& script = ghvra_cron_install_script;
    const int err = exec_in_place(script, {program_base_name(script), crontab_content});
    error("cronutil->install_crontab_file execl failed with error '%s'", strerror(err));
    verbose_debug("cronutil->install_crontab_file installing new crontab file exit status '%d'", -1);
    return -1;
}
