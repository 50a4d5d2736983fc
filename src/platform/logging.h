// Logging family, banner and usage, and the result-code texts shared by every
// program of the suite. Every process of hvrad is forked from the supervisor and
// inherits the settings below as they were at fork time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "whole_number.h"

// Process-wide settings read by the logging family at every call.
extern int ghvra_log_level;      // 0..3, HVRA_LOG_LEVEL
extern int gverbose;             // -v
extern int ghvra_log_facility;   // LOG_LOCAL0; no key changes it
extern std::optional<std::string> ghvra_ipaddress;  // interface address, or the lookup's error text
extern int ghvra_current_logger_mask;
extern int ghvra_old_logger_mask;

#define HVRA_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

void critic(const char* format, ...) HVRA_PRINTF(1, 2);
void error(const char* format, ...) HVRA_PRINTF(1, 2);
void warning(const char* format, ...) HVRA_PRINTF(1, 2);
void debug(const char* format, ...) HVRA_PRINTF(1, 2);
// Whether debug writes anything now (the log level is set at the start).
bool debug_enabled();
void verbose_debug(const char* format, ...) HVRA_PRINTF(1, 2);
// Whether verbose_debug writes anything now: lets a caller skip the making of
// a text that only such a line would show.
bool verbose_debug_enabled();
void info(const char* format, ...) HVRA_PRINTF(1, 2);
void verbose_info(const char* format, ...) HVRA_PRINTF(1, 2);
// Whether info and verbose_info write anything now, for a caller that would
// otherwise make a text only such a line shows.
bool info_enabled();
bool verbose_info_enabled();
void logged_info(const char* format, ...) HVRA_PRINTF(1, 2);
void info_isa(const char* format, ...) HVRA_PRINTF(1, 2);
void byteinfo(const unsigned char* bytes, int count);
// A text of whole lines for the console alone (a daemon's traces), written as
// the family writes its own console lines: held while a ConsoleHold holds,
// colours dropped where the family drops them, and never waiting for a
// console that takes nothing now.
void console_print(const char* format, ...) HVRA_PRINTF(1, 2);

// A console copy never holds a process up. A piece of up to PIPE_BUF bytes
// (a line, or several whole lines) that standard output cannot take now (a
// pipe or FIFO that is full, a socket or terminal that does not poll
// writable) is dropped whole, and so is the rest of a longer line once a piece
// of it does not fit; the file status flags of standard output are never
// changed. Syslog says once when the copies began to drop
// ("logging->console standard output is full: ...") and, at the first copy
// that goes through again, how many were dropped ("... takes lines again: N
// console copies of log lines were dropped"), both as error lines, which the
// shipped log level keeps. A regular file takes every line.

// A process that ends tells the copies it dropped since its last count
// ("logging->console the process ends: N console copies of log lines were
// dropped"); nothing when it dropped none. A forked child counts only its
// own, and leaves it to its parent where the parent keeps it (below).
// prockit::end_process and a launched body's return call it, and exit()
// does (openlogfile registers it); a signal handler that ends its process at
// once cannot (syslog() takes a lock), so what it dropped stays untold.
void tell_console_drops_at_end();

// A process that forks a short-lived child for each request (the core's
// servants) keeps their end counts: each child forked after this call, and
// each child such a child forks, adds its count to a tally it shares with the
// process instead of a line of its own, and the sum is told ("logging->console
// N processes ended since the last count: M console copies of log lines were
// dropped", an error line) at most every 20 s: after a console line of the
// process, or by the child that ends when that much time has passed. What is
// left the process tells as it ends; a child that ends after it tells the
// tally itself. A process ended by a signal leaves its count untold, as
// before, and so does the tally of a parent killed by one.
void keep_childrens_console_drops();

// A critic line made ready for a fatal-signal handler, where nothing may be
// formatted, allocated or locked: stdio and syslog() take locks and fill
// buffers that the interrupted code may be holding half way. prepare() does
// all the formatting and opens a socket to the local syslog; write() then
// only reads the pid and the clock, copies bytes, and calls write(2) and
// sendto(2) (async-signal-safe). It writes the bytes critic() writes: the
// coloured console line and the syslog copy (LOG_CRIT, the text cut at 1023
// characters in both).
enum class FatalLineLevel { Critic, Error };

