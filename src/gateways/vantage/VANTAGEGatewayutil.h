// The Vantage gateway: the endpoint through which a Vantage lighting
// controller reads, sets and executes objects of the box over TCP. Its body
// is the loop of the x86 build (src/x86); the ARM build carries the
// placeholder here. The set opens no line, reads no section and starts no
// child, so its suite functions have nothing to do.
#pragma once

#include <sys/types.h>

#include <string>

inline constexpr int kVantageTcpPort = 45205;
// ghvra_vantageloop_timeout: built in, in seconds.
inline constexpr int ghvra_vantageloop_timeout = 30;

// HVRA_VANTAGE_CONTROLLER_ADDRESS: the IPv4 address of the one controller the
// endpoint serves. Empty (the default, also when the key is missing) or not
// an address: no connection is served, since the endpoint listens on the LAN
// and its requests change objects of the box.
extern std::string ghvra_vantage_controller_address;
// Reads the key above from the main settings table (parse_vantageconf_table).
void parse_vantageconf_table(const std::string& table);

[[noreturn]] void perform_VANTAGEGateway(pid_t watchdog_process);

void vantagesuitecheck();
void vantagesuiteterminate();
void vantagesuitekill();

// "entering/exiting VANTAGEGatewayutil->get_vantage_mondot_request_id" debug lines around the counter.
long get_vantage_mondot_request_id();
// The process's count of loop passes (vantagegrequest_number).
extern long vantagegrequest_number;
