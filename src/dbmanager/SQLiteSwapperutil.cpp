// The SQLite swapper process and its clients (see SQLiteSwapperutil.h).
//
// One ServerLoop serves the request socket, one connection per wake-up, each
// answered completely before the next is accepted. A wait of the swapper
// timer without requests runs the scheduled swap, once both the web
// service's "database-periodic" and the ticker's "engine" have arrived.
//
// Every swap, flush and configuration run holds the file-system lock, which a
// client can also take ("lock") and give back ("unlock"). A request that needs
// the lock while a client holds it waits inside the loop, where no further
// connection is accepted, so the client's "unlock" cannot arrive: the ticker's
// SIGRTMAX-6, every 30 seconds, breaks the wait at its third arrival in a row.
// A client's request waits no longer than its own time-out (one timer period
// from the accept): past it the request is answered with its failure code and
// the loop goes on serving, the lock still held by the client.
//
// The watchdog forks the two managers and the swapper within a millisecond of
// each other, and a manager listens only once its endpoints are made: the
// swapper waits for both ports before it reads its settings (through the main
// manager) and swaps. A start-up swap that still fails leaves that manager on
// the flash copy; it is tried again until it is done, and meanwhile nothing
// swaps or flushes that database as if it were on the RAM disk.
#include "SQLiteSwapperutil.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dbmanager_clients.h"
#include "DBManagerutil.h"
#include "fsmcore_client.h"
#include "child_process.h"
#include "dbmanager_family_clients.h"
#include "dbmanager_codec.h"
#include "dbsettings_core.h"
#include "dbsettings_swapper.h"
#include "deadline_io.h"
#include "envutil.h"
#include "fsmcore_requests.h"
#include "lasting_file.h"
#include "process_kit.h"
#include "request_server.h"
#include "self_pipe.h"
#include "server_loop.h"
#include "sockets.h"
#include "sqliteswapper_codec.h"
#include "sqliteutil.h"
#include "swap_record_codec.h"
#include "unique_fd.h"
#include "logging.h"

using dbmcodec::equals_nocase;

