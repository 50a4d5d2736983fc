// The neighbour services the web service and the command-line client call
// (log texts "FSMCoreFunctions->..."), run in servants of the local socket.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "request_codec.h"

// Whether two dotted texts name one IPv4 address.
bool same_address(const std::string& a, const std::string& b);
// The target every neighbour service checks before it sends: a dotted IPv4
// address, a port above 1024, not this box ("... cannot <myself>"). 0 or 12,
// logged under `fn`.
int check_service_target(const char* fn, const std::string& ip, const std::string& port, const char* myself);
// A service's plain request to the neighbour at ip:port: the client's result
// (12 when a value does not fit its slot, nothing sent); a failure is logged.
int to_neighbour(const char* fn, const std::string& ip, const std::string& port, std::string_view request,
                 const std::vector<std::string>& values);

// SERVICE_SEARCH4NEIGHBOURS (IPM2MMulticast, M2MPort): sends a search request
// to the group, waits the request's wait time while this core's loop records
// the answers, and replies the neighbour list "address|port|status|last
// access,..." (cut with "..." at 511 characters), or "Unknown-NeighbourList"
// with 11 (count), 12 (a bad address, port or wait time, a search that cannot
// be built or sent), 13 (query failed), 14 (rows not parsable), 16 (no row).
// The search's failure reply (the list's placeholder), also its dispatch row's
// answer to a wrong parameter count.
int answer_neighbour_list_failure(int connection, int code);
int fsm_servicesearch4neighbours(int connection, int count, const fsmcodec::Slots& params, int waittime);

// The longest a search waits for answers, whatever its wait time asks: its
// caller gives up on the reply before that.
inline constexpr int kSearchWaitMaxSeconds = 300;

// SERVICE_ATTACH2NEIGHBOUR (IP, Port, UID, Name, Optionals): sends
// ATTACH2NEIGHBOUR to the neighbour, then records it here as ONLINE (a new
// row, or the row found by UID, or by address without a UID). Replies 0; 11
// count; 12 a bad address or port, the own address, a row query without a
// reply; 13 query failed or a count that is not a number; 14 rows not
// parsable; the neighbour's or the own core's result otherwise.
int fsm_serviceattach2neighbour(int connection, int count, const fsmcodec::Slots& params);
// SERVICE_DETACH2NEIGHBOUR (IP, Port, UID): sends DETACH2NEIGHBOUR, then
// deletes the local row (none: 0). Codes as for attach.
int fsm_servicedetach2neighbour(int connection, int count, const fsmcodec::Slots& params);

// Served for a neighbour: ATTACH2NEIGHBOUR (ProductorTagID, SoftwareVersion,
// NeighbourIpAddress, NeighbourPort, NeighbourUID, NeighbourName,
// NeighbourOptionals) records the sender as ONLINE; the named address must be
// the TCP peer's (12). A PNL10 panel (tag id 8) gets its user; its first
// attach also runs the permission task (21, 22, 25) and asks the swapper to
// save the databases after the reply. 14 any doubt about the row, 15 the UID
// listed twice.
int fsm_attach2neighbour(int connection, int count, const fsmcodec::Slots& params, const std::string& peer_ip);
// DETACH2NEIGHBOUR (UID): drops the pairing of the sender, whose row must
// carry the peer's address (12); an unknown UID answers 0.
int fsm_detach2neighbour(int connection, int count, const fsmcodec::Slots& params, const std::string& peer_ip);

// The permission task a panel's first attach runs: 0 when it ended well, 25
// ended otherwise, 21 still running after the bound (killed), 22 it could not
// be started or waited for. Answers after at least one second.
int run_permission_task(std::chrono::seconds bound = std::chrono::seconds(60));

// The user objects of PNL10 panels (inline, in the core's parent; called
// without a client, connection < 0, they reply nothing and give their code):
// INSERT... (NeighbourIP, NeighbourUID, NeighbourName) creates the user
// "PNL10-<name>" trusted at the panel's address in the users' group and
// records it on the neighbour row; UPDATE... renames it; DELETE...
// (NeighbourUID) removes it and its relations. 0; 11 count; 12 a name or
// address too long; 13 a query or post failed; 14 rows not parsable or
// ambiguous; 16 no group, no neighbour row or no user.
int fsm_insertpnl10userandgroup4neighbourelement(int connection, int count, const fsmcodec::Slots& params,
                                                 int nonquery_fifo);
int fsm_updatepnl10userandgroup4neighbourelement(int connection, int count, const fsmcodec::Slots& params,
                                                 int nonquery_fifo);
int fsm_deletepnl10userandgroup4neighbourelement(int connection, int count, const fsmcodec::Slots& params,
                                                 int nonquery_fifo);
