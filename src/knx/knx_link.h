// The link to the KNX daemon (knxd, formerly eibd) through its client
// library: the suite's default daemon socket and one owned client
// connection. Every process that talks to the daemon opens its connections
// here, so that each is closed on every path out of its owner.
#pragma once

#include <string>

struct _EIBConnection;

// The daemon's local socket, where a section names no other.
inline constexpr const char* kKnxdLocalUrl = "local:/tmp/eib";

// A client connection to the daemon, closed (EIBClose) when its owner drops
// it. Move-only: the library's handle has exactly one owner.
class KnxdConnection {
public:
    KnxdConnection() = default;
    // EIBSocketURL: an open connection, or none (see open()) when the daemon
    // cannot be reached at `url`.
    explicit KnxdConnection(const std::string& url);
    KnxdConnection(KnxdConnection&& other) noexcept;
    KnxdConnection& operator=(KnxdConnection&& other) noexcept;
    KnxdConnection(const KnxdConnection&) = delete;
    KnxdConnection& operator=(const KnxdConnection&) = delete;
    ~KnxdConnection() { close(); }

    bool open() const { return handle_ != nullptr; }
    // The errno of the open that failed (EACCES for a daemon socket the
    // process may not write, ENOENT or ECONNREFUSED for no daemon, EINVAL
    // for a URL of no known form); 0 while open.
    int error() const { return error_; }
    _EIBConnection* get() const { return handle_; }
    void close();

private:
    _EIBConnection* handle_ = nullptr;
    int error_ = 0;
};
