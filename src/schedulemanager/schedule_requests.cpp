#include "schedule_requests.h"

#include <cstdio>

#include "line_protocol.h"

namespace hsmg {

using lineproto::equals_nocase;
using lineproto::tag_value;

Request parse_request(std::string_view bytes) {
    Request out;
    lineproto::LineCursor lines(bytes);
    const auto first = lines.next();
    const auto name = first ? tag_value(*first, lineproto::kTagRequest) : std::nullopt;
    if (!name) {
        out.fault = Fault::RequestTag;
        out.bad_line = std::string(first.value_or(""));
        return out;
    }
    out.name = std::string(*name);
    if (equals_nocase(*name, RUN))
        out.kind = Kind::Run;
    else if (equals_nocase(*name, RELOADALL))
        out.kind = Kind::ReloadAll;
    else if (equals_nocase(*name, RELOAD))
        out.kind = Kind::Reload;
    else
        return out;  // answered as unsupported whatever follows

    if (out.kind == Kind::Reload) {
        const auto line = lines.next();
        const auto id = line ? tag_value(*line, kTagObjectId) : std::nullopt;
        if (!id) {
            out.fault = Fault::ObjectIdTag;
            out.bad_line = std::string(line.value_or(""));
            return out;
        }
        out.object_id = std::string(*id);
    }
    // The closing line must be there, empty, and end with its line feed.
    const auto closing = lines.next();
    if (!closing || !closing->empty() || !lines.last_had_newline()) {
        out.fault = Fault::NoEmptyLine;
        out.bad_line = std::string(closing.value_or(""));
    }
    return out;
}

bool request_complete(std::string_view bytes) {
    if (bytes.size() >= kRequestBound || bytes.find("\n\n") != std::string_view::npos) return true;
    // A first line that is already no request line will be refused anyway.
    const size_t eol = bytes.find('\n');
    return eol != std::string_view::npos && !lineproto::starts_with_nocase(bytes, lineproto::kTagRequest);
}

std::string reply(int code) {
    char text[48];
    std::snprintf(text, sizeof text, "Response Status: HSMG-%04d\n\n", code);
    return text;
}

}  // namespace hsmg