namespace {

constexpr const char* kSwapperHead = "SQLiteSwapperutil->perform_SQLiteSwapper";
constexpr int32_t kLargestRequestId = 2147483647;
// The start-up swap and the old request form without a payload line ask for
// no remount; every other swap does.
constexpr const char* kNoRemount = "0";
constexpr const char* kRemount = "1";
constexpr int kProductorTagQeg = 7;
// The result of a swap or flush that did not run because the lock stayed
// held past the request's time-out; no client returns a negative number.
constexpr int kLockTimedOut = -1;

// The longest wait for the managers' ports at start. A manager that died
// before it listened has ended the pass by then (the watchdog sees a
// manager's end at its next wake-up and starts the suite again), so the
// wait only covers a manager that is alive but slow under load, which takes
// milliseconds, not seconds. Five seconds is also the watchdog's full-check
// period: a swapper that ends at start is started again within it, so
// waiting longer would gain nothing.
constexpr std::chrono::seconds kManagerPortWait{5};
// Between two probes of a port that refused; a probe itself waits at most
// kPortProbeWait for a manager whose backlog is full.
constexpr std::chrono::milliseconds kPortProbePause{50};
constexpr std::chrono::milliseconds kPortProbeWait{100};

// ---- Process state ---------------------------------------------------------------------

// Touched by the unlock signal's handler, hence plain flags.
// The file-system lock: 1 free, 0 held. It is a lock, not a counter: an
// "unlock" of a lock that is already free (a client's late unlock after the
// signal broke its lock, say) must not let two holders in afterwards.
volatile sig_atomic_t sqlswap_process_request = 1;
// Consecutive unlock signals that found the loop waiting for the lock.
volatile sig_atomic_t sqlswap_process_request_count = 0;
// Set by the loop while it waits for the lock.
volatile sig_atomic_t waiting_for_lock = 0;

// The start-up swap of one database, while it is not done.
struct FirstSwap {
    bool pending = false;
    int reported = 0;  // the failure last logged, so that retries log only a change
    // Made once for this process and kept for its retries, so that its line
    // is told once, not at every retry (the record of the cut swap would
    // lead a new judgement the same way).
    std::optional<swaprec::Choice> choice;
};

struct Swapper {
    UniqueFd local_swappercommand_in;
    int32_t sqlswaprequest_number = 0;
    int periodic_swap_flag = 0;
    int engine_swap_flag = 0;
    ServerLoop loop;
    std::unique_ptr<RequestListener> requests;
    // The time-out of the client request being served; none for the
    // scheduled swap, which has no client to answer.
    std::optional<IoDeadline> request_deadline;
    FirstSwap first_main;
    FirstSwap first_track;
    IoDeadline next_first_swap_try{};
};

Swapper& swapper() {
    static Swapper s;
    return s;
}

using prockit::end_process;

// A line written at verbose-info level and again as a console line.
void both(const std::string& line) {
    verbose_info("%s", line.c_str());
    info("%s", line.c_str());
}

// ---- Swaps, flushes and the core -------------------------------------------------------

// Which file a swap copies from, which it writes, and which the manager
// works on afterwards.
struct SwapFiles {
    std::string previous_db_location;
    std::string next_db_location;
    std::string attachto_db_location;
};

// From flash to the RAM disk (start-up) and back (everything later). Built
// from the settings at each use.
SwapFiles main_from_flash() {
    return {ghvra_database_file, ghvra_sqliteswapper_ramdisk_file, ghvra_sqliteswapper_ramdisk_file};
}
SwapFiles track_from_flash() {
    return {ghvra_database_trk_file, ghvra_sqliteswapper_ramdisk_trk_file, ghvra_sqliteswapper_ramdisk_trk_file};
}
SwapFiles main_to_flash() {
    return {ghvra_sqliteswapper_ramdisk_file, ghvra_database_file, ghvra_sqliteswapper_ramdisk_file};
}
SwapFiles track_to_flash() {
    return {ghvra_sqliteswapper_ramdisk_trk_file, ghvra_database_trk_file, ghvra_sqliteswapper_ramdisk_trk_file};
}

// ---- The swap record ---------------------------------------------------------------------

// Beside each RAM-disk copy, what the swapper knows of the last swap between
// it and flash (swap_record_codec.h says why a record and what it holds).
// It lives on the RAM disk with the copy it describes: a start of the box
// takes both away, and then flash is the only copy anyway.
std::string record_path(const SwapFiles& to_flash) { return to_flash.previous_db_location + ".swapped"; }

constexpr size_t kRecordLimit = 512;

std::optional<swaprec::FileIdentity> identity_of(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    const auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return swaprec::FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                                 static_cast<int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// Up to `size` bytes, fewer only at the end of the file; -1 on an error.
ssize_t read_up_to(int fd, char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Whether two files hold the same bytes; false when either cannot be read.
bool same_bytes(const std::string& a, const std::string& b) {
    const UniqueFd fa(open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const UniqueFd fb(open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fa || !fb) return false;
    std::vector<char> ba(65536), bb(65536);
    for (;;) {
        const ssize_t na = read_up_to(fa.get(), ba.data(), ba.size());
        const ssize_t nb = read_up_to(fb.get(), bb.data(), bb.size());
        if (na < 0 || nb < 0 || na != nb) return false;
        if (na == 0) return true;
        if (memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) return false;
    }
}

std::optional<swaprec::Record> read_record(const std::string& path) {
    const LastingRead read = read_lasting_file(path, kRecordLimit);
    if (read.outcome == LastingRead::Outcome::Read) {
        if (auto record = swaprec::parse_record(read.text)) return record;
        warning("%s: the swap record '%s' is damaged, the copies are judged without it", kSwapperHead, path.c_str());
    } else if (read.outcome != LastingRead::Outcome::Missing) {
        warning("%s: the swap record '%s' is not taken (%s), the copies are judged without it", kSwapperHead,
                path.c_str(), read.outcome == LastingRead::Outcome::Damaged ? "not the suite's file" : strerror(read.error));
    }
    return std::nullopt;
}

void write_record(const std::string& path, const swaprec::Record& record) {
    const LastingWrite written = write_lasting_file(path, swaprec::record_text(record));
    if (!written)
        error("%s error: cannot write the swap record '%s' (%s: %s)", kSwapperHead, path.c_str(),
              lasting_step_text(written.failed), strerror(written.error));
}

// A swap with its record: the direction before it is asked, and flash as it
// left it once it is answered. An unanswered or refused swap leaves the
// direction, which the next start reads as a swap that was cut.
template <class Send>
int recorded_swap(const SwapFiles& to_flash, bool towards_flash, Send&& send) {
    const std::string path = record_path(to_flash);
    const std::string& flash = to_flash.next_db_location;
    swaprec::Record before;
    if (towards_flash) {
        before.kind = swaprec::Record::Kind::ToFlash;
    } else {
        before.kind = swaprec::Record::Kind::ToRam;
        before.flash = identity_of(flash).value_or(swaprec::FileIdentity{});
        before.ram = identity_of(to_flash.previous_db_location);
    }
    write_record(path, before);
    const int rc = send();
    if (rc == 0) {
        swaprec::Record settled;
        settled.flash = identity_of(flash).value_or(swaprec::FileIdentity{});
        write_record(path, settled);
    }
    return rc;
}

// The start-up swap's direction. The RAM-disk copy outlives a start of the
// suite (not of the box). It is kept only when it holds writes that never
// reached flash (the suite ended without a swap: a crash, a bare SIGTERM);
// then it is written back to flash first, the way every later swap goes,
// and the manager works on it afterwards. Flash comes to the RAM disk
// otherwise: at a cold start, after a clean stop (both alike), and whenever
// flash is not the file the suite's last swap left, which is what an admin
// who put a database or a backup into /etc/hvrad with the suite stopped
// wants it to run on.
swaprec::Choice judge_copies(const SwapFiles& to_flash) {
    const std::string& ram = to_flash.previous_db_location;
    const std::string& flash = to_flash.next_db_location;
    swaprec::Facts facts;
    facts.ram_intact = hvra_sqlite_file_intact(ram);
    if (facts.ram_intact) {
        facts.flash_intact = hvra_sqlite_file_intact(flash);
        facts.record = read_record(record_path(to_flash));
        facts.flash = identity_of(flash).value_or(swaprec::FileIdentity{});
        facts.ram = identity_of(ram).value_or(swaprec::FileIdentity{});
        facts.same_bytes = [&ram, &flash] { return same_bytes(ram, flash); };
    }
    return swaprec::choose_start_up_copy(facts);
}

// The record's text as it stands, to tell whether a swap began since.
std::string record_text_now(const SwapFiles& to_flash) {
    const LastingRead read = read_lasting_file(record_path(to_flash), kRecordLimit);
    return read.outcome == LastingRead::Outcome::Read ? read.text : std::string();
}

// The choice made by the watchdog before it started this pass's managers
// (see prepare_start_up_copies), inherited through the swapper's fork: the
// files it judged and the record as it read it.
struct HandedChoice {
    std::string ram;
    std::string flash;
    std::string record;
    swaprec::Choice choice;
};
std::optional<HandedChoice> handed_main;
std::optional<HandedChoice> handed_track;

struct StartUpDirection {
    SwapFiles files;
    bool towards_flash;
};

int main_swap(const SwapFiles& files, const char* remount) {
    return dbmanager_swap_request(ghvra_database_internet_port, std::string(dbmcodec::kDbSwap),
                                  files.previous_db_location, files.next_db_location, files.attachto_db_location,
                                  remount);
}

int track_swap(const SwapFiles& files, const char* remount) {
    return dbmanager_track_swap_request(ghvra_database_trk_internet_port, std::string(dbmcodec::kDbSwap),
                                        files.previous_db_location, files.next_db_location,
                                        files.attachto_db_location, remount);
}

// Log lines of a swap's result; true when the swap was done.
bool logged_main_swap(int rc) {
    if (rc == 0) {
        debug("%s request sended onto dbmanager internet port", kSwapperHead);
        return true;
    }
    error("%s error: cannot send request onto dbmanager internet port. The return value is %d", kSwapperHead, rc);
    return false;
}

bool logged_track_swap(int rc) {
    if (rc == 0) {
        debug("%s request sended onto dbmanager_trk internet port", kSwapperHead);
        return true;
    }
    if (rc == dbmg::track_timeout)
        debug("%s error: cannot send request onto dbmanager_trk internet port. The return value is %d but not printed",
              kSwapperHead, rc);
    else
        error("%s error: cannot send request onto dbmanager_trk internet port. The return value is %d", kSwapperHead, rc);
    return false;
}

// ---- The start-up swaps -----------------------------------------------------------------

enum class Database { Main, Track };

FirstSwap& first_swap_of(Database db) {
    return db == Database::Main ? swapper().first_main : swapper().first_track;
}

// The direction of a database's start-up swap, with one line saying which
// copy is taken and why. The managers work on flash until their first swap,
// and the core writes at its start: by the time the swapper runs, flash may
// hold the suite's own writes of this start, which would pass for a flash
// copy replaced. So the choice the watchdog made before it started the
// managers is taken, while nothing has swapped since (the record reads as it
// did then) and the files are the same; a swapper started again later in the
// pass judges the copies itself.
StartUpDirection start_up_direction(Database db, const SwapFiles& from_flash, const SwapFiles& to_flash) {
    FirstSwap& first = first_swap_of(db);
    const std::string& ram = to_flash.previous_db_location;
    const std::string& flash = to_flash.next_db_location;
    if (!first.choice) {
        const std::optional<HandedChoice>& handed = db == Database::Main ? handed_main : handed_track;
        if (handed && handed->ram == ram && handed->flash == flash && handed->record == record_text_now(to_flash))
            first.choice = handed->choice;
        else
            first.choice = judge_copies(to_flash);
        if (first.choice->copy == swaprec::Copy::Flash)
            logged_info("[hvrad] SQLS: start-up swap takes the flash copy '%s' to '%s': %s", flash.c_str(),
                        ram.c_str(), swaprec::reason_text(first.choice->reason));
        else
            logged_info("[hvrad] SQLS: start-up swap keeps the RAM-disk copy '%s' and writes it back to '%s' first: %s",
                        ram.c_str(), flash.c_str(), swaprec::reason_text(first.choice->reason));
    }
    if (first.choice->copy == swaprec::Copy::Flash) return {from_flash, false};
    return {to_flash, true};
}

int start_up_swap(Database db) {
    const SwapFiles from_flash = db == Database::Main ? main_from_flash() : track_from_flash();
    const SwapFiles to_flash = db == Database::Main ? main_to_flash() : track_to_flash();
    const StartUpDirection direction = start_up_direction(db, from_flash, to_flash);
    return recorded_swap(to_flash, direction.towards_flash, [&] {
        return db == Database::Main ? main_swap(direction.files, kNoRemount) : track_swap(direction.files, kNoRemount);
    });
}

const char* name_of(Database db) { return db == Database::Main ? "main" : "track"; }

bool logged_swap(Database db, int rc) { return db == Database::Main ? logged_main_swap(rc) : logged_track_swap(rc); }

// After a start-up swap failed: the manager works on the flash copy until a
// retry is done, and the log says so once.
void first_swap_failed(Database db, int rc) {
    FirstSwap& first = first_swap_of(db);
    first.pending = true;
    first.reported = rc;
    // The next try: the swapper's next pass, or a request that needs it.
    swapper().next_first_swap_try = std::chrono::steady_clock::now() + std::chrono::seconds(ghvra_sqliteswapper_timer);
    error("%s error: first swap of the %s database not done (%d), its manager works on '%s' until a retry succeeds",
          kSwapperHead, name_of(db), rc,
          (db == Database::Main ? ghvra_database_file : ghvra_database_trk_file).c_str());
}

// Tries a pending start-up swap again; 0 once it is done. A manager whose
// port does not accept is not asked (the client's own 308): the retries stay
// quiet while it is away.
int retry_first_swap(Database db) {
    FirstSwap& first = first_swap_of(db);
    const int port = db == Database::Main ? ghvra_database_internet_port : ghvra_database_trk_internet_port;
    const int rc = dbmclient::port_accepts(port, kPortProbeWait) ? start_up_swap(db) : dbmg::connect_failed;
    if (rc == 0) {
        first.pending = false;
        logged_swap(db, rc);
        verbose_info("[hvrad] SQLS: First swap of the %s database done at a retry", name_of(db));
    } else if (rc != first.reported) {
        first.reported = rc;
        logged_swap(db, rc);
    }
    return rc;
}

// A swap to flash (or a flush) works on the RAM-disk copy, which is not the
// manager's database while its start-up swap is not done: that swap is tried
// first, and its failure is the result.
int main_swap_to_flash(const char* remount) {
    if (swapper().first_main.pending) {
        const int rc = retry_first_swap(Database::Main);
        if (rc != 0) return rc;
    }
    return recorded_swap(main_to_flash(), true, [remount] { return main_swap(main_to_flash(), remount); });
}

int track_swap_to_flash(const char* remount) {
    if (swapper().first_track.pending) {
        const int rc = retry_first_swap(Database::Track);
        if (rc != 0) return rc;
    }
    return recorded_swap(track_to_flash(), true, [remount] { return track_swap(track_to_flash(), remount); });
}

int track_flush(int port, int mode) {
    if (swapper().first_track.pending) {
        const int rc = retry_first_swap(Database::Track);
        if (rc != 0) return rc;
    }
    return dbmanager_track_flush_request(port, std::string(dbmcodec::kDbFlush), "0", mode);
}

int core_request(std::string_view name) {
    return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, name, {}, nullptr, FSMCORE_WAITTIME);
}

bool standard_database() {
    if (ghvra_database_type == "standard") return true;
    if (ghvra_database_type == "enterprise")
        error("%s error: database type 'enterprise' is not supported in this compiled version", kSwapperHead);
    else
        error("%s error: database type '%s' is not managed (not 'standard', nor 'enterprise')", kSwapperHead,
              ghvra_database_type.c_str());
    return false;
}

// ---- The file-system lock ------------------------------------------------------------------

// Signal work, done by the service loop in its own waits and in the lock wait.
void run_signal_work(int signo) {
    if (signo == SIGTERM)
        sqliteswapper_sigterm_handler(signo);
    else if (signo == HVRA_PROCESS_SIGALIVE_REQUEST)
        sqliteswapper_sigkeep_handler(signo);
}

// Waits until the lock is free and takes it; false, with the lock untaken,
// when the served request's time-out passed first. Only the unlock signal can
// free it meanwhile; SIGTERM and the keep-alive request are still served, so a
// swapper stuck behind a client's lock can be stopped.
bool take_lock() {
    if (sqlswap_process_request == 0) {
        // Each wait counts its own three signals: signals of an earlier wait
        // must not break this one at the first arrival.
        sqlswap_process_request_count = 0;
        waiting_for_lock = 1;
        // The unlock handler writes the self-pipe after freeing the lock, so
        // a signal between the test and the wait is not missed.
        ServerLoop::WaitEnd end;
        while ((end = swapper().loop.wait_until([] { return sqlswap_process_request != 0; },
                                                swapper().request_deadline)) == ServerLoop::WaitEnd::Failed)
            error("%s select failed with error '%s'", kSwapperHead, strerror(errno));
        waiting_for_lock = 0;
        if (end == ServerLoop::WaitEnd::TimedOut && sqlswap_process_request == 0) {
            error("%s error: filesystem resources still locked at the request's time-out", kSwapperHead);
            return false;
        }
    }
    sqlswap_process_request = 0;
    return true;
}

void release_lock() { sqlswap_process_request = 1; }

template <class Work>
int locked(Work&& work) {
    if (!take_lock()) return kLockTimedOut;
    const int rc = work();
    release_lock();
    return rc;
}

// ---- Requests --------------------------------------------------------------------------------

// What a served request ends with.
struct Outcome {
    std::optional<int> code;            // none: the connection is closed without a reply
    std::string send_failure_note = {};  // the end of the failed-send line
    std::function<void()> after_reply = {};
};

Outcome old_form_swap() {
    const int rc = locked([] { return main_swap_to_flash(kNoRemount); });
    return {logged_main_swap(rc) ? sqls::done : sqls::manager_unreachable};
}

Outcome database_now_internal() {
    const int rc = locked([] { return main_swap_to_flash(kRemount); });
    return {logged_main_swap(rc) ? sqls::done : sqls::manager_unreachable};
}

Outcome database_now_external() {
    if (ghvra_sqliteswapper_periodicswap_flag_defined) {
        if (core_request(fsmreq::RESETSQLITESWAPPERPERIODICFLAG) == 0)
            info("%s reset flag request sended onto dbmanager internet port", kSwapperHead);
        else
            error("%s error resetting periodic swap flag onto database (engine)", kSwapperHead);
    }
    const int main_rc = locked([] { return main_swap_to_flash(kRemount); });
    if (!logged_main_swap(main_rc)) return {};
    const int track_rc = locked([] { return track_swap_to_flash(kRemount); });
    return {logged_track_swap(track_rc) ? sqls::done : sqls::manager_unreachable, " (TRK ok)"};
}

Outcome database_trk_now_internal() {
    const int rc = locked([] { return track_swap_to_flash(kRemount); });
    return {logged_track_swap(rc) ? sqls::done : sqls::manager_unreachable, " (TRK ok internal)"};
}

Outcome database_qeg_now_internal() {
    error("%s error: cannot send request onto dbmanager internet port. Unimplemented function for productor tag "
          "different from '%d'",
          kSwapperHead, kProductorTagQeg);
    return {sqls::not_supported};
}

Outcome database_periodic() {
    both("[hvrad] Setting database swap flag...");
    swapper().periodic_swap_flag = 1;
    if (ghvra_sqliteswapper_periodicswap_flag_defined && core_request(fsmreq::UPDATESQLITESWAPPERPERIODICFLAG) != 0)
        error("%s error updating periodic swap flag onto database", kSwapperHead);
    return {sqls::done, {}, [] { both("[hvrad] Database swap flag set successfully"); }};
}

Outcome engine() {
    both("[hvrad] Setting database engine swap flag...");
    swapper().engine_swap_flag = 1;
    return {sqls::done, {}, [] { both("[hvrad] Database engine swap flag set successfully"); }};
}

Outcome configuration_swap(bool touch) {
    both(touch ? "[hvrad] Swapping configuration (TOUCH) to non volatile disk partition..."
               : "[hvrad] Swapping configuration to non volatile disk partition...");
    if (!take_lock()) return {sqls::configuration_failed};
    ChildProcess child = ChildProcess::fork_function(touch ? swap_configuration_files_touch : swap_configuration_files);
    if (!child.started()) {
        error("%s fork failed with error '%s'", kSwapperHead, strerror(errno));
        release_lock();
        return {};
    }
    const ChildStatus status = child.wait();
    int code = sqls::configuration_failed;
    switch (status.kind) {
        case ChildStatus::Kind::Signaled:
            error("%s swapping configuration failed due to child exit for signal=%d", kSwapperHead, status.value);
            break;
        case ChildStatus::Kind::Stopped:
            error("%s swapping configuration due to shell command stopped", kSwapperHead);
            break;
        case ChildStatus::Kind::Exited:
            if (status.value != 0) {
                error("%s swapping configuration failed due to child exit with status=%d", kSwapperHead, status.value);
            } else {
                both(touch ? "[hvrad] Configuration (TOUCH) swapped successfully"
                           : "[hvrad] Configuration swapped successfully");
                code = sqls::done;
            }
            break;
        case ChildStatus::Kind::Unknown:
            error("%s swapping configuration failed due to child exit with status=%d", kSwapperHead, -1);
            break;
    }
    // A stopped script is still owned by `child`, which kills and reaps it here.
    return {code, {}, release_lock};
}

Outcome lock() {
    both("[hvrad] Locking filesystem resources...");
    if (!take_lock()) return {sqls::manager_unreachable};
    return {sqls::done, {}, [] { both("[hvrad] Filesystem resource locked successfully"); }};
}

Outcome unlock() {
    both("[hvrad] Unlocking filesystem resources...");
    release_lock();
    return {sqls::done, {}, [] { both("[hvrad] Filesystem resource unlocked successfully"); }};
}

struct PayloadRow {
    std::string_view word;  // compared exactly
    Outcome (*serve)();
};

const PayloadRow kSwapOnDemandPayloads[] = {
    {sqlscodec::kDatabaseNowInternal, database_now_internal},
    {sqlscodec::kDatabaseNowExternal, database_now_external},
    {sqlscodec::kDatabaseTrkNowInternal, database_trk_now_internal},
    {sqlscodec::kDatabaseQegNowInternal, database_qeg_now_internal},
    {sqlscodec::kDatabasePeriodic, database_periodic},
    {sqlscodec::kEngine, engine},
    {sqlscodec::kConfiguration, [] { return configuration_swap(false); }},
    {sqlscodec::kConfigurationTouch, [] { return configuration_swap(true); }},
    {sqlscodec::kLock, lock},
    {sqlscodec::kUnlock, unlock},
};

Outcome swap_on_demand(const std::string& payload) {
    if (!standard_database()) return {};
    for (const PayloadRow& row : kSwapOnDemandPayloads)
        if (row.word == payload) return row.serve();
    error("%s error payload '%s' not supported", kSwapperHead, payload.c_str());
    return {sqls::payload_unknown};
}

Outcome flush_on_demand(const std::string& payload) {
    both("[hvrad] Flushing database manager generic...");
    if (equals_nocase(payload, sqlscodec::kNoValue)) return {};
    // The web service's own flush goes to the TCP port only; any other word
    // flushes the privilege process's log first.
    const int mode = equals_nocase(payload, sqlscodec::kFlushNowExternal) ? 1 : 0;
    const int port = ghvra_database_trk_internet_port;
    const int rc = locked([&] { return track_flush(port, mode); });
    std::string note = " for generic dbmanager port <" + std::to_string(port) + ">";
    if (rc == 0) {
        debug("%s request sended onto dbmanager_generic internet port <%d>", kSwapperHead, port);
        return {sqls::done, std::move(note)};
    }
    error("%s error: cannot send request onto dbmanager generic internet port <%d>. The return value is %d", kSwapperHead, port,
          rc);
    return {sqls::manager_unreachable, std::move(note)};
}

Outcome dispatch(const sqlscodec::Request& request) {
    if (equals_nocase(request.name, sqlscodec::kSwapOnDemand)) return swap_on_demand(*request.payload);
    if (equals_nocase(request.name, sqlscodec::kFlushOnDemand)) return flush_on_demand(*request.payload);
    error("%s error function '%s' not supported", kSwapperHead, request.name.c_str());
    return {sqls::not_supported};
}

void close_connection(UniqueFd& client) {
    shutdown(client.get(), SHUT_RDWR);
    client.reset();
}

void serve_request(ReceivedRequest& received) {
    UniqueFd& client = received.connection;
    sqlscodec::Request request;
    std::string offending;
    switch (sqlscodec::parse_request(received.bytes, request, offending)) {
        case sqlscodec::RequestError::NotRequest:
            warning("%s: not a local well formed request, request tag: '%s' not parsed as 'Request: '", kSwapperHead,
                    offending.c_str());
            return;
        case sqlscodec::RequestError::NotClosed:
            warning("%s: not a local well formed request, request tag: '%s' not parsed as '\\n'", kSwapperHead,
                    offending.c_str());
            return;
        case sqlscodec::RequestError::None:
            break;
    }

    const std::string connection = std::to_string(client.get());
    swapper().request_deadline = received.deadline;
    Outcome outcome;
    if (!request.payload) {
        both("[hvrad] New request on local SQLiteSwapper socket <" + connection + ">: Request: '" + request.name +
             "', Payload: NONE (software versione before read only style swap request)");
        outcome = old_form_swap();
    } else {
        both("[hvrad] New request on local SQLiteSwapper socket <" + connection + ">: Request: '" + request.name +
             "', Payload: '" + *request.payload + "'");
        outcome = dispatch(request);
    }
    swapper().request_deadline.reset();

    if (outcome.code && !send_whole(client.get(), sqlscodec::reply_text(*outcome.code)))
        error("%s error: send failed with error '%s'%s", kSwapperHead, strerror(errno), outcome.send_failure_note.c_str());
    // Closed before the work that follows the reply: the client must not wait for it.
    close_connection(client);
    if (outcome.after_reply) outcome.after_reply();
}

// A client that connects and sends nothing is shut out without a word after
// one timer period; it holds up no other client meanwhile.
RequestService swapper_service() {
    RequestService service;
    service.first_read = sqlscodec::kBlock;
    service.timeout = std::chrono::seconds(ghvra_sqliteswapper_timer);
    service.shut_down = true;
    return service;
}

// ---- Retries of the start-up swaps ------------------------------------------------------------

// A pending start-up swap is tried again at every pass (a wait of the timer
// without requests) and at least once a timer period however busy the
// socket is, but never while a client holds the lock: it works on the
// database files, and the retry would only wait for it.
void retry_first_swaps(bool quiet_period) {
    Swapper& s = swapper();
    if (!s.first_main.pending && !s.first_track.pending) return;
    const auto now = std::chrono::steady_clock::now();
    if ((!quiet_period && now < s.next_first_swap_try) || sqlswap_process_request == 0) return;
    s.next_first_swap_try = now + std::chrono::seconds(ghvra_sqliteswapper_timer);
    for (const Database db : {Database::Main, Database::Track})
        if (first_swap_of(db).pending) locked([db] { return retry_first_swap(db); });
}

// ---- The scheduled swap ------------------------------------------------------------------------

void scheduled_swap() {
    Swapper& s = swapper();
    verbose_info("[hvrad] SQLS: No on-demand swap to process in the last %03ld seconds, proceed with the scheduled one",
                 static_cast<long>(ghvra_sqliteswapper_timer));
    if (!standard_database()) return;
    if (s.periodic_swap_flag != 1 || s.engine_swap_flag != 1) return;
    if (ghvra_sqliteswapper_periodicswap_flag_defined && core_request(fsmreq::RESETSQLITESWAPPERPERIODICFLAG) != 0)
        error("%s error resetting periodic swap flag onto database (engine)", kSwapperHead);
    logged_main_swap(locked([] { return main_swap_to_flash(kRemount); }));
    logged_track_swap(locked([] { return track_swap_to_flash(kRemount); }));
    s.periodic_swap_flag = 0;
    s.engine_swap_flag = 0;
}

// ---- Start-up -------------------------------------------------------------------------------

// Waits until both managers' ports accept, kManagerPortWait at most in all,
// probing every kPortProbePause. The pauses are waits of the loop, so that
// SIGTERM still ends the swapper meanwhile. Past the bound the start goes on:
// the swaps then fail as the clients tell.
void wait_for_manager_ports() {
    const auto deadline = std::chrono::steady_clock::now() + kManagerPortWait;
    for (const int port : {ghvra_database_internet_port, ghvra_database_trk_internet_port}) {
        bool told = false;
        while (!dbmclient::port_accepts(port, kPortProbeWait)) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                error("%s error: database manager port <%d> still not accepting after %lld seconds", kSwapperHead, port,
                      static_cast<long long>(kManagerPortWait.count()));
                break;
            }
            if (!told) {
                verbose_info("[hvrad] SQLS: waiting for database manager port <%d> before the first swap", port);
                told = true;
            }
            if (swapper().loop.wait_until([] { return false; }, std::min(now + kPortProbePause, deadline)) ==
                ServerLoop::WaitEnd::Failed)
                std::this_thread::sleep_for(kPortProbePause);
        }
    }
}

// Both run in the loop (or in the wait for the lock), after the self-pipe
// carried their signal: they log and send a request, which a handler must not.
bool install_loop_handler(int signo) {
    return prockit::on_loop_signal(swapper().loop, signo, [signo] { run_signal_work(signo); }, 0);
}

}  // namespace

