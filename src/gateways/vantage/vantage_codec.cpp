// Pure readers of the Vantage command lines and the general-status text.
#include "vantage_codec.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "line_protocol.h"

namespace vantage {

namespace {

struct WordRow {
    std::string_view text;
    Word word;
};
constexpr std::array<WordRow, 3> kWords{{
    {"GET-STATUS", Word::GetStatus},
    {"SET-STATUS", Word::SetStatus},
    {"EXECUTE", Word::Execute},
}};

// The next blank-separated token from `at` (blanks before it skipped).
std::string_view next_token(std::string_view text, size_t& at) {
    while (at < text.size() && text[at] == ' ') ++at;
    const size_t start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    return text.substr(start, at - start);
}

std::string answer_code(int code) {
    char head[24];
    std::snprintf(head, sizeof head, "FSMC-%03d (", code);
    return head;
}

}  // namespace

Read read_command(std::string_view block) {
    Read out;
    size_t at = 0;
    const std::string_view word = next_token(block, at);
    if (word.empty()) {
        out.fault = Fault::NoWord;
        return out;
    }
    out.word = std::string(word);
    const WordRow* row = nullptr;
    for (const WordRow& r : kWords)
        if (lineproto::equals_nocase(word, r.text)) row = &r;
    if (row == nullptr) {
        out.fault = Fault::UnknownWord;
        return out;
    }
    out.command.word = row->word;
    const std::string_view argument = next_token(block, at);
    // Shorter than two characters there is nothing between the two that are cut off.
    if (argument.size() < 2) {
        out.fault = Fault::NoArgument;
        return out;
    }
    std::string_view identifier, value;
    if (row->word == Word::SetStatus) {
        const size_t comma = argument.find(',', 1);
        const size_t close = comma == std::string_view::npos ? comma : argument.find(')', comma + 1);
        if (close == std::string_view::npos) {
            out.fault = Fault::NoArgument;
            return out;
        }
        identifier = argument.substr(1, comma - 1);
        value = argument.substr(comma + 1, close - comma - 1);
    } else {
        identifier = argument.substr(1, argument.size() - 2);
    }
    if (identifier.size() > kFieldChars || value.size() > kFieldChars) {
        out.fault = Fault::FieldTooLong;
        return out;
    }
    out.command.identifier = std::string(identifier);
    out.command.value = std::string(value);
    return out;
}

Number read_number(std::string_view text) {
    Number out;
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int64_t magnitude = 0;
    const size_t digits_from = at;
    bool in_range = true;
    // Stops growing past the 32-bit range, so an over-long number stays bounded.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (magnitude > std::numeric_limits<int32_t>::max()) {
            in_range = false;
            continue;
        }
        magnitude = magnitude * 10 + (text[at] - '0');
    }
    const int64_t low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
    const int64_t v = negative ? -magnitude : magnitude;
    if (v < low || v > high) in_range = false;
    out.so_far = static_cast<int32_t>(v < low ? low : v > high ? high : v);
    out.whole = in_range && at > digits_from && at == text.size();
    return out;
}

std::string status_answer(std::string_view identifier, int32_t value) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", static_cast<int>(value));
    return answer_code(0) + std::string(identifier) + "," + number + ")\n";
}

std::string set_answer(int code, std::string_view identifier, std::string_view value) {
    return answer_code(code) + std::string(identifier) + "," + std::string(value) + ")\n";
}

std::string execute_answer(int code, std::string_view identifier) {
    return answer_code(code) + std::string(identifier) + ")\n";
}

GeneralStatus read_general_status(std::string_view text) {
    static constexpr std::array<std::string_view, 6> kNames{"status", "volume", "program", "balance", "high", "low"};
    GeneralStatus out;
    size_t at = 0;
    for (size_t field = 0; field < kNames.size(); ++field) {
        while (at < text.size() && text[at] == ',') ++at;
        if (at >= text.size()) break;
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string_view cell = text.substr(at, end - at);
        at = end;
        const Number n = read_number(cell);
        if (!n.whole) {
            out.failed = kNames[field];
            out.failed_text = std::string(cell);
            return out;
        }
        const int v = n.so_far;
        switch (field) {
            case 0:
                out.standby = (v >> 1) & 1;
                out.mute = (v >> 2) & 1;
                out.sleep = (v >> 3) & 1;
                out.loud = (v >> 5) & 1;
                break;
            case 1: out.volume = v; break;
            case 2: out.program = v & 0x0F; break;
            case 3: out.balance = v; break;
            case 4: out.high = v; break;
            default: out.low = v; break;
        }
    }
    return out;
}

}  // namespace vantage
