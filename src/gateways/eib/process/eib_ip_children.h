// The EIB gateway's children for the KNX IP gateways of two makers (sections
// named ABBIGS... and SIEMENSIPR...): the listener joins the maker's
// multicast group and writes one RECDGRAM line per accepted group telegram
// to its pipe; the speaker reads SETVALUE and GETVALUE lines from its pipe,
// builds the maker's datagram and sends it to the group, pausing 50 ms after
// each. The two makers differ only in a family record: property keys,
// defaults, texts and datagram codec. Part of EIBModules (its lines say
// "EIBModules->"); the bodies are declared in EIBModules.h.
//
// Fatal (exit 1, the gateway restarts the child within its limit): an
// invalid property value, a group that cannot be joined or a socket that
// cannot be opened, a failed receive, pipe read, send or pipe write, a
// malformed line from the gateway. SIGTERM ends a child with status 0.
//
// Where this differs from the children as first described:
// - A port above 65535 is as invalid as one below 1024.
// - A pipe read that does not fit in what is left of the speaker's
//   65,536-byte buffer drops the unfinished line it continues, with an error
//   line: nothing is written past the buffer, and the lines after it are sent.
// - The speaker ends (status 1) when its pipe reaches its end (its gateway
//   is gone) instead of reading the end again and again.
// - A speaker whose multicast address is no IPv4 address ends with the
//   connection failure line: it could never send.
#pragma once

#include <string>

// One listener line to the gateway: "RECDGRAM", the source physical
// address, the destination physical address when there is one (else the
// destination group address), the frame type, the data length and the
// payload, joined by "|" and ended by "\n".
std::string eib_build_message_to_gateway(const std::string& sourcephysicaladdress,
                                         const char* destinationphysicaladdress,
                                         const std::string& destinationgroupaddress, const std::string& frametype,
                                         const std::string& datalength, const std::string& payload);
