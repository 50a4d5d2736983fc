#include "emailutil.h"

#include <cstring>

#include "child_process.h"
#include "envutil.h"
#include "logging.h"

int send_email(const std::string& mail_content_file, const std::string& mail_sender_user,
               const std::string& mail_object_description) {
    verbose_debug("emailutil->send_email sending e-mail file '%s'", mail_content_file.c_str());
    const std::string& script = ghvra_mail_send_script;
    const int err = exec_in_place(
        script, {program_base_name(script), mail_content_file, mail_sender_user, mail_object_description});
    error("emailutil->send_email execl failed with error '%s'", strerror(err));
    verbose_debug("emailutil->send_email sending e-mail file exit status '%d'", -1);
    return -1;
}
