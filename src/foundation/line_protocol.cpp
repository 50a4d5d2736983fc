#include "line_protocol.h"

#include <strings.h>

#include "logging.h"

namespace lineproto {

namespace {

// Every protocol pads its status code to three digits; four-digit codes
// simply grow ("FSMC-1000").
constexpr int kStatusDigits = 3;

}  // namespace

bool starts_with_nocase(std::string_view text, std::string_view tag) {
    return text.size() >= tag.size() && strncasecmp(text.data(), tag.data(), tag.size()) == 0;
}

bool equals_nocase(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_with_nocase(a, b); }

std::optional<std::string_view> tag_value(std::string_view line, std::string_view tag) {
    if (!starts_with_nocase(line, tag)) return std::nullopt;
    return line.substr(tag.size());
}

void append_tag_line(std::string& out, std::string_view tag, std::string_view value) {
    out.append(tag).append(value).push_back('\n');
}

std::string request_block(std::string_view name, std::span<const TagLine> lines) {
    size_t size = kTagRequest.size() + name.size() + 2;
    for (const TagLine& line : lines) size += line.tag.size() + line.value.size() + 1;
    std::string out;
    out.reserve(size);
    append_tag_line(out, kTagRequest, name);
    for (const TagLine& line : lines) append_tag_line(out, line.tag, line.value);
    out.push_back('\n');
    return out;
}

std::string_view until_zero(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string_view first_line(std::string_view text, bool* had_newline) {
    const size_t nl = text.find('\n');
    if (had_newline != nullptr) *had_newline = nl != std::string_view::npos;
    return text.substr(0, nl);
}

LineCursor::LineCursor(std::string_view text, EmptyLines empty, ZeroByte zero)
    : text_(zero == ZeroByte::EndsText ? until_zero(text) : text), skip_empty_(empty == EmptyLines::Skip) {}

std::optional<std::string_view> LineCursor::next() {
    while (pos_ < text_.size()) {
        const size_t nl = text_.find('\n', pos_);
        last_newline_ = nl != std::string_view::npos;
        const size_t end = last_newline_ ? nl : text_.size();
        last_ = text_.substr(pos_, end - pos_);
        pos_ = last_newline_ ? nl + 1 : text_.size();
        if (!(skip_empty_ && last_.empty())) return last_;
    }
    return std::nullopt;
}

std::vector<std::string_view> split_lines(std::string_view text, EmptyLines empty, ZeroByte zero) {
    std::vector<std::string_view> lines;
    LineCursor cursor(text, empty, zero);
    while (const auto line = cursor.next()) lines.push_back(*line);
    return lines;
}

std::string status_text(std::string_view prefix, int code) {
    return result_code_text(prefix, kStatusDigits, code);
}

std::string status_line(std::string_view tag, std::string_view prefix, int code) {
    std::string out;
    append_tag_line(out, tag, status_text(prefix, code));
    return out;
}

StatusRead read_status_line(std::string_view line, std::string_view tag, std::string_view prefix, NumberRule rule) {
    StatusRead out;
    const auto text = tag_value(line, tag);
    if (!text) {
        out.fault = StatusFault::Tag;
        return out;
    }
    out.text = *text;
    const ResultCodeParts parts = split_result_code(*text, rule);
    if (!parts.has_prefix || parts.prefix != prefix) {
        out.fault = StatusFault::Prefix;
        return out;
    }
    out.prefix = parts.prefix;
    if (!parts.number) {
        out.fault = StatusFault::Number;
        out.error = parts.number.errno_value();
        return out;
    }
    out.code = static_cast<int>(parts.number.value);
    return out;
}

StatusRead read_status_reply(std::string_view text, std::string_view tag, std::string_view prefix, AfterStatus after) {
    LineCursor lines(text);
    StatusRead out = read_status_line(lines.next().value_or(std::string_view()), tag, prefix);
    if (!out.ok()) return out;
    bool extra = false;
    if (after == AfterStatus::Nothing) {
        extra = !lines.rest().empty();
    } else {
        while (const auto more = lines.next()) extra = extra || !more->empty();
    }
    if (extra) out.fault = StatusFault::ExtraLine;
    return out;
}

bool plain_field_value(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '|' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

}  // namespace lineproto
