// SMS spool texts (see smstool_codec.h).
#include "smstool_codec.h"

namespace smstool {

namespace {

std::optional<std::span<const gwrequest::TagRow>> tags_of(std::string_view word, const void*) {
    if (word == kSendWord) return std::span<const gwrequest::TagRow>(kSendTags);
    if (word == kReceiveWord) return std::span<const gwrequest::TagRow>(kReceiveTags);
    return std::nullopt;
}

const gwrequest::Grammar kGrammar{.tags = {}, .tags_of = tags_of, .context = nullptr, .closing_line_optional = true};

}  // namespace

const gwrequest::Grammar& grammar() { return kGrammar; }

std::string speaker_line(std::string_view number, std::string_view message) {
    std::string line(number);
    return line.append("|").append(message).append("\n");
}

Message read_line(std::string_view line) {
    Message out;
    const size_t bar = line.find('|');
    if (bar == 0 || line.empty()) {
        out.fault = LineFault::To;
        return out;
    }
    if (bar == std::string_view::npos) {
        out.fault = LineFault::Message;
        return out;
    }
    out.number = std::string(line.substr(0, bar));
    const std::string_view rest = line.substr(bar + 1);
    out.text = std::string(rest.substr(0, rest.find('|')));
    return out;
}

std::string message_file(std::string_view number, std::string_view text) {
    std::string file = "To: ";
    return file.append(number).append("\n\n").append(text).append("\n");
}

}  // namespace smstool
