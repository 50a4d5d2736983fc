// The gateways' command-request reader, with the EIB gateway's tags and with
// words that carry tags of their own, and the redaction of logged requests.
#include "command_request.h"
#include "fuzz_support.h"
#include "line_protocol.h"

using namespace gwrequest;

namespace {

constexpr TagRow kEibTags[] = {{"SectionName: ", "Section"},
                               {"Destination: ", "Destination"},
                               {"EISType: ", "EISType"},
                               {"Payload: ", "Payload"}};
constexpr TagRow kSecretTags[] = {{"SectionName: ", "Section"}, {"UserCode: ", "UserCode", true}};
constexpr TagRow kDeviceTextTags[] = {{"From: ", "From"}, {"Msg: ", "Msg", false, true}};

std::optional<std::span<const TagRow>> tags_of(std::string_view word, const void*) {
    if (word == "SENDSMS") return std::span<const TagRow>(kSecretTags);
    if (word == "READ") return std::span<const TagRow>();
    if (word == "RECVSMS") return std::span<const TagRow>(kDeviceTextTags);
    return std::nullopt;
}

void check(const Parse& parse, std::string_view text) {
    if (!parse.ok()) return;
    FUZZ_CHECK(parse.request.values.size() == parse.tags.size());
    // What was read is what a client writes for it, and reads back the same.
    std::vector<lineproto::TagLine> lines;
    for (size_t i = 0; i < parse.tags.size(); ++i) {
        for (const char c : parse.request.values[i])
            FUZZ_CHECK(parse.tags[i].device_text ? c != '\n' && c != '\0'
                                                 : c != '|' && static_cast<unsigned char>(c) >= 0x20);
        lines.push_back({parse.tags[i].tag, parse.request.values[i]});
    }
    FUZZ_CHECK(text.size() >= lineproto::request_block(parse.request.name, lines).size() - 1);
    // No line that begins with a secret tag shows anything but the mask.
    const std::string shown = printable(text, parse.tags);
    for (const std::string_view line :
         lineproto::split_lines(shown, lineproto::EmptyLines::Skip, lineproto::ZeroByte::Data))
        for (const TagRow& row : parse.tags)
            if (row.secret && lineproto::starts_with_nocase(line, row.tag))
                FUZZ_CHECK(line.substr(row.tag.size()) == kNotPrinted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(parse_request(text, Grammar{kEibTags}), fuzz::c_text(data, size));
    Grammar per_word{};
    per_word.tags_of = tags_of;
    per_word.closing_line_optional = true;
    check(parse_request(text, per_word), fuzz::c_text(data, size));
    return 0;
}
