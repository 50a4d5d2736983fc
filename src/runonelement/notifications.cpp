// Notifications by e-mail, SMS and video, and the commands a phone sends back.
#include "notifications.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "child_process.h"
#include "deadline_io.h"
#include "dbmanager_clients.h"
#include "emailutil.h"
#include "envutil.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "gateway_senders.h"
#include "json_text.h"
#include "line_protocol.h"
#include "memory.h"
#include "object_loading.h"
#include "related_events.h"
#include "runonelement.h"
#include "script_runners.h"
#include "unique_fd.h"
#include "logging.h"
#include "whole_number.h"

namespace {

constexpr int kMailNotSent = 25;

struct MailTag {
    std::string_view tag;
    std::string_view output;
};
// A line feed alone, not CR LF; the period tag gives an apostrophe, not a full stop.
constexpr std::array<MailTag, 5> kMailTags = {{
    {"[CRLF]", "\n"},
    {"[COMMA]", ","},
    {"[TILDE]", "~"},
    {"[BR]", "<br/>"},
    {"[PERIOD]", "'"},
}};

constexpr std::string_view kSmsHeaderEnd = "[CRLF][CRLF]";

}  // namespace

// ---- Pure steps -------------------------------------------------------------------------

std::vector<MailPiece> mail_pieces(std::string_view text) {
    std::vector<MailPiece> pieces;
    size_t run = 0;  // start of the plain run not yet cut off
    auto close_run = [&](size_t end) {
        if (end > run) pieces.push_back({MailPiece::Kind::Text, text.substr(run, end - run), text.substr(run, end - run)});
    };
    size_t at = 0;
    while ((at = text.find('[', at)) != std::string_view::npos) {
        close_run(at);
        const std::string_view rest = text.substr(at);
        const MailTag* found = nullptr;
        for (const auto& t : kMailTags)
            if (lineproto::starts_with_nocase(rest, t.tag)) found = &t;
        if (found != nullptr) {
            pieces.push_back({MailPiece::Kind::Tag, rest.substr(0, found->tag.size()), found->output});
            at += found->tag.size();
        } else {
            pieces.push_back({MailPiece::Kind::Bracket, rest.substr(0, 1), "["});
            at += 1;
        }
        run = at;
    }
    close_run(text.size());
    return pieces;
}

std::optional<SmsCommands> sms_commands(std::string_view payload) {
    const size_t end = payload.find(kSmsHeaderEnd);
    if (end == std::string_view::npos) return std::nullopt;
    SmsCommands out;
    out.body = std::string(payload.substr(end + kSmsHeaderEnd.size()));
    std::string_view rest = out.body;
    for (;;) {
        const size_t stop = rest.find('.');
        out.commands.emplace_back(rest.substr(0, stop));
        if (stop == std::string_view::npos) break;
        rest.remove_prefix(stop + 1);
    }
    return out;
}

// ---- Push notifications -----------------------------------------------------------------

int fsm_pushnotification_enableflag() {
    std::unique_ptr<queryresults> results;
    if (make_DBManager_local_query("SELECT VALUE AS VALUE  FROM HVRA_WEB_CONFIGURATION  WHERE NAME = "
                                   "'push_send_video_notifications' ",
                                   results) != 0 ||
        !results) {
        error("FSMCoreFunctions->fsm_pushnotification_enableflag error: make_DBManager_local_query failed for push "
              "notification enable flag read");
        return 0;
    }
    if (results->TotalRows < 1 || strncasecmp(results->ResponseStatus.c_str(), "DBMG-000", 8) != 0) {
        verbose_info("FSMCoreFunctions->fsm_pushnotification_enableflag no settings found, so push notification are "
                     "disabled!");
        return 0;
    }
    if (results->TotalRows > 2) {
        error("FSMCoreFunctions->fsm_pushnotification_enableflag error reading push notification enable flag: more "
              "than one setting for '%s'! Push notification disabled!",
              "push_send_video_notifications");
        return 0;
    }
    std::string value = results->Rows;
    cutqueryparamto(value, 7);  // the quoted header 'VALUE'
    const NumberRead number = whole_number(value, NumberRule::StrtolLong);
    if (!number) {
        error("FSMCoreFunctions->fsm_pushnotification_enableflag strtol failed with error '%s' for push notification "
              "enable flag value, cannot convert into numeric value '%s'",
              strerror(number.errno_value()), value.c_str());
        return 0;
    }
    return number.value == 1 ? 1 : 0;
}

