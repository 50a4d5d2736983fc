// SCENARIO EXECUTE and STOPEXECUTION (scenario_actions.cpp): the small
// checks of a scenario's settings and its stop flag, declared for the tests.
#pragma once

#include <csignal>
#include <string>

// The signal STOPEXECUTION sends to a running stoppable scenario.
#define HVRA_SCENARIO_STOP_SIGNAL (SIGRTMAX - 4)

// Set to 0 before a stoppable run and to 1 by the stop signal's handler.
extern volatile sig_atomic_t bsigstoprun;

// The iterations of Msp: 1 for an empty text, else the whole text as a
// decimal number (negative ones too), or -1 (logged) when it is not one.
int validate_hvradscenario_iterations(const std::string& text);

// The wait between two commands in microseconds from the optional parameter
// `command_delay` (seconds, 0 or 0.001 to 60); 0 (logged) when it is missing
// or not such a number.
int validate_scenario_commandsdelay(const std::string& optionals);

// The stop signal's handler: sets `bsigstoprun`, nothing else.
void service_runonelement_scenario_sigstop_handler(int signo);
