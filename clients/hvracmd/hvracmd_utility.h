// hvracmd's command line, parameter list, result texts and exit status. The
// program sends one request from the shell (to the web service, the core's
// socket or a gateway's command socket) and reports the result as a text on
// standard output and as its exit status; installers, scripts and the GET CGI
// read both, so every text here is kept exactly.
//
// parse_cmd_line ends the process itself for a bad option value (502), a
// malformed line (505) and help (506), printing no result text; everything
// else comes back to main as a kind code.
//
// (The file is utility.cpp, whose name the log lines carry ("utility->");
// its header is named for the program, as no two headers share a name.)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvracmd {

// Kind codes of -t. A code outside this list (a malformed -v or -t) is what
// main answers 505 for.
enum KindCode : int {
    KIND_NONE = 0,
    KIND_MALFORMED = -1,
    KIND_SOAP = 100,
    KIND_EIBLOCAL = 101,
    KIND_EIBINTERNET = 102,
    KIND_SMSTOOLLOCAL = 107,
    KIND_SMSTOOLINTERNET = 108,
    KIND_LINTRONICLOCAL = 109,
    KIND_LINTRONICINTERNET = 110,
    KIND_TECNOUTLOCAL = 111,
    KIND_TECNOUTINTERNET = 112,
    KIND_VIVALDILOCAL = 113,
    KIND_VIVALDIINTERNET = 114,
    KIND_BENTELLOCAL = 115,
    KIND_BENTELINTERNET = 116,
    KIND_FSMCORE = 120,
    KIND_TUTONDOLOCAL = 121,
    KIND_TUTONDOINTERNET = 122,
};

// The client's own result numbers (prefix "HVCM").
inline constexpr int HVCM_SUCCESS = 0;
inline constexpr int HVCM_BAD_VALUE = 502;        // bad option value, unreadable result text, bad infrared item
inline constexpr int HVCM_NOT_SUPPORTED = 503;    // function not served by the kind
inline constexpr int HVCM_MALFORMED = 505;        // malformed command line or wrong item count
inline constexpr int HVCM_HELP = 506;             // usage shown
inline constexpr int HVCM_NOT_IMPLEMENTED = 507;  // kind not implemented
inline constexpr int HVCM_NO_ANSWER = 508;        // the web service gave no answer

// Limits of the parameter list: the core's 48 parameter slots of 511 characters.
inline constexpr size_t kMaxItems = 48;
inline constexpr size_t kMaxItemLength = 511;

// Options, set by parse_cmd_line and freed by purge_environment.
extern std::optional<std::string> gurl;
extern std::optional<std::string> gfunction;
extern std::optional<std::string> grequest_parameters;
extern int gwaittime;
extern std::optional<std::string> gsocket_file;
extern std::optional<std::string> gaddress;
extern int gport;

// Reads the options; returns the kind code, KIND_MALFORMED for an unreadable
// -v or -t value, or ends the process (502, 505, 506).
int parse_cmd_line(int argc, char** argv);
void purge_environment();

// The -p list split at "|" from the left, stopping at the first empty item
// ("a||b" is "a"). More than kMaxItems items, or an item longer than
// kMaxItemLength, is logged and refused (none comes back): the core's slots
// cannot hold it, and a request cut to fit would do something else than
// asked.
std::optional<std::vector<std::string>> parse_parameters(const std::optional<std::string>& list);

// The list as the verbose line shows it: the items that carry a secret for
// this kind and function (a login's password, a panel's user code, a PIN, a
// hash code) as "Not-Printed".
std::string printable_parameters(int kind, std::string_view function, const std::string& list);

// A result text read back ("HVWS-406" is 406, "EIBDG-1901" 1901); 502 for a
// text it cannot read.
int decode_result_string(const char* res_str);

// The exit status of a result number: the number itself, of which the system
// keeps the low eight bits, except that a failure whose low eight bits are 0
// (3328 would read as success) exits with 1.
int exit_status(int result);

// Banner and usage on standard error.
void banner();
void usage(const char* program_name);

}  // namespace hvracmd