namespace {

// The push command as the web application's script runner takes it; the
// trailing "&" is a word of its own, as the runner has always been given it.
std::vector<std::string> push_argv(long object_id) {
    return {program_base_name(std::string(kPhpInterpreter)),
            "-q",
            std::string(kRunscriptPath),
            "--script",
            std::string(kPushScript),
            "--id",
            std::to_string(object_id),
            "&"};
}

}  // namespace

int fsm_send_pushnotification(long object_id) {
    ChildProcess::Options options;
    options.on_exec_failure = [](int err) {
        error("FSMCoreFunctions->fsm_send_pushnotification execl failed with error '%s'", strerror(err));
    };
    options.exec_failure_status = 1;
    ChildProcess child = ChildProcess::spawn(std::string(kPhpInterpreter), push_argv(object_id), options);
    if (!child.started()) {
        error("FSMCoreFunctions->fsm_send_pushnotification error processing notification id %ld: fork for push "
              "notification request failed with error '%s'",
              object_id, strerror(errno));
        return FSMC_FORK_FAILED;
    }
    // A script that hangs would hold the servant and its caller for ever.
    bool timed_out = false;
    const ChildStatus status = child.wait_for(kPushScriptLimit, timed_out);
    if (timed_out) {
        error("FSMCoreFunctions->fsm_send_pushnotification error processing notification id %ld: php command '%s' "
              "still running after %ld seconds, ended",
              object_id, kPushScript.data(), static_cast<long>(kPushScriptLimit.count()));
        return FSMC_COMMAND_FAILED;
    }
    if (roe_child_failure(status, "fsm_send_pushnotification", "notification id", object_id, "php command",
                          std::string(kPushScript)))
        return FSMC_COMMAND_FAILED;
    verbose_info("[hvrad] push notification request script command '%s' ran successfully", kPushScript.data());
    return 0;
}

// ---- NOTIFY_EMAIL SENDMAIL ----------------------------------------------------------------

namespace {

// The e-mail file, written piece by piece; false (logged) on a failed write.
bool write_mail_text(const RoeRequest& request, int fd, const std::string& text) {
    for (const auto& piece : mail_pieces(text)) {
        if (piece.kind == MailPiece::Kind::Bracket)
            warning("Conversion tag start character [ found but no pattern matches, continue with raw write");
        if (write_whole(fd, piece.output)) continue;
        const char* reason = strerror(errno);
        switch (piece.kind) {
            case MailPiece::Kind::Text:
                error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: write temporary "
                      "e-mail file failed with error '%s' for char '%c'",
                      request.object_id, reason, piece.source.front());
                break;
            case MailPiece::Kind::Tag:
                error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: write temporary "
                      "e-mail file failed with error '%s' for conversion tag '%s'",
                      request.object_id, reason, std::string(piece.source).c_str());
                break;
            case MailPiece::Kind::Bracket:
                error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: write temporary "
                      "e-mail file failed with error '%s' for char '['",
                      request.object_id, reason);
                break;
        }
        return false;
    }
    return true;
}

// The e-mail file with the object's texts; its path, or none after the reply 16.
std::optional<std::string> make_mail_file(const RoeRequest& request) {
    const hvrad_object& object = *request.object;
    std::string path = ghvra_tmp_dir + std::string(kMailFolder) + std::string(kMailFileTemplate);
    const UniqueFd fd(mkostemp(path.data(), O_CLOEXEC));
    if (!fd) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: open temporary e-mail file "
              "failed with error '%s'",
              request.object_id, strerror(errno));
        roe_reply(request, FSMC_NOT_FOUND);
        return std::nullopt;
    }
    // The mail sender may run as another member of the suite's group.
    if (fchmod(fd.get(), 0660) != 0) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: chmod temporary e-mail file "
              "'%s' failed with error '%s'",
              request.object_id, path.c_str(), strerror(errno));
        roe_reply(request, FSMC_NOT_FOUND);
        return std::nullopt;
    }
    if (!write_mail_text(request, fd.get(), object.Msp + object.Description + object.Current_Value)) {
        roe_reply(request, FSMC_NOT_FOUND);
        return std::nullopt;
    }
    return path;
}

}  // namespace

