// The EIB receiver and the clock-source tests (see eib_receiver.h).
#include "eib_receiver.h"

#include <strings.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "EIButil.h"
#include "fsmcore_client.h"
#include "child_process.h"
#include "db_select.h"
#include "fsmcore_requests.h"
#include "knx_clock.h"
#include "line_protocol.h"
#include "object_intake.h"
#include "object_loading.h"
#include "related_events.h"
#include "sql_quote.h"
#include "logging.h"
#include "whole_number.h"

namespace {

constexpr const char* kHead = "FSMCoreFunctions->fsm_receiveeibusdatagram";

// The track manager did not answer in time: after the first such answer the
// value is given up at once.
constexpr int kTrackManagerTimeout = 328;
constexpr int kTrackAttempts = 3;
constexpr useconds_t kTrackRetryPause = 300000;

// One telegram's servant: the group, the payload and the listeners.
class Receiver {
public:
    Receiver(std::string address, std::string payload, const hvrad_object& group)
        : address_(std::move(address)), payload_(std::move(payload)), group_(group), id_(group.Id) {}

    void run() {
        if (!update_group() || !load_listeners()) return;
        for (const auto& l : listeners_)
            if (!update_listener(*l)) return;
        if (!sent(fsmreq::CHECKEIBREQUESTS, {std::to_string(id_), "EIBALL", payload_})) return;
        if (!access_control() || !clock()) return;
        fire();
    }

private:
    // Sends one request of the receiver; false (logged) when it failed.
    bool sent(std::string_view name, const std::vector<std::string>& values) {
        const int rc = send_core_request(name, values);
        if (rc == 0) return true;
        log_failed(name, rc);
        return false;
    }
    void log_failed(std::string_view name, int rc) const {
        error("%s error processing object id %ld: cannot send request '%s' onto fsmcommand socket. The return value "
              "is %d",
              kHead, id_, std::string(name).c_str(), rc);
    }

    bool update_group() {
        if (lineproto::equals_nocase(group_.Current_Value, payload_)) return true;
        return sent(fsmreq::UPDATEEIBGROUPOBJECTSTATUS, {std::to_string(id_), payload_});
    }

    // The EIB objects that listen to the group, each once, at its first row.
    bool load_listeners() {
        const std::string query =
            "SELECT RO.PARENTOBJ_ID, RO.RELATION_CONDITION, RO.ACTION, RO.ACTION_VALUE, RO.ORDER_NUM, RO.ACCESS_MODE, "
            "RO.OPTIONAL, O.TYPE, O.TRACK_FLAG, O.MSP, O.TRACK_FLAG_ONREAD FROM HVRAD_OBJECT_RELATION RO, "
            "HVRAD_OBJECT O WHERE RO.CHILDOBJ_ID = " +
            std::to_string(id_) + " AND O.ID = RO.PARENTOBJ_ID AND O.TYPE = 'EIBOBJECT' AND RO.ACCESS_MODE <> "
                                  "'WRITE-ONLY';";
        queryrows rows;
        switch (select_rows_logged(
            query, 11, rows,
            {error_line("%s error: make_DBManager_local_query failed for releted objects of hvrad_object id %d", kHead,
                        static_cast<int>(id_)),
             verbose_info_line("[hvrad] No hvrad_object backrelated to object id %d, no more object status to update "
                               "onto database",
                               static_cast<int>(id_)),
             error_line("%s error processing object id %ld: dbmanager_parse_query_rows failed", kHead, id_)},
            DataRow::Needed)) {
            case SelectOutcome::QueryFailed:
            case SelectOutcome::SplitFailed: return false;
            case SelectOutcome::NoRows: return true;
            case SelectOutcome::Rows: break;
        }
        // A number column that is empty or unreadable counts as 0: a flag
        // that is not set.
        const auto flag = [](const std::string& text) {
            return static_cast<int32_t>(whole_number(text, NumberRule::Leading32).value);
        };
        for (int row = 1; row < rows.nrows; ++row) {
            const std::string parent = rows.value(row, 0);
            if (parent.empty()) {
                error("%s error processing object id %ld: Invalid relation field 'parentobj_id' value 'null'", kHead,
                      id_);
                return false;
            }
            const long listener_id = validate_hvradobject_id(parent);
            if (listener_id < 0 || listener_id > INT32_MAX) return false;
            bool known = false;
            for (const auto& l : listeners_) known = known || l->Obj_Id == listener_id;
            if (known) continue;
            auto l = std::make_unique<hvrad_eibobject_relation>();
            l->Obj_Id = static_cast<int32_t>(listener_id);
            l->Relation_Condition = rows.value(row, 1);
            l->Action = rows.value(row, 2);
            l->Action_Value = rows.value(row, 3);
            l->ChildObj_Order = flag(rows.value(row, 4));
            l->Access_Mode = rows.value(row, 5);
            l->Optional = rows.value(row, 6);
            l->Parent_Type = rows.value(row, 7).empty() ? "NO-VALUE" : rows.value(row, 7);
            l->Parent_Track_Flag = flag(rows.value(row, 8));
            l->Parent_Msp = rows.value(row, 9);
            l->Parent_Track_Flag_OnRead = flag(rows.value(row, 10));
            listeners_.push_back(std::move(l));
        }
        return true;
    }

