// The PESS panel's two mappings: every key of each, in any letter case; a
// text that is not a key gives none after its own error line.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "pess_commands.h"
#include "testsupport.h"
#include "logging.h"

namespace {

// Tables of inputs go through retrieve_commandtype and retrieve_panelrelationtype, and the
// optional string that comes back is compared with the row's. The first two tests look at return
// values alone; the third makes failing calls and looks at what they print. A missing mapping is
// std::nullopt, so an empty string returned in its place would fail the row. The log level is a
// global, which the third test sets and puts back.
TEST(PessMappings, CommandOfAValuesType) {
    // Keys must match whole: PESS_AREA_STATUS followed by a space has no command, so the input is
    // not trimmed.
    const struct {
        const char* values_type;
        std::optional<std::string> command;
    } cases[] = {
        {"PESS_AREA_STATUS", "SENDPESSAREASTATUSCOMMANDDATAGRAM"},
        {"pess_function_status", "SENDPESSFUNCTIONSTATUSCOMMANDDATAGRAM"},
        {"PESS_OUTPUT", "SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM"},
        {"Pess_Area_Lock", "SENDPESSAREALOCKCOMMANDDATAGRAM"},
        {"PESS_FUNCTION_LOCK", "SENDPESSFUNCTIONLOCKCOMMANDDATAGRAM"},
        {"PESS_H24ALARM_ENABLE", "SENDPESSH24ALARMENABLECOMMANDDATAGRAM"},
        {"PESS_INPUT_ENABLE", "SENDPESSINPUTENABLECOMMANDDATAGRAM"},
        {"PESS_PANELFLAG", "SENDPESSPANELFLAGCOMMANDDATAGRAM"},
        // Read-only fields have no command.
        {"PESS_AREA_READY", std::nullopt},
        {"PESS_H24ALARM_STATUS", std::nullopt},
        {"PESS_AREA_STATUS ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on after a failure, so the trace is what tells which input
        // failed.
        SCOPED_TRACE(c.values_type);
        EXPECT_EQ(retrieve_commandtype(c.values_type), c.command);
    }
}

TEST(PessMappings, RelationOfAnObjectType) {
    const struct {
        const char* type;
        std::optional<std::string> tipology;
    } cases[] = {
        {"PESS_AREA", "PESS_PANEL_AREA_RELATION"},
        {"PESS_AREA_CHILD", "PESS_AREA_CHILD_RELATION"},
        {"pess_function", "PESS_PANEL_FUNCTION_RELATION"},
        {"PESS_FUNCTION_CHILD", "PESS_FUNCTION_CHILD_RELATION"},
        {"PESS_H24ALARM", "PESS_PANEL_H24ALARM_RELATION"},
        {"PESS_H24ALARM_CHILD", "PESS_H24ALARM_CHILD_RELATION"},
        {"PESS_INPUT", "PESS_PANEL_INPUT_RELATION"},
        {"Pess_Input_Child", "PESS_INPUT_CHILD_RELATION"},
        {"PESS_OUTPUT", "PESS_PANEL_OUTPUT_RELATION"},
        // A panel flag is tied to no panel.
        {"PESS_PANELFLAG", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(retrieve_panelrelationtype(c.type), c.tipology);
    }
}

TEST(PessMappings, EachMissNamesItsCause) {
    // Kept so that the level set here does not leak into tests that run later in the same process.
    const int saved_level = ghvra_log_level;
    ghvra_log_level = 3;
    const struct {
        // The returned optional is thrown away here; only the printed text counts in this test.
        std::function<void()> call;
        const char* line;
    } cases[] = {
        {[] { retrieve_commandtype(""); }, "PESSutil->retrieve_commandtype error: parameter objtype is NULL or empty"},
        {[] { retrieve_commandtype("PESS_X"); },
         "PESSutil->retrieve_commandtype error: unknown/unimplemented object values type 'PESS_X'"},
        {[] { retrieve_panelrelationtype(""); },
         "PESSutil->retrieve_panelrelationtype error: parameter objtype is NULL or empty"},
        {[] { retrieve_panelrelationtype("PESS_X"); },
         "PESSutil->retrievepanelrelationtype error: unknown object type 'PESS_X'"},
    };
    for (const auto& c : cases) {
        const std::string out = hvratest::capture_stdout(c.call);
        // A substring search, so anything the logger puts around the message does not matter.
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    // Reached even when a row fails, because the loop above uses EXPECT and not ASSERT.
    ghvra_log_level = saved_level;
}

}  // namespace
