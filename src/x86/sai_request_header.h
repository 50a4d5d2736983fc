// The head of a request to the SAI gateway's command socket: a "Request: "
// line, a "SectionName: " line and a "Pin: " line, in this order (tags in
// any case, each beginning its line; the value is the rest of the line).
// Pure: the gateway loop logs and answers by the fault.
//
// The "Pin: " value is the user's PIN: the text of a request is only ever
// logged through sai_request_printable, which writes "NOTPRINTED" for it.
#pragma once

#include <string>
#include <string_view>

enum class SaiHeaderFault {
    None,
    NotRequest,  // the first line is not a "Request: " line
    NoSection,   // the second line is not a "SectionName: " line
    NoPin,       // the third line is not a "Pin: " line
};

struct SaiRequestHeader {
    SaiHeaderFault fault = SaiHeaderFault::None;
    std::string word;
    std::string section;
    std::string pin;
    std::string offending;  // the line found where a tag line was expected ("" when missing)
    std::string rest;       // the text after the Pin line
};

// The text ends at its first zero byte.
SaiRequestHeader sai_read_request_header(std::string_view text);

// The request text as it may be logged: the value of every "Pin: " line
// becomes "NOTPRINTED".
std::string sai_request_printable(std::string_view text);
