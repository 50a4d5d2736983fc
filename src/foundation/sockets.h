// Every endpoint of the suite's processes is made here: local stream servers
// and clients, the FIFOs the database managers read posted writes from, TCP
// servers and clients, plain UDP and the multicast sockets of neighbour
// discovery; plus the port-in-use, accept and LAN-cable probes.
//
// Contract of every creator: a ready descriptor that the caller owns (wrap it
// in UniqueFd), or -1 after one error-level log line naming the failed step
// and the system error text, with everything it made released. None retries,
// none sets a timeout.
#pragma once

#include <chrono>
#include <string>

// Listen backlog of every server socket: the system's maximum, so that a
// burst of clients (every process of a restarted suite, a scene that wakes
// the whole plant) queues instead of being refused. No configuration key
// changes it.
int ghvra_sockets_backlog();

// Local (unix-domain) stream server at `socketname`: any file at the path is
// removed first; the socket file gets mode 0660 and the daemon's group.
int make_local_socket(const std::string& socketname, int backlog);
// As make_local_socket, but accept() on it returns at once when no client waits.
int make_local_socket_nonblocking(const std::string& socketname, int backlog);

// Local datagram server bound at `socketname`, with make_local_socket's steps
// (file removed first, mode 0660, the daemon's group); `creator` names the
// caller in the log lines.
int make_local_datagram_socket(const std::string& socketname, const char* creator);

// FIFO at `fifoname` (any old file removed, mode 0660 less the umask, the
// daemon's group), opened read-only and non-blocking; returns the read end.
int make_local_fifo(const std::string& fifoname);
// Opens an existing FIFO read-only and non-blocking; -1 without a log line.
int open_local_fifo(const std::string& fifoname);
// Closes the descriptor; always 0.
int close_local_fifo(int fifofd);

// IPv4 TCP server with SO_REUSEADDR on `bind_address` (dotted text) and `port`.
int make_internet_socket(int port, int backlog, const std::string& bind_address);

// IPv4 TCP server as make_internet_socket on a port the system chooses: the
// chosen port is stored in `port` before listening starts.
int make_internet_socket_randomport(int& port, int backlog, const std::string& bind_address);

// The head of the creators' log lines ("<head>->make_local_socket ..."):
// "utility" in the daemon's processes; a gateway daemon of the framework
// writes its own ("Cstylecode"). Process-wide; `head` must outlive the process.
void use_socket_log_head(const char* head);

// Unix-domain stream client connected to `socketname` (blocking). After a
// failed connect errno still holds the connect's error.
int make_localtcpclient_socket(const std::string& socketname);
// IPv4 TCP client connected to `address` (dotted text) and `port` (blocking).
// After a failed connect errno still holds the connect's error.
int make_internettcpclient_socket(const std::string& address, int port);

// The dotted IPv4 address of a connection's peer, or "" when unknown.
std::string peer_address(int connection);

// Probe of a server that may still be starting: true when a connection to
// `address` (dotted text) and `port` is accepted within `wait`; it is closed at
// once, before a byte is sent (the suite's servers drop such a connection
// without a word). Unlike the creators it logs nothing, so that a caller can
// repeat it while it waits for the server.
bool internettcp_port_accepts(const std::string& address, int port, std::chrono::milliseconds wait);

// IPv4 UDP socket bound to any address and `port`.
int make_internetudpclient_socket(int port);

// UDP socket with SO_REUSEADDR bound to any address and `port`, member of the
// multicast `group` on any interface.
int make_localudpclient_socket_incoming(const std::string& group, int port);
// UDP socket bound to a free port for sending to multicast groups: interface
// chosen by routing, time-to-live `ttl`, loopback on when `loopback` != 0.
// The caller names group and port in each send.
int make_localudpclient_socket_outgoing(const std::string& group, int port, unsigned char ttl, int loopback);
// Drops the membership of `socketfd`, closes it, waits one second and returns
// a fresh incoming socket (or -1). When the drop fails, returns -1 and leaves
// `socketfd` open.
int rejoinmulticast_localudpclient_socket_incoming(int socketfd, const std::string& group, int port);

// 1 when some TCP or UDP socket of the machine has `port` as its local port,
// 0 when none does, -1 when a table exists but cannot be read.
int detecttcpudpportinuse(int port);

// Link state of the interface HVRA_MACHINE_ETHERNET_INTERFACE: 0 after writing
// 1 (running) or 0 (not running) into `status` (left alone when the interface
// has no flags at all); -1 when no socket can be made, -2 when the flags
// cannot be read.
int getlancablestatus(int* status);

// Asks the resource monitor to act (SIGUSR2 to its process group); 1 when sent, else 0.
int send_sigusr2_resourcemonitor();
