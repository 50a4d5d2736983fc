// The daemon's own descriptors that a runner loop (GtwHandler, gtw_tech)
// waits on beside its command endpoint: the notification pipes of the
// daemon's threads, a listener of its own. Each comes with the handler that
// the loop calls in a pass that finds it readable; a pass calls every ready
// one, in the order they were registered. So a daemon needs no select of its
// own around the loop's, and nothing reads the loop's ready set afterwards.
//
// Registering gives a Watch: the entry lives as long as it does (or until
// its reset), so the owner of a descriptor ends the watch before it closes
// the descriptor. The table owns neither descriptors nor what the handlers
// reach. It belongs to the loop's thread, as the loop does.
//
// A handler that meets its descriptor's end (the writer gone, the end of the
// stream) answers Drop: a descriptor at its end stays readable, and the loop
// would call it again in every pass. A descriptor closed behind the table's
// back fails the wait with EBADF: the loop then has the table drop it and
// waits again, rather than failing every later select.
#pragma once

#include <sys/select.h>

#include <functional>
#include <memory>
#include <vector>

namespace gtwport {

// What a descriptor's handler asks of the loop after it ran.
enum class Watched { Keep, Drop };

class WatchTable {
    struct Entry {
        int fd;
        std::function<Watched(int fd)> handler;
        bool live = true;
    };

public:
    using Handler = std::function<Watched(int fd)>;

    // The registration of one descriptor; move-only, ends it when it goes.
    // Empty when the table refused the descriptor.
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&&) noexcept = default;
        Watch& operator=(Watch&& other) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch() { reset(); }
        // Its handler is called no more, also not later in the current pass.
        void reset();
        // Still watched: not reset, not dropped by its handler or the table.
        explicit operator bool() const;

    private:
        friend class WatchTable;
        explicit Watch(std::weak_ptr<Entry> registered) : entry(std::move(registered)) {}
        std::weak_ptr<Entry> entry;
    };

    // A descriptor below 0 or beyond a descriptor set cannot be waited for
    // with select: refused, with an empty Watch.
    [[nodiscard]] Watch add(int fd, Handler handler);
    // Puts every watched descriptor into `set` and raises `top` to it; the
    // ended entries leave first.
    void put_into(fd_set& set, int& top);
    // After a wait that failed with EBADF: drops the entries whose descriptor
    // was closed behind the table's back and takes them out of `set`;
    // whether there was one (if not, the failure is not the table's).
    bool drop_closed(fd_set& set);
    // Calls the handler of every entry that `ready` marks, in registration
    // order; how many were called. A handler may register or end entries,
    // its own included: an entry ended in the pass is not called in it, one
    // registered in it waits for the next.
    int serve(const fd_set& ready);

private:
    std::vector<std::shared_ptr<Entry>> entries;
};

}  // namespace gtwport
