// The inline object-model writes: a request's values (from any client of the
// core's socket) composed into the statements posted on the FIFO. The first
// byte picks the row, the rest are its values, split at zero bytes (a slot
// never holds one). Every statement composed ends with its line feed, fits
// the FIFO's one write and keeps its quotes paired: no value leaves its literal.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dbmanager_codec.h"
#include "fuzz_support.h"
#include "inline_statements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto rows = inlinesql::rows();
    const inlinesql::InlineRow& row = rows[data[0] % rows.size()];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> values;
    size_t at = 0;
    for (size_t zero; (zero = rest.find('\0', at)) != std::string::npos; at = zero + 1)
        values.push_back(rest.substr(at, zero - at));
    values.push_back(rest.substr(at));
    // The slots of the core's request: at most 511 characters each.
    for (auto& v : values) v.resize(std::min<size_t>(v.size(), 511));
    const std::vector<std::string_view> params(values.begin(), values.end());

    const inlinesql::Composed composed = inlinesql::compose(row.request, params);
    if (composed.refusal) {
        FUZZ_CHECK(composed.statements.empty());
        return 0;
    }
    FUZZ_CHECK(params.size() == static_cast<size_t>(row.count));
    for (const std::string& s : composed.statements) {
        FUZZ_CHECK(!s.empty() && s.back() == '\n');
        FUZZ_CHECK(dbmcodec::fifo_safe_statement(s).size() <= dbmcodec::kNonQueryLimit);
        FUZZ_CHECK(std::count(s.begin(), s.end(), '\'') % 2 == 0);
    }
    inlinesql::progress_line(row, params);
    inlinesql::second_progress_line(row, params);
    inlinesql::third_progress_line(row, params);
    return 0;
}