class PreparedCritic {
public:
    // `level` Error: the line error() would write (red, LOG_ERR), for a
    // process whose Part ends a fatal signal with an error line.
    void prepare(std::string_view text, FatalLineLevel level = FatalLineLevel::Critic);
    // Only the text; the frame, the syslog choice and the clock offset stay
    // as last prepared (a whole preparation reads the syslog mask and the
    // time zone). A line never prepared is prepared whole.
    void replace_text(std::string_view text);
    bool ready() const { return ready_; }
    void write() const;

private:
    static constexpr size_t kTextMax = 1023;
    char text_[kTextMax] = {};
    size_t length_ = 0;
    char before_pid_[16] = {};
    char after_pid_[48] = {};
    char end_[16] = {};
    int priority_ = 0;
    bool to_syslog_ = false;  // the syslog mask let LOG_CRIT through when prepared
    long utc_offset_ = 0;     // seconds, for the syslog time stamp
    bool ready_ = false;

    void copy_text(std::string_view text);
};

// A program run from a shell (the command-line client) writes its console
// lines in its own form: its own name in place of "[hvrad] ", the pid only
// when verbose, info lines only when verbose, and no syslog copy: its user
// reads the console, and a script that calls it in a loop would fill syslog.
// `tag` is the name with its blank ("[hvracmd] "), kept for the process.
void use_shell_console(const char* tag);

// A gateway daemon of the framework (pellixlibs) writes the framework's
// lines: "pellixlib " where the daemon's processes write "[hvrad] ", every
// level whatever HVRA_LOG_LEVEL and -v say (the framework has no such
// setting), info lines without the interface address, no verbose_info and
// byteinfo lines, and syslog under the program's own name. With
// `logged_info_written` false logged_info writes nothing (the framework's
// older edition). Call before openlogfile().
void use_framework_console(bool logged_info_written = true);
// A process started with its console on a log file or a pipe (the daemons of
// the framework, the ones the core runs as script runners, and the
// command-line client under scripts and the GET CGI): its console
// lines carry their colour sequences only while standard output is a
// terminal. The framework's console above is always so.
void use_colours_on_terminal_only();
// What standard output is (read by anyone, a terminal) is looked at once per
// process, at its first line and again in a forked child: a process that
// puts another file on its own standard output while it runs calls this
// before it logs again. A standard output on /dev/null, or closed, takes no
// console copies, and a line that the syslog mask drops too is not formatted.
void console_changed();
// The daemon's own lines again, for a process forked from one that had
// turned to the framework's: a test program that played a gateway daemon and
// then forks the core.
void leave_framework_console();

// A program whose standard output is its answer (the web service, a CGI)
// writes no console lines at all: every leveled line goes to syslog only,
// under `ident`, formatted into 1023 bytes; info lines are dropped. Call
// before openlogfile().
void use_syslog_only(const char* ident);

void openlogfile();
void closelogfile();
// Sets the syslog mask for `level`, stores it in `current_mask` and returns the previous mask.
int setloggermask(int level, int& current_mask);
void banner(FILE* stream);
void usage(const char* program_name);

inline constexpr const char* HVRA_VERSION_TEXT = "3.0.18_pellix [rev.821]";

// Which copy of the result-code table: the daemon's, or the variants kept by the
// web service and the command-line client.
enum class ResultTable { Daemon, WebService, CommandLine };

// "PREFIX-%03d" / "PREFIX-%04d" text of a result code.
std::string encode_return_value(int32_t ret_val, ResultTable table = ResultTable::Daemon);
// Number of a result text; 502 for every text it cannot read.
int decode_result_string(const char* res_str);

// The one form of every result-code text: `prefix` (with its hyphen) and the
// code zero-padded to `digits` ("DBMG-" 3 318 is "DBMG-318"). The table above
// picks prefix and width; a protocol's status line names its own prefix.
std::string result_code_text(std::string_view prefix, int digits, int32_t code);

// `value` in decimal, padded to `width` characters as printf pads it:
// "%0*ld" with `pad` '0' (the sign before the zeros), "%*ld" with ' ' (the
// blanks before the sign); a minus sign counts in the width. The numbers of
// the texts the core and the managers build for every request and reply,
// without a printf call. Widths beyond 20 are taken as 20.
struct DecimalText {
    char text[24];
    size_t size;
    std::string_view view() const { return {text, size}; }
};
DecimalText decimal_text(long value, int width, char pad = '0');
// The same appended to `out`, zero-padded.
void append_zero_padded(std::string& out, long value, int width);

// A result-code text taken apart without logging: the prefix is everything up
// to and with the first hyphen, which must follow 1 to 6 characters; the
// number is what follows it, read by `rule` (decode_result_string's is
// NumberRule::ResultCode).
struct ResultCodeParts {
    bool has_prefix = false;
    std::string_view prefix;  // "DBMG-"; empty without one
    NumberRead number;
    bool ok() const { return has_prefix && number.ok(); }
};
ResultCodeParts split_result_code(std::string_view text, NumberRule rule = NumberRule::ResultCode);
