// The panel's answers as alarmbusd's link reads them once a frame has
// passed its checks: the connect answer, the log-in and clock-set
// acknowledgements, the clock answer, and the answer store's verdict on a
// new answer against the stored one of its kind. The input's first byte
// picks the request, its second where the stored answer ends and the new
// one begins.
#include <algorithm>
#include <span>

#include "elmo_codec.h"
#include "fuzz_support.h"

namespace {

constexpr uint8_t kPayloads[] = {'?', '^', '"', ',', '!', '}', '{', '-', 'A'};

// A frame as the link hands it on: checked, then kept in the extended form.
bool stored_form(std::span<const uint8_t> bytes, elmo::Bytes& out) {
    if (elmo::check_message(bytes).fault != elmo::FrameFault::None) return false;
    out.assign(bytes.begin(), bytes.end());
    const size_t before = out.size();
    FUZZ_CHECK(elmo::to_extended(out) == (before > 5));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t payload[1] = {kPayloads[data[0] % sizeof kPayloads]};
    const int kind = elmo::answer_kind(payload);
    FUZZ_CHECK(kind >= 0 && kind <= 4);
    const std::span<const uint8_t> rest(data + 2, size - 2);
    const size_t split = std::min<size_t>(data[1], rest.size());
    const auto old_bytes = rest.first(split);
    const auto new_bytes = rest.subspan(split);

    if (elmo::is_connect_answer(new_bytes)) FUZZ_CHECK(new_bytes.size() >= 11);
    int clock[elmo::kClockFields] = {};
    if (elmo::read_clock(new_bytes, clock)) {
        FUZZ_CHECK(new_bytes.size() == elmo::kClockAnswerSize);
        for (const int v : clock) FUZZ_CHECK(v >= 0 && v <= 165);
    }

    elmo::Bytes stored;
    elmo::Bytes fresh;
    if (!stored_form(new_bytes, fresh)) return 0;
    const bool have = stored_form(old_bytes, stored);
    switch (elmo::answer_change(have ? &stored : nullptr, fresh)) {
        case elmo::AnswerChange::First:
            FUZZ_CHECK(!have);
            break;
        case elmo::AnswerChange::Resized:
            FUZZ_CHECK(have && stored.size() != fresh.size());
            break;
        case elmo::AnswerChange::Changed:
            FUZZ_CHECK(have && stored.size() == fresh.size() && stored != fresh);
            break;
        case elmo::AnswerChange::Same:
            FUZZ_CHECK(have && stored == fresh);
            break;
    }
    return 0;
}
