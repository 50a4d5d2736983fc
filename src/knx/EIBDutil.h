// The KNX services the suite sends through the KNX daemon (eibd/knxd), over
// its client library (log texts "EIBDutil->..."). Each call opens its own
// connection to the daemon and closes it on every path, so any process can
// call at any time: no daemon connection is shared between calls.
//
// Besides the senders: the box's KNX source address (written through the
// set-source-address script and read back from the daemon's name-service
// file) and the check octet of a monitored TP1 frame. Daemon connections are
// knx_link.h's.
//
// Where this differs from the library as first described:
// - The core is told the new source address as area, device and line (the
//   order its handler reads); the area was always sent as 0, which stored
//   1.1.5 as 0.1.5.
// - A value longer than its APDU can hold (group write 253 bytes, property
//   response 26, function property 28), or shorter than the service sends
//   (a device descriptor, a short group value), is refused with -1 and an
//   error line instead of overrunning the buffer.
// - A word of the name-service file longer than 80 characters is skipped
//   with a warning instead of being cut into pieces that could read as words.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "knx_link.h"

// The daemon's name-service file; the word EIB_HW_ADDRESS holds the box's
// KNX source address as a hexadecimal number.
inline constexpr const char* kEibdNameServiceFile = "/tmp/RWmvxs/hvrad/nameservice.conf";
inline constexpr size_t kEibdNameServiceWordMax = 80;

// Signal that tells the resource monitor the source address changed.
inline constexpr int kSourceAddressChangedSignal = 10;

// APDU limits of the senders.
inline constexpr size_t kGroupWritePayloadMax = 253;
inline constexpr size_t kPropertyResponsePayloadMax = 26;
inline constexpr size_t kFunctionPropertyDataMax = 28;

// ---- Senders: 0 when the APDU was handed to the daemon, -1 (logged) otherwise ----

// Group value write. A value of at most 6 bits rides in the APCI byte (the
// first payload byte's six low bits); a longer one takes ceil(bits / 8)
// payload bytes after it.
int eibd_tpuart_sendgroupwritedatagram(const std::string& url, uint16_t group_address, int data_bits,
                                       std::span<const uint8_t> payload);
int eibd_tpuart_sendgroupreaddatagram(const std::string& url, uint16_t group_address);
// Property value read and response (start indexes 0..255 are sent, element
// counts 0..15).
int eibd_tpuart_sendpropertyreaddatagram(const std::string& url, uint16_t individual_address, uint8_t object_index,
                                         uint8_t property_id, int start_index, int element_count);
int eibd_tpuart_sendpropertyresponsedatagram(const std::string& url, uint16_t individual_address,
                                             uint8_t object_index, uint8_t property_id, int start_index,
                                             int element_count, std::span<const uint8_t> payload);
int eibd_tpuart_sendfunctionpropertycommanddatagram(const std::string& url, uint16_t individual_address,
                                                    uint8_t object_index, uint8_t property_id,
                                                    std::span<const uint8_t> data);
int eibd_tpuart_sendfunctionpropertystatereaddatagram(const std::string& url, uint16_t individual_address,
                                                      uint8_t object_index, uint8_t property_id,
                                                      std::span<const uint8_t> data);
// Individual address response: a broadcast without data; the daemon's own
// source address is the answer, so `individual_address` is not sent.
int eibd_tpuart_sendphysicaladdressresponsedatagram(const std::string& url, uint16_t individual_address);
// Device descriptor response: type 0 sends four payload bytes, type 2
// fourteen, any other type the error answer without data.
int eibd_tpuart_senddevicedescriptorresponsedatagram(const std::string& url, int descriptor_type,
                                                     uint16_t individual_address, std::span<const uint8_t> payload);

// Asks the device at the individual address `address` whether it is in
// programming mode (a management connection to the device through the
// daemon at `url`). The client library's result: 0 or 1 when the device
// answered, -1 when the daemon cannot be reached or the device did not answer.
int eibd_tpuart_sendprogmodestatusrequestdatagram(const std::string& url, uint16_t address);

// ---- Other operations ----------------------------------------------------------------------

// A daemon connection that the caller keeps: 0, or -1 with a warning and
// `connection` left closed.
int eibd_tpuart_connect(const std::string& url, KnxdConnection& connection);

// Sets the box's KNX source address: tells the core, runs the
// set-source-address script (name-service file, "%04X" of the address, "1")
// and signals the resource monitor's process group. 0 on success, -1 when the
// signal could not be sent. A failed fork, a failed script or an unreadable
// resource-monitor pid file ends the calling process with status 1.
int eibd_write_sourceaddress(uint16_t individual_address);
// The same reading another name-service file, or the file's text.
std::optional<std::string> eibd_read_sourceaddress_from(const std::string& path);
std::optional<std::string> eibd_sourceaddress_from_text(std::string_view text);
// "area.line.device" from the name-service file; none when the file, the
// word or a hexadecimal value is missing.
std::optional<std::string> eibd_read_sourceaddress();

// 1 when the last of the `length` bytes is the TP1 check octet of the
// others, else -1 (logged, except for the acknowledge and busy bytes).
int eibd_checkdatagramcrc(int length, const uint8_t* bytes);
