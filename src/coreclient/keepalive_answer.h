// The answer every long-running process gives to the watchdog's request for a
// sign of life (HVRA_PROCESS_SIGALIVE_REQUEST, SIGRTMAX-3): a console line,
// then PROCESSKEEPALIVERESPONSE to the core with the process's name and the
// time in seconds since the epoch, wait time "5"; a failure is logged.
//
// The answer opens a connection and logs, so it runs in the process's loop
// after the signal, never in the signal handler.
#pragma once

#include <string>
#include <string_view>

#include "process_kit.h"
#include "server_loop.h"

struct KeepAliveAnswer {
    // "[hvrad] <label> received a HVRA_PROCESS_SIGALIVE_REQUEST from watchdog, starting needed operations..."
    std::string_view label;
    // The first parameter of the response ("SQLiteSwapper").
    std::string_view process;
    // Heads the failure line: "<function> error notifying keepalive response to fsmcore".
    std::string_view function;
};

// Sends the answer now, to the core's socket at `core_socket`.
void answer_keepalive(const KeepAliveAnswer& answer, const std::string& core_socket);

// Answers in `loop` at every HVRA_PROCESS_SIGALIVE_REQUEST (installed without
// flags, so that a wait it interrupts ends at once). `core_socket` is the
// setting itself, read at each answer: a process reads its settings after its
// signals are set up. false after the set-up failure line (process_kit.h).
bool answer_keepalive_on(ServerLoop& loop, const KeepAliveAnswer& answer, const std::string& core_socket);
