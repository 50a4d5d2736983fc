#include "sqliteswapper_codec.h"

#include <climits>
#include <cstdio>

#include "dbmanager_codec.h"

using dbmcodec::RequestLines;
using dbmcodec::starts_with_nocase;

namespace sqlscodec {

std::string request_text(std::string_view name, std::optional<std::string_view> payload) {
    std::string out;
    out.append(kTagRequest).append(name).append("\n");
    if (payload) out.append(kTagPayload).append(*payload).append("\n");
    out.append("\n");
    return out;
}

std::string reply_text(int code) {
    char status[32];
    snprintf(status, sizeof status, "%03d", code);
    return std::string(kTagResponseStatus).append(kStatusPrefix).append(status).append("\n\n");
}

RequestError parse_request(std::string_view text, Request& request, std::string& offending) {
    // The text ends at its first zero byte, as a C reader of the block sees it.
    RequestLines lines(text.substr(0, text.find('\0')));
    const auto first = lines.next();
    if (!first || !starts_with_nocase(*first, kTagRequest)) {
        offending = first ? std::string(*first) : std::string();
        return RequestError::NotRequest;
    }
    request.name = std::string(first->substr(kTagRequest.size()));
    request.payload.reset();

    const auto second = lines.next();
    if (!second || second->empty()) return RequestError::None;  // the old form
    if (!starts_with_nocase(*second, kTagPayload)) {
        // Neither the closing empty line of the old form nor a payload line:
        // the text is not a request of either form, and guessing the old form
        // would swap on behalf of a client that asked for something else.
        offending = std::string(*second);
        return RequestError::NotClosed;
    }
    const auto third = lines.next();
    if (!third || !third->empty()) {
        offending = third ? std::string(*third) : std::string();
        return RequestError::NotClosed;
    }
    request.payload = std::string(second->substr(kTagPayload.size()));
    return RequestError::None;
}

ReplyError parse_reply(std::string_view text, int& code) {
    RequestLines lines(text.substr(0, text.find('\0')));
    const auto first = lines.next();
    if (!first || !starts_with_nocase(*first, kTagResponseStatus)) return ReplyError::Tag;
    const std::string_view status = first->substr(kTagResponseStatus.size());
    if (!status.starts_with(kStatusPrefix)) return ReplyError::Prefix;
    const auto number = dbmcodec::whole_number(status.substr(kStatusPrefix.size()));
    if (!number || *number < INT_MIN || *number > INT_MAX) return ReplyError::Number;
    while (const auto more = lines.next())
        if (!more->empty()) return ReplyError::ExtraLine;
    code = static_cast<int>(*number);
    return ReplyError::None;
}

}  // namespace sqlscodec
