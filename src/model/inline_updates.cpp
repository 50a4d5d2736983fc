// The core's handlers of the inline object-model writes: one handler per row
// of inline_rows.def, all of them the one function below. It composes the
// row's statements (inline_statements.h), writes the row's lines, posts
// through the main manager's non-query FIFO and replies. Generating the
// handlers from the rows means that no handler can exist without its row.
#include "inline_updates.h"

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsmcore_client.h"
#include "dbmanager_clients.h"
#include "envutil.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "inline_statements.h"
#include "process_kit.h"
#include "textconv.h"
#include "logging.h"

namespace {

using inlinesql::Refusal;

// The rows' positions in inline_rows.def, the order of inlinesql::rows().
enum RowIndex : size_t {
#define HVRA_INLINE_ROW(request, handler, definition) k_##handler,
#include "inline_rows.def"
};

// Called directly, without a client (the core's own discovery handling), a
// handler writes no reply and gives its code.
int reply(int connection, int code) { return connection < 0 ? code : fsmcore_response(connection, code); }

// The reply of a row: its code, and for a row that replies a new id that id
// (or the row's placeholder when there is none).
int reply_row(const inlinesql::InlineRow& row, int connection, int code, long new_id = 0) {
    if (row.new_id_placeholder.empty() || connection < 0) return reply(connection, code);
    const std::string id = code == FSMC_SUCCESS ? std::to_string(new_id) : std::string(row.new_id_placeholder);
    fsmcore_response(connection, code, {id});
    return code;
}

// One statement through the synchronous insert client: 0 and the new row's
// id, or the client's failure number (13 when the manager reports success
// without an id, so that no caller takes row 0 for its new row).
int insert_statement(const char* handler, std::string statement, long& new_id) {
    if (!statement.empty() && statement.back() == '\n') statement.pop_back();
    int id = 0;
    const int rc = dbmanager_insert_request(ghvra_database_internet_port, statement, id);
    if (rc != 0) {
        error("FSMCoreFunctions->%s error: dbmanager_insert_request failed with %d", handler, rc);
        return rc;
    }
    if (id <= 0) {
        error("FSMCoreFunctions->%s error: dbmanager_insert_request gave no row id", handler);
        return FSMC_DATABASE_FAILED;
    }
    new_id = id;
    return FSMC_SUCCESS;
}

// The progress line of the row's statement `i` (1 the second, 2 the third), when it has one.
void follow_progress(const inlinesql::InlineRow& row, size_t i, std::span<const std::string_view> values) {
    const std::string_view own = i == 1 ? row.second_progress : row.third_progress;
    if (own.empty() || !verbose_info_enabled()) return;
    const std::string line = i == 1 ? inlinesql::second_progress_line(row, values)
                                    : inlinesql::third_progress_line(row, values);
    verbose_info("%s", line.c_str());
}

// ---- The handler ------------------------------------------------------------------------

// A row's handler and source names as C strings for its lines, on the stack
// (the table's names fit, checked at build time).
struct RowNames {
    explicit RowNames(const inlinesql::InlineRow& row) {
        copy(handler, row.log());
        copy(source, row.source);
    }
    char handler[inlinesql::kNameRoom];
    char source[inlinesql::kNameRoom];

private:
    static void copy(char (&to)[inlinesql::kNameRoom], std::string_view from) {
        std::memcpy(to, from.data(), from.size());
        to[from.size()] = '\0';
    }
};

int run_inline_update(RowIndex index, int connection, int count, const fsmcodec::Slots& params,
                      int nonquery_fifo) {
    const inlinesql::InlineRow& row = inlinesql::rows()[index];
    // The names as C strings, made where a line names them: the core answers
    // these requests itself, and each allocation between two forks is a write
    // to a heap page the last servant shares.
    const RowNames names(row);
    const char* handler = names.handler;
    const char* source = names.source;
    if (count != row.count) {
        const char* named = row.count_line_handler.empty() ? handler : row.count_line_handler.data();
        fsmcore_wrong_count_line(std::string(source) + "->" + named,
                                 std::string(row.needed_separator) + std::string(row.needed));
        return reply_row(row, connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    // The row's count fits the slots, so these are the request's values (on
    // the stack, for the same reason).
    std::array<std::string_view, fsmcodec::kSlotCount> slot_values;
    for (int i = 0; i < count; ++i) slot_values[static_cast<size_t>(i)] = params[static_cast<size_t>(i)].view();
    const std::span<const std::string_view> values(slot_values.data(), static_cast<size_t>(count));
    const inlinesql::Composed composed = inlinesql::compose(row.request, values);

    if (!row.opening.empty()) verbose_info("%s", row.opening.data());
    // Made only when it is written: the core answers these requests itself,
    // and a text it builds between two forks is pages the last servant shares.
    if (row.progress_at_info ? info_enabled() : verbose_info_enabled()) {
        const std::string line = inlinesql::progress_line(row, values);
        if (row.progress_at_info)
            info("%s", line.c_str());
        else
            verbose_info("%s", line.c_str());
    }
    if (!row.syslog_line.empty()) logged_info("%s", row.syslog_line.data());

    if (composed.refusal == Refusal::InvalidId) {
        error("%s->%s error: parameter %d '%s' is not a valid Id", source, handler, composed.slot + 1,
              params[static_cast<size_t>(composed.slot)].c_str());
        return reply_row(row, connection, FSMC_INVALID_VALUE);
    }
    // With its own request name and count, a row refuses nothing else.
    if (composed.refusal) {
        error("%s->%s error: statement of %zu characters is longer than %zu, values refused", source, handler,
              composed.size, composed.limit);
        return reply_row(row, connection, FSMC_INVALID_VALUE);
    }

    if (row.through_insert_client) {
        long new_id = 0;
        for (size_t i = 0; i < composed.statements.size(); ++i) {
            if (i > 0) {
                prockit::short_pause(std::chrono::microseconds{5});
                follow_progress(row, i, values);
            }
            if (const int rc = insert_statement(handler, composed.statements[i], new_id); rc != FSMC_SUCCESS)
                return reply_row(row, connection, rc);
        }
        return reply_row(row, connection, FSMC_SUCCESS, new_id);
    }
    if (composed.statements.empty()) verbose_info("[hvrad] FSMCoreFunctions->%s: nothing to change", handler);
    for (size_t i = 0; i < composed.statements.size(); ++i) {
        if (i > 0) {
            prockit::short_pause(std::chrono::microseconds{10});
            follow_progress(row, i, values);
        }
        if (dbmanager_post_nonquery(nonquery_fifo, composed.statements[i]) < 0) {
            error("%s->%s error: dbmanager_post_nonquery failed", source, handler);
            return reply(connection, FSMC_DATABASE_FAILED);
        }
    }
    if (!row.closing.empty()) verbose_info("%s", row.closing.data());
    return reply(connection, FSMC_SUCCESS);
}

// ---- RESUMEPROCESS ------------------------------------------------------------------------

enum class Waiting { Yes, No, Unknown };

// Whether a row of HVRAD_REQUEST still names `pid` as the servant that waits
// for it (pending, or just marked answered or expired by the one resuming it).
Waiting request_names(long pid) {
    std::unique_ptr<queryresults> results;
    const std::string query = "SELECT R.ID FROM HVRAD_REQUEST R WHERE R.SERVANT_PID = " + std::to_string(pid) + ";";
    if (make_DBManager_local_query(query, results) != 0 || !results) return Waiting::Unknown;
    if (strncasecmp(results->ResponseStatus.c_str(), "DBMG-000", 8) != 0) return Waiting::Unknown;
    return results->TotalRows >= 2 ? Waiting::Yes : Waiting::No;
}

}  // namespace

int fsm_resumeprocess(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const char* text = params[0].c_str();
    verbose_info("[hvrad] Resuming process: Pid->'%s'", text);
    // 0 and negative numbers would signal whole process groups.
    int64_t pid = 0;
    if (*text == '\0' || strtol_whole(text, 10, pid) != 0 || pid <= 0 || pid > INT_MAX) {
        error("FSMCoreFunctions->fsm_resumeprocess error  processing object pid %s: not a valid process id", text);
        return reply(connection, FSMC_INVALID_VALUE);
    }
    // Only a servant of this core that a waiting request names: a pid taken
    // from a request or a stale row may since belong to any other process.
    if (prockit::parent_of(static_cast<pid_t>(pid)) != getpid()) {
        error("FSMCoreFunctions->fsm_resumeprocess error  processing object pid %s: not a servant of this core, "
              "not resumed",
              text);
        return reply(connection, FSMC_RESUME_FAILED);
    }
    switch (request_names(pid)) {
        case Waiting::Unknown:
            error("FSMCoreFunctions->fsm_resumeprocess error  processing object pid %s: make_DBManager_local_query "
                  "failed for the requests waiting on it",
                  text);
            return reply(connection, FSMC_DATABASE_FAILED);
        case Waiting::No:
            error("FSMCoreFunctions->fsm_resumeprocess error  processing object pid %s: no request waits on this "
                  "servant, not resumed",
                  text);
            return reply(connection, FSMC_RESUME_FAILED);
        case Waiting::Yes: break;
    }
    if (kill(static_cast<pid_t>(pid), SIGCONT) != 0) {
        error("FSMCoreFunctions->fsm_resumeprocess error  processing object pid %s: kill failed with error '%s'", text,
              strerror(errno));
        return reply(connection, FSMC_RESUME_FAILED);
    }
    return reply(connection, FSMC_SUCCESS);
}

// ---- The named handlers: one per row, each the one handler on its row ----------------

#define HVRA_INLINE_ROW(request, handler, definition)                                          \
    int handler(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo) { \
        return run_inline_update(k_##handler, connection, count, params, nonquery_fifo);       \
    }
#define HVRA_INLINE_INSERT_ROW(request, handler, definition)                  \
    int handler(int connection, int count, const fsmcodec::Slots& params) {   \
        return run_inline_update(k_##handler, connection, count, params, -1); \
    }
#include "inline_rows.def"
