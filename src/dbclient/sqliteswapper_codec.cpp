#include "sqliteswapper_codec.h"

#include "line_protocol.h"

using lineproto::LineCursor;

namespace sqlscodec {

namespace {

// The swapper reads a block as a C string: its first zero byte ends it.
LineCursor block_lines(std::string_view text) {
    return LineCursor(text, lineproto::EmptyLines::Keep, lineproto::ZeroByte::EndsText);
}

}  // namespace

std::string request_text(std::string_view name, std::optional<std::string_view> payload) {
    if (!payload) return lineproto::request_block(name, {});
    return lineproto::request_block(name, {{kTagPayload, *payload}});
}

std::string reply_text(int code) { return lineproto::status_line(kTagResponseStatus, kStatusPrefix, code) + "\n"; }

RequestError parse_request(std::string_view text, Request& request, std::string& offending) {
    LineCursor lines = block_lines(text);
    const auto first = lines.next();
    const auto name = first ? lineproto::tag_value(*first, kTagRequest) : std::nullopt;
    if (!name) {
        offending = first ? std::string(*first) : std::string();
        return RequestError::NotRequest;
    }
    request.name = std::string(*name);
    request.payload.reset();

    const auto second = lines.next();
    if (!second || second->empty()) return RequestError::None;  // the old form
    const auto payload = lineproto::tag_value(*second, kTagPayload);
    if (!payload) {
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
    request.payload = std::string(*payload);
    return RequestError::None;
}

ReplyError parse_reply(std::string_view text, int& code) {
    const lineproto::StatusRead status = lineproto::read_status_reply(
        lineproto::until_zero(text), kTagResponseStatus, kStatusPrefix, lineproto::AfterStatus::EmptyLines);
    if (status.ok()) code = status.code;
    return status.fault;
}

}  // namespace sqlscodec
