// The EIBD gateway process: the one process that watches the whole KNX
// traffic through the KNX daemon and shares it. Its one communication
// section (TYPE "EIBD", of its process-table row, named EIBDTPUART...) runs a
// bus-monitor child (EIBDModules.h) that writes a RECDGRAM line per frame;
// this process sends each frame's hexadecimal text to every TCP client of its
// notify port. It runs on the gateway skeleton: no command socket, the
// notify server in its place, a listener child only, restarted without limit.
//
// Where this differs from the gateway as first described:
// - A frame goes to a client whole or not at all: a client whose send is
//   short or would block is dropped, as one that is gone is, so that no
//   stream ever carries half a frame.
// - More than one section for the process: the first is kept, the others
//   are skipped with a warning.
#pragma once

#include <sys/types.h>

#include <string>

#include "gateway_skeleton.h"

using t_eibdgateway = gwskel::Section;

// The most notify clients connected at a time.
inline constexpr int kEibdMaxClients = 128;
// Result codes of the diagnostic client.
inline constexpr int kEibdBusMonitorNoConnection = 1905;
inline constexpr int kEibdBusMonitorStreamEnded = 1907;

// The process body; never returns (1 on a start-up failure, 0 after SIGTERM).
[[noreturn]] void perform_EIBDGateway(pid_t watchdog_process, int custom_process_id);

const gwskel::Traits& eibd_gateway_traits();

// The functions of the section set, on the running gateway.
int eibd_communication_level_startup(const std::string& name, int index, int mode);
void eibdsuitecheck();
void eibdsuiteterminate();
void eibdsuitekill();
long get_eibd_request_id();

// A diagnostic client of the notify stream: prints what it receives until
// the stream ends; 1905 when it cannot connect, 1907 when the stream ended.
int eibdgateway_busmonitor_request(const std::string& address, int port);
