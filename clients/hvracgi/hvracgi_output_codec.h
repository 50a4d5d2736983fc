// What the CGI reads of the command-line client's standard output. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hvracgi {

// The longest text the page takes from the client's output: a result number
// or a status value.
inline constexpr size_t kClientFieldMax = 15;

// The number of the result-code text on the client's last line ("HVCM-0000"
// is 0, "FSMC-017" is 17). The client writes its own error lines before that
// one, so the last line is the outcome. None when the output ends in no
// result-code text.
std::optional<int32_t> client_result_code(std::string_view output);

// The value of the first line holding "Current Value: ": from the first
// blank after the line's first ':' (the blank kept) up to the ESC that ends
// the client's colour, or the line's end; at most kClientFieldMax
// characters. Empty when no line holds it.
std::string client_current_value(std::string_view output);

}  // namespace hvracgi
