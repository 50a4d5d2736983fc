// Object channels between attached neighbours (log texts "FSMCoreFunctions->..."):
// the services that open a channel and ask a neighbour what it offers, run in
// servants of the local socket, and the requests served for a neighbour on
// the neighbour port, run in servants too. A channel pairs a remotable
// interface here (an HVRAD_OBJECT of TYPE REMOTABLEINTERFACE) with one on the
// neighbour: both busy (STATUS_ID 1), each naming its peer interface (MSP)
// and its neighbour row (OPTIONALP). Interfaces change only through requests
// to this core's own socket (UPDATEREMOTABLEINTERFACE), so the writes reach
// the database in the order the core accepted them.
//
// Served requests trust only an attached sender: the address a request names
// must be the TCP peer's and belong to exactly one ONLINE neighbour row.
#pragma once

#include <string>
#include <vector>

#include "request_codec.h"

// SERVICE_OPENOBJECTCHANNEL (Ip, Port, RemoteInterface, RemoteInterfaceName,
// RemoteInterfaceType, LocalInterface): the neighbour's interface first
// (M2MOPENOBJECTCHANNEL), then the local one; LocalInterface "NEW" (any case)
// creates an interface named like the remote one. 0; 11 count; 12 a bad
// parameter, the own address, a neighbour not attached, a local object that
// is not a remotable interface; 13 query failed; 14 rows not parsable or two
// rows for the address; 28 a creation reply without its one id; the codes of
// the loader, the core and the neighbour as they come. A channel opened on
// the neighbour whose local update then fails stays half open.
// The discoveries' failure replies (length-framed, with the lists'
// placeholders), also their dispatch rows' answers to a wrong parameter count.
int answer_discovery_failure(int connection, int code);
int answer_m2m_discovery_failure(int connection, int code);

int fsm_serviceopenobjectchannel(int connection, int count, const fsmcodec::Slots& params);

// SERVICE_DISCOVER2NEIGHBOUR (Ip, Port, UID; "NO-VALUE" sends the box's own
// UID): asks the attached neighbour for the objects it offers and answers,
// length-framed, the code and the five lists exactly as the neighbour gave
// them, or the five placeholders: 11, 12, 13, 14, 16 (not attached), 28 (a
// reply without five lists), the neighbour's code.
int fsm_servicediscover2neighbour(int connection, int count, const std::vector<std::string>& params);

// Served for a neighbour. M2MOPENOBJECTCHANNEL (LocalInterfaceId,
// RemoteInterfaceId, RemoteIp): makes a free interface busy, paired with the
// sender's interface.
int fsm_openobjectchannel(int connection, int count, const fsmcodec::Slots& params, const std::string& peer_ip);
// M2MRUNONELEMENT (LocalInterfaceId, LocalInterfaceAction,
// LocalInterfaceActionValue, LocalInterfaceOptionals, RemoteIp): answers
// first, then runs the action on the busy interface as the server side
// (SERVICE_RUNONELEMENT "SERVERSIDE", "NO-HASHCODE", "SERVICE"); the sender
// never learns how the action went.
int fsm_m2mrunonelement(int connection, int count, const fsmcodec::Slots& params, const std::string& peer_ip);
// M2MDISCOVER2NEIGHBOUR (UID): the objects offered to the sender, whose
// attached row must carry that UID; length-framed, 0 and the five lists, or
// a code and the five placeholders (16 nothing offered).
int fsm_discover2neighbour(int connection, int count, const std::vector<std::string>& params,
                           const std::string& peer_ip);

// ---- The discovery answer ---------------------------------------------------------------

// An object offered to a neighbour, as the database holds it.
struct OfferedObject {
    std::string id;
    std::string name;
    std::string type;
    std::string values_type;
    std::string current_value;
    bool readable = false;
    bool writable = false;
};

// The five lists: ids, names, meta types, values, access modes. One entry
// per object, in the given order, entries joined by "|". An object is left
// out when its type has no meta type (convert_hvradobjecttype2M2Mmetatype)
// or it is neither readable nor writable. Within an entry "%", "|" and the
// control characters are written "%XX" (hexadecimal), so that splitting a
// list at "|" gives its entries back and the reply stays one line each.
struct DiscoveryLists {
    std::vector<std::string> lists;  // five, or none when no object is left
    size_t entries = 0;
};
DiscoveryLists discovery_lists(const std::vector<OfferedObject>& objects);

// The five placeholders, in the lists' order.
std::vector<std::string> discovery_placeholders();
