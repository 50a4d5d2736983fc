// The mail sender launcher. E-mails are written to a file by the
// run-on-element engine and sent by a script outside the daemon
// (HVRA_MAIL_SEND_SCRIPT). The launcher replaces the calling process by the
// script, so its caller forks first and judges the child's exit status.
#pragma once

#include <string>

// Executes the mail sender with the e-mail file's path, the sender and the
// third text (a description of the object the mail is about) as its three
// arguments; returns -1 only when the script cannot be executed.
int send_email(const std::string& mail_content_file, const std::string& mail_sender_user,
               const std::string& mail_object_description);