    // The listener's value, its track and its one-shot reset. A value that
    // cannot be posted leaves the listener behind and goes on with the next;
    // a reset that cannot be posted stops the telegram.
    bool update_listener(const hvrad_eibobject_relation& l) {
        const std::string listener = std::to_string(l.Obj_Id);
        const int rc = send_core_request(fsmreq::UPDATEEIBOBJECTSTATUS, {listener, payload_, std::to_string(id_)});
        if (rc != 0) {
            log_failed(fsmreq::UPDATEEIBOBJECTSTATUS, rc);
            return true;
        }
        if (l.Parent_Track_Flag != 0) track(l.Obj_Id);
        if (l.Parent_Track_Flag_OnRead != 0) return sent(fsmreq::RESETTRACKFLAGONREAD, {listener, "0"});
        return true;
    }

    // The track manager may be busy flushing: the record is retried, but
    // not past its answer that it did not reply in time a second time.
    void track(long listener) {
        const auto message = track_message(listener, payload_, time(nullptr));
        for (int attempt = 1; attempt <= kTrackAttempts; ++attempt) {
            const int rc = send_core_request(fsmreq::INSERTTRACKMESSAGE, message);
            if (rc == 0) return;
            if ((attempt > 1 && rc == kTrackManagerTimeout) || attempt == kTrackAttempts) {
                // A value given up is always told, whatever the last code was:
                // a track row that vanishes without a line cannot be found.
                if (rc != kTrackManagerTimeout) usleep(kTrackRetryPause);
                log_failed(fsmreq::INSERTTRACKMESSAGE, rc);
                error("%s track data loss after <%d> retry", kHead, attempt);
                return;
            }
            usleep(kTrackRetryPause);
        }
    }

    // Access-control telegrams travel on EIS 15 groups.
    bool access_control() {
        if (group_.Values_Type != "15") return true;
        if (lineproto::starts_with_nocase(payload_, "C0")) {
            for (const auto& l : listeners_)
                if (!l->Parent_Msp.empty() && l->Parent_Msp == address_)
                    return sent(fsmreq::CHECKABBMACTRANSIT,
                                {address_, std::to_string(id_), payload_, std::to_string(l->Obj_Id)});
            return true;
        }
        if (lineproto::starts_with_nocase(payload_, "D2")) {
            // No listener: a placeholder. An empty parameter does not travel:
            // the core reads the empty value's header line as the next length
            // line and drops the request unanswered, so the room status would
            // be lost and the telegram's remaining work with it.
            const std::string last = listeners_.empty() ? "NO-VALUE" : std::to_string(listeners_.back()->Obj_Id);
            return sent(fsmreq::CHECKABBMACROOMSTATUS, {address_, std::to_string(id_), payload_, last});
        }
        return true;
    }

    // False only when the clock script could not be started.
    bool clock() {
        KnxClockKind kind;
        if (!knx_clock_kind(group_.Values_Type, kind)) return true;
        const int source = kind == KnxClockKind::Time   ? isknxtimesrc(group_.Msp)
                           : kind == KnxClockKind::Date ? isknxdatesrc(group_.Msp)
                                                        : isknxdatetimesrc(group_.Msp);
        if (source != 1) return true;
        const KnxClockChange change = read_knx_clock_telegram(kind, payload_, time(nullptr));
        if (change.outcome == KnxClockChange::Outcome::Unreadable) {
            if (kind == KnxClockKind::Time)
                error("%s error processing object id %ld: cannot evaluate <%s> as time format H:M:S", kHead, id_,
                      payload_.c_str());
            else
                error("%s error processing object id %ld: cannot evaluate <%s> as date format DD-MM-YYYY", kHead, id_,
                      payload_.c_str());
            return true;
        }
        if (change.outcome == KnxClockChange::Outcome::Unchanged) return true;
        const struct tm& c = change.current;
        const struct tm& n = change.next;
        switch (kind) {
            case KnxClockKind::Time:
                syslog(ghvra_log_facility | LOG_INFO,
                       "KNX time change: current is <%02d:%02d:%02d>, the next will be <%02d:%02d:%02d>, same date",
                       c.tm_hour, c.tm_min, c.tm_sec, n.tm_hour, n.tm_min, n.tm_sec);
                break;
            case KnxClockKind::Date:
                syslog(ghvra_log_facility | LOG_INFO,
                       "KNX date change: current is <%04d-%02d-%02d>, the next will be <%04d-%02d-%02d>, same time",
                       c.tm_year + 1900, c.tm_mon + 1, c.tm_mday, n.tm_year + 1900, n.tm_mon + 1, n.tm_mday);
                break;
            case KnxClockKind::DateTime:
                syslog(ghvra_log_facility | LOG_INFO,
                       "KNX date and time change: current is <%04d-%02d-%02d %02d:%02d:%02d>, the next will be "
                       "<%04d-%02d-%02d %02d:%02d:%02d>",
                       c.tm_year + 1900, c.tm_mon + 1, c.tm_mday, c.tm_hour, c.tm_min, c.tm_sec, n.tm_year + 1900,
                       n.tm_mon + 1, n.tm_mday, n.tm_hour, n.tm_min, n.tm_sec);
                break;
        }
        std::string date, time_of_day;
        if (!format_knx_clock(n, date, time_of_day)) {
            error("%s error processing object id %ld: cannot evaluate <%s> as time format %s with strftime", kHead, id_,
                  payload_.c_str(), kind == KnxClockKind::DateTime ? "YYYY:MM:DD HH:MM:SS" : "H:M:S");
            return true;
        }
        return set_clock(date, time_of_day);
    }