// ---- The process -----------------------------------------------------------------------------

void sqliteswapper_sigsegv_handler(int signo) { prockit::fatal_signal(signo); }

void sqliteswapper_sigabrt_handler(int signo) { prockit::fatal_signal(signo); }

void sqliteswapper_sigterm_handler(int) {
    verbose_info("[hvrad] Total Swapper request send: %012ld", static_cast<long>(swapper().sqlswaprequest_number));
    end_process(0);
}

void sqliteswapper_sigkeep_handler(int) { answer_keepalive(kSQLiteSwapperKeepAlive, ghvra_fsmcommand_socket_file); }

// A real handler: it only reads and sets flags, then wakes whatever wait the
// process is in. Counting here rather than in the loop keeps every arrival:
// the self-pipe would merge two signals that came before one drain.
void sqliteswapper_sigunlock_handler(int signo) {
    if (waiting_for_lock) {
        sqlswap_process_request_count = sqlswap_process_request_count + 1;
        if (sqlswap_process_request_count > 2) {
            sqlswap_process_request_count = 0;
            sqlswap_process_request = 1;
        }
    } else {
        sqlswap_process_request_count = 0;
    }
    SelfPipe::wake(signo);
}

void prepare_start_up_copies() {
    const auto handed_for = [](const SwapFiles& files) {
        return HandedChoice{files.previous_db_location, files.next_db_location, record_text_now(files),
                            judge_copies(files)};
    };
    handed_main = handed_for(main_to_flash());
    handed_track = handed_for(track_to_flash());
}

