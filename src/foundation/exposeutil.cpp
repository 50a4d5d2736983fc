#include "exposeutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "child_process.h"
#include "unique_fd.h"
#include "logging.h"

namespace {

constexpr const char* kSqliteShell = "sqlite3";

// One sqlite3 run with its standard output on `out` (none: inherited).
// Returns the exit status, 1 for a run ended or stopped by a signal, or -1
// with errno set when the run could not be forked.
int run_sqlite(const std::vector<std::string>& argv, int out) {
    ChildProcess child = ChildProcess::fork_function([&]() -> int {
        if (out >= 0 && dup2(out, STDOUT_FILENO) < 0) return 1;
        exec_in_place(kSqliteShell, argv, true);
        return 127;
    });
    if (!child.started()) return -1;
    const ChildStatus status = child.wait();
    if (status.kind == ChildStatus::Kind::Exited) return status.value;
    // A stopped shell would hold the export for ever: it is ended (the owner
    // kills a child it still holds) and counts as a failure.
    return 1;
}

// The shell's dump ends every table with "COMMIT;" when it read it whole; a
// table it could not read ends with a ROLLBACK, and the shell still exits 0
// (a working copy that is no database, a damaged page). Read into the export,
// such a dump would give an export without those rows.
bool dump_completed(int dump) {
    static constexpr std::string_view kEnd = "COMMIT;\n";
    struct stat st {};
    if (fstat(dump, &st) != 0 || st.st_size < static_cast<off_t>(kEnd.size())) return false;
    char tail[kEnd.size()];
    if (pread(dump, tail, sizeof tail, st.st_size - static_cast<off_t>(sizeof tail)) != static_cast<ssize_t>(sizeof tail))
        return false;
    return std::string_view(tail, sizeof tail) == kEnd;
}

int run_failed_to_start(int err) {
    error("exposeutil->produce_configuration_file system failed with error '%s'", strerror(err));
    return -1;
}

}  // namespace

ExposeWorkdir ExposeWorkdir::make() {
    ExposeWorkdir dir;
    char templ[] = "/tmp/hvraexpose.XXXXXX";
    if (mkdtemp(templ) == nullptr)
        dir.error_ = errno;
    else
        dir.path_ = templ;
    return dir;
}

ExposeWorkdir::ExposeWorkdir(ExposeWorkdir&& other) noexcept
    : path_(std::exchange(other.path_, {})), error_(other.error_) {}

ExposeWorkdir& ExposeWorkdir::operator=(ExposeWorkdir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        error_ = other.error_;
    }
    return *this;
}

ExposeWorkdir::~ExposeWorkdir() { remove(); }

void ExposeWorkdir::remove() {
    if (path_.empty()) return;
    // Only the two files of the export (and the journal sqlite3 may leave
    // after a crash) can be in the folder: nobody else can write into it.
    for (const std::string& file : {dump_file(), export_database(), export_database() + "-journal"})
        unlink(file.c_str());
    rmdir(path_.c_str());
    path_.clear();
}

int produce_configuration_file(const ExposeWorkdir& workdir) {
    verbose_debug("exposeutil->produce_configuration_file making temporary configuration file");
    if (!workdir.valid()) return run_failed_to_start(workdir.error());
    // sqlite3 would create an empty database at a missing path and export
    // nothing: a missing working copy is a failed export, not an empty one.
    struct stat source {};
    if (stat(kExposeSourceDatabase, &source) != 0) return run_failed_to_start(errno);
    if (!S_ISREG(source.st_mode)) return run_failed_to_start(EINVAL);

    const std::string dump = workdir.dump_file();
    const UniqueFd out(open(dump.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out) return run_failed_to_start(errno);

    int status = 0;
    for (const auto table : kExportTables) {
        status = run_sqlite({kSqliteShell, kExposeSourceDatabase, ".dump " + std::string(table)}, out.get());
        if (status == 0 && !dump_completed(out.get())) status = 1;
        if (status != 0) break;
    }
    if (status == 0) status = run_sqlite({kSqliteShell, workdir.export_database(), ".read " + dump}, -1);
    if (status < 0) return run_failed_to_start(errno);
    verbose_debug("exposeutil->produce_configuration_file make temporary file exit status '%d'", status);
    // A partial export must not be moved: the move step finds nothing.
    if (status != 0) unlink(workdir.export_database().c_str());
    return status;
}

int move_configuration_file(const ExposeWorkdir& workdir) {
    verbose_debug("exposeutil->move_configuration_file moving configuration file");
    const int err = exec_in_place(kFileMover, {"mv", "-f", workdir.export_database(), kExposedConfigurationFile});
    error("exposeutil->move_configuration_file execl failed with error '%s'", strerror(err));
    return -1;
}

namespace {

int run_expose_script(const char* function, const char* mode) {
    const int err = exec_in_place(kExposeScript, {program_base_name(kExposeScript), kExposedConfigurationFile, mode,
                                                  kExposedConfigurationName});
    error("exposeutil->%s execl failed with error '%s'", function, strerror(err));
    return -1;
}

}  // namespace

int expose_configuration_file() {
    verbose_debug("exposeutil->expose_configuration_file exposing configuration file '%s'", kExposedConfigurationName);
    return run_expose_script("expose_configuration_file", "EXPOSE");
}

int hide_configuration_file() {
    verbose_debug("exposeutil->hide_configuration_file exposing configuration file '%s'", kExposedConfigurationName);
    return run_expose_script("hide_configuration_file", "HIDE");
}
