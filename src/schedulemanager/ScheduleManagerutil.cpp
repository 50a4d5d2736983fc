// The schedule manager's loop on the suite's one server loop: the minute tick
// on each timeout, its requests through the suite's one request listener, and
// the work of its signals (keep-alive answer, SIGTERM) done in the loop, never
// in a handler.
#include "ScheduleManagerutil.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "fsmcore_client.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "envutil.h"
#include "deadline_io.h"
#include "fsmcore_requests.h"
#include "keepalive_answer.h"
#include "process_kit.h"
#include "request_server.h"
#include "schedule_requests.h"
#include "server_loop.h"
#include "sockets.h"
#include "unique_fd.h"
#include "logging.h"
#include "whole_number.h"

namespace {

int32_t schedulemanagergrequest_number = 0;

// A client gets this long, from the accept, to deliver its whole request.
constexpr std::chrono::seconds kRequestTimeout{5};

void raise_turn() {
    if (++schedulemanagergrequest_number > 499999) schedulemanagergrequest_number = 0;
}

// What RUN sent ahead of its minute, so that the tick of that minute does not
// send it a second time (the due list is rebuilt for the same minute).
struct SentOperation {
    int object_id;
    schedulemanageroperation operation;
};

struct State {
    ScheduleObjects objects;
    ScheduleDueList due;
    int current_minute = -2;
    int isreloading = 0;
    std::vector<SentOperation> ran_ahead;
    UniqueFd listener;
};

State& state() {
    static State s;
    return s;
}

int due_count(const ScheduleDueList& due) { return due ? linkedlist_getelementcount(due) : 0; }

void remember_sent(const ScheduleDueList& due, std::vector<SentOperation>& out) {
    if (!due) return;
    for (auto* e = due->Head.get(); e != nullptr; e = e->NextElement.get()) {
        const auto* entry = e->Element.get();
        if (entry == nullptr || !entry->Object || !entry->Operation) continue;
        out.push_back({entry->Object->ObjectID, *entry->Operation});
    }
}

// Drops from the due list what RUN already sent for its minute.
void forget_ran_ahead(State& s) {
    for (auto& sent : s.ran_ahead) {
        schedulemanagerobject object;
        object.ObjectID = sent.object_id;
        schedulemanagernextoperation compared{&object, &sent.operation, 0};
        schedulemanager_compared_nextoperation = &compared;
        const int removed = linkedlist_delete(s.due, schedulemanager_nextoperation_isequal);
        if (removed > 0)
            info("ScheduleManagerutil->perform_ScheduleManager: operation for object %d (Action %s, Value %s) already "
                 "run on request at %02d:%02d",
                 sent.object_id, sent.operation.Action.c_str(), sent.operation.Value.c_str(),
                 sent.operation.StartAt / 60, sent.operation.StartAt % 60);
        schedulemanager_compared_nextoperation = nullptr;
    }
    s.ran_ahead.clear();
}

}  // namespace

int32_t get_schedulemanager_request_id() {
    if (schedulemanagergrequest_number >= INT32_MAX) schedulemanagergrequest_number = 0;
    return schedulemanagergrequest_number;
}

