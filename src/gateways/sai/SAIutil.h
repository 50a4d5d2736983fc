// The SAI gateway's view of its telegrams ("SAIutil->"): the frame parser
// with its skip lines, the field decoder and encoder of the SAI datapoint
// types, the decoders of the programming-property, event and device-
// descriptor payloads, the connections to the KNX daemon and its bus-monitor
// stream, and the eight senders that take the texts of the children's pipe
// lines and hand one telegram each to EIBDutil's senders. The plant and
// settings readers of the same head are sai_plant.h.
//
// Called by the SAI children and the SAI gateway's loop. No state: each
// sender opens and closes its own daemon connection. Nothing here is fatal;
// every refusal is a log line and a result.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "knx_link.h"
#include "sai_codec.h"

// ---- Frames and payloads -------------------------------------------------------------------

// sai_read_frame with its lines (warnings): 0 with the record filled, or -1
// for a frame to skip. `length` is not trusted beyond the bytes given.
int buildsaistructfromSAIdatagram(int length, const uint8_t* frame, t_saidatagram* record);

// One signed decimal text per field, in list order, into `out` (room for
// `fieldcount` texts); -1 with a line for an empty payload, no fields, no out
// count or a payload that is no hexadecimal text. A type without a rule gives
// a copy of the payload in out[0], the count 0 and 0.
int sai_decode_payload(int dpt, std::span<const t_saidptfield> fields, int fieldcount, int payload_length,
                       const char* payload, int* outparametersnum, std::vector<std::string>& out);
// The payload of the type (its byte length, "00" for none) with each field's
// CurrentValue placed, as upper-case hex text. `fieldcount` is not used.
std::string sai_concat_encode_fields_payload(int dpt, std::span<const t_saidptfield> fields, int fieldcount);

// The programming property's payload by start index: 1 gives 2001, 6 four
// texts and 2003, 16 five texts and 2005, 26 2007, any other 0 with a line;
// -1 with a line for an empty payload, no out count or another property.
int sai_decode_property_payload(int objectindex, int propertyid, int startindex, int elementcount,
                                int payload_length, const char* payload, int* outparametersnum,
                                std::vector<std::string>& out);
// The fields "time", "type", "zone" (numbers) and "address" (a copy) of an
// event; -1 with a line for a number field that does not read.
int sai_decode_event_payload(std::span<const t_saidptfield> fields, std::span<const std::string> values,
                             int64_t& time, std::string& address, int32_t& eventtype, int32_t& zone);
// The descriptor type: the payload's first two characters; -1 for none.
int sai_decode_devicedescriptor_payload(std::string& descriptor, const char* payload);
// True for object index 1, property id 206, start index 1.
bool check_startprogram_datagram(int objectindex, int propertyid, int startindex, int elementcount, int datalength,
                                 const char* payload);

// ---- Lines of the children's pipes ------------------------------------------------------------

// One line of a SAI child's pipe: the fields joined by '|', ended by a newline.
std::string sai_pipe_line(std::initializer_list<std::string_view> fields);

// ---- Connections ----------------------------------------------------------------------------

// A TCP client of the bus-monitor stream: 0 and the socket, or 2205 after its line.
int sai_eibd_connect(const std::string& address, int port, int& connection);
int sai_eibd_disconnect(int connection);
// The daemon at `url`: 0 and an open connection, or -1 after its line.
int said_tpuart_connect(const std::string& url, KnxdConnection& connection);
int said_tpuart_disconnect(KnxdConnection& connection);

// ---- Senders: 0 when the telegram went to the daemon, else -1 ----------------------------------
// `url` is the section's HVRA_SAI_EIBD_LOCATIONURL. A text that does not
// convert is refused (with its line where it has one) before anything is sent.

int sai_tpuart_sendgroupwritedatagram(const std::string& url, const char* groupaddress, const char* dpt,
                                      const char* payload);
int sai_tpuart_sendgroupreaddatagram(const std::string& url, const char* groupaddress);
int sai_tpuart_sendpropertyreaddatagram(const std::string& url, const char* destination, const char* objectindex,
                                        const char* propertyid, const char* startindex, const char* elementcount);
int sai_tpuart_sendpropertyresponsedatagram(const std::string& url, const char* destination, const char* objectindex,
                                            const char* propertyid, const char* startindex, const char* elementcount,
                                            const char* payload);
int sai_tpuart_sendfunctionpropertycommanddatagram(const std::string& url, const char* destination,
                                                   const char* objectindex, const char* propertyid,
                                                   const char* payloadlength, const char* payload);
int sai_tpuart_sendfunctionpropertystatereaddatagram(const std::string& url, const char* destination,
                                                     const char* objectindex, const char* propertyid,
                                                     const char* payloadlength, const char* payload);
// The address text is read in group-address syntax (the gateway passes "0/0/0").
int sai_tpuart_sendphysicaladdressresponsedatagram(const std::string& url, const char* address);
int sai_tpuart_senddevicedescriptorresponsedatagram(const std::string& url, const char* descriptortype,
                                                    const char* destination, const char* payload);
