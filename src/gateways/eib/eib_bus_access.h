// The EIB gateway's TP-UART and eibd access (log texts "EIButil->..."), kept
// apart from the KNX codec in EIButil.h, which it builds on.
//
// TP-UART: the operations validate and encode what the children hand them,
// read the section's group table and log, and pass the rest to the TP-UART
// driver kit (tpuart_kit.h); the box's build has no kit, so nothing reaches
// a bus. eibd: the listener's TCP connection to the EIBD gateway's notify
// endpoint, and group writes and reads through the KNX daemon, each over a
// daemon connection of its own (EIBDutil.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tpuart_kit.h"

// One entry of a TP-UART listener's table.
typedef struct eibgrouptolisten {
    uint32_t Cid = 0;  // the kit's connection id of the registration (0 without a kit)
    uint16_t GroupAddress = 0;
    uint8_t EISType = 0;
} t_eibgrouptolisten;

// Rows of a group-table reply taken, the column-name row included: at most
// kMaxListenRows - 1 groups are registered.
inline constexpr int kMaxListenRows = 1500;

// ---- TP-UART: 0 on success, -1 (logged) on failure ----------------------------------------

int tpuart_connect(int serial_port);
int tpuart_disconnect();
// A group write of `payload` as `eis_type` to the group address text.
int tpuart_sendeibdatagram(const char* group_address, const char* eis_type, const char* payload);
// A group read of the group address text.
int tpuart_sendeibsyncread(const char* group_address, const char* eis_type);
// Fills `table` from the group table of section `section_id` (view
// HVRA_EIBGATEWAY_EIBGROUPS) and registers each group with the kit and
// `callback`; `count` is the number of entries. A reply without rows leaves
// `count` as it was and returns 0; a failed query sets it to -1.
int tpuart_eib_groups_listen_register(int section_id, std::span<t_eibgrouptolisten> table, int& count,
                                      tpuart_put_status callback);

// ---- eibd ------------------------------------------------------------------------------------

// A TCP connection to the EIBD gateway at `address`:`port`: 0 and the
// descriptor in `connection`, or 105 (logged).
int eib_eibd_connect(const std::string& address, int port, int& connection);
// Closes the descriptor; 0.
int eib_eibd_disconnect(int connection);
// A group write through the KNX daemon at `url`; 0 or -1.
int eib_eibd_sendeibdatagram(const std::string& url, const char* group_address, const char* eis_type,
                             const char* payload);
// A group read request through the KNX daemon at `url`; 0 or -1.
int eib_eibd_sendeibsyncread(const std::string& url, const char* group_address, const char* eis_type);
