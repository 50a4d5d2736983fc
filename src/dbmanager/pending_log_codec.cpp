#include "pending_log_codec.h"

namespace pendinglog {

namespace {
// Enough digits for any entry the log takes, and few enough that the length
// cannot wrap where size_t has 32 bits.
constexpr size_t kMaxDigits = 9;
}  // namespace

std::string encode_entry(std::string_view statement) {
    std::string record = std::to_string(statement.size());
    record += '\n';
    record.append(statement);
    record += '\n';
    return record;
}

Decoded decode_entries(std::string_view bytes, size_t max_entry) {
    Decoded out;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t length = 0;
        size_t digits = 0;
        size_t p = at;
        for (; p < bytes.size() && bytes[p] >= '0' && bytes[p] <= '9' && digits < kMaxDigits; ++p, ++digits)
            length = length * 10 + static_cast<size_t>(bytes[p] - '0');
        // One spelling per length ("05" is none): what is read back is what was written.
        if (digits == 0 || (digits > 1 && bytes[at] == '0')) break;
        if (p >= bytes.size() || bytes[p] != '\n' || length > max_entry) break;
        const size_t body = p + 1;
        // Compared without adding to `body`: on 32 bits a sum could wrap.
        if (bytes.size() - body < length + 1 || bytes[body + length] != '\n') break;
        out.entries.emplace_back(bytes.substr(body, length));
        at = body + length + 1;
        out.intact = at;
    }
    return out;
}

}  // namespace pendinglog
