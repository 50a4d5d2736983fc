// The daemon's descriptors of a runner loop (see the header).
#include "gtw_watch_table.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace gtwport {

WatchTable::Watch& WatchTable::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        reset();
        entry = std::move(other.entry);
    }
    return *this;
}

// Only marked: the handler may be the one that is running now, and the table
// lets go of it once the pass is over.
void WatchTable::Watch::reset() {
    if (const std::shared_ptr<Entry> registered = entry.lock()) registered->live = false;
    entry.reset();
}

WatchTable::Watch::operator bool() const {
    const std::shared_ptr<Entry> registered = entry.lock();
    return registered && registered->live;
}

WatchTable::Watch WatchTable::add(int fd, Handler handler) {
    if (fd < 0 || fd >= FD_SETSIZE || !handler) return Watch();
    entries.push_back(std::make_shared<Entry>(Entry{fd, std::move(handler)}));
    return Watch(entries.back());
}

void WatchTable::put_into(fd_set& set, int& top) {
    std::erase_if(entries, [](const std::shared_ptr<Entry>& entry) { return !entry->live; });
    for (const std::shared_ptr<Entry>& entry : entries) {
        FD_SET(entry->fd, &set);
        top = std::max(top, entry->fd);
    }
}

// Asked only after a wait failed: a check of every descriptor in every pass
// would cost a system call each, on every request the daemon serves.
bool WatchTable::drop_closed(fd_set& set) {
    bool dropped = false;
    for (const std::shared_ptr<Entry>& entry : entries)
        if (entry->live && fcntl(entry->fd, F_GETFD) < 0 && errno == EBADF) {
            entry->live = false;
            FD_CLR(entry->fd, &set);
            dropped = true;
        }
    std::erase_if(entries, [](const std::shared_ptr<Entry>& entry) { return !entry->live; });
    return dropped;
}

int WatchTable::serve(const fd_set& ready) {
    // The ready entries are taken before any handler runs, and each is held
    // while its handler runs, so that registrations made or ended meanwhile
    // change nothing under the walk.
    std::vector<std::shared_ptr<Entry>> due;
    for (const std::shared_ptr<Entry>& entry : entries)
        if (entry->live && FD_ISSET(entry->fd, &ready)) due.push_back(entry);
    int served = 0;
    for (const std::shared_ptr<Entry>& entry : due) {
        if (!entry->live) continue;
        ++served;
        if (entry->handler(entry->fd) == Watched::Drop) entry->live = false;
    }
    return served;
}

}  // namespace gtwport
