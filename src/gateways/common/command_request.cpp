// The gateways' command-request reader (see command_request.h).
#include "command_request.h"

#include <cstdio>

#include "line_protocol.h"

namespace gwrequest {

namespace {

// The offending line goes to a log: a secret tag's line is masked wherever it
// stood, also where another tag was expected.
Parse failed(Parse out, Fault fault, std::string_view line, std::string_view expected) {
    out.fault = fault;
    // The masking goes by out.tags, so the parser sets those rows before the first point where it
    // can fail.
    out.offending = printable(line, out.tags);
    out.expected = std::string(expected);
    return out;
}

}  // namespace

// Lines are read strictly in order and the first fault ends the parse. The result then still holds
// the name and the values read so far, so a caller has to check ok() before using the request.
Parse parse_request(std::string_view bytes, const Grammar& grammar) {
    Parse out;
    out.tags = grammar.tags;
    lineproto::LineCursor lines(bytes, lineproto::EmptyLines::Keep, lineproto::ZeroByte::EndsText);

    const auto first = lines.next();
    const auto word = first ? lineproto::tag_value(*first, lineproto::kTagRequest) : std::nullopt;
    // A first line that ends without a line feed counts as missing, even when its tag is right.
    if (!word || !lines.last_had_newline())
        return failed(std::move(out), Fault::RequestLine, first.value_or(""), lineproto::kTagRequest);
    out.request.name = std::string(*word);

    out.tags = grammar.tags;
    if (grammar.tags_of != nullptr) {
        const auto tags = grammar.tags_of(*word, grammar.context);
        // out.tags still holds the grammar's general rows here, so the echoed line is masked by
        // those.
        if (!tags) return failed(std::move(out), Fault::UnknownWord, *first, lineproto::kTagRequest);
        out.tags = *tags;
    }

    bool more_asked = false;
    // The size is read anew on each pass because more_tags may lengthen the list at its last row.
    // With 3 rows that grow to 5, the swap happens at i = 2 and the loop goes on with i = 3 and 4.
    // An empty list never reaches more_tags.
    for (size_t i = 0; i < out.tags.size(); ++i) {
        const TagRow& row = out.tags[i];
        const auto line = lines.next();
        const auto value = line ? lineproto::tag_value(*line, row.tag) : std::nullopt;
        // For a secret row the whole line is hidden, whatever tag it has: a mistyped tag would
        // escape the masking by tag in printable().
        if (!value || !lines.last_had_newline())
            return failed(std::move(out), Fault::TagLine, row.secret && line ? kNotPrinted : line.value_or(""),
                          row.tag);
        if (!row.device_text && !lineproto::plain_field_value(*value))
            return failed(std::move(out), Fault::BadValue, row.secret ? kNotPrinted : *line, row.tag);
        out.request.values.emplace_back(*value);
        if (grammar.more_tags != nullptr && !more_asked && i + 1 == out.tags.size()) {
            more_asked = true;
            const std::span<const TagRow> all = grammar.more_tags(out.request, grammar.context);
            // Values are matched to rows by index, so the longer list must begin with the rows
            // already read. A list that is no longer changes nothing.
            if (all.size() > out.tags.size()) out.tags = all;
        }
    }
    if (grammar.trailing_lines_ignored) return out;

    if (grammar.open_ended != nullptr && grammar.open_ended(out.request.name, grammar.context)) return out;
    const auto closing = lines.next();
    // A line that is there must be empty even when the closing line is optional; the option only
    // excuses a missing one.
    if (closing ? !closing->empty() : !grammar.closing_line_optional)
        return failed(std::move(out), Fault::NotClosed, closing.value_or(""), "\\n");
    return out;
}

std::string answer_text(std::string_view prefix, int digits, int code) {
    char number[16];
    // The width is a minimum: with 3 digits, 7 becomes 007 and 1234 stays 1234.
    std::snprintf(number, sizeof number, "%0*d", digits, code);
    std::string out;
    lineproto::append_tag_line(out, lineproto::kTagResponseStatus, std::string(prefix) + "-" + number);
    out.push_back('\n');
    return out;
}

std::string printable(std::string_view bytes, std::span<const TagRow> tags) {
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t nl = bytes.find('\n', at);
        const size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        const std::string_view line = bytes.substr(at, end - at);
        bool hidden = false;
        for (const TagRow& row : tags) {
            if (row.secret && lineproto::starts_with_nocase(line, row.tag)) {
                // The tag is copied as the client spelled it: for a secret row "PIN: ", the line
                // "pin: 1234" becomes "pin: Not-Printed".
                out.append(line.substr(0, row.tag.size())).append(kNotPrinted);
                hidden = true;
                break;
            }
        }
        if (!hidden) out.append(line);
        if (nl != std::string_view::npos) out.push_back('\n');
        // Without a further line feed, end is the size of the text, so this steps past it and the
        // loop stops.
        at = end + 1;
    }
    return out;
}

bool listed_nocase(std::span<const std::string_view> words, std::string_view word) {
    for (const std::string_view w : words)
        if (lineproto::equals_nocase(w, word)) return true;
    return false;
}

}  // namespace gwrequest
