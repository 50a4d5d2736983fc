// The web service's operations as rows: for each, its caller check, its
// request members with the names its log texts give them, the placeholders
// of its answer members, and how it is served (a request to the core, or a
// serve step of its own). One runner applies the rules every operation
// follows, in order: the caller check, the member checks, the peer request,
// the answer. The gSOAP functions (soap_operations.cpp) only hand their
// members to the runner and copy its answer back.
//
// No member value is ever written to a log: session ids, passwords, pins and
// hash codes travel among them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hvraws {

// The web service's own result numbers.
inline constexpr int HVWS_BAD_STATEMENT = 402;
inline constexpr int HVWS_WRONG_ANSWER_COUNT = 405;
inline constexpr int HVWS_EMPTY_MEMBER = 406;
inline constexpr int LGMG_NOT_ALLOWED = 3210;

enum class CallerCheck {
    None,
    LocalOnly,           // after the member checks: the caller must be local
    SessionUnlessLocal,  // a caller that is not local needs a session the login manager accepts
    SessionAlways,       // every caller needs one
};

struct Member {
    std::string_view name;  // as the log texts name it
    bool checked = true;    // tested for emptiness: false for a member not used, or optional
};

// What a run answers: the result text and the answer members after it.
struct Answer {
    std::string result;
    std::vector<std::string> data;
};

// Operations whose one answer member tells which check failed: per stage,
// the text it holds.
struct StageTexts {
    std::span<const std::string_view> members;  // a member of that index was empty
    std::string_view caller;                    // the caller check refused
    std::string_view core;                      // the peer request failed
    std::string_view count;                     // the answer count was wrong (405)
};

// A core parameter's source: a member index, or the client address.
inline constexpr int kClientAddress = -1;

enum class CoreForm { Plain, LengthManaged };

struct Operation;
using Serve = Answer (*)(const Operation& op, const std::vector<std::string>& in);

struct Operation {
    std::string_view function = {};  // "service_getelementstatus"
    CallerCheck check = CallerCheck::None;
    std::span<const Member> members = {};
    std::span<const std::string_view> placeholders = {};  // the answer members after result, on a failure
    Serve serve = nullptr;
    // The core request of the rows served by the core.
    std::string_view request = {};
    std::span<const int> params = {};
    int answer_count = 0;
    CoreForm form = CoreForm::Plain;
    bool fixed_waittime = false;    // "5" whatever the waittime member says
    int whole_param = -2;           // a length-framed parameter sent whole (member index)
    int session_member = -1;        // the sessionid member of the session checks
    bool session_from_local = false;  // the sessionid is required from a local caller too
    bool ns_texts = false;            // the member texts say "ns__service_..."
    bool members_first = false;       // the member checks come before the session test
    // An empty client address is refused (3210) before the session test,
    // which would otherwise ask the login manager about it.
    bool address_required = false;
    std::string_view success_text = {};  // the result of success, when not "HVCM-0000"
    const StageTexts* stage_texts = nullptr;
};

// Runs one operation with its request members in order.
Answer run_operation(const Operation& op, const std::vector<std::string>& in);

// The operations served by the core, by element name without "ns:" and with
// underscores ("service_versioninfo"); null for another name.
const Operation* find_operation(std::string_view function);
std::span<const Operation> operations();

// The core refuses an id list of this many characters or more whole; a
// longer list is sent in batches of at most kBatchMax characters, every id
// once and in order. An id longer than a batch goes alone.
inline constexpr size_t kStatusArrayWhole = 433;
inline constexpr size_t kBatchMax = 258;
std::vector<std::string> statusarray_batches(std::string_view list);

// The database ports a statement may go to: the main, the energy-guard and
// the track database managers.
inline constexpr int kSupportedDatabasePorts[] = {45168, 45169, 45167};
// The longest statement-len text the service passes on unchanged.
inline constexpr size_t kStatementLengthMax = 31;

}  // namespace hvraws
