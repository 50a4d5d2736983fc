// What the bus children of every gateway do alike, whatever their bus: their
// signal set-up, their end on a failure, a whole line to the gateway, a few
// tries at opening their bus access, a serial port opened again after a loss
// with the one listener and the one speaker that restore their line on it,
// and the life of a child that takes lines from the gateway (read its pipe,
// reassemble, take each line apart into named fields). Each family adds its
// own bus work (eib_children for
// the EIB gateway's kinds of access, SolvoModules for the Solvo children,
// LINTRONICModules and SMSTOOLModules for theirs).
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "serial.h"
#include "unique_fd.h"

namespace buschild {

// Every failure of a child ends it with status 1; the gateway restarts it.
[[noreturn]] void fail();

// SIGSEGV and SIGABRT end the child with "<name> has received a 'Segmentation
// Fault' signal: check code" and "<name> has received an 'Abort' signal:
// check code, probably memory <abort_cause>"; SIGTERM ends it with status 0.
// A handler that cannot be installed ends it (status 1) after its line.
void install_signals(const std::string& head, const std::string& name, std::string_view abort_cause);
// The same for a child that ends with the process it started (the LINTRONIC
// and SMS children): SIGSEGV and SIGTERM as above, SIGABRT left alone, and
// SIGCHLD raises SIGTERM.
void install_signals_ending_with_child(const std::string& head, const std::string& name);

// The whole line written to the gateway's pipe (short writes continued);
// false with errno set when the pipe refuses it.
bool write_line(int fd, std::string_view line);

// The device a section names, or `fallback` after the line that says so.
const char* device_or_default(const char* device, const char* fallback);

// A bus's line is the system's record (serial.h): `{.speed = B9600}` is 9600
// 8N1, raw both ways, no flow control, hanging up on close; a line read from
// a section's properties is read_serial_line's.

// The serial device opened with `flags` and set up as `line`; -1 when it
// cannot be opened, -2 when its settings fail (then it is closed).
int open_serial(const char* device, int flags, const SerialLineRead& line);
// The same; a device that cannot be opened or set up ends the child after
// "<head> open_serial_port failed" or "<head> serial_port_setup failed".
int open_serial_line(const std::string& head, const char* device, const SerialLineRead& line, int flags);

// How a family tells its tries at opening its port, and how it brings the
// port back once lost.
struct PortTries {
    // "<opener> trying to connect to <device>" before every try, at this
    // level (debug, info, logged_info); none when null.
    void (*trying)(const char* format, ...) = nullptr;
    // A failed try is told on the first try and then on every `told_every`th.
    int told_every = 30;
    // The count runs on past a success, and gates the family's lines of later
    // link errors too (`quiet()`); otherwise an open port starts it again.
    bool count_kept = false;
    // A lost port is brought back in place: tried again at once (no pause
    // but a failed try's), and by the speaker a try at a time, the speaker
    // going on with its lines meanwhile; the listener loses it only at the
    // end of the line or an I/O error (a cut read is read again), and any
    // other failed read ends the child after "<head> read with error <cause>
    // - <errno>". Otherwise a lost port is tried again after the pause until
    // it opens; the listener loses it at the end of the line, a cut read, an
    // I/O error or a bad descriptor, and any other failed read ends the child
    // after "<head> read with error <cause> - exiting with failure".
    bool in_place = false;
};
// The panels whose one count gates the lines of failed tries and of link
// errors alike (Bentel, Tecnoalarm): the count runs from 0 to 30, and their
// port is brought back in place.
inline constexpr PortTries kRestoredInPlace{nullptr, 31, true, true};

// A serial port that its child opens again after the line is lost, one try
// at a time, so that the child can tell the gateway between tries: the
// listener's opened for reading, the speaker's for writing. A failed
// try logs "<opener> open_serial_port failed for device <device> (<role>)"
// or "<opener> serial_port_setup failed for device <device>, fd -2
// (<role>)" (the opening's result), as `tries` says, and waits out `pause`.
struct ReopenedSerialPort {
    ReopenedSerialPort(std::string device_path, const char* role_name, const SerialLineRecord& settings,
                       std::string opener_head, const PortTries& told = {})
        : device(std::move(device_path)),
          role(role_name),
          flags(std::string_view(role_name) == "listener" ? O_RDONLY : O_WRONLY),
          line(settings),
          opener(std::move(opener_head)),
          tries(told) {}

