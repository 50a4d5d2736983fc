#include "hvracgi_query_codec.h"

#include "hex_text.h"

namespace hvracgi {

std::optional<std::string> get_query_parameter(std::string_view query, std::string_view name) {
    // A plain search for "name=" would take "id" from "xid=5" or from inside
    // an earlier value; a parameter is found only where one begins.
    size_t at = 0;
    while (at <= query.size()) {
        const size_t end = std::min(query.find('&', at), query.size());
        const std::string_view pair = query.substr(at, end - at);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return url_decode(pair.substr(name.size() + 1));
        at = end + 1;
    }
    return std::nullopt;
}

std::string url_decode(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '+') {
            text += ' ';
        } else if (c == '%') {
            const std::string_view digits = value.substr(i + 1, 2);
            int byte = -1;
            for (const char d : digits) {
                const int v = hextext::digit(d);
                if (v < 0) break;
                byte = (byte < 0 ? 0 : byte * 16) + v;
            }
            text += byte < 0 ? '?' : static_cast<char>(byte);
            i += digits.size();
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace hvracgi
