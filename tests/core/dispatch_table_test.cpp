// The dispatch table as data: a name reaches exactly one row whatever its
// case, the local and neighbour sockets know different names, every name a
// client can send has its row, the rows answered in the core come before the
// servant rows, and the inline writes are wired to the composer's rows. A
// row's count is checked before its handler runs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dispatch_table.h"
#include "fsmcore_requests.h"
#include "inline_statements.h"
#include "inline_updates.h"
#include "remotable_interfaces.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "logging.h"

namespace {

std::string upper(std::string_view s) {
    std::string u(s);
    for (auto& c : u) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return u;
}

TEST(DispatchTable, EveryNameReachesItsOwnRowInAnyCase) {
    for (const auto* table : {&fsmdispatch::local_entries(), &fsmdispatch::neighbour_entries()}) {
        std::set<std::string> seen;
        for (const auto& e : *table) {
            SCOPED_TRACE(std::string(e.name));
            // A second row with the same name would never be reached.
            EXPECT_TRUE(seen.insert(upper(e.name)).second);
            auto* const find =
                table == &fsmdispatch::local_entries() ? &fsmdispatch::find_local : &fsmdispatch::find_neighbour;
            std::string lower(e.name);
            for (auto& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(find(lower), &e);
            EXPECT_EQ(find(e.name), &e);
        }
    }
    EXPECT_EQ(fsmdispatch::find_local("NO_SUCH_REQUEST"), nullptr);
    // Neighbour names are unknown on the local socket and the other way round.
    EXPECT_EQ(fsmdispatch::find_local(fsmreq::M2MRUNONELEMENT), nullptr);
    EXPECT_EQ(fsmdispatch::find_neighbour(fsmreq::SERVICE_RUNONELEMENT), nullptr);
    // The odd spellings are names of their own.
    EXPECT_NE(fsmdispatch::find_local("UPDABENTELCENTRALSTATUS"), nullptr);
    EXPECT_EQ(fsmdispatch::find_local("UPDATEBENTELCENTRALSTATUS"), nullptr);
}

TEST(DispatchTable, PlacesFollowTheForms) {
    // The writes run in the core, the services in servants, whatever the
    // state of their handlers.
    EXPECT_TRUE(fsmdispatch::find_local(fsmreq::UPDATEEIBGROUPOBJECTSTATUS)->in_core());
    EXPECT_TRUE(fsmdispatch::find_local(fsmreq::RESUMEPROCESS)->in_core());
    EXPECT_FALSE(fsmdispatch::find_local(fsmreq::INSERTTRACKMESSAGE)->in_core());
    EXPECT_FALSE(fsmdispatch::find_local(fsmreq::UPDATESOLVOLOAD)->in_core());
    EXPECT_FALSE(fsmdispatch::find_local(fsmreq::SERVICE_TEST)->in_core());
    EXPECT_TRUE(fsmdispatch::find_local(fsmreq::SERVICE_DISCOVER2NEIGHBOUR)->wide());
    EXPECT_FALSE(fsmdispatch::find_local(fsmreq::SERVICE_DISCOVER2NEIGHBOUR)->takes_slots());
    for (const auto& e : fsmdispatch::neighbour_entries()) EXPECT_FALSE(e.in_core()) << e.name;
}

std::vector<std::string_view> names_of(const std::vector<fsmdispatch::Entry>& entries) {
    std::vector<std::string_view> names;
    for (const auto& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

// The names clients are given (fsmcore_request_names.def) and the rows of the
// core are the same two sets: a name without a row would be answered as
// unknown, a row without a name could never be asked.
TEST(DispatchTable, EveryClientNameHasItsRowAndEveryRowItsName) {
    std::vector<std::string_view> local = {
#define HVRA_FSMREQ_NAME(name) fsmreq::name,
#define HVRA_FSMREQ_NEIGHBOUR_NAME(name)
#include "fsmcore_request_names.def"
    };
    std::vector<std::string_view> neighbour = {
#define HVRA_FSMREQ_NAME(name)
#define HVRA_FSMREQ_NEIGHBOUR_NAME(name) fsmreq::name,
#include "fsmcore_request_names.def"
    };
    std::sort(local.begin(), local.end());
    std::sort(neighbour.begin(), neighbour.end());
    EXPECT_EQ(local.size(), 434u);
    EXPECT_EQ(neighbour.size(), 6u);
    EXPECT_EQ(names_of(fsmdispatch::local_entries()), local);
    EXPECT_EQ(names_of(fsmdispatch::neighbour_entries()), neighbour);
}

// The core tests the names it answers itself before the servant names; a row
// answered in the core after the first servant row is out of its place.
TEST(DispatchTable, RowsAnsweredInTheCoreComeFirst) {
    const auto& rows = fsmdispatch::local_entries();
    const auto first_servant = std::find_if(rows.begin(), rows.end(), [](const auto& e) { return !e.in_core(); });
    ASSERT_NE(first_servant, rows.end());
    for (auto it = first_servant; it != rows.end(); ++it) EXPECT_FALSE(it->in_core()) << it->name;
    EXPECT_GT(first_servant - rows.begin(), 0);
}

// Each of the composer's rows is served by its own handler, wired to the row
// of the same request with the FIFO form (the form without a FIFO for the
// rows written through the synchronous insert client); each built row of the
// FIFO form is one of the composer's. A row that posts without the composer,
// or a composer row that is wired nowhere or to another request's handler,
// shows here.
TEST(DispatchTable, InlineWritesAreTheComposersRows) {
    struct Wired {
        std::string_view request;
        decltype(fsmdispatch::InlineFifo::fn) handler = nullptr;
        decltype(fsmdispatch::InlineNoFifo::fn) insert_handler = nullptr;
    };
    const Wired handlers[] = {
#define HVRA_INLINE_ROW(request, handler, definition) {fsmreq::request, &handler, nullptr},
#define HVRA_INLINE_INSERT_ROW(request, handler, definition) {fsmreq::request, nullptr, &handler},
#include "inline_rows.def"
    };
    for (const auto& row : inlinesql::rows()) {
        SCOPED_TRACE(std::string(row.request));
        const auto* entry = fsmdispatch::find_local(row.request);
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->pending());
        const auto wired = std::find_if(std::begin(handlers), std::end(handlers),
                                        [&](const Wired& w) { return w.request == row.request; });
        ASSERT_NE(wired, std::end(handlers));
        if (row.through_insert_client) {
            const auto* form = std::get_if<fsmdispatch::InlineNoFifo>(&entry->handler);
            ASSERT_NE(form, nullptr) << "an insert row takes no FIFO in the dispatch table";
            EXPECT_EQ(form->fn, wired->insert_handler) << "wired to another request's handler";
            continue;
        }
        const auto* form = std::get_if<fsmdispatch::InlineFifo>(&entry->handler);
        ASSERT_NE(form, nullptr) << "not a FIFO write in the dispatch table";
        EXPECT_EQ(form->fn, wired->handler) << "wired to another request's handler";
    }
    for (const auto& entry : fsmdispatch::local_entries()) {
        if (entry.pending()) continue;
        // The panel users' writes depend on rows they look up first.
        const bool looks_up = entry.name.find("PNL10USERANDGROUP") != std::string_view::npos;
        if (std::holds_alternative<fsmdispatch::InlineFifo>(entry.handler) && !looks_up) {
            EXPECT_NE(inlinesql::find_row(entry.name), nullptr) << entry.name << " has no composer row";
        } else if (std::holds_alternative<fsmdispatch::InlineNoFifo>(entry.handler)) {
            const auto* row = inlinesql::find_row(entry.name);
            EXPECT_TRUE(row == nullptr || row->through_insert_client) << entry.name << " posts nothing";
        }
    }
}

struct Refused {
    std::string reply;  // what the client reads
    std::string log;    // the console
};

// Runs the row with `count` parameters ("x" each); a socket pair stands in for
// the client's connection.
Refused run_with(const fsmdispatch::Entry& entry, int count) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    UniqueFd core_end(sv[0]), client_end(sv[1]);
    fsmcodec::Request request;
    request.name = std::string(entry.name);
    request.param_count = count;
    request.params.assign(static_cast<size_t>(count), "x");
    fsmcodec::Slots slots{};
    for (int i = 0; i < count; ++i) slots[static_cast<size_t>(i)].assign("x");
    fsmdispatch::Call call;
    call.connection = core_end.get();
    call.request = &request;
    call.slots = &slots;
    Refused out;
    out.log = hvratest::capture_stdout([&] { EXPECT_TRUE(fsmdispatch::run(entry, call).has_value()); });
    core_end.reset();
    char buffer[4096];
    ssize_t n;
    while ((n = read(client_end.get(), buffer, sizeof buffer)) > 0) out.reply.append(buffer, static_cast<size_t>(n));
    return out;
}

class CountedRows : public testing::Test {
protected:
    void SetUp() override {
        saved_level_ = ghvra_log_level;
        ghvra_log_level = 3;
    }
    void TearDown() override { ghvra_log_level = saved_level_; }

private:
    int saved_level_ = 0;
};

// One count above and one below what a counted row takes: the row's line and
// FSMC-011 in the handler's reply form, and nothing else but the row's arrival
// line, since the handler never runs (it would ask the absent managers and log
// that).
TEST_F(CountedRows, AnyOtherCountIsRefusedBeforeTheHandlerRuns) {
    int counted = 0;
    for (const auto* table : {&fsmdispatch::local_entries(), &fsmdispatch::neighbour_entries()}) {
        for (const auto& e : *table) {
            if (!e.preamble.has_line()) continue;
            ++counted;
            EXPECT_FALSE(e.pending()) << e.name;
            const std::string line = std::string(e.preamble.head) + " error too few or too much parameters" +
                                     std::string(e.preamble.needed);
            for (const int count : {e.preamble.count + 1, e.preamble.count - 1}) {
                if (count < 0 || e.preamble.takes(count)) continue;
                SCOPED_TRACE(std::string(e.name) + " with " + std::to_string(count));
                const Refused out = run_with(e, count);
                EXPECT_NE(out.log.find(line), std::string::npos) << out.log;
                // The neighbour's length-framed reply writes its own text as well.
                if (e.preamble.answer != &answer_m2m_discovery_failure) {
                    const long lines = e.preamble.arrival.empty() ? 1 : 2;
                    EXPECT_EQ(std::count(out.log.begin(), out.log.end(), '\n'), lines) << out.log;
                }
                // A row's arrival line comes first, as the handler wrote it.
                if (!e.preamble.arrival.empty()) {
                    EXPECT_LT(out.log.find(std::string(e.preamble.arrival)), out.log.find(line)) << out.log;
                }
                const std::string status = e.wide() ? "LengthResponseIs: " : "Response Status: FSMC-011\n";
                EXPECT_EQ(out.reply.rfind(status, 0), 0u) << out.reply;
                if (e.wide()) {
                    EXPECT_NE(out.reply.find("Response Status: FSMC-011\n"), std::string::npos);
                }
            }
        }
    }
    EXPECT_GT(counted, 0);
}

// The lines whose wording is not the handler's own name and parameter list,
// and the handlers that refuse with their placeholder values.
TEST_F(CountedRows, OddLinesAndPlaceholderRepliesStay) {
    const struct {
        std::string_view request;
        int count;
        const char* line;
        const char* reply_holds;  // beyond the status
    } cases[] = {
        {fsmreq::SERVICE_RELOADDAILYSCHEDULE, 2,
         "FSMCoreFunctions->fsm_servicereloadalldailyschedule error too few or too much parameters: Object ID is "
         "needed",
         ""},
        {fsmreq::SERVICE_RETRIEVECONFIGURATION, 1,
         "FSMCoreFunctions->fsm_serviceretrieveconfiguration error too few or too much parameters: no parameters "
         "needed",
         "Invalid-Url"},
        {fsmreq::SERVICE_GETELEMENTSTATUS, 1,
         "FSMCoreFunctions->fsm_servicegetelementstatus error too few or too much parameters, ObjectId, "
         "RetriveFromDevice are needed",
         "Invalid-CurrentValue"},
        {fsmreq::SERVICE_GETELEMENTSTATUSARRAY, 0,
         "FSMCoreFunctions->fsm_servicegetelementstatusarray error too few or too much parameters, ObjectIds are "
         "needed",
         "Invalid-Values"},
        {fsmreq::SERVICE_ELEMENTHASCHANGED, 2,
         "FSMCoreFunctions->fsm_serviceelementhaschanged error too few or too much parameters, ObjectId, CallerId, "
         "CurrentValue are needed",
         "Invalid-Request"},
        {fsmreq::SERVICE_SEARCH4NEIGHBOURS, 3,
         "FSMCoreFunctions->fsm_servicesearch4neighbours error too few or too much parameters: IPM2MMulticast, "
         "M2MPort are needed",
         "Unknown-NeighbourList"},
        {fsmreq::SERVICE_ABBMACREADTAGDATA, 0,
         "FSMCoreFunctions->fsm_abbmacreadtagdata error too few or too much parameters, ABBMAC_Tag-ProgrammerId are "
         "needed",
         "Invalid-ExpireDateTime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request));
        const auto* entry = fsmdispatch::find_local(c.request);
        ASSERT_NE(entry, nullptr);
        const Refused out = run_with(*entry, c.count);
        EXPECT_NE(out.log.find(c.line), std::string::npos) << out.log;
        EXPECT_EQ(out.reply.rfind("Response Status: FSMC-011\n", 0), 0u) << out.reply;
        EXPECT_NE(out.reply.find(c.reply_holds), std::string::npos) << out.reply;
    }
}

// The count a row takes, a second one, and any count for a row without one.
TEST(Preamble, TakesItsCountsOnly) {
    constexpr auto two = fsmdispatch::counted(2, "H->f", ", A, B are needed");
    constexpr auto two_or_three = fsmdispatch::counted(2, "H->f", ", A, B are needed").or_count(3);
    constexpr fsmdispatch::Preamble any;
    EXPECT_TRUE(two.takes(2));
    EXPECT_FALSE(two.takes(3));
    EXPECT_TRUE(two_or_three.takes(3));
    EXPECT_FALSE(two_or_three.takes(1));
    EXPECT_TRUE(any.takes(0) && any.takes(64));
    EXPECT_FALSE(any.has_line());
}

}  // namespace