long get_sqliteswapper_request_id() {
    debug("entering SQLiteSwapperutil->get_sqliteswapper_request_id");
    Swapper& s = swapper();
    if (s.sqlswaprequest_number >= kLargestRequestId) s.sqlswaprequest_number = 0;
    debug("exiting SQLiteSwapperutil->get_sqliteswapper_request_id");
    return s.sqlswaprequest_number;
}

namespace {

int run_configuration_script(const char* argument) {
    const std::string& script = ghvra_swap_configuration_script;
    verbose_debug("SQLiteSwapperutil->swap_configuration_files swapping configuration files using application script "
                  "'%s'",
                  script.c_str());
    const size_t slash = script.rfind('/');
    const std::string base = slash == std::string::npos ? script : script.substr(slash + 1);
    execl(script.c_str(), base.c_str(), argument, static_cast<char*>(nullptr));
    error("SQLiteSwapperutil->swap_configuration_files execl failed with error '%s'", strerror(errno));
    verbose_debug("SQLiteSwapperutil->swap_configuration_files swapping configuration files exit status '%d'", -1);
    return -1;
}

}  // namespace

int swap_configuration_files() { return run_configuration_script("server"); }

int swap_configuration_files_touch() { return run_configuration_script("touch"); }

void perform_SQLiteSwapper(pid_t /*process_id*/) {
    Swapper& s = swapper();
    verbose_debug("[hvrad] entering SQLiteSwapperutil->perform_SQLiteSwapper");

    prockit::set_identity({kSwapperHead, "SQLiteSwapper"});
    if (!prockit::install_fatal_signals(kSQLiteSwapperFatalSignals) ||
        !install_loop_handler(HVRA_PROCESS_SIGALIVE_REQUEST) || !install_loop_handler(SIGTERM) ||
        !prockit::install_handler(HVRA_PROCESS_SQLITESWAPPER_COMMAND_UNLOCK, sqliteswapper_sigunlock_handler,
                                  SA_RESTART, "HVRA_PROCESS_SQLITESWAPPER_COMMAND_UNLOCK"))
        end_process(1);

    // The settings are read through the main manager: it must listen first.
    wait_for_manager_ports();
    parse_sqliteswapperconf_table(HVRA_SQLITESWAPPER_CONFIGURATION);

    s.local_swappercommand_in.reset(make_local_socket(ghvra_sqliteswapper_socket_file, ghvra_sockets_backlog()));
    if (!s.local_swappercommand_in) {
        error("%s error: cannot initialize local sqliteswapper commands endpoint", kSwapperHead);
        end_process(1);
    }
    verbose_info("[hvrad] Local socket endpoint for swap-on-demand commands created as <%d>",
                 s.local_swappercommand_in.get());

    verbose_info("[hvrad] SQLS: First swap of database, starting needed operations...");
    // A record write cut before its rename leaves a temporary file beside it.
    for (const SwapFiles& files : {main_to_flash(), track_to_flash()}) remove_cut_writes(record_path(files));
    if (standard_database()) {
        const int main_rc = start_up_swap(Database::Main);
        if (!logged_main_swap(main_rc)) first_swap_failed(Database::Main, main_rc);
        const int track_rc = start_up_swap(Database::Track);
        if (!logged_track_swap(track_rc)) {
            if (track_rc != dbmg::track_timeout) end_process(1);
            first_swap_failed(Database::Track, track_rc);
        }
    }

    s.periodic_swap_flag = 0;
    s.engine_swap_flag = 0;
    sqlswap_process_request = 1;
    prockit::log_loop_started();

    s.requests = std::make_unique<RequestListener>(s.loop, s.local_swappercommand_in.get(), swapper_service(),
                                                   serve_request);
    s.loop.set_timeout(std::chrono::seconds(ghvra_sqliteswapper_timer));
    s.loop.on_idle(scheduled_swap);
    // A wake-up made by a signal alone is an interrupted wait, not a turn.
    s.loop.after_wake([&s](const ServerLoop::Wake& wake) {
        if (!wake.timed_out && wake.ready == 0) return;
        if (s.sqlswaprequest_number >= kLargestRequestId) s.sqlswaprequest_number = 0;
        ++s.sqlswaprequest_number;
        retry_first_swaps(wake.timed_out);
    });
    for (;;)
        if (s.loop.run() != 0) error("%s select failed with error '%s'", kSwapperHead, strerror(errno));
}