void roe_notify_email_sendmail(RoeRequest& request) {
    const long id = request.object_id;
    verbose_info("[hvrad] Sending new e-mail notify... ");
    JsonValue document = JsonValue::object();
    if (auto object = hvrad_object_to_json(request.object.get()))
        document.set("obj", std::move(*object));
    else
        error("FSMCoreFunctions->fsm_servicerunonelement error adding 'obj' to json object with ID <%ld>", id);
    verbose_info("[hvrad] Mail: adding to json object with id %ld", id);
    const std::string json = document.text();
    verbose_info("[hvrad] Mail: json returned '%s'", json.c_str());

    const auto path = make_mail_file(request);
    if (!path) return;

    // The sender leads a group of its own, so that a sender that overruns is
    // ended together with whatever it started.
    ChildProcess child =
        ChildProcess::fork_function([&] { return send_email(*path, "HVRAD", json); }, /*own_process_group=*/true);
    if (!child.started()) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: fork failed with error '%s'",
              id, strerror(errno));
        roe_reply(request, FSMC_FORK_FAILED);
        return;
    }
    const pid_t sender = child.pid();
    bool timed_out = false;
    const ChildStatus status = child.wait_for(kMailSendLimit, timed_out);
    int code = FSMC_SUCCESS;
    std::string track = "Success";
    if (timed_out) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: sending e-mail notify failed "
              "due to child not exit after 30-seconds mail delivery, kill inner process group %i",
              id, static_cast<int>(sender));
        code = kMailNotSent;
        track = "Error for exit status 1";
    } else if (status.kind == ChildStatus::Kind::Unknown) {
        // The sender is gone without a status to judge: counted as sent.
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: waitpid with error '%s'", id,
              strerror(status.wait_errno));
    } else if (auto failure = roe_child_failure(status, "fsm_servicerunonelement", "object id", id, "mail send script",
                                                ghvra_mail_send_script)) {
        // A stopped sender would hold its group: end it as an overrun one.
        if (status.kind == ChildStatus::Kind::Stopped) kill(-sender, SIGKILL);
        code = kMailNotSent;
        track = *failure;
    }
    if (code == FSMC_SUCCESS) verbose_info("[hvrad] New e-mail notify sended successfully");
    roe_reply(request, code);
    if (request.object->Track_Flag == 1) roe_track(request, track);
}

// ---- NOTIFY_SMS SENDSMS -------------------------------------------------------------------

namespace {

// The send to every phone after the first: its caller has the first answer.
void send_sms_without_reply(const RoeRequest& request, std::initializer_list<std::string_view> values) {
    fsmcodec::Slots slots{};
    int filled = 0;
    if (!roe_fill_slots(request, values, slots, filled)) return;
    fsm_sendsmsdatagram_noreply(-1, filled, slots);
}

}  // namespace

void roe_notify_sms_sendsms(RoeRequest& request) {
    const hvrad_object& object = *request.object;
    verbose_info("[hvrad] Sending sms notify object '%ld'... ", request.object_id);
    int count = -1;
    hvrad_recordarray<hvrad_object_relation> relations;
    const int loaded = extract_hvradreletedobject(request.object_id, count, relations);
    if (loaded != FSMC_SUCCESS) {
        roe_reply(request, loaded);
    } else {
        bool replied = false;
        for (const auto& relation : relations) {
            const long phone_id = relation->Obj_Id;
            if (phone_id < 0) continue;
            std::unique_ptr<hvrad_object> phone;
            if (find_hvradobject_by_id(phone_id, phone) != FSMC_SUCCESS) continue;
            if (phone->Type != "SMARTPHONE") {
                warning("Notify releted object %ld is not of SmartPhone type '%s', ignoring notify send onto this "
                        "object",
                        phone_id, phone->Type.c_str());
                continue;
            }
            std::string section;
            if (roe_lookup_section(phone_id, phone->CommunicationSection_Id, section) != FSMC_SUCCESS) continue;
            if (!replied) {
                roe_gateway_command(request, fsm_sendsmsdatagram, {section, phone->Msp, object.Msp});
                replied = true;
            } else {
                send_sms_without_reply(request, {section, phone->Msp, object.Msp});
            }
            verbose_info("[hvrad] Sms notify sended successfully onto SmartPhone %ld", phone_id);
        }
        if (!replied) roe_reply(request, FSMC_NOT_FOUND);
    }
    if (object.Track_Flag == 1) roe_track(request, object.Msp);
}

