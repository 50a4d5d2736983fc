// The reader of HVRAD_REQUEST rows; see request_rows.h.
#include "request_rows.h"

#include <climits>

#include "fsmcore_codes.h"
#include "object_loading.h"
#include "servant_wait.h"
#include "logging.h"
#include "whole_number.h"

namespace {

struct CheckedColumn {
    const char* name;
    int column;
    int64_t (*validate)(const std::string&);
    // Stores a checked value; false when the field cannot hold it.
    bool (*store)(hvrad_request&, int64_t);
};

// The ids and pids are 32-bit; a larger one on the 64-bit build would be cut
// into another, so it counts as bad like a negative one.
template <int32_t hvrad_request::*field>
bool store_32(hvrad_request& request, int64_t value) {
    if (value > INT32_MAX) return false;
    request.*field = static_cast<int32_t>(value);
    return true;
}

template <int64_t hvrad_request::*field>
bool store_64(hvrad_request& request, int64_t value) {
    request.*field = value;
    return true;
}

// Checked in column order, TYPE (no validator) between them; the first that
// fails ends the reading, so only its line is logged.
constexpr CheckedColumn kCheckedColumns[] = {
    {"ID", 0, validate_hvradrequest_id, store_32<&hvrad_request::Id>},
    {"OBJECT_ID", 1, validate_hvradobject_id, store_32<&hvrad_request::Object_Id>},
    {"TYPE", 2, nullptr, nullptr},
    {"STATUS_ID", 3, validate_hvradrequest_statusid, store_32<&hvrad_request::Status_Id>},
    {"EXPIREDATETIME", 4, validate_hvradrequest_expiredatetime, store_64<&hvrad_request::ExpireDateTime>},
    {"SERVANT_PID", 5, validate_hvradrequest_servantpid, store_32<&hvrad_request::Servant_Pid>},
};

}  // namespace

std::string expired_requests_where(time_t now) {
    return " WHERE RQ.EXPIREDATETIME < " + std::to_string(static_cast<long long>(now)) +
           " AND RQ.STATUS_ID = " + std::string(kRequestPending) + " AND RQ.EXPIREDATETIME <> " +
           std::string(kRequestNeverExpires);
}

int read_request_rows(const queryrows& rows, const RequestRowTexts& texts, hvrad_recordarray<hvrad_request>& requests) {
    requests.clear();
    if (rows.ncols < kRequestRowColumnCount) return FSMC_INVALID_VALUE;
    auto loaded = hvrad_requestarrayinit(rows.nrows > 1 ? rows.nrows - 1 : 0);
    for (int row = 1; row < rows.nrows; ++row) {
        auto request = hvrad_requestinit();
        for (const auto& c : kCheckedColumns) {
            if (c.validate == nullptr) {
                request->Type = rows.value(row, c.column);
                if (request->Type.empty()) {
                    error("%s", texts.empty_type.c_str());
                    return FSMC_INVALID_VALUE;
                }
                continue;
            }
            const int64_t value = c.validate(rows.value(row, c.column));
            if (value < 0 || !c.store(*request, value)) {
                if (texts.bad_number) texts.bad_number(row - 1, c.name, value);
                return FSMC_INVALID_VALUE;
            }
        }
        request->Param_Num = static_cast<int32_t>(whole_number(rows.value(row, 6), NumberRule::Leading32).value);
        request->Parameters = rows.value(row, 7);
        request->Optional = rows.value(row, 8);
        request->Caller_Id = rows.value(row, 9);
        loaded[static_cast<size_t>(row - 1)] = std::move(request);
    }
    requests = std::move(loaded);
    return FSMC_SUCCESS;
}
