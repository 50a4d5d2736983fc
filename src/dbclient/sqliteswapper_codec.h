// Texts of the SQLite swapper's request socket, declared once for the swapper
// and its clients (the ticker, the neighbour attach, the web service): the
// SQLS result codes, the request names and payload words, the request and
// reply texts and their readers. Pure: no I/O and no logging; the callers
// turn an error kind into their own log line.
//
// A request is "Request: <name>", optionally "Payload: <word>", and an empty
// line; the reply is "Response Status: SQLS-%03d" and a blank line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "line_protocol.h"

// ---- Result codes of the SQLS block --------------------------------------------------
namespace sqls {
inline constexpr int done = 0;
inline constexpr int not_supported = 701;         // request or payload not served; client: name refused
inline constexpr int connect_failed = 702;        // client: the socket cannot be connected
inline constexpr int manager_unreachable = 703;   // a database manager did not do the work; client: send failed
inline constexpr int reply_failed = 704;          // client: no reply, or one that does not parse
inline constexpr int payload_unknown = 705;
inline constexpr int configuration_failed = 706;  // the configuration script did not end with 0
}  // namespace sqls

namespace sqlscodec {

inline constexpr std::string_view kSwapOnDemand = "SWAPONDEMAND";
inline constexpr std::string_view kFlushOnDemand = "FLUSHONDEMAND";

// Payload words of SWAPONDEMAND (compared exactly).
inline constexpr std::string_view kDatabaseNowInternal = "database-now-internal";
inline constexpr std::string_view kDatabaseNowExternal = "database-now-external";
inline constexpr std::string_view kDatabaseTrkNowInternal = "database-TRK-now-internal";
inline constexpr std::string_view kDatabaseQegNowInternal = "database-QEG-now-internal";
inline constexpr std::string_view kDatabasePeriodic = "database-periodic";
inline constexpr std::string_view kEngine = "engine";
inline constexpr std::string_view kConfiguration = "configuration";
inline constexpr std::string_view kConfigurationTouch = "configuration-touch";
inline constexpr std::string_view kLock = "lock";
inline constexpr std::string_view kUnlock = "unlock";
// Payload words of FLUSHONDEMAND (compared without regard to case).
inline constexpr std::string_view kNoValue = "NO-VALUE";
inline constexpr std::string_view kFlushNowExternal = "flush-now-external";

inline constexpr std::string_view kTagRequest = lineproto::kTagRequest;
inline constexpr std::string_view kTagPayload = "Payload: ";
inline constexpr std::string_view kTagResponseStatus = lineproto::kTagResponseStatus;
inline constexpr std::string_view kStatusPrefix = "SQLS-";  // compared exactly

// A request or a reply is read with one receive of this size.
inline constexpr size_t kBlock = 1024;

// "Request: %s\n" ["Payload: %s\n"] "\n".
std::string request_text(std::string_view name, std::optional<std::string_view> payload = std::nullopt);
// "Response Status: SQLS-%03d\n\n".
std::string reply_text(int code);

// A request as the swapper reads it.
struct Request {
    std::string name;
    // None: the old form without a payload line ("Request: %s" and an empty
    // line), which the swapper serves as a main swap.
    std::optional<std::string> payload;
};
enum class RequestError {
    None,
    NotRequest,  // the first line does not begin with "Request: "
    NotClosed,   // after the request line, or after the payload line, no empty line follows
};
// `offending` receives the line that a warning names.
RequestError parse_request(std::string_view text, Request& request, std::string& offending);

// The status line and any number of empty lines; a zero byte ends the text.
using ReplyError = lineproto::StatusFault;
ReplyError parse_reply(std::string_view text, int& code);

}  // namespace sqlscodec
