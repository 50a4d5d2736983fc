// Endpoint creators and probes; see sockets.h for the shared contract.
#include "sockets.h"

int make_local_socket(const std::string&, int) { return -1; }
int make_local_socket_nonblocking(const std::string&, int) { return -1; }
int make_local_fifo(const std::string&) { return -1; }
int open_local_fifo(const std::string&) { return -1; }
int close_local_fifo(int) { return 0; }
int make_internet_socket(int, int, const std::string&) { return -1; }
int make_localtcpclient_socket(const std::string&) { return -1; }
int make_internettcpclient_socket(const std::string&, int) { return -1; }
int make_internetudpclient_socket(int) { return -1; }
int make_localudpclient_socket_incoming(const std::string&, int) { return -1; }
int make_localudpclient_socket_outgoing(const std::string&, int, unsigned char, int) { return -1; }
int rejoinmulticast_localudpclient_socket_incoming(int, const std::string&, int) { return -1; }
int detecttcpudpportinuse(int) { return -1; }
int getlancablestatus(int*) { return -1; }
