// The dispatch table as data: a name reaches exactly one row whatever its
// case, and the local and neighbour sockets know different names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dispatch_table.h"
#include "fsmcore_requests.h"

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

}  // namespace
