// A caller's statement as the web service reads it: its length in UTF-8
// characters, the "<s"/"<a" unescaping and the UTF-8 helpers. None may read
// past the text, and their promises hold for any bytes.
#include "fuzz_support.h"
#include "hvraws_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(hvraws::utf8_strlen(text) <= text.size());

    const std::optional<std::string> stripped = hvraws::strip_statement_escapes(text);
    FUZZ_CHECK(stripped.has_value() == !text.empty());
    if (stripped) {
        FUZZ_CHECK(stripped->size() <= text.size());
        // Only signs go: the text without its signs is unchanged.
        std::string a, b;
        for (const char c : text)
            if (c != '<') a += c;
        for (const char c : *stripped)
            if (c != '<') b += c;
        FUZZ_CHECK(a == b);
    }

    bool valid = true;
    for (size_t at = 0; at < text.size();) {
        const size_t length = hvraws::utf8_char_length(text, at);
        FUZZ_CHECK(length <= 4 && at + length <= text.size());
        if (length == 0) {
            valid = false;
            break;
        }
        at += length;
    }
    FUZZ_CHECK(valid == hvraws::utf8_is_valid(text));
    if (valid) FUZZ_CHECK(hvraws::utf8_strlen(text.substr(0, text.find('\0'))) <= text.size());

    std::string edited = text;
    if (!edited.empty()) {
        const size_t at = data[0] % edited.size();
        const std::string before = edited;
        if (!hvraws::utf8_remove_char(edited, at)) FUZZ_CHECK(edited == before);
        hvraws::utf8_insert_char(edited, at % (edited.size() + 1), "\xC3\xA9");
    }
    if (size >= 2) {
        std::string replaced = text;
        const std::string pattern = text.substr(0, 1 + data[1] % 3 % size);
        // A replacement shorter than the pattern: every round shrinks the text.
        hvraws::replace_all_repeatedly(replaced, pattern, text.substr(size / 2, pattern.size() - 1));
    }
    FUZZ_CHECK(hvraws::escape_zero_bytes(text).size() >= text.size());
    return 0;
}
