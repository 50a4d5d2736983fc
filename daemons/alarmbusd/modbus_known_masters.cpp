// The known ModBus masters' file (see modbus_known_masters.h).
#include "modbus_known_masters.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "deadline_io.h"
#include "modbus_masters_codec.h"
#include "unique_fd.h"

namespace alarmbusd {

namespace {

// Far beyond what kMasters addresses take: a file larger is no file of ours.
constexpr size_t kMostBytes = 64 * 1024;

}  // namespace

KnownMastersRead load_known_masters(const std::string& path) {
    KnownMastersRead read;
    const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        read.outcome = errno == ENOENT ? KnownMastersRead::Outcome::Missing : KnownMastersRead::Outcome::Unreadable;
        read.error = errno;
        return read;
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read.outcome = KnownMastersRead::Outcome::Unreadable;
            read.error = errno;
            return read;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
        if (text.size() > kMostBytes) break;
    }
    std::optional<std::vector<std::string>> masters;
    if (text.size() <= kMostBytes) masters = decode_known_masters(text);
    if (!masters) {
        read.outcome = KnownMastersRead::Outcome::Damaged;
        return read;
    }
    read.outcome = KnownMastersRead::Outcome::Read;
    read.masters = std::move(*masters);
    return read;
}

bool store_known_masters(const std::string& path, const std::vector<std::string>& masters) {
    std::string temporary = path + ".XXXXXX";
    const UniqueFd file(mkostemp(temporary.data(), O_CLOEXEC));
    if (!file) return false;
    if (!write_whole(file.get(), encode_known_masters(masters)) || fsync(file.get()) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        const int cause = errno;
        unlink(temporary.c_str());
        errno = cause;
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const UniqueFd directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return directory && fsync(directory.get()) == 0;
}

}  // namespace alarmbusd
