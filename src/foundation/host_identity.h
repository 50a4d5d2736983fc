// Host-level services of hvrad (log texts "utility->..."): the address of the
// configured interface, the change to the configured user and group, pid files
// and the signal to the resource monitor's process group. The address lookups
// never stop their caller; change_credentials ends the process on failure.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>

// ghvra_ipaddress (the interface's IPv4 address or the lookup's error text)
// lives in logging.h because the logging family prints it.
extern std::optional<std::string> ghvra_macaddress;  // hardware address or the lookup's error text
// Built in; no key changes it.
extern const std::string ghvra_resource_monitor_pid_file;  // "/var/run/resourcemonitor.pid"

// 0 and the dotted IPv4 address of HVRA_MACHINE_ETHERNET_INTERFACE in `out`,
// or -1 and the error text in `out`.
int getlocalip(std::string& out);
// 0 and "AA:BB:CC:DD:EE:FF", or -1 and the error text in `out`.
int getlocalmac(std::string& out);

// 0 and the six bytes of the hardware address of `interface_name`, or -1 and
// in `fault` the step that failed ("No MAC: socket function fail", "No MAC:
// ioctl function fail for interface <name>"). Logs nothing.
int getinterfacemac(const std::string& interface_name, std::array<unsigned char, 6>& bytes, std::string& fault);

// Changes group, then user. Ends the process with status 1 on any failure.
// A null owner changes nothing; a null or empty group takes the user's
// primary group when the owner is a name.
void change_credentials(const char* owner, const char* group);

// 0, or -1 when the file could not be opened or written (logged).
int write_pid_file(const std::string& path, pid_t pid);
// 0 and the file's first decimal number in `pid`, or -1 (logged; pid unchanged).
int read_pid_file(const std::string& path, pid_t& pid);
// 1 when `signal_number` was sent to the resource monitor's process group, else 0.
int send_signal_resourcemonitor(int signal_number);
// The main database's text encoding from the sqlite3 shell, or "UTF-8".
std::string get_database_encoding();
