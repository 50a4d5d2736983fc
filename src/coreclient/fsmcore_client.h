// Clients of the core's request socket and the reply writers of its handlers.
// Every process of the suite that asks the core for something goes through the
// three clients; every handler answers through one of the three writers. The
// texts themselves are made and read by request_codec.h.
//
// Client results share one number space with the replies: the FSMC number of
// the reply, or 6 (no connection), 7 (send failed) or 8 (no reply, or a reply
// that does not parse). A failure is logged with `error` by the client.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "request_codec.h"

// Built-in wait-time text of every caller in the suite.
inline constexpr std::string_view FSMCORE_WAITTIME = "5";

// Client failure codes.
inline constexpr int FSMCORE_CLIENT_NOCONNECTION = 6;
inline constexpr int FSMCORE_CLIENT_SENDFAILED = 7;
inline constexpr int FSMCORE_CLIENT_BADREPLY = 8;

// How long a client waits for its reply. The core answers from a servant that
// may first wait for a bus or a script, so the bound is generous; it exists so
// that a servant that never answers cannot hold its caller for ever.
inline constexpr std::chrono::seconds FSMCORE_CLIENT_REPLY_TIMEOUT{300};

// Plain request with the values given as texts. When `out_params` is given it
// receives the reply's parameters (a parameter of stated length below 1 is an
// empty entry); otherwise they are discarded.
int fsmcore_request(const std::string& socket_path, std::string_view request_name,
                    const std::vector<std::string>& params, std::vector<std::string>* out_params,
                    std::string_view waittime);
// The same with the values in parameter slots.
int fsmcore_requeststatic(const std::string& socket_path, std::string_view request_name,
                          std::span<const hvrad_fsmparam> params, std::vector<std::string>* out_params,
                          std::string_view waittime);
// Length-managed request, for the requests whose handler answers length-framed.
int fsmcore_request_lengthmgm(const std::string& socket_path, std::string_view request_name,
                              const std::vector<std::string>& params, std::vector<std::string>* out_params,
                              std::string_view waittime);

// How long the call client waits for a script runner's reply. A runner
// answers a call at once and works afterwards; the bound keeps a runner that
// accepted and then hung from holding the servant that called it.
inline constexpr std::chrono::seconds GTWTECH_REPLY_TIMEOUT{10};

// A running script runner called on its TCP command port on 127.0.0.1 with
// the plain request text. The reply is read to its end (the peer closes, the
// reply is complete, or the 1024-byte block is full) within the bound above.
// `out_count` and `out_params` are filled only when both are given and the
// reply parsed.
int gtwtech_requeststatic(int port, std::string_view request_name, std::span<const hvrad_fsmparam> params,
                          int* out_count, std::vector<std::string>* out_params, std::string_view waittime);

// How long a box waits for a neighbour's reply. A neighbour answers its
// requests before it acts on them (attaching a panel takes a second or two);
// the bound keeps an unreachable or hung neighbour from holding the servant.
inline constexpr std::chrono::seconds FSMCORE_M2M_REPLY_TIMEOUT{30};
// Neighbour ports are above the privileged range.
inline constexpr int FSMCORE_M2M_LOWEST_PORT = 1025;

// A neighbour's core called on its TCP request port with the plain request
// text without a "Waittime: " line. `host` must be a dotted IPv4 address and
// `port` a decimal number from 1025 to 65535, else 6 without any connection;
// one connection attempt (6 when it fails); a request text beyond the
// 1024-byte block is refused with 7 before connecting. The reply is read to
// its end like a runner's, within the bound above. `out_count` and
// `out_params` are filled only when both are given and the reply parsed.
int fsmcore_m2mrequeststatic(const std::string& host, const std::string& port, std::string_view request_name,
                             std::span<const hvrad_fsmparam> params, int* out_count,
                             std::vector<std::string>* out_params);

// The length-framed neighbour request, for requests whose answer can be
// long: host and port as above (6 without any connection), one attempt; the
// text "LengthRequestIs: %09d" and the framed body with the "Waittime: "
// line. The reply is gathered up to its announced length (bounded by the
// 65536-byte assembly buffer; a peer that closes before it gives 8) within
// the neighbour bound. The out values are set only when both are given and
// the reply parsed.
int fsmcore_m2mrequest_lengthmgm(const std::string& host, const std::string& port, std::string_view request_name,
                                 const std::vector<std::string>& params, int* out_count,
                                 std::vector<std::string>* out_params, std::string_view waittime);

// Reply writers, run by the handler that owns the request. 0 when sent; 7
// when the send failed: the failure is logged and the connection shut down
// (the dispatcher still closes the descriptor itself, so it is closed once).
int fsmcore_response(int connection, int result_code, const std::vector<std::string>& params = {});
int fsmcore_responsestatic(int connection, int result_code, std::span<const hvrad_fsmparam> params = {});
int fsmcore_response_lengthmgm(int connection, int result_code, const std::vector<std::string>& params = {});
// fsmcore_response without parameters that hands `result_code` back, for a
// handler that answers and ends in one statement.
int fsmcore_answer(int connection, int result_code);
// The line of a request that carries another number of parameters than its
// handler takes: "<head> error too few or too much parameters<needed>", where
// `needed` brings its own separator (", Id is needed", ": no parameters needed").
void fsmcore_wrong_count_line(std::string_view head, std::string_view needed);
// The same check for a handler that callers also reach without the
// dispatcher (whose rows make it for the rest): nothing when `count` is
// `expected`, else the line, FSMC-011 answered and the answer's result.
std::optional<int> fsmcore_refuse_count(int connection, int count, int expected, std::string_view head,
                                        std::string_view needed);
// The length-framed reply a box writes to a neighbour's length-framed
// request; logs the text at info level once sent.
int fsmcore_m2mresponse_lengthmgm(int connection, int result_code, const std::vector<std::string>& params = {});
