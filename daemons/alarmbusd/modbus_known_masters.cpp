// The known ModBus masters' file (see modbus_known_masters.h).
#include "modbus_known_masters.h"

#include "modbus_masters_codec.h"

namespace alarmbusd {

namespace {

// Far beyond what kMasters addresses take: a file larger is no file of ours.
constexpr size_t kMostBytes = 64 * 1024;

}  // namespace

KnownMastersRead load_known_masters(const std::string& path) {
    const LastingRead file = read_lasting_file(path, kMostBytes);
    KnownMastersRead read;
    read.outcome = file.outcome;
    read.damage = file.damage;
    read.error = file.error;
    read.owner = file.owner;
    if (file.outcome != LastingRead::Outcome::Read) return read;
    std::optional<std::vector<std::string>> masters = decode_known_masters(file.text);
    if (!masters) {
        read.outcome = KnownMastersRead::Outcome::Damaged;
        return read;
    }
    read.masters = std::move(*masters);
    return read;
}

LastingWrite store_known_masters(const std::string& path, const std::vector<std::string>& masters) {
    return write_lasting_file(path, encode_known_masters(masters));
}

}  // namespace alarmbusd