// ---- Sending the due operations ----------------------------------------------------------
std::string shedulemanager_perform_nextoperations(const ScheduleObjects& objects, ScheduleDueList* due) {
    std::string reply = hsmg::reply(hsmg::kDone);
    if (due == nullptr || !*due) {
        warning("ScheduleManagerutilutil->perform_ScheduleManagerutil: No operation in list");
        return reply;
    }
    for (auto* e = (*due)->Head.get(); e != nullptr; e = e->NextElement.get()) {
        schedulemanagernextoperation* entry = e->Element.get();
        if (entry == nullptr) continue;
        std::array<hvrad_fsmparam, 6> slots{};
        if (entry->Object == nullptr) {
            error("ScheduleManagerutilutil->schedulemanager_perform_nextoperations: error running operation, object "
                  "reference is null");
            continue;
        }
        slots[0].assign(std::to_string(entry->Object->ObjectID));
        if (entry->Operation == nullptr) {
            error("ScheduleManagerutilutil->schedulemanager_perform_nextoperations: error running operation for object "
                  "%d, operation reference is null",
                  entry->Object->ObjectID);
            continue;
        }
        // The texts were held to one slot each when the schedule was loaded.
        slots[1].assign(entry->Operation->Action);
        slots[2].assign(entry->Operation->Value);
        slots[3].assign(entry->Operation->Optionals);
        slots[4].assign("NO-HASHCODE");
        slots[5].assign("SERVICE");
        const int rc = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_RUNONELEMENT, slots, nullptr,
                                             FSMCORE_WAITTIME);
        if (rc == 0) {
            entry->Done = 1;
            const char* line = "ScheduleManagerutilutil->schedulemanager_perform_nextoperations sending scheduled "
                               "operation to fsmcore (Object ID %s, Action %s, Value %s, Optionals %s)";
            logged_info(line, slots[0].c_str(), slots[1].c_str(), slots[2].c_str(), slots[3].c_str());
            info(line, slots[0].c_str(), slots[1].c_str(), slots[2].c_str(), slots[3].c_str());
        } else {
            entry->Done = 0;
            error("ScheduleManagerutilutil->schedulemanager_perform_nextoperations error notifying scheduled operation "
                  "to fsmcore (Object ID %s, Action %s, Value %s, Optionals %s)",
                  slots[0].c_str(), slots[1].c_str(), slots[2].c_str(), slots[3].c_str());
        }
    }
    linkedlist_delete(*due, schedulemanager_nextoperation_isdone);
    for (auto* e = (*due)->Head.get(); e != nullptr; e = e->NextElement.get()) {
        const auto* entry = e->Element.get();
        if (entry == nullptr || !entry->Object || !entry->Operation) continue;
        const auto* op = entry->Operation;
        error("ScheduleManagerutil->schedulemanager_perform_nextoperations: schedule manager cannot execute operation: "
              "ObjectID %d, Action %s, Value %s, Optionals %s scheduled at %02d:%02d",
              entry->Object->ObjectID, op->Action.c_str(), op->Value.c_str(), op->Optionals.c_str(), op->StartAt / 60,
              op->StartAt % 60);
    }
    linkedlist_deinit(*due);
    if (schedulemanager_reload_nextoperationlist(objects, due) != 0)
        error("ScheduleManagerutil->schedulemanager_perform_nextoperations: error retrieving operation scheduled!");
    else
        verbose_info("ScheduleManagerutil->schedulemanager_perform_nextoperations: next operation list count %d ",
                     due_count(*due));
    return reply;
}

// ---- Reloading all schedules ------------------------------------------------------------
std::string schedulemanager_reload_allschedules(ScheduleDueList* due, ScheduleObjects* objects, int* isreloading) {
    std::string reply = hsmg::reply(hsmg::kLoadFailed);
    const int start = schedulemanager_clock_minute().value_or(-1);
    *isreloading = 1;
    linkedlist_deinit(*due);
    linkedlist_deinit(*objects);
    const int loaded = retrieve_schedulemanager_scheduleconfiguration(HVRA_SCHEDULEMANAGER_TODAYSCHEDULES, *objects, -1);
    if (loaded != 0 || linkedlist_getelementcount(*objects) < 1) {
        warning("ScheduleManagerutil->schedulemanager_reload_allschedules: retrieve_schedulemanager_scheduleconfiguration "
                "found 0 objects");
        *isreloading = 0;
        return hsmg::reply(hsmg::kDone);
    }
    const int end = schedulemanager_clock_minute().value_or(-1);
    info("ScheduleManagerutil->schedulemanager_reload_allschedules: reload started at %d and finished at %d", start, end);
    if (start >= 0 && end >= 0) {
        for (int minute = start; minute <= end; ++minute) {
            const int rc = schedulemanager_load_nextoperationlist(*objects, due, minute);
            info("ScheduleManagerutil->schedulemanager_reload_allschedules: loading operation for minute %d -> result %d",
                 minute, rc);
            // The send rebuilds the due list for the next minute; that list is
            // not the one wanted here and is dropped.
            const std::string sent = shedulemanager_perform_nextoperations(*objects, due);
            info("ScheduleManagerutil->schedulemanager_reload_allschedules: performing operation for minute %d -> result "
                 "%s",
                 minute, sent.c_str());
            linkedlist_deinit(*due);
        }
    }
    if (schedulemanager_reload_nextoperationlist(*objects, due) == 0) {
        reply = hsmg::reply(hsmg::kDone);
        verbose_info("ScheduleManagerutil->schedulemanager_reload_allschedules, next operation list count %d ",
                     due_count(*due));
    } else {
        error("ScheduleManagerutil->schedulemanager_reload_allschedules: error retrieving operation scheduled! %d "
              "nextoperations retrieved",
              due_count(*due));
    }
    out_map_schedulemanager(*objects, *due);
    *isreloading = 0;
    return reply;
}

