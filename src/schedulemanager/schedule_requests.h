// The texts of the schedule manager's request socket: the three requests
// and the "Response Status: HSMG-NNNN" replies. Pure: bytes in, a record or a
// fault out; the process writes the log lines.
#pragma once

#include <string>
#include <string_view>

namespace hsmg {

inline constexpr std::string_view kPrefix = "HSMG-";
inline constexpr std::string_view RUN = "SCHEDULEMANAGERRUN";
inline constexpr std::string_view RELOADALL = "SCHEDULEMANAGERRELOADALLREQUEST";
inline constexpr std::string_view RELOAD = "SCHEDULEMANAGERRELOADREQUEST";
inline constexpr std::string_view kTagObjectId = "ObjectID: ";

inline constexpr int kDone = 0;
inline constexpr int kUnsupported = 2701;
inline constexpr int kNotNumeric = 2704;
inline constexpr int kLoadFailed = 2712;
inline constexpr int kReloading = 2716;
inline constexpr int kMalformed = 2723;

// A request block holds at most this many bytes.
inline constexpr size_t kRequestBound = 1024;

enum class Kind { Run, ReloadAll, Reload, Other };

enum class Fault {
    None,
    RequestTag,   // the first line is not "Request: ..."
    NoEmptyLine,  // the line that must close the request is missing or not empty
    ObjectIdTag,  // the reload's second line is not "ObjectID: ..."
};

struct Request {
    Fault fault = Fault::None;
    Kind kind = Kind::Other;
    std::string name;       // as sent
    std::string object_id;  // the ObjectID value of a reload
    std::string bad_line;   // the line a fault is about
    bool ok() const { return fault == Fault::None; }
};

Request parse_request(std::string_view bytes);

// True once `bytes` holds a whole request: one that ends with its empty line
// ("\n\n"), or that can only be refused however it goes on.
bool request_complete(std::string_view bytes);

// "Response Status: HSMG-%04d\n\n".
std::string reply(int code);

}  // namespace hsmg