    std::string device;
    const char* role;    // "listener", "speaker"
    int flags;
    SerialLineRecord line;
    std::string opener;  // "BENTELModules->instance_communication_device"
    PortTries tries;
    std::chrono::milliseconds pause = std::chrono::seconds(10);
    UniqueFd fd;
    int attempts = 0;

    bool quiet() const { return attempts != 0; }
    // One try: true once open.
    bool open_step();
    // Tries until the port is open.
    void open();
    // One try when the port is not open: true when it is (now).
    bool open_if_closed() { return fd || open_step(); }
    void lose() { fd.reset(); }
    // The panels' write in place: `bytes` to the port, open or not; true once
    // it took them all, false (errno kept) when the line is lost (EIO, and
    // EBADF, which a closed port's write gives too). Any other failure or a
    // short write ends the child after "<head> write failed with error
    // '<cause>'<joint><errno>" ("short write" and 0 for a short one).
    bool write_in_place(std::span<const uint8_t> bytes, const std::string& head, const char* joint);
    // After a write to the port that failed with errno: a cause other than a
    // lost line (EINTR, EIO, EBADF, ENOSPC, EPIPE) ends the child after
    // "<write_head> write with error <cause> - exiting with failure";
    // otherwise the port is let go, `lost(cause)` tells it in the family's
    // words (without: "<write_head> write failed with error '<cause>' -
    // trying to restore serial communication"), and the port is brought back
    // as `tries` says: one try in place, else the pause and tries until open.
    void restore_after_write(const std::string& write_head, const std::function<void(int)>& lost = nullptr);
};

// How a child's read loop meets the end of its link and a failed read. The
// defaults are the plain listener's; each family keeps its own lines.
struct LinkEnds {
    // "<head> the peer has performed an unexpected shutdown": a warning, or
    // an error with `shutdown_is_error`; with `shutdown_timestamp`, an error
    // followed by " (timestamp <seconds>)".
    bool shutdown_is_error = false;
    bool shutdown_timestamp = false;
    // After the shutdown line: ends the child, or returns to read again.
    std::function<void()> closed = [] {};
    // "<head> <failed_call> with error <cause>" (the cause in quotes with
    // `quote_cause`) for a failed read; then `failing` (closes the link, say)
    // and the child ends.
    const char* failed_call = "read";
    bool quote_cause = false;
    std::function<void()> failing = [] {};
    // " - <errno>" after the cause of a failed read's line.
    bool cause_number = false;
    // The end of the link is a failed read: its line says `end_text` for the
    // cause, then `failing`, and the child ends.
    bool end_fails = false;
    const char* end_text = "end of file";
    // A read that brought nothing is no end (a serial line's read that timed
    // out): the loop reads again with no line.
    bool empty_read_is_quiet = false;

