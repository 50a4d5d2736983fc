// A scenario's iterations (its Msp) and the wait between its commands (the
// optional parameter command_delay), as the run reads them.
#include <gtest/gtest.h>

#include <string>

#include "scenario_actions.h"
#include "logging.h"

namespace {

TEST(ScenarioSettings, Iterations) {
    ghvra_log_level = 0;
    const struct {
        const char* msp;
        int iterations;
    } cases[] = {
        {"", 1}, {"3", 3}, {"0", 0}, {"-2", -2}, {" 4", 4}, {"2x", -1}, {"x", -1}, {"99999999999", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_hvradscenario_iterations(c.msp), c.iterations) << c.msp;
}

TEST(ScenarioSettings, CommandDelayInMicroseconds) {
    ghvra_log_level = 0;
    const struct {
        const char* optionals;
        int microseconds;
    } cases[] = {
        {"", 0},
        {"other=1", 0},
        {"command_delay=0.5", 500000},
        {"command_delay=2.5", 2500000},
        {"COMMAND_DELAY=1", 1000000},
        {"x=1|command_delay=0.001", 1000},
        {"command_delay=60", 60000000},
        {"command_delay=0", 0},
        {"command_delay=0.0005", 0},  // below a millisecond
        {"command_delay=61", 0},      // beyond a minute
        {"command_delay=-1", 0},
        {"command_delay=1s", 0},
        {"command_delay=nan", 0},
        {"command_delay=", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_scenario_commandsdelay(c.optionals), c.microseconds) << c.optionals;
}

}  // namespace
