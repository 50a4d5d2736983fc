// The PESS gateway's link children: per section a listener that cuts the
// panel's frames out of the link, checks them and hands each to the gateway
// as a RECDGRAM line, and a speaker that turns the gateway's message lines
// into frames on the link. A serial section's children each open the device
// (HVRA_PESS_SERIALPORT, default /dev/ttyS4, 38400 8N1, raw) and open it again
// every 10 s after a failure, the listener telling the gateway COMMOK and
// COMMERROR; an Ethernet or bridge section's children share the gateway's
// connected socket and end with status 1 on its first failure, for the
// gateway to reconnect and start the section again.
//
// Started by the gateway through the launchers start_PESSListenerSERIAL ...
// (src/gateways/common/bus_child_launchers.h). Fatal: a pipe that fails or
// ends (the gateway is gone), an unexpected device error, any link failure of
// an Ethernet child.
//
// Where they differ from the children as first described:
// - A serial read that would overflow the 1024-byte reassembly buffer drops
//   the bytes held with the new ones: a frame cut in two is lost either way,
//   and the next one then starts on an empty buffer.
// - The speaker ends (status 1) at the end of its pipe.
// - Bytes that would overflow the speaker's 65536-byte line buffer are
//   dropped with what it held, with an error line.
// - The PIN of message 0x50 is masked in every line that shows a payload, a
//   command line or a frame (pess::masked).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gateway_skeleton.h"
#include "pess_codec.h"
#include "unique_fd.h"

inline constexpr const char* kPessSerialPortProperty = "HVRA_PESS_SERIALPORT";
inline constexpr const char* kPessDefaultSerialPort = "/dev/ttyS4";

[[noreturn]] void perform_module_pesslistener_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_pessspeaker_serial(int notify_endpoint, gwskel::Section gateway);
// `link`: the socket the gateway connected (Ethernet and bridge sections).
[[noreturn]] void perform_module_pesslistener_ethernet(int notify_endpoint, gwskel::Section gateway, int link);
[[noreturn]] void perform_module_pessspeaker_ethernet(int notify_endpoint, gwskel::Section gateway, int link);

// "<tag>|<id in uppercase hex>|<length>|<payload>\n".
std::string pess_buildpipeline(std::string_view tag, int32_t messageid, int payloadlength, std::string_view payload);

// Appends `bytes` (the caller checked they fit) and hands every whole frame
// to the gateway on `pipe`; 0, or -1 when a pipe write failed (the link is
// then shut down and closed).
int pesslistener_internal(int pipe, UniqueFd& link, std::span<const uint8_t> bytes, pess::Reassembly& buffer);

// The speaker's line buffer: the lines from read_index to write_index wait
// for the link.
struct PessSpeakerLines {
    std::vector<char> bytes = std::vector<char>(65536);
    size_t read_index = 0;
    size_t write_index = 0;
};
// Appends `bytes` and writes every whole line as one frame; 0, or -1 with
// errno when a link write failed: the link is then shut down and closed and
// the line stays first, to go out with the next bytes after a reopening.
int pessspeaker_internal(UniqueFd& link, std::span<const char> bytes, PessSpeakerLines& lines);

