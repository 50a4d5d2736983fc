/*
 * Turns the argument list into a CommandLine record in two passes and a closing check. The first
 * pass looks for a debug switch and opens up the log, so that the debug lines of the second pass
 * get through. The second takes one option at a time and fills the record, ignores a bad value or
 * refuses the whole line. A refusal or a version request returns early with a result; otherwise
 * result stays unset and the daemon goes on. The syslog mask changed on the way belongs to the
 * whole process.
 */
#include "owngwd_command_line.h"

#include <syslog.h>

#include "Tarsel02.h"

namespace owngwd {

namespace {

// A text with a single dash, such as "-5", is no option here and goes on to the numeric checks.
bool is_option(const std::string& text) { return text.rfind("--", 0) == 0; }

// Fields filled so far stay in the record. The caller must return right away, or later options
// would still be handled.
CommandLine& refuse(CommandLine& line) {
    line.printed = kFailureLine;
    line.result = -1;
    return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    for (const std::string& arg : args) {
        if (arg != "--debug" && arg != "--d") continue;
        syslog(LOG_NOTICE, "CommandLine Parameter \"%s\" Found: activating Logging for DEBUG", arg.c_str());
        // This mask holds until a "--loglevel" in the second pass replaces it.
        setlogmask(LOG_UPTO(LOG_DEBUG));
        for (size_t i = 0; i < args.size(); ++i)
            syslog(LOG_DEBUG, "CommandLine Parameter N\xB0%d: \"%s\"", static_cast<int>(i), args[i].c_str());
        break;
    }
    if (!args.empty()) {
        syslog(LOG_DEBUG, "Parsing commandline filename.");
        // A substring is enough, so a program name with a path before it passes; a mismatch is
        // logged and parsing goes on.
        if (args[0].find(kDaemonName) == std::string::npos)
            syslog(LOG_WARNING, "Program filename isn't corrent: should be \"%s\", but is \"%s\"", kDaemonName,
                   args[0].c_str());
    }
    const size_t count = args.size();
    for (size_t i = 1; i < count; ++i) {
        const std::string& arg = args[i];
        syslog(LOG_DEBUG, "Search to Handling parameter \"%s\"", arg.c_str());
        const bool has_value = i + 1 < count;
        // Read ahead before the option is known. A branch that takes the value steps i itself, so
        // that the loop does not meet the value as an option.
        const std::string value = has_value ? args[i + 1] : std::string();
        const auto invalid = [&](int level) {
            syslog(level, "Invalid command line parameter value for \"%s\": %s", arg.c_str(), value.c_str());
        };
        const auto missing = [&](int level) {
            syslog(level, "Missing command line parameter value for \"%s\"", arg.c_str());
        };
        if (arg == "--loglevel") {
            // The index is not moved here, so "--loglevel --id 5" still sets the runner id to 5.
            if (!has_value || is_option(value)) {
                syslog(LOG_ERR, "Ignored but Missing command line parameter value for \"%s\"", arg.c_str());
                continue;
            }
            ++i;
            const int level = Tarsel02::StringToInteger(value);
            if (level < 0 || level > 7) {
                syslog(LOG_ERR, "Wanted (%d) LOG level is out of range [0..7]", level);
            } else {
                // The mask lets through the given priority and the more urgent ones below it: 4
                // passes 0 to 4.
                setlogmask(LOG_UPTO(level));
                syslog(LOG_NOTICE, "Log Level Moved To %d", level);
            }
        } else if (arg == "--id") {
            if (!has_value) {
                missing(LOG_CRIT);
                return refuse(line);
            }
            const int id = Tarsel02::StringToInteger(value);
            // Ids start at 1, which keeps -1 free to mean that none was given.
            if (is_option(value) || id < 1) {
                invalid(LOG_CRIT);
                return refuse(line);
            }
            ++i;
            line.RunnerId = id;
            syslog(LOG_NOTICE, "PELLIX RunnerID is set to: %d", id);
        } else if (arg == "--caller") {
            if (!has_value) {
                missing(LOG_ERR);
                continue;
            }
            ++i;
            if (is_option(value)) {
                invalid(LOG_ERR);
                continue;
            }
            syslog(LOG_NOTICE, "Caller ID is: \"%s\"", value.c_str());
            const int id = Tarsel02::StringToInteger(value);
            // A positive id is stored even though the check after the loop refuses it. Zero or
            // less puts -1 back, so in "--caller 7 --caller 0" the last one counts.
            if (id > 0) {
                line.CallerId = id;
                syslog(LOG_NOTICE, "PELLIX callerID is set to: %d", id);
            } else {
                invalid(LOG_ERR);
                line.CallerId = -1;
            }
        } else if (arg == "--version" || arg == "--v" || arg == "-v") {
            syslog(LOG_DEBUG, "Requiring Version from CommandLine");
            line.printed = std::string("Version ") + kDaemonVersion + "\n";
            // Returning here passes over the closing checks, so a version request needs no "--id".
            line.result = 0;
            return line;
        } else if (arg == "--input" || arg == "--callervalue") {
            std::string& field = arg == "--input" ? line.InputValue : line.CallerValue;
            // Reset first, so that a repeated option without a usable value does not keep the
            // earlier one.
            field = "NO-VALUE";
            if (!has_value) continue;
            ++i;
            if (is_option(value)) {
                invalid(LOG_ERR);
                continue;
            }
            field = value;
            syslog(LOG_NOTICE, arg == "--input" ? "PELLIX input value set to: %s" : "PELLIX callervalue set to: %s",
                   value.c_str());
        } else if (arg == "--gatewayport") {
            if (!has_value) {
                missing(LOG_ERR);
                return refuse(line);
            }
            ++i;
            if (is_option(value)) {
                invalid(LOG_ERR);
                continue;
            }
            const int port = Tarsel02::StringToInteger(value);
            if (port <= 0) {
                invalid(LOG_ERR);
                line.GatewayPort = -1;
            } else {
                line.GatewayPort = port;
                syslog(LOG_NOTICE, "%s GatewayPort is set to: %d", kDaemonName, port);
            }
        } else if (arg == "--scsoffline") {
            syslog(LOG_DEBUG, "Requiring NO connection on SCSBus: Just Offline simulation");
            line.ScsOffline = true;
        } else {
            syslog(LOG_DEBUG, "...CMDLParameter doesn't match to any");
        }
    }
    if (line.CallerId > 0) {
        syslog(LOG_ERR, "Runner Can't be Called from a PELLIX Object.");
        return refuse(line);
    }
    if (args.empty()) {
        syslog(LOG_EMERG, "System error: empty commandline found!");
        return refuse(line);
    }
    if (line.RunnerId == -1) {
        syslog(LOG_ERR, "Missing ID of Runner's Object: use \"%s IDvalue\" parameter", "--id");
        return refuse(line);
    }
    return line;
}

}  // namespace owngwd
