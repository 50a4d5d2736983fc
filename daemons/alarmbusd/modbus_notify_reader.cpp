// The records of the ModBus notify pipe, read in one read (see the header).
// A look for more after each record (a select with no wait) and a read for
// each of its fields cost the main thread, woken for every request, about
// as much as the ModBus thread's whole answer.
#include "modbus_notify_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace modbus {

long read_notify_records(int fd, const std::function<void(const NotifyRecord&)>& each,
                         const std::function<bool()>& stop) {
    // Room for the rest of a record that the read's end cut: that rest is in
    // the pipe already, since the record came in one write.
    uint8_t held[kNotifyRead + kNotifyMost];
    ssize_t got;
    do got = read(fd, held, kNotifyRead);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return -1;
    size_t end = static_cast<size_t>(got);
    long count = 0;
    for (size_t at = 0; at < end && !stop();) {
        const uint8_t length = held[at];
        const size_t size = notify_size(length);
        while (end - at < size) {
            const ssize_t more = read(fd, held + end, size - (end - at));
            if (more < 0 && errno == EINTR) continue;
            if (more <= 0) return -1;
            end += static_cast<size_t>(more);
        }
        // Whole by its size, so the codec refuses nothing here; a record it
        // could not read would be the writer's fault, and is passed over.
        if (const std::optional<NotifyRecord> record = decode_notify(std::span<const uint8_t>(held + at, size))) {
            each(*record);
            ++count;
        }
        at += size;
    }
    return count;
}

}  // namespace modbus
