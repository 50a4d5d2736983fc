// The dispatch table as data: a name reaches exactly one row whatever its
// case, the local and neighbour sockets know different names, every name a
// client can send has its row, the rows answered in the core come before the
// servant rows, and the inline writes are wired to the composer's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dispatch_table.h"
#include "fsmcore_requests.h"
#include "inline_statements.h"
#include "inline_updates.h"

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
    EXPECT_EQ(local.size(), 433u);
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

}  // namespace
