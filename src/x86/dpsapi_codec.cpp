#include "dpsapi_codec.h"

#include <charconv>

#include "hex_text.h"

namespace dpsapi {

namespace {

constexpr std::string_view kWrite = "WRITE";
constexpr std::string_view kRead = "READ";
constexpr std::string_view kListen = "LISTEN";
constexpr std::string_view kDisconnect = "DISCONNECT";
constexpr std::string_view kResult = "RESULT";
constexpr std::string_view kTelegram = "TELEGRAM";

// The blank-separated fields of a line; an empty field (two blanks, a
// leading or trailing blank) makes the line unreadable.
std::optional<std::vector<std::string_view>> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    for (;;) {
        const size_t blank = line.find(' ');
        const std::string_view field = line.substr(0, blank);
        if (field.empty()) return std::nullopt;
        out.push_back(field);
        if (blank == std::string_view::npos) return out;
        line.remove_prefix(blank + 1);
    }
}

// A decimal number within [0, max]: digits only, no sign, no blank.
template <typename T>
std::optional<T> number(std::string_view text, uint32_t max) {
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v > max) return std::nullopt;
    return static_cast<T>(v);
}

std::optional<std::vector<uint8_t>> value_of(std::string_view hex) {
    if (hex.size() % 2 != 0 || hex.size() / 2 > kMaxValueBytes) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hextext::digit(hex[i]);
        const int low = hextext::digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return out;
}

// The fields every addressed request carries: connection id, group, type.
bool read_address(std::span<const std::string_view> f, Request& r) {
    const auto cid = number<uint32_t>(f[1], UINT32_MAX);
    const auto group = number<uint16_t>(f[2], UINT16_MAX);
    const auto eis = number<uint8_t>(f[3], UINT8_MAX);
    if (!cid || !group || !eis) return false;
    r.cid = *cid;
    r.group = *group;
    r.eis_type = *eis;
    return true;
}

}  // namespace

std::string request_line(const Request& request) {
    std::string out;
    const auto address = [&](std::string_view word) {
        out.append(word);
        out += ' ' + std::to_string(request.cid) + ' ' + std::to_string(request.group) + ' ' +
               std::to_string(request.eis_type);
    };
    switch (request.op) {
        case Op::Write:
            address(kWrite);
            out += ' ' + std::to_string(request.length) + ' ';
            hextext::append(out, request.value);
            break;
        case Op::Read: address(kRead); break;
        case Op::Listen: address(kListen); break;
        case Op::Disconnect: out.append(kDisconnect); break;
    }
    out += '\n';
    return out;
}

std::string reply_line(int code, std::span<const uint8_t> value) {
    std::string out(kResult);
    out += ' ' + std::to_string(code);
    if (!value.empty()) {
        out += ' ';
        hextext::append(out, value);
    }
    out += '\n';
    return out;
}

std::string telegram_line(const Telegram& telegram) {
    std::string out(kTelegram);
    out += ' ' + std::to_string(telegram.retval) + ' ' + std::to_string(telegram.cid) + ' ' +
           std::to_string(telegram.eis_type) + ' ';
    hextext::append(out, telegram.value);
    out += '\n';
    return out;
}

std::optional<Request> parse_request(std::string_view line) {
    const auto f = fields_of(line);
    if (!f) return std::nullopt;
    Request r;
    const std::string_view word = (*f)[0];
    if (word == kDisconnect && f->size() == 1) {
        r.op = Op::Disconnect;
        return r;
    }
    if ((word == kRead || word == kListen) && f->size() == 4) {
        r.op = word == kRead ? Op::Read : Op::Listen;
        if (!read_address(*f, r)) return std::nullopt;
        return r;
    }
    if (word == kWrite && f->size() == 6) {
        r.op = Op::Write;
        const auto length = number<uint8_t>((*f)[4], UINT8_MAX);
        auto value = value_of((*f)[5]);
        if (!read_address(*f, r) || !length || !value || value->empty()) return std::nullopt;
        r.length = *length;
        r.value = std::move(*value);
        return r;
    }
    return std::nullopt;
}

DriverMessage parse_driver_line(std::string_view line) {
    const auto f = fields_of(line);
    if (!f) return Fault::BadField;
    const std::string_view word = (*f)[0];
    if (word == kResult) {
        if (f->size() != 2 && f->size() != 3) return Fault::BadField;
        const auto code = number<uint8_t>((*f)[1], UINT8_MAX);
        if (!code) return Fault::BadField;
        Reply r{.code = *code, .value = {}};
        if (f->size() == 3) {
            auto value = value_of((*f)[2]);
            if (!value) return Fault::BadValue;
            r.value = std::move(*value);
        }
        return r;
    }
    if (word == kTelegram) {
        if (f->size() != 5) return Fault::BadField;
        const auto retval = number<uint16_t>((*f)[1], UINT16_MAX);
        const auto cid = number<uint32_t>((*f)[2], UINT32_MAX);
        const auto eis = number<uint8_t>((*f)[3], UINT8_MAX);
        if (!retval || !cid || !eis) return Fault::BadField;
        auto value = value_of((*f)[4]);
        if (!value || value->empty()) return Fault::BadValue;
        return Telegram{.retval = *retval, .cid = *cid, .eis_type = *eis, .value = std::move(*value)};
    }
    return Fault::UnknownWord;
}

std::optional<std::string> LineReader::next(bool& too_long) {
    too_long = false;
    for (;;) {
        const size_t end = pending_.find('\n');
        if (skipping_) {
            if (end == std::string::npos) {
                pending_.clear();
                return std::nullopt;
            }
            pending_.erase(0, end + 1);
            skipping_ = false;
            continue;
        }
        if (end == std::string::npos) {
            if (pending_.size() <= kMaxLineBytes) return std::nullopt;
            pending_.clear();
            skipping_ = true;
            too_long = true;
            return std::nullopt;
        }
        if (end > kMaxLineBytes) {
            pending_.erase(0, end + 1);
            too_long = true;
            return std::nullopt;
        }
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
    }
}

}  // namespace dpsapi
