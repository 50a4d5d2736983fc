// The KNX services the suite sends through the KNX daemon (eibd/knxd), over
// its client library (log texts "EIBDutil->..."). Each call opens its own
// connection to the daemon and closes it on every path, so any process can
// call at any time.
#pragma once

#include <cstdint>
#include <string>

// Asks the device at the individual address `address` whether it is in
// programming mode (a management connection to the device through the
// daemon at `url`). The client library's result: 0 or 1 when the device
// answered, -1 when the daemon cannot be reached or the device did not answer.
int eibd_tpuart_sendprogmodestatusrequestdatagram(const std::string& url, uint16_t address);