// ---- The tick -------------------------------------------------------------------------------
namespace {

void tick() {
    State& s = state();
    debug("[hvrad] HSMG: Nothing to process in the last %d,%03ld seconds, proceed with polling FSM evaluation",
          ghvra_schedulemanagerloop_timeout_sec, static_cast<long>(ghvra_schedulemanagerloop_timeout_usec));
    if (!s.objects) {
        verbose_info("ScheduleManagerutil->perform_ScheduleManager error: cannot schedule and perform operations! Data "
                     "structures are empty (object list <%p>, next operations list <%p>)!",
                     static_cast<void*>(s.objects.get()), static_cast<void*>(s.due.get()));
        return;
    }
    const auto now = schedulemanager_clock_minute();
    if (!now) {
        error("ScheduleManagerutil->perform_ScheduleManager error: cannot initialize time structure! Cannot proceed to "
              "execute scheduled operations!");
        return;
    }
    if (s.isreloading) {
        error("ScheduleManagerutil->perform_ScheduleManager error: Schedule Manager is reloading schedule information, "
              "please try later");
        return;
    }
    const int d = std::abs(s.current_minute - *now);
    if (d == 0) {
        warning("ScheduleManagerutil->perform_ScheduleManager: scheduled operation for %02d:%02d already done", *now / 60,
                *now % 60);
        return;
    }
    if (d == 1) {
        verbose_info("ScheduleManagerutil->perform_ScheduleManager the difference (%d) between current time %d and saved "
                     "time %d is greater or equal to 1, performing scheduled operations...",
                     d, *now, s.current_minute);
        forget_ran_ahead(s);
        (void)shedulemanager_perform_nextoperations(s.objects, &s.due);
    } else {
        const char* line = "ScheduleManagerutil->perform_ScheduleManager the difference (%d) between current time %d and "
                           "saved time %d is greater or equal to 2, reloading all schedules structure... [maybe a date "
                           "and time change occurred?]";
        logged_info(line, d, *now, s.current_minute);
        verbose_info(line, d, *now, s.current_minute);
        s.ran_ahead.clear();
        (void)schedulemanager_reload_allschedules(&s.due, &s.objects, &s.isreloading);
    }
    if (const auto after = schedulemanager_clock_minute()) s.current_minute = *after;
}

// ---- Requests on the listening socket -------------------------------------------------------
const char* kNotWellFormed = "ScheduleManagerutilutil->perform_ScheduleManagerutil: not a local well formed request, "
                             "request tag: '%s' not parsed as ";

std::string reload_one(State& s, const hsmg::Request& request) {
    s.isreloading = 1;
    const NumberRead id = whole_number(request.object_id, NumberRule::Strtol32);
    if (!id) {
        error("ScheduleManagerutilutil->perform_ScheduleManagerutil: value for parameter 'ObjectID' '%s' is not numeric",
              request.object_id.c_str());
        s.isreloading = 0;
        return hsmg::reply(hsmg::kNotNumeric);
    }
    schedulemanager_reloading_objectid = static_cast<int>(id.value);
    const int deleted = linkedlist_delete(s.objects, schedulemanager_objectID_isequal);
    schedulemanager_reloading_objectid = -1;
    info("Deleted %d objects", deleted < 0 ? 0 : deleted);
    std::string reply;
    if (retrieve_schedulemanager_scheduleconfiguration(HVRA_SCHEDULEMANAGER_TODAYSCHEDULES, s.objects,
                                                       static_cast<int>(id.value)) != 0) {
        error("ScheduleManagerutil->perform_ScheduleManager: error retrieving schedule configuration!");
        reply = hsmg::reply(hsmg::kLoadFailed);
        // The due list may still point at the records just released: it is
        // built again from what is left before anything can use it.
        (void)schedulemanager_reload_nextoperationlist(s.objects, &s.due);
    } else if (schedulemanager_reload_nextoperationlist(s.objects, &s.due) != 0) {
        error("ScheduleManagerutil->perform_ScheduleManager: error retrieving operation scheduled! %d nextoperations "
              "retrieved",
              due_count(s.due));
        reply = hsmg::reply(hsmg::kLoadFailed);
    } else {
        verbose_info("ScheduleManagerutil->perform_ScheduleManager, next operation list count %d ", due_count(s.due));
        reply = hsmg::reply(hsmg::kDone);
    }
    out_map_schedulemanager(s.objects, s.due);
    s.isreloading = 0;
    return reply;
}

std::string answer(State& s, std::string_view bytes, int connection) {
    const hsmg::Request request = hsmg::parse_request(bytes);
    switch (request.fault) {
        case hsmg::Fault::None:
            break;
        case hsmg::Fault::RequestTag:
            error((std::string(kNotWellFormed) + "'Request: '").c_str(), request.bad_line.c_str());
            return hsmg::reply(hsmg::kMalformed);
        case hsmg::Fault::ObjectIdTag:
            error((std::string(kNotWellFormed) + "'ObjectID'").c_str(), request.bad_line.c_str());
            return hsmg::reply(hsmg::kMalformed);
        case hsmg::Fault::NoEmptyLine:
            error((std::string(kNotWellFormed) + "'\\n'").c_str(), request.bad_line.c_str());
            return hsmg::reply(hsmg::kMalformed);
    }
    switch (request.kind) {
        case hsmg::Kind::ReloadAll: {
            verbose_info("[hvrad] New request on local ScheduleManagerutil socket <%d>: Request: '%s'", connection,
                         request.name.c_str());
            s.ran_ahead.clear();
            std::string reply = schedulemanager_reload_allschedules(&s.due, &s.objects, &s.isreloading);
            if (const auto now = schedulemanager_clock_minute()) s.current_minute = *now;
            return reply;
        }
        case hsmg::Kind::Reload:
            return reload_one(s, request);
        case hsmg::Kind::Run: {
            if (s.isreloading) {
                error("ScheduleManagerutil->perform_ScheduleManager error: Schedule Manager is reloading schedule "
                      "information, please try later");
                return hsmg::reply(hsmg::kReloading);
            }
            remember_sent(s.due, s.ran_ahead);
            std::string reply = shedulemanager_perform_nextoperations(s.objects, &s.due);
            if (const auto now = schedulemanager_clock_minute()) s.current_minute = *now;
            return reply;
        }
        case hsmg::Kind::Other:
            break;
    }
    error("ScheduleManagerutilutil->perform_ScheduleManagerutil error: unsupported function '%s'", request.name.c_str());
    return hsmg::reply(hsmg::kUnsupported);
}

void serve_request(ReceivedRequest& received) {
    raise_turn();
    // A request may come in more than one piece: it is read on to its closing
    // empty line, within the bound and the deadline counted from the accept.
    std::string bytes(received.bytes);
    char buffer[hsmg::kRequestBound];
    while (!hsmg::request_complete(bytes)) {
        const ssize_t n = recv_before(received.connection.get(), buffer, hsmg::kRequestBound - bytes.size(),
                                      received.deadline);
        if (n <= 0) break;  // what came is judged as it stands
        bytes.append(buffer, static_cast<size_t>(n));
    }
    const std::string reply = answer(state(), bytes, received.connection.get());
    if (!send_whole(received.connection.get(), reply))
        error("ScheduleManagerutilutil->perform_ScheduleManagerutil error: send failed with error '%s'", strerror(errno));
}

RequestService request_service() {
    RequestService service;
    service.first_read = hsmg::kRequestBound;
    service.timeout = kRequestTimeout;
    service.shut_down = true;
    return service;
}

constexpr prockit::FatalSignal kFatalSignals[] = {
    {SIGSEGV, "ScheduleManager has received a 'Segmentation Fault' signal: check code"},
    {SIGABRT, "ScheduleManager has received an 'Abort' signal: check code, probably memory problem"},
};

constexpr KeepAliveAnswer kKeepAlive{"ScheduleManager", "ScheduleManager",
                                     "ScheduleManager->schedulemanagerutil_sigkeep_handler"};

}  // namespace

