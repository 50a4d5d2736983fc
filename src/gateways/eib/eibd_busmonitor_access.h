// The bus monitor's connections (log texts "EIBDBusMonitorutil->..." and
// "EIBDBUSMONITORutil->..."), kept apart from its frame codec in
// EIBDBusMonitorutil.h, which stays free of I/O: the listener's TCP
// connection to the EIBD gateway's notify stream, and a KNX daemon
// connection for the callers that read the bus themselves.
#pragma once

#include <string>

#include "knx_link.h"

// The bus monitor's result codes (block 3001-3100, "EBMG").
inline constexpr int kEbmgNoConnection = 3005;

// A TCP connection to the notify stream at `address`:`port`: 0 and the
// descriptor in `connection`, or 3005 (logged).
int eibdbusmonitor_eibd_connect(const std::string& address, int port, int& connection);
// Closes the descriptor; 0.
int eibdbusmonitor_eibd_disconnect(int connection);

// A KNX daemon connection at `url`: 0 and the connection, or -1 (logged).
int eibdbusmonitord_tpuart_connect(const std::string& url, KnxdConnection& connection);
// Closes it; 0.
int eibdbusmonitord_tpuart_disconnect(KnxdConnection& connection);
