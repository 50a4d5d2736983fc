// Unix-domain datagram sockets of the framework's newer edition: a server
// bound at a path, and a client that is neither bound nor connected and
// sends to the address its record holds. Nothing of the suite calls them yet.
//
// The server's socket file is made as every local endpoint of the suite is
// (sockets.h): any old file removed first, mode 0660, the daemon's group.
#pragma once

#include <sys/un.h>

#include <cstdint>
#include <string>

struct unix_datagram_endpoint {
    int32_t fd = -1;
    sockaddr_un address{};  // the path cut to 107 characters
};

// A bound datagram descriptor (owned by the caller) with the bound address in
// `endpoint` when given, or -1 (logged).
int make_unix_server_datagram_domain_socket(const std::string& path, unix_datagram_endpoint* endpoint);
// An unbound datagram descriptor with the address to send to in `endpoint`
// when given, or -1 (logged).
int make_unix_client_datagram_domain_socket(const std::string& path, unix_datagram_endpoint* endpoint);
