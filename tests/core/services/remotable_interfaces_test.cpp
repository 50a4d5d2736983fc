// The five lists a box answers a neighbour's discovery with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remotable_interfaces.h"

namespace {

OfferedObject offered(std::string id, std::string name, std::string type, std::string values_type,
                      std::string value, bool readable, bool writable) {
    return {std::move(id), std::move(name), std::move(type), std::move(values_type), std::move(value), readable,
            writable};
}

TEST(DiscoveryLists, OneEntryPerObjectWithAMetaTypeAndAnAccessMode) {
    const DiscoveryLists lists = discovery_lists({
        offered("3", "Hall light", "EIBOBJECT", "EIS_1_Switching", "1", true, true),
        offered("5", "Door code", "EIBOBJECT", "5", "42", true, false),
        // No meta type for a group, none for an unknown type: left out.
        offered("6", "Group", "EIBGROUP", "1", "0", true, true),
        offered("7", "Thing", "NO_SUCH_TYPE", "x", "0", true, true),
        // Neither read nor written: nothing a neighbour could do with it.
        offered("8", "Hidden", "EVENT", "BOOLEAN", "0", false, false),
        offered("9", "Mail", "NOTIFY_EMAIL", "STRING", "", false, true),
    });
    EXPECT_EQ(lists.entries, 3u);
    EXPECT_EQ(lists.lists, (std::vector<std::string>{"3|5|9", "Hall light|Door code|Mail", "BOOLEAN|NUMERIC|STRING",
                                                     "1|42|", "READ-WRITE|READ-ONLY|WRITE-ONLY"}));
}

// Splitting a list at "|" gives its entries back, whatever the values hold.
TEST(DiscoveryLists, AValueNeverSplitsItsList) {
    const DiscoveryLists lists = discovery_lists({
        offered("3", "a|b", "SYSCMD", "STRING", "50% | 100%\nnext", true, true),
        offered("4", "plain", "SYSCMD", "STRING", "%7C", true, true),
    });
    ASSERT_EQ(lists.lists.size(), 5u);
    EXPECT_EQ(lists.lists[1], "a%7Cb|plain");
    EXPECT_EQ(lists.lists[3], "50%25 %7C 100%25%0Anext|%257C");
}

TEST(DiscoveryLists, NothingLeftGivesNoLists) {
    EXPECT_EQ(discovery_lists({}).entries, 0u);
    const DiscoveryLists none = discovery_lists({offered("6", "Group", "EIBGROUP", "1", "0", true, true)});
    EXPECT_EQ(none.entries, 0u);
    EXPECT_TRUE(none.lists.empty());
    EXPECT_EQ(discovery_placeholders(),
              (std::vector<std::string>{"Unknown-InterfacesIDList", "Unknown-InterfacesNameList",
                                        "Unknown-InterfacesTypeList", "Unknown-InterfacesValueList",
                                        "Unknown-InterfacesAccessModeList"}));
}

}  // namespace
