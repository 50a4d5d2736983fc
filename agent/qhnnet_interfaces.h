// The two interface queries of the agent. Neither fails: an interface that
// cannot be read gives "0.0.0.0" or the all-zero MAC address.
#pragma once

#include <string>

// The address of an interface that has none.
inline constexpr const char* kNoAddress = "0.0.0.0";

// The first address of interface `name` without its prefix length (IPv4
// before IPv6). "0.0.0.0" after "IP ERROR: %s" when the interface cannot be
// read, or after "IP LEN 0" when it has no address.
std::string getIp(const std::string& name);

// The MAC address of interface `name` as "aa:bb:cc:dd:ee:ff" when it exists,
// is up and has a hardware address; "00:00:00:00:00:00" otherwise.
std::string getHardwareAddr(const std::string& name);