    bool set_clock(const std::string& date, const std::string& time_of_day) {
        ChildProcess::Options options;
        options.exec_failure_status = 255;
        ChildProcess script =
            ChildProcess::spawn(kKnxDateTimeScript, {"hvradatetimechange.sh", date, time_of_day}, options);
        if (!script.started()) {
            error("%s error processing object id %ld: fork failed with error '%s'", kHead, id_, strerror(errno));
            return false;
        }
        const ChildStatus status = script.wait();
        switch (status.kind) {
            case ChildStatus::Kind::Stopped:
                error("%s error processing object id %ld: knx datetime changing failed due to shell command stopped",
                      kHead, id_);
                break;
            case ChildStatus::Kind::Signaled:
                error("%s error processing object id %ld: knx datetime changing failed due to child exit for "
                      "signal=%d",
                      kHead, id_, status.value);
                break;
            case ChildStatus::Kind::Exited:
                if (status.value == 0) verbose_info("[hvrad] KNX datetime changed successfully");
                else
                    error("%s error processing object id %ld: knx datetime changing failed due to child exit with "
                          "status=%d",
                          kHead, id_, status.value);
                break;
            case ChildStatus::Kind::Unknown: break;
        }
        return true;
    }

    // The listeners' relations, each listener in list order; the relations
    // that bind a listener to groups are not fired, nor one back to this group.
    void fire() const {
        FiringPolicy policy;
        policy.handler = "fsm_receiveeibusdatagram";
        policy.log_id = id_;
        policy.parent_is_boolean = check_eistypeasboolean(group_.Values_Type.c_str()) != 0;
        const long group = id_;
        policy.take = [group](const hvrad_object_relation& r) {
            return r.Obj_Id != group && r.Web_Tipology != "EIBGROUPOBJECT_RELATION";
        };
        for (const auto& l : listeners_) fire_related_objects(l->Obj_Id, payload_, policy);
    }

    const std::string address_;
    const std::string payload_;
    const hvrad_object& group_;
    const long id_;
    hvrad_recordarray<hvrad_eibobject_relation> listeners_;
};

// One configured clock source of `name` with `address` as its value.
int is_clock_source(const std::string& address, const char* function, const char* name, const char* kind,
                    const char* none_line) {
    const std::string query = std::string("SELECT WC.VALUE FROM HVRA_WEB_CONFIGURATION WC WHERE WC.NAME = '") + name +
                              "' AND WC.VALUE = " + sql_text_literal(address) + ";";
    queryrows rows;
    const SelectLine failed = error_line(
        "FSMCoreFunctions->%s error: make_DBManager_local_query failed for configuration groupaddress <%s> as %s",
        function, address.c_str(), kind);
    if (select_rows_logged(query, 1, rows, {failed, verbose_info_line(none_line, address.c_str()), failed},
                           DataRow::Needed) != SelectOutcome::Rows)
        return 0;
    if (rows.nrows == 2) return 1;
    error("FSMCoreFunctions->%s error: more than one configuration groupaddress <%s> as %s", function, address.c_str(),
          kind);
    return 0;
}

}  // namespace

int isknxtimesrc(const std::string& group_address) {
    return is_clock_source(group_address, "isknxtimesrc", "knx_time_change_source", "time knx",
                           "[hvrad] No time knx groupaddress configured matching <%s>");
}
int isknxdatesrc(const std::string& group_address) {
    return is_clock_source(group_address, "isknxdatesrc", "knx_date_change_source", "date knx",
                           "[hvrad] No date knx groupaddress configured matching <%s>");
}
int isknxdatetimesrc(const std::string& group_address) {
    return is_clock_source(group_address, "isknxdatetimesrc", "knx_datetime_change_source", "date time knx",
                           "[hvrad] No date time knx groupaddress configured matching <%s>");
}

int fsm_receiveeibusdatagram(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const std::string address(params[0].view());
    const std::string object_text(params[1].view());
    const std::string payload(params[2].view());
    info("[hvrad] Receiving datagram from EIBGateway: GroupAddress->'%s', ObjectID->'%s', Payload->'%s'",
         address.c_str(), object_text.c_str(), payload.c_str());
    int replied = 0;
    // The gateway is released once the group is loaded: it never waits for the object model.
    const auto group = load_and_answer(connection, object_text, replied);
    if (!group) return replied;
    Receiver(address, payload, *group).run();
    return replied;
}
