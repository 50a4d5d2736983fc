// User-log entries, the bus intake's writer and video notifications.
#include "user_log.h"

#include <regex.h>
#include <strings.h>

#include <ctime>

#include "fsmcore_client.h"
#include "core_send.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "object_loading.h"
#include "related_events.h"
#include "request_codec.h"
#include "textconv.h"
#include "logging.h"

namespace {

using lineproto::equals_nocase;

constexpr std::string_view kNoValue = "NO-VALUE";

}  // namespace

int fsm_sendrunonelementrequest(long object_id, std::string_view action, std::string_view value,
                                std::string_view optionals, std::string_view hash_code) {
    const std::string id = std::to_string(object_id);
    const int rc = roe_send_to_core(fsmreq::SERVICE_RUNONELEMENT, {id, action, value, optionals, hash_code, "SERVICE"},
                                    "fsm_sendrunonelementrequest", object_id);
    if (rc != 0)
        error("FSMCoreFunctions->fsm_sendrunonelementrequest error sending action '%s' to object id '%ld' - error "
              "code %d",
              std::string(action).c_str(), object_id, rc);
    return rc;
}

int fsm_sendinsertlogentryrequest(std::string_view type, std::string_view level, std::string_view message,
                                  std::string_view arguments, std::string_view poster, std::string_view poster_type) {
    const std::string timestamp = std::to_string(static_cast<long long>(time(nullptr)));
    info("[hvrad] Sending request for insert new log entry : Type->'%s', LogLevel->'%s', Timestamp->'%s', "
         "Message->'%s', Arguments->'%s', Poster->'%s', PosterType->'%s'",
         std::string(type).c_str(), std::string(level).c_str(), timestamp.c_str(), std::string(message).c_str(),
         std::string(arguments).c_str(), std::string(poster).c_str(), std::string(poster_type).c_str());
    // The core puts every text between single quotes in its INSERT.
    std::string escaped;
    for (const char c : message) {
        escaped.push_back(c);
        if (c == '\'') escaped.push_back('\'');
    }
    const std::vector<std::string_view> values = {type, level, escaped, timestamp, poster, poster_type, arguments};
    for (size_t i = 0; i < values.size(); ++i)
        info("FSMCoreFunctions->fsm_sendinsertlogentryrequest param[ %zu ] = %s ", i, std::string(values[i]).c_str());
    const int rc = fsmcore_logged(roe_send_to_core(fsmreq::INSERTLOGMESSAGE, values, "fsm_sendinsertlogentryrequest", -1),
                                  "FSMCoreFunctions->fsm_sendinsertlogentryrequest error: cannot send request '%s' onto "
                                  "fsmcommand socket. The return value is %d",
                                  fsmreq::INSERTLOGMESSAGE.data());
    if (rc != 0) return rc;
    info("[hvrad] New log entry created successfully");
    return rc;
}

bool check_objecttypeneedstrack(std::string_view type) {
    const bool needs = !type.empty() && !equals_nocase(type, "NOTIFY_VIDEO");
    info("FSMCoreFunctions->check_objecttypeneedslog type %s needs log? %d", std::string(type).c_str(), needs);
    return needs;
}

bool check_objecttypeneedslog(std::string_view type) {
    static constexpr std::string_view kLogged[] = {"TECHNOLIFEsec_AREA", "TECHNOLIFEsec_ZONE",
                                                   "TECHNOLIFEsec_CENTRALWARNING", "SECURFORCE_AREA",
                                                   "SECURFORCE_ZONE", "SECURFORCE_CENTRALWARNING"};
    bool needs = false;
    for (const auto t : kLogged) needs = needs || equals_nocase(type, t);
    info("FSMCoreFunctions->check_objecttypeneedslog type %s needs log? %d", std::string(type).c_str(), needs);
    return needs;
}