// ---- The process --------------------------------------------------------------------------
void perform_ScheduleManager(pid_t /*parent*/, int /*process_id*/) {
    State& s = state();
    ServerLoop loop;
    prockit::set_identity({"ScheduleManagerutil->perform_ScheduleManager", "ScheduleManager"});
    bool terminating = false;
    const bool handlers_set =
        prockit::install_fatal_signals(kFatalSignals) &&
        prockit::on_loop_signal(loop, SIGPIPE, [&terminating] {
            if (!terminating) verbose_info("[hvrad] ScheduleManager received a SIGPIPE, ignore it... ");
        }, SA_RESTART) &&
        prockit::on_loop_signal(loop, SIGCHLD, [&terminating] {
            if (!terminating)
                verbose_info("[hvrad] ScheduleManager received a SIGCHLD from childs that listen/speak, restart it... ");
        }, SA_RESTART) &&
        answer_keepalive_on(loop, kKeepAlive, ghvra_fsmcommand_socket_file) &&
        prockit::on_loop_signal(loop, SIGTERM, [&terminating] {
            verbose_info("[hvrad] Total SCHEDULEMANAGER request served: %012ld",
                         static_cast<long>(schedulemanagergrequest_number));
            terminating = true;
            prockit::end_process(0);
        }, 0);
    if (!handlers_set) prockit::end_process(1);

    parse_schedulemanagerconf_table(ghvra_database_config_table);

    if (retrieve_schedulemanager_scheduleconfiguration(HVRA_SCHEDULEMANAGER_TODAYSCHEDULES, s.objects, -1) != 0 ||
        linkedlist_getelementcount(s.objects) < 1)
        debug("ScheduleManagerutil->perform_ScheduleManager: retrieve_schedulemanager_scheduleconfiguration found 0 "
              "objects");
    const int built = schedulemanager_reload_nextoperationlist(s.objects, &s.due);
    verbose_info("ScheduleManagerutil->perform_ScheduleManager First operation list loading: %d nextoperations found",
                 due_count(s.due));
    if (built != 0) error("ScheduleManagerutil->perform_ScheduleManager: error retrieving operation scheduled!");
    out_map_schedulemanager(s.objects, s.due);

    s.listener = UniqueFd(make_local_socket(ghvra_schedulemanagercommand_socket_file, ghvra_sockets_backlog()));
    if (!s.listener) {
        error("ScheduleManagerutil->perform_ScheduleManager error: cannot initialize local schedulemanager commands "
              "endpoint");
        prockit::end_process(1);
    }
    if (const auto now = schedulemanager_clock_minute()) {
        s.current_minute = *now;
    } else {
        error("ScheduleManagerutil->perform_ScheduleManager error: cannot initialize time structure!");
        s.current_minute = -2;
    }

    loop.set_timeout(std::chrono::seconds(ghvra_schedulemanagerloop_timeout_sec) +
                     std::chrono::microseconds(ghvra_schedulemanagerloop_timeout_usec));
    loop.after_wake([](const ServerLoop::Wake&) { raise_turn(); });
    loop.on_idle(tick);
    // A client that connects and stays silent is watched by the loop until its
    // read time ends instead of being waited for: waiting would hold every
    // request queued behind it, and the tick, for the whole of that time.
    RequestListener requests(loop, s.listener.get(), request_service(), serve_request);
    const char* started = "[hvrad] ScheduleManager service loop started pid=%i";
    verbose_info(started, static_cast<int>(getpid()));
    logged_info(started, static_cast<int>(getpid()));
    for (;;) {
        if (loop.run() != 0)
            error("ScheduleManagerutil->perform_ScheduleManager select failed with error '%s'", strerror(errno));
    }
}
