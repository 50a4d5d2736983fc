// Small files kept on lasting storage (see lasting_file.h).
#include "lasting_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "deadline_io.h"
#include "unique_fd.h"

namespace {

// The folder and the name of `path`.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
std::string name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr const char* kTemporarySuffix = ".XXXXXX";
constexpr size_t kTemporaryLetters = 6;

// A name mkstemp made from "<name>.XXXXXX".
bool is_cut_write_of(std::string_view entry, std::string_view name) {
    if (entry.size() != name.size() + 1 + kTemporaryLetters || !entry.starts_with(name) || entry[name.size()] != '.')
        return false;
    for (const char c : entry.substr(name.size() + 1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

LastingRead read_lasting_file(const std::string& path, size_t most_bytes) {
    LastingRead read;
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and
    // is refused below; O_NOFOLLOW: a link at the name fails with ELOOP;
    // O_NOCTTY: a terminal there never becomes the process's.
    const UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        read.error = errno;
        if (read.error == ENOENT) {
            read.outcome = LastingRead::Outcome::Missing;
        } else if (read.error == ELOOP || read.error == ENXIO) {
            // A symbolic link at the name; a socket.
            read.outcome = LastingRead::Outcome::Damaged;
            read.damage = LastingRead::Damage::NotAFile;
        } else {
            read.outcome = LastingRead::Outcome::Unreadable;
        }
        return read;
    }
    struct stat st{};
    if (fstat(file.get(), &st) != 0) {
        read.outcome = LastingRead::Outcome::Unreadable;
        read.error = errno;
        return read;
    }
    read.outcome = LastingRead::Outcome::Damaged;
    if (!S_ISREG(st.st_mode)) {
        read.damage = LastingRead::Damage::NotAFile;
        return read;
    }
    if (st.st_uid != geteuid()) {
        read.damage = LastingRead::Damage::NotOurs;
        read.owner = st.st_uid;
        return read;
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read.outcome = LastingRead::Outcome::Unreadable;
            read.error = errno;
            return read;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
        // Read up to the bound, not by the size fstat gave: the file may
        // grow while it is read.
        if (text.size() > most_bytes) {
            read.damage = LastingRead::Damage::TooLarge;
            return read;
        }
    }
    read.outcome = LastingRead::Outcome::Read;
    read.text = std::move(text);
    return read;
}

const char* lasting_step_text(LastingWrite::Step step) {
    switch (step) {
        case LastingWrite::Step::None: return "none";
        case LastingWrite::Step::MakeTemporary: return "make a temporary file";
        case LastingWrite::Step::Write: return "write";
        case LastingWrite::Step::SyncFile: return "sync";
        case LastingWrite::Step::Rename: return "rename";
        case LastingWrite::Step::SyncFolder: return "sync the folder";
    }
    return "?";
}

LastingWrite write_lasting_file(const std::string& path, std::string_view text) {
    LastingWrite written;
    const auto fail = [&](LastingWrite::Step step) {
        written.failed = step;
        written.error = errno;
        return written;
    };
    std::string temporary = path + kTemporarySuffix;
    // mkostemp makes the file with mode 0600.
    const UniqueFd file(mkostemp(temporary.data(), O_CLOEXEC));
    if (!file) return fail(LastingWrite::Step::MakeTemporary);
    LastingWrite::Step step = LastingWrite::Step::None;
    if (!write_whole(file.get(), text))
        step = LastingWrite::Step::Write;
    else if (fsync(file.get()) != 0)
        step = LastingWrite::Step::SyncFile;
    else if (rename(temporary.c_str(), path.c_str()) != 0)
        step = LastingWrite::Step::Rename;
    if (step != LastingWrite::Step::None) {
        fail(step);
        unlink(temporary.c_str());
        return written;
    }
    const UniqueFd folder(open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || fsync(folder.get()) != 0) return fail(LastingWrite::Step::SyncFolder);
    return written;
}

LastingLeftovers remove_cut_writes(const std::string& path) {
    LastingLeftovers leftovers;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(folder_of(path).c_str()), closedir);
    if (!folder) {
        leftovers.error = errno;
        return leftovers;
    }
    const std::string name = name_of(path);
    const int at = dirfd(folder.get());
    while (const dirent* entry = readdir(folder.get())) {
        if (!is_cut_write_of(entry->d_name, name)) continue;
        // Only what a write of ours can have left: another user's file or
        // anything but a regular file at such a name is not ours to remove.
        struct stat st{};
        if (fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        if (unlinkat(at, entry->d_name, 0) == 0) ++leftovers.removed;
    }
    return leftovers;
}
