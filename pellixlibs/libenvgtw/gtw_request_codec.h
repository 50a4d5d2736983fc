// The request a script-runner daemon reads on its command port, in the
// core's text (request_codec.h) with the framework's reading rules, and the
// handler's last-error text for each way a request is refused. Bytes in,
// records and texts out: no I/O, no logging, so the tests and the fuzzer
// reach it directly.
//
// A request is read until it is whole (request_whole) within read_limit
// bytes: the plain form in one 1024-byte block, the length-framed form (its
// first line "LengthRequestIs: <n>") up to its n bytes of body, at most 65535.
// RequestAssembly keeps that rule for a reader that takes the bytes as they
// come, in any segments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "framework_editions.h"
#include "request_codec.h"

namespace gtwcodec {

inline constexpr size_t kPlainBlock = fsmcodec::kPlainBlock;
inline constexpr size_t kFramedBodyMax = fsmcodec::kAssemblyBuffer - 1;

// The first line of the text read so far announces the length-framed form.
bool is_framed(std::string_view text);

// How many bytes the text read so far may grow to.
size_t read_limit(std::string_view text);

// Whether the text read so far is the whole request, so the reader stops: a
// plain text once it ends with its empty line and either parses or is
// refused for a line that is there (a fault that more bytes cannot mend; a
// zero-length value's empty line is no end); a framed text once its body has
// arrived, or at once when its length is not a number.
bool request_whole(std::string_view text, const pellix::Edition& edition);

struct CoreRequest {
    bool ok = false;
    bool framed = false;
    std::string function;
    int count = 0;  // as announced (0 or less: none)
    std::vector<std::string> params;
    std::string error;  // the last error when refused
};

// Parses the whole text read. The plain form keeps the 64 slots of 511
// characters; the framed form takes values of any length.
CoreRequest parse_core_request(std::string_view text, const pellix::Edition& edition);

// The bytes of one request as they arrive, in any segments: how many more
// the next receive may take, and when to stop. A framed text that announces
// more than the assembly buffer holds, or whose stream ends before its body
// is complete, is refused here: read on, it would be cut or waited for.
class RequestAssembly {
public:
    explicit RequestAssembly(const pellix::Edition& edition) : edition_(edition) {}
    // 0 once the request is whole, refused, or its stream ended.
    size_t room() const;
    // At most room() bytes.
    void take(std::string_view segment);
    void end_of_stream();
    const std::string& text() const { return text_; }
    // The last error of a refused assembly; empty otherwise. A text that
    // ended early in the plain form is no refusal here: the parse names the
    // line that is missing.
    const std::string& refusal() const { return refusal_; }

private:
    const pellix::Edition& edition_;
    std::string text_;
    std::string refusal_;
    bool done_ = false;

    void check_framed_length();
};

// Copies the values of a parsed request into the 64 slots; the last error
// when they do not fit (more than 64 values, a value over 511 characters),
// empty when they do.
std::string fill_slots(const CoreRequest& request, hvrad_fsmparam* slots, const pellix::Edition& edition);

// The last error of a failed read: `framed` picks the read ("[1]" the first,
// "[2]" a framed body's later ones).
std::string read_failed_error(bool framed, std::string_view reason, const pellix::Edition& edition);

// The last errors of a request refused after its parse.
std::string too_many_for_slots_error(const CoreRequest& request, const pellix::Edition& edition);
std::string value_too_long_error(const CoreRequest& request, int index, const pellix::Edition& edition);

}  // namespace gtwcodec
