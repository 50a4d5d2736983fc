// The daemon's side of the ModBus slave's notify pipe: every record waiting
// taken in one read (the records of a burst come whole, each in one write of
// at most modbus::kNotifyMost bytes, within PIPE_BUF), a record cut by the
// read's end read to its end, each handed on decoded. No look for more
// after them: the caller's next wait on the pipe finds any that came since.
#pragma once

#include <cstddef>
#include <functional>

#include "modbus_codec.h"

namespace modbus {

// What one read of the pipe takes at most.
constexpr size_t kNotifyRead = 4096;

// Reads the records waiting in `fd` (which its caller's wait found ready)
// and hands each to `each` until `stop` answers true; the number read, -1
// when the read failed or the pipe is closed.
long read_notify_records(int fd, const std::function<void(const NotifyRecord&)>& each,
                         const std::function<bool()>& stop);

}  // namespace modbus
