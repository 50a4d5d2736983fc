// Texts the notification and browser actions take apart: an SMS as the SMS
// gateway passes it on, a call destination and a redirect Payload from a
// request, an e-mail text from an object row.
#include <string>

#include "client_actions.h"
#include "fuzz_support.h"
#include "json_text.h"
#include "notifications.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto sms = sms_commands(text)) {
        size_t joined = sms->commands.size() - 1;  // the full stops
        for (const auto& c : sms->commands) {
            FUZZ_CHECK(c.find('.') == std::string::npos);
            joined += c.size();
        }
        FUZZ_CHECK(joined == sms->body.size());
    }
    voip_destination_id(text);
    // The record stays one JSON text whatever the Payload: with the separator
    // turned back into a comma it parses, and its url is a string.
    std::string record = redirect_record(text, 1700000000);
    const size_t separator = record.rfind("[COMMA]");
    FUZZ_CHECK(separator != std::string::npos);
    record.replace(separator, 7, ",");
    const auto parsed = JsonValue::parse(record);
    FUZZ_CHECK(parsed && parsed->member("url") && parsed->member("url")->string());
    // Every byte of the e-mail text is accounted for by exactly one piece.
    size_t covered = 0;
    for (const auto& piece : mail_pieces(text)) {
        FUZZ_CHECK(piece.source.data() == text.data() + covered);
        covered += piece.source.size();
    }
    FUZZ_CHECK(covered == text.size());
    return 0;
}
