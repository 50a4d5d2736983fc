#include "sai_request_header.h"

#include "line_protocol.h"

namespace {

constexpr std::string_view kSaiRequestTag = "Request: ";
constexpr std::string_view kSaiSectionTag = "SectionName: ";
constexpr std::string_view kSaiPinTag = "Pin: ";
constexpr std::string_view kSaiNotPrinted = "NOTPRINTED";

// The next line without its line feed; `text` moves past it.
std::string_view next_line(std::string_view& text) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

}  // namespace

SaiRequestHeader sai_read_request_header(std::string_view text) {
    text = lineproto::until_zero(text);
    SaiRequestHeader h;
    const struct {
        std::string_view tag;
        SaiHeaderFault fault;
        std::string* value;
    } rows[] = {{kSaiRequestTag, SaiHeaderFault::NotRequest, &h.word},
                {kSaiSectionTag, SaiHeaderFault::NoSection, &h.section},
                {kSaiPinTag, SaiHeaderFault::NoPin, &h.pin}};
    for (const auto& row : rows) {
        const std::string_view line = next_line(text);
        if (!lineproto::starts_with_nocase(line, row.tag)) {
            h.fault = row.fault;
            h.offending.assign(line);
            // Whatever was read so far, the PIN never leaves a failed read.
            h.pin.clear();
            return h;
        }
        row.value->assign(line.substr(row.tag.size()));
    }
    h.rest.assign(text);
    return h;
}

std::string sai_request_printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const bool ended = text.find('\n') != std::string_view::npos;
        const std::string_view line = next_line(text);
        if (lineproto::starts_with_nocase(line, kSaiPinTag)) {
            out.append(line.substr(0, kSaiPinTag.size()));
            out.append(kSaiNotPrinted);
        } else {
            out.append(line);
        }
        if (ended) out.push_back('\n');
    }
    return out;
}
