// The panel's stored status answers read as status strings, as
// GetElementStatus reads them: the input is one stored answer, read for
// every state the panel reports. Lengths inside the answer are the panel's
// and may point anywhere.
#include "elmo_status_codec.h"
#include "fuzz_support.h"

namespace {

constexpr int kPairs[][2] = {{1, 5},  {1, 6},  {1, 7}, {1, 17}, {1, 18}, {1, 19},  {1, 20},
                             {9, 3},  {9, 4},  {9, 16}, {10, 1}, {10, 2}, {10, 8}, {12, 9}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto payload = elmo::status_payload(std::span<const uint8_t>(data, size));
    FUZZ_CHECK(payload.empty() || payload.size() == size - 8);
    for (const auto& pair : kPairs) {
        const auto source = elmo::status_source(pair[0], pair[1]);
        FUZZ_CHECK(source.has_value());
        elmo::StatusOutcome outcome = elmo::StatusOutcome::Decoded;
        const elmo::Bytes status = elmo::decode_status(*source, payload, outcome);
        if (outcome != elmo::StatusOutcome::Decoded) {
            FUZZ_CHECK(status.empty());
            continue;
        }
        FUZZ_CHECK(!status.empty());
        if (source->bit >= 0) {
            FUZZ_CHECK(status.size() == 2 && status[0] == 1);
        } else {
            FUZZ_CHECK(status.size() == 1 + 8 * static_cast<size_t>(status[0]));
        }
        for (size_t i = 1; i < status.size(); ++i) FUZZ_CHECK(status[i] <= 1);
    }
    return 0;
}
