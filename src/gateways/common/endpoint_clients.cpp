// The clients a gateway's endpoint keeps (see endpoint_clients.h).
#include "endpoint_clients.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "connection_fanout.h"
#include "logging.h"
#include "sockets.h"

namespace gwskel {

EndpointClients::EndpointClients(size_t room, Texts texts, std::function<size_t()> read_bytes, bool reads_requests,
                                 OnBytes on_bytes)
    : places_(room, PeerKind::MayOnlyListen,
              [head = texts.head](const std::string& line) { error("%s %s", head(), line.c_str()); }),
      texts_(std::move(texts)),
      read_bytes_(std::move(read_bytes)),
      reads_requests_(reads_requests),
      on_bytes_(std::move(on_bytes)) {}

void EndpointClients::accept(Gateway& gateway, int listening) {
    const char* h = texts_.head();
    UniqueFd client(accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) {
        error("%s accept failed with error '%s'", h, strerror(errno));
        return;
    }
    const std::string address = peer_address(client.get());
    // The plain number is kept because client is empty once it has been moved into admit().
    const int fd = client.get();
    PeerPlaces<UniqueFd>::Admission admission = places_.admit(std::move(client), address, std::chrono::steady_clock::now());
    if (admission.kind == PlaceVerdict::Kind::Refused) {
        // Some refusals are not logged. The numbers come from shown_room alone, not from the room
        // the places were built with: a shown_room of 10 prints '11' and (10).
        if (admission.tell_verdict)
            error("%s accept failed '%d' clients number is greater than max client number supported(%d)", h,
                  texts_.shown_room + 1, texts_.shown_room);
        shutdown(fd, SHUT_RDWR);
        return;
    }
    if (admission.kind == PlaceVerdict::Kind::GiveWay) {
        if (texts_.tells_silence) {
            const auto silent = std::chrono::duration_cast<std::chrono::seconds>(admission.cut_silence);
            info("%s client <%d> of %s, silent for %lld seconds, gives its place to a new client of %s", h,
                 admission.cut_fd, admission.cut_address.c_str(), static_cast<long long>(silent.count()),
                 address.c_str());
        } else {
            info("%s client <%d> of %s gives its place to a new client of %s", h, admission.cut_fd,
                 admission.cut_address.c_str(), address.c_str());
        }
        // The old client has lost its place, but the loop watches its descriptor until this call.
        gateway.unwatch_client(admission.cut_fd);
    }
    verbose_info("[hvrad] New request on internet notify service socket <%d>, saving client informations...", fd);
    // When a client gave way, the count shown is one below admission.held: 5 held is shown as 4.
    if (texts_.tells_count)
        info("[hvrad] New request on internet notify service socket <%d>, saving client informations... (%d/%d)", fd,
             static_cast<int>(admission.held - (admission.kind == PlaceVerdict::Kind::GiveWay ? 1 : 0)),
             texts_.shown_room);
    // The callback holds this object and the gateway by address, so both must outlive the watch.
    gateway.watch_client(fd, [this, &gateway, fd] { read(gateway, fd); });
}

void EndpointClients::read(Gateway& gateway, int fd) {
    // One buffer for every read: a client may send as often as the bus.
    std::vector<char>& bytes = read_buffer_;
    // The size is asked for at each read and must be at least 1: a read into an empty buffer
    // returns 0, which below means that the peer closed.
    bytes.resize(read_bytes_());
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    // An interrupted read or one with nothing to take is no failure; the client keeps its place
    // and is read when the loop next calls.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (!places_.holds(fd)) return;
    if (n < 0) {
        // Reading it again would fail again at once, for ever.
        error("%s read failed with error '%s' on fd %d", texts_.head(), strerror(errno), fd);
        drop(gateway, fd);
        return;
    }
    if (n == 0) {
        drop(gateway, fd);
        return;
    }
    // Noted before the handler runs, because a send from within it can drop this very client.
    if (reads_requests_) places_.asked(fd, std::chrono::steady_clock::now());
    // The span points into the shared read buffer, which the next read of any client overwrites; a
    // handler that needs the bytes later must copy them.
    on_bytes_(gateway, fd, std::span<const char>(bytes.data(), static_cast<size_t>(n)));
}

void EndpointClients::drop(Gateway& gateway, int fd) {
    // The watch ends before the place is given up, while the number still belongs to this client;
    // a closed number can be handed out again to a new connection.
    gateway.unwatch_client(fd);
    places_.leave(fd);
}

void EndpointClients::send(Gateway& gateway, std::string_view bytes, const std::function<void(int fd)>& sent) {
    // The dropped clients come back as owned descriptors that live until the loop ends, so each
    // number is still theirs when it is unwatched.
    for (const UniqueFd& gone : send_to_every(places_, bytes, texts_.head(), sent)) gateway.unwatch_client(gone.get());
}

void EndpointClients::keep_on(std::string path) { places_.keep_on(std::move(path), {}, std::chrono::steady_clock::now()); }

void EndpointClients::close_in_child() const {
    // close() gives up only the child's copy; a shutdown() here would end the connection for the
    // parent too, since both share the socket.
    places_.each([](const UniqueFd& client) { close(client.get()); });
}

}  // namespace gwskel
