// The mapping of TYPE and Operation onto internal codes, walked over every
// row of the table, and the action table held against it.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "runonelement_actions.h"
#include "runonelement_mapping.h"

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int map(const RoeMappingRow& row, std::string_view type, std::string_view operation) {
    const std::string_view msp = row.field == RoeField::Msp ? row.field_value : "";
    const std::string_view values_type = row.field == RoeField::Values_Type ? row.field_value : "";
    return roe_map_operation(type, msp, values_type, operation);
}

// Every keyword of every row: as written, in lower case (TYPE, condition and
// Operation), with a letter after it (prefix keywords keep their code, exact
// ones give 0), and cut short by a letter (0).
TEST(RoeMapping, EveryRowAndKeyword) {
    for (const auto& row : roe_mapping_table()) {
        for (const auto& k : row.keywords) {
            if (k.keyword.empty()) break;
            SCOPED_TRACE(std::string(row.type) + " " + std::string(row.field_value) + " " + std::string(k.keyword));
            EXPECT_EQ(map(row, row.type, k.keyword), k.code);
            const std::string type_lc = lower(row.type);
            const std::string value_lc = lower(row.field_value);
            EXPECT_EQ(roe_map_operation(type_lc, row.field == RoeField::Msp ? value_lc : "",
                                        row.field == RoeField::Values_Type ? value_lc : "", lower(k.keyword)),
                      k.code);
            const std::string longer = std::string(k.keyword) + "X";
            EXPECT_EQ(map(row, row.type, longer), k.match == RoeMatch::Prefix ? k.code : ROE_CODE_UNKNOWN_OPERATION);
            const std::string shorter(k.keyword.substr(0, k.keyword.size() - 1));
            EXPECT_EQ(map(row, row.type, shorter), ROE_CODE_UNKNOWN_OPERATION);
        }
        // A conditioned TYPE whose field names none of its rows matches no row.
        if (row.field != RoeField::None) {
            EXPECT_EQ(roe_map_operation(row.type, "OTHER", "OTHER", "SETVALUE"), ROE_CODE_UNKNOWN_TYPE) << row.type;
        }
    }
}

// Cases written from the table as users meet it, independent of its rows.
TEST(RoeMapping, KnownCases) {
    const struct {
        const char* type;
        const char* msp;
        const char* values_type;
        const char* operation;
        int code;
    } cases[] = {
        {"EIBGROUP", "", "", "SETVALUE", 2},
        {"eibgroup", "", "", "setvalue", 2},
        {"EIBGROUP", "", "", "SETVALUEANDMORE", 2},
        {"EIBGROUP", "", "", "SET", ROE_CODE_UNKNOWN_OPERATION},
        {"EIBGROUP ", "", "", "SETVALUE", ROE_CODE_UNKNOWN_TYPE},
        {"NOSUCHTYPE", "", "", "SETVALUE", ROE_CODE_UNKNOWN_TYPE},
        {"", "", "", "SETVALUE", ROE_CODE_UNKNOWN_TYPE},
        {"CLOCK", "", "", "SETVALUE", 80},
        {"TIMESET", "", "", "SetValue", 110},
        {"TECHNOLIFEdom_PROPERTY", "", "", "SETVALUE_NORMAL", 611},
        {"TECHNOLIFEdom_CHANNEL", "", "", "SETVALUE_NORMAL", 617},
        {"TECHNOLIFEdom_CHANNEL", "", "", "SETVALUEX", ROE_CODE_UNKNOWN_OPERATION},
        {"TECHNOLIFEdom_ZONE", "", "", "setvalue_forced", 620},
        {"HESANX_AREA_CHILD", "hesanx_area_staymode", "", "SETVALUE", 601},
        {"HESANX_AREA_CHILD", "HESANX_AREA_NONE", "", "SETVALUE", ROE_CODE_UNKNOWN_TYPE},
        {"PESS_AREA_CHILD", "", "PESS_AREA_LOCK", "SETVALUE", 1703},
        {"PESS_AREA_CHILD", "PESS_AREA_LOCK", "", "SETVALUE", ROE_CODE_UNKNOWN_TYPE},  // the other field
        {"VIVALDI_CHANNEL", "", "", "PREV", 3302},
        {"ABB_MACDEVICE", "", "", "BLANK", 407},
        {"USER", "", "", "VOIPCALL", 1451},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.msp + c.values_type + " " + c.operation);
        EXPECT_EQ(roe_map_operation(c.type, c.msp, c.values_type, c.operation), c.code);
    }
}

// The codes that never have an action, every action row's code is one the
// mapping can give, and no code has two rows.
TEST(RoeMapping, ActionTableAgainstTheMapping) {
    std::set<int> mapped;
    for (const auto& row : roe_mapping_table())
        for (const auto& k : row.keywords)
            if (!k.keyword.empty()) mapped.insert(k.code);
    for (const int code : {10, 260, 261, 331, 332, 600}) {
        EXPECT_TRUE(mapped.count(code)) << code;
        EXPECT_EQ(roe_action_of(code), nullptr) << code;
    }
    std::set<int> seen;
    for (const auto& row : roe_action_table()) {
        EXPECT_TRUE(mapped.count(row.code)) << row.code;
        EXPECT_TRUE(seen.insert(row.code).second) << row.code;
        EXPECT_NE(row.action, nullptr) << row.code;
    }
    EXPECT_NE(roe_action_of(80), nullptr);
    EXPECT_NE(roe_action_of(110), nullptr);
}

}  // namespace
