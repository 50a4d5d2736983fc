// The DPS-API client's reader of what the driver sends: any bytes, in two
// chunks, give lines of bounded length, and each line a fault or a message
// whose value fits the kit's 14-byte buffer and that reads back the same
// from its own text.
#include "dpsapi_codec.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t cut = size == 0 ? 0 : data[0] % size;
    dpsapi::LineReader reader;
    const auto take = [&] {
        for (;;) {
            bool too_long = false;
            const auto line = reader.next(too_long);
            if (too_long) continue;
            if (!line) return;
            FUZZ_CHECK(line->size() <= dpsapi::kMaxLineBytes);
            const dpsapi::DriverMessage m = dpsapi::parse_driver_line(*line);
            if (const auto* reply = std::get_if<dpsapi::Reply>(&m)) {
                FUZZ_CHECK(reply->value.size() <= dpsapi::kMaxValueBytes);
                std::string text = dpsapi::reply_line(reply->code, reply->value);
                text.pop_back();
                const dpsapi::DriverMessage again = dpsapi::parse_driver_line(text);
                const auto* r = std::get_if<dpsapi::Reply>(&again);
                FUZZ_CHECK(r != nullptr && r->code == reply->code && r->value == reply->value);
            } else if (const auto* telegram = std::get_if<dpsapi::Telegram>(&m)) {
                FUZZ_CHECK(!telegram->value.empty() && telegram->value.size() <= dpsapi::kMaxValueBytes);
                std::string text = dpsapi::telegram_line(*telegram);
                text.pop_back();
                const dpsapi::DriverMessage again = dpsapi::parse_driver_line(text);
                const auto* t = std::get_if<dpsapi::Telegram>(&again);
                FUZZ_CHECK(t != nullptr && t->cid == telegram->cid && t->retval == telegram->retval &&
                           t->eis_type == telegram->eis_type && t->value == telegram->value);
            }
        }
    };
    reader.append(bytes.substr(0, cut));
    take();
    reader.append(bytes.substr(cut));
    take();
    return 0;
}