    // A serial line its child brings back itself, after its end or a
    // failure: with `reopen`, no read is tried again in place (a cut read
    // included) unless `reopenable` refuses a cut read. The line is closed
    // (`drop`); a cause `reopenable` refuses (0 for the end of the line)
    // ends the child after "<head> read with error <cause> - exiting with
    // failure" (" - <errno>" for the rest with `cause_number`); otherwise
    // `lost(cause)` tells it in the family's words, or without it "<head> the
    // peer has performed an unexpected shutdown - trying to restore serial
    // communication" (" (error <cause>)" after it with
    // `restore_names_cause`) or "<head> read with error <cause> - trying to
    // restore serial communication", both errors; and `reopen` brings the
    // line back before the next read.
    std::function<void()> reopen = nullptr;
    std::function<void()> drop = [] {};
    std::function<bool(int)> reopenable = [](int) { return true; };
    std::function<void(int)> lost = nullptr;
    bool restore_names_cause = false;
};

// The ends of a listener that lives with its serial line `fd`: a failed read
// ends the child after "<head> read failed with error '<cause>'", the line
// closed. With `end_fails` the end of the line is such a failure ("end of
// file"); without, a read that brought nothing is passed over.
LinkEnds serial_line_ends(int fd, bool end_fails);

// Reads the child's link for ever, up to `bytes` a read (`read` may ask for
// fewer): a read cut by a signal is tried again, a failed one and the end of
// the link are met as `ends` says; what each read brought goes to `take`.
[[noreturn]] void read_link(const std::string& head, size_t bytes,
                            const std::function<ssize_t(uint8_t*, size_t)>& read,
                            const std::function<void(std::span<const uint8_t>)>& take, const LinkEnds& ends = {});

// What a restoring listener's read brought about, as its family saw it.
enum class Took {
    Kept,        // the bytes are the family's now
    Overflowed,  // they did not fit its framer (the family logged it and cleared the framer)
    Failed,      // the gateway's pipe refused a line (the family logged it and let the port go)
};

// The one serial listener that restores its line itself, every family's:
// the port opened (until it opens), `opened` (the family clears its framer,
// says so) and "<ok_line>" told the gateway; then each read of up to
// `read_bytes` handed to `take`. The end of the line and a failed read lose
// the port or end the child as the port's `tries` say, with the lines of
// `LinkEnds::reopen` (`restore_names_cause`; the family's own with `lost`);
// a lost port, and bytes that overflowed, give "<error_line>", the pause
// (none in place) and the port opened again; a refused pipe line gives
// "<error_line>" and the port opened again at once. A pipe that refuses the
// link lines ends the child after "<head> write failed with error <cause>",
// the port let go.
struct RestoringListener {
    std::string head;
    size_t read_bytes;
    std::string ok_line;     // COMMOK
    std::string error_line;  // COMMERROR
    bool restore_names_cause = false;
    std::function<Took(std::span<const uint8_t>)> take;
    std::function<void()> opened = nullptr;
    std::function<void(int)> lost = nullptr;  // the cause, 0 for the end of the line
};
[[noreturn]] void listen_restoring(int pipe_end, ReopenedSerialPort& port, const RestoringListener& listener);

// The one serial speaker that restores its line itself, every family's: the
// port opened (until it opens; one try in place), then each read of the
// gateway's pipe handed to `speak`, or each whole line of it (its line feed
// cut, as `serve_lines` takes them) to `speak_line`, which writes what it
// makes of it to the port. A failed pipe read or the pipe's end (the gateway
// is gone) ends the child after "<head> read failed with error '<cause>'"
// (unquoted without `quote_cause`; `end_text` for the end), the port let go.
// A refused write (`speak` false, errno set) restores the port
// (`ReopenedSerialPort::restore_after_write` with `write_head` and `lost`);
// the bytes of the line whose write failed are the family's to keep, and go
// again at once with `again_at_once` (`speak` gets no new bytes), else with
// the next read. In place, the family decides what a line that finds its
// port closed does (`open_if_closed`, a write that fails).
struct RestoringSpeaker {
    std::string head;
    std::string write_head;
    bool quote_cause = true;
    const char* end_text = "end of file";
    // The most the next read may bring (the family's free room); 4096 without.
    std::function<size_t()> room = nullptr;
    std::function<bool(std::span<const char>)> speak = nullptr;
    std::function<bool(const std::string&)> speak_line = nullptr;
    bool again_at_once = false;
    std::function<void(int)> lost = nullptr;  // a refused write's cause
};
[[noreturn]] void speak_restoring(int pipe_end, ReopenedSerialPort& port, const RestoringSpeaker& speaker);

// Up to `tries` tries of `open_access` (true once open), `pause` apart: a
// link can refuse while it comes up.
template <class Open>
bool open_with_tries(Open open_access, int tries, std::chrono::microseconds pause) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(pause);
        if (open_access()) return true;
    }
    return false;
}

// Reads the child's pipe from the gateway for ever and hands each complete
// line (its line feed cut) to `take`, every line of a read in order. A failed
// read, or the end of the pipe (the gateway is gone), ends the child with
// "<head> read failed with error '...'". A line longer than the 65,536-byte
// buffer is dropped with an error line. With `received`, each read is logged
// (debug) as "<head> <received> '<bytes>'".
[[noreturn]] void serve_lines(int pipe_end, const std::string& head, const std::function<void(const std::string&)>& take,
                              std::string_view received = {});

// One field of a line from the gateway, by the text its absence is logged with.
struct LineField {
    std::string_view name;
    bool strtok_line = false;  // "strtok failed parsing" rather than "read failed parsing"
};

// The fields of a line split at "|", the last one all that follows the one
// before it (it may hold "|" itself). A field missing or empty ends the child
// with "<head> read failed parsing '<name>' tag" (or "<head> strtok failed
// parsing '<name>' tag").
std::vector<std::string> take_fields(const std::string& head, std::string_view line,
                                     std::span<const LineField> fields);

}  // namespace buschild