// ---- SMARTPHONE COMMAND -------------------------------------------------------------------

void roe_smartphone_command(RoeRequest& request) {
    const long id = request.object_id;
    verbose_info("[hvrad] Processing smartphone object command '%ld'... ", id);
    int count = -1;
    hvrad_recordarray<hvrad_object_relation> relations;
    const int loaded = extract_hvradreletedobject(id, count, relations);
    roe_reply(request, loaded);
    const std::string payload(request.param(ROE_PAYLOAD));
    if (loaded != FSMC_SUCCESS) {
        verbose_info("[hvrad] No Halvora object releted to the incoming sms");
    } else {
        const auto sms = sms_commands(payload);
        if (!sms) {
            error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: incoming sms not in "
                  "SMSTOOL format, ignore current command via sms",
                  id);
            return;
        }
        verbose_info("[hvrad] SMS Command List: %s", sms->body.c_str());
        bool fired_any = false;
        for (const auto& command : sms->commands) {
            verbose_debug("[hvrad] Last sms command: %s, proceed with authomatism cascade", command.c_str());
            for (const auto& relation : relations) {
                const hvrad_object_relation& r = *relation;
                // Exactly as written: a command word in other letters is another command.
                if (r.Relation_Condition != command) {
                    if (!fired_any) verbose_info("[hvrad] No SMS command executed due to relation condition");
                    continue;
                }
                fired_any = true;
                const std::string child = std::to_string(r.Obj_Id);
                verbose_info("[hvrad] Executing SMS command ('%s','%s','%s')", child.c_str(), r.Action.c_str(),
                             r.Action_Value.c_str());
                if (fsmcore_logged(
                        send_runonelement(child, r.Action, r.Action_Value, "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"),
                        "FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: cannot send "
                        "request '%s' onto fsmcommand socket for object '%ld'. The return value is %d",
                        id, fsmreq::SERVICE_RUNONELEMENT.data(), static_cast<long>(r.Obj_Id)) == FSMC_SUCCESS)
                    verbose_info("[hvrad] SMS command executed successfully");
            }
        }
        verbose_info("[hvrad] Smartphone object command processed successfully");
    }
    if (request.object->Track_Flag == 1) roe_track(request, payload);
}

// ---- NOTIFY_VIDEO INSERT ------------------------------------------------------------------

void roe_notify_video_insert(RoeRequest& request) {
    const hvrad_object& object = *request.object;
    verbose_info("[hvrad] Creating new video notify onto database... ");
    const std::string now = std::to_string(time(nullptr));
    const int inserted =
        roe_core_request(request, fsmreq::FUNCTION_INSERTVIDEONOTIFY,
                         {object.Type, object.Values_Type, object.Msp, now, request.param(ROE_PAYLOAD),
                          request.param(ROE_OPTIONALS)});
    if (inserted != FSMC_SUCCESS) {
        roe_reply(request, inserted);
        return;
    }
    if (fsm_pushnotification_enableflag() != 1) {
        roe_reply(request, FSMC_SUCCESS);
        verbose_info("[hvrad] New video notify WITHOUT push notification created successfully");
        return;
    }
    const auto argv = push_argv(request.object_id);
    info("FSMCoreFunctions->fsm_servicerunonelement calling the push notification script %s %s %s %s %s %s %s",
         kPhpInterpreter.data(), argv[1].c_str(), argv[2].c_str(), argv[3].c_str(), argv[4].c_str(), argv[5].c_str(),
         argv[6].c_str());
    const int pushed = fsm_send_pushnotification(request.object_id);
    if (pushed != 0)
        error("[hvrad] New video notify created successfully, but push notification request failed with error code %d",
              pushed);
    else
        verbose_info("[hvrad] New video notify AND push notification created successfully");
    roe_reply(request, pushed);
}
