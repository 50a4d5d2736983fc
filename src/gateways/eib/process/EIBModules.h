// The listener and speaker children of the EIB gateway, one pair per kind of
// bus access. Each takes its own pipe end and the section record and never
// returns: status 0 on SIGTERM, 1 on any failure (the gateway restarts it).
// The IP children are in eib_ip_children; the TP-UART and eibd children are here.
//
// TP-UART (sections TOLMARTPUART...): the listener registers the section's
// groups with the driver kit (tpuart_kit.h), which hands each telegram over
// from a thread of its own through a one-slot hand-over of two semaphores;
// the loop writes one RECDGRAM line per telegram. The speaker passes each
// command to the kit and pauses 500 microseconds.
//
// eibd (sections EIBEIBD...): the listener reads the EIBD gateway's notify
// stream over TCP and writes one RECDGRAM line per frame; the speaker writes
// and reads groups through the KNX daemon at the section's eibd URL, without
// a pause (each command has a daemon connection of its own).
//
// Where these differ from the children as first described:
// - The TP-UART listener drops a telegram whose connection id matches no
//   registered group, with a warning: it would otherwise be reported on the
//   group of the telegram before it.
// - The eibd listener splits the notify stream by each frame's own length
//   (eibd_notify_stream.h): two frames in one receive, or one frame over two,
//   each become one line, never one wrong telegram.
// - The eibd listener drops a group value read: it carries no value, and
//   reported as a telegram it would set the group's object to 0.
// - Ports above 65535 are as invalid as negative ones (the eibd listener's
//   notify port, the TP-UART serial port).
// - A speaker ends (status 1) when its pipe reaches its end (its gateway is gone).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "EIBGatewayutil.h"
#include "tpuart_kit.h"

void perform_module_eiblistener_ip_ABB(int notify_endpoint, t_eibgateway gateway);
void perform_module_eibspeaker_ip_ABB(int notify_endpoint, t_eibgateway gateway);
void perform_module_eiblistener_ip_SIEMENS(int notify_endpoint, t_eibgateway gateway);
void perform_module_eibspeaker_ip_SIEMENS(int notify_endpoint, t_eibgateway gateway);
void perform_module_eiblistener_tpuart(int notify_endpoint, t_eibgateway gateway);
void perform_module_eibspeaker_tpuart(int notify_endpoint, t_eibgateway gateway);
void perform_module_eiblistener_eibd_tpuart(int notify_endpoint, t_eibgateway gateway);
void perform_module_eibspeaker_eibd_tpuart(int notify_endpoint, t_eibgateway gateway);
// The KNX daemon URL an eibd section names (HVRA_EIB_EIBDTPUART_LOCATIONURL),
// none when it names none (its speaker then takes kKnxdLocalUrl).
std::optional<std::string> eibd_section_url(const t_eibgateway& gateway);

// The TP-UART listener's telegram callback, called by the driver kit from
// its own thread: waits until the hand-over slot is free, fills it and
// signals the loop. A call with a non-zero `retval` is ignored. Returns 0.
int eiblistener_tpuart_callback_handler(uint16_t retval, unsigned long cid, const tpuart_state& state);

// The eibd listener's line for one frame of the notify stream (its
// hexadecimal text); none when the frame is dropped (logged with `head`).
std::optional<std::string> eibd_listener_line(const std::string& head, std::string_view frame_hex);
