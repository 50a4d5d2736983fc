// The editions of the gateway framework that the gateway daemons link, as
// data: each daemon was built against one edition, and what differs between
// them (version texts, the head and wording of the handler's parse lines, the
// wait-time rule, which lines reach the log) is one row here instead of a
// copy of the framework per daemon. A daemon names its edition once at start
// (use_edition); every library of the framework reads it from there.
#pragma once

#include <string_view>

namespace pellix {

struct Edition {
    std::string_view handler_version;  // GtwHandler::getVersion
    std::string_view core_version;     // libenvcore::core_request::get_version
    std::string_view db_version;       // libenvdb::db_request::get_version
    std::string_view base_version;     // libcbase_get_version

    // The handler's request parser: the head of its lines, the word its tag
    // lines name ("strtok parsing '...'"), and whether any text may follow
    // "Waittime: " (the wait time is not used).
    std::string_view parse_head;
    std::string_view tag_word;
    bool waittime_any_text;
    // setLastError also writes the text to the system log (logged_info).
    bool last_error_logged;
    // logged_info writes to the system log at all.
    bool logged_info_written;
    // The loop's signals: a notice line naming the handler first, and SIGPIPE
    // and SIGCHLD logged as errors instead of warnings.
    bool signal_notices;
    bool pipe_and_child_as_errors;
    // The handler loop of the newer edition: a "QUIT" call goes to every
    // gateway's willTerminate before the core's answer (the others answer
    // first and go to didReceiveCallFromCore); a pass that called no
    // gateway gives select's count of ready descriptors rather than the
    // bytes of the request it read.
    bool quit_waits_for_gateways;
    bool result_is_ready_count;
    // The lowest gateway descriptor the loop watches: a gateway registered
    // with a smaller one takes part in core calls only.
    int lowest_watched_fd;
    // compose_runonelement warns about each null address and session.
    bool warns_unsent_address;
};

// The framework of today's daemons.
inline constexpr Edition kEdition006{
    .handler_version = "0.0.6 [rev.20597]",
    .core_version = "0.0.4 [rev.16096]",
    .db_version = "0.0.5 [rev.16098]",
    .base_version = "0.0.5 [rev.16094]",
    .parse_head = "GtwHandler::CoreRequestParse",
    .tag_word = "strtok",
    .waittime_any_text = false,
    .last_error_logged = true,
    .logged_info_written = true,
    .signal_notices = false,
    .pipe_and_child_as_errors = false,
    .quit_waits_for_gateways = false,
    .result_is_ready_count = false,
    .lowest_watched_fd = 0,
    .warns_unsent_address = false,
};

// The older edition the SCS daemon (owngwd) links.
inline constexpr Edition kEdition004{
    .handler_version = "0.0.4 [rev.15466]",
    .core_version = "0.0.4 [rev.15464]",
    .db_version = "0.0.5 [rev.15465]",
    .base_version = "0.0.5 [rev.15553]",
    .parse_head = "GtwHandler::run",
    .tag_word = "xstrtok",
    .waittime_any_text = true,
    .last_error_logged = false,
    .logged_info_written = false,
    .signal_notices = true,
    .pipe_and_child_as_errors = true,
    .quit_waits_for_gateways = false,
    .result_is_ready_count = false,
    .lowest_watched_fd = 0,
    .warns_unsent_address = false,
};

// The newer edition the Hue daemon links: the handler loop 0.0.8 with its
// end-of-run call and gateways without a descriptor, and the database
// request on strings (db_request_strings.h). The core client and the base
// keep today's texts.
inline constexpr Edition kEdition008{
    .handler_version = "0.0.8",
    .core_version = kEdition006.core_version,
    .db_version = "0.0.9",
    .base_version = kEdition006.base_version,
    .parse_head = "GtwHandler::run",
    .tag_word = "strtok",
    .waittime_any_text = false,
    .last_error_logged = true,
    .logged_info_written = true,
    .signal_notices = false,
    .pipe_and_child_as_errors = false,
    .quit_waits_for_gateways = true,
    .result_is_ready_count = true,
    .lowest_watched_fd = 1,
    .warns_unsent_address = true,
};

// The process's edition (kEdition006 until a daemon names another). Also
// turns the process's logging into the framework's ("pellixlib " lines,
// "Cstylecode->" socket lines): every daemon of the framework calls it first.
void use_edition(const Edition& edition);
const Edition& edition();

}  // namespace pellix