int fsm_performinserttrack(const hvrad_object* object, const hvrad_object* parent, std::string_view type,
                           std::string_view level, std::optional<std::string_view> message,
                           std::optional<std::string_view> poster, std::string_view poster_type) {
    int result = 10;
    if (object != nullptr && check_objecttypeneedstrack(object->Type)) {
        info("FSMCoreFunctions->fsm_performinserttrack inserting new track for object ID->'%d' and value->'%s'",
             object->Id, object->Current_Value.c_str());
        result = fsmcore_inserttrack(object->Id, object->Current_Value);
    }
    // Without an object record the caller asks for the entry itself (the
    // video notifications of any poster); with one, only the kinds of object
    // that keep a user log get one.
    const bool needs_log = object == nullptr || check_objecttypeneedslog(object->Type) ||
                           (parent != nullptr && check_objecttypeneedslog(parent->Type));
    if (!needs_log) {
        info("FSMCoreFunctions->fsm_performinserttrack --- end");
        return result;
    }
    // The defaults come from the object, or from the parent when it stands alone.
    const hvrad_object* about = object != nullptr ? object : parent;
    std::string entry_message;
    if (message)
        entry_message = *message;
    else
        entry_message = about != nullptr ? "_HVRA_DBCONSTANT_" + about->Type + "_LOG_MESSAGE" : std::string(kNoValue);
    std::string entry_poster;
    if (poster)
        entry_poster = *poster;
    else
        entry_poster = about != nullptr ? std::to_string(about->Id) : std::string(kNoValue);
    std::string entry_type(type);
    if (object != nullptr && object->CommunicationSection_Id >= 0)
        entry_type += "_LOG_RECORD_CSID_" + std::to_string(object->CommunicationSection_Id);

    JsonValue arguments = JsonValue::object();
    if (auto json = hvrad_object_to_json(object)) arguments.set("obj", std::move(*json));
    if (auto json = hvrad_object_to_json(parent)) arguments.set("parentobj", std::move(*json));
    return fsm_sendinsertlogentryrequest(entry_type, level, entry_message, arguments.text(), entry_poster, poster_type);
}

int evaluate_actionvalue_as_regularexpression(const std::string& value, const std::string& pattern, int& matched) {
    regex_t expression;
    const int rc = regcomp(&expression, pattern.c_str(), REG_EXTENDED | REG_NOSUB);
    if (rc != 0) {
        char text[128];
        regerror(rc, &expression, text, sizeof text);
        error("FSMCoreFunctions->evaluate_actionvalue_as_regularexpression error: impossibile to compile regular "
              "expression, return code is %d (%s)",
              rc, text);
        return -1;
    }
    matched = regexec(&expression, value.c_str(), 0, nullptr, 0) == REG_NOMATCH ? 0 : 1;
    regfree(&expression);
    return 0;
}

// ---- Video notifications ----------------------------------------------------------

int fsm_insertvideonotify(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const std::string poster(params[4].view());
    std::unique_ptr<hvrad_object> poster_object;
    if (!equals_nocase(poster, kNoValue)) {
        int64_t id = 0;
        if (poster.empty() || strtol_whole(poster.c_str(), 10, id) != 0) {
            error("FSMCoreFunctions->fsm_insertvideonotify poster <%s> is not a valid object ID", poster.c_str());
            return fsmcore_response(connection, FSMC_INVALID_VALUE);
        }
        if (find_hvradobject_by_id(id, poster_object) != 0) poster_object.reset();
    }
    if (!poster_object)
        warning("FSMCoreFunctions->fsm_insertvideonotify error retrieving poster object with ID <%s>", poster.c_str());
    // The entry's time is taken when it is sent; the TimeStamp parameter is
    // not a field of the entry writer.
    const int rc = fsm_performinserttrack(nullptr, poster_object.get(), params[0].view(), params[1].view(),
                                          params[2].view(), params[4].view(), params[5].view());
    return fsmcore_response(connection, rc);
}
