// Notifications (TYPE NOTIFY_EMAIL, NOTIFY_SMS, NOTIFY_VIDEO) and the
// commands a phone sends back by SMS (SMARTPHONE COMMAND). The handlers are
// rows of runonelement_actions.def; declared here are the push-notification
// pair the video action calls and the pure text steps, for the tests.
//
// The outside programs (the mail sender, the PHP push script) each run in a
// child of the servant with an argv and a bounded wait: a script that hangs
// costs the caller a known time, never the servant for ever.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How long the servant waits for the mail sender before it kills the
// sender's process group, and for the push script before it ends it.
inline constexpr std::chrono::seconds kMailSendLimit{30};
inline constexpr std::chrono::seconds kPushScriptLimit{60};

// Where the e-mail files go, below HVRA_TMP_DIR, and their name template.
inline constexpr std::string_view kMailFolder = "/email/";
inline constexpr std::string_view kMailFileTemplate = "hvra_eml_XXXXXX";

// The push script, handed to the web application's script runner.
inline constexpr std::string_view kPushScript = "../../push/scripts/push.send";

// One step of writing an e-mail text: a run of plain characters, a tag turned
// into its output, or a "[" that starts no tag (written as it is).
struct MailPiece {
    enum class Kind { Text, Tag, Bracket };
    Kind kind = Kind::Text;
    std::string_view source;  // the text as it stands in the object
    std::string_view output;  // what goes into the file
};

// The e-mail text cut into pieces. Tags ([CRLF], [COMMA], [TILDE], [BR],
// [PERIOD]) are recognised wherever a "[" stands, case ignored.
std::vector<MailPiece> mail_pieces(std::string_view text);

// The commands of an SMS as the SMS gateway passes it on: the body after the
// first "[CRLF][CRLF]", split at every "." (two in a row give an empty
// command). None when the separator is missing.
struct SmsCommands {
    std::string body;
    std::vector<std::string> commands;
};
std::optional<SmsCommands> sms_commands(std::string_view payload);

// 1 when the web setting "push_send_video_notifications" reads as the number
// 1, else 0 (also when the setting is missing, doubled or unreadable).
int fsm_pushnotification_enableflag();

// Runs the push script for notification `object_id` and judges its end:
// 0 success; 9 stopped, ended by a signal, a non-zero status or still running
// at kPushScriptLimit (then ended); 22 no fork.
int fsm_send_pushnotification(long object_id);
