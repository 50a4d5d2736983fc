// The database managers' request readers over any bytes a client can send:
// the statement requests, the swap request, the cells of a statement.
#include "dbmanager_codec.h"
#include "fuzz_support.h"

using namespace dbmcodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // As a manager reads one: the request line picks the reader.
    RequestLines lines(text);
    RequestError error;
    const TagValue request = tagged_value(lines, kTagRequest, kExpectRequest);
    if (request.value) {
        const std::string& name = *request.value;
        if (equals_nocase(name, kDdlSql) || equals_nocase(name, kDmlSql)) {
            if (const auto header = statement_header(lines, error)) {
                find_statement_type(header->type, name);
                tagged_value(lines, kTagStatement, kExpectStatement);
                request_closed(lines, error);
            }
        } else if (equals_nocase(name, kDbSwap)) {
            if (swap_lines(lines, error)) request_closed(lines, error);
        } else {
            tagged_value(lines, equals_nocase(name, kDbFlush) ? kTagRemount : kTagHvralFile, kExpectRemount);
            request_closed(lines, error);
        }
    }
    FUZZ_CHECK(lines.consumed() <= text.size());

    // Cells and statements carry the same bytes.
    const std::string cell = encode_cell(text);
    FUZZ_CHECK(decode_cell(cell) == text);
    decode_cell(text);
    fifo_safe_statement(text);
    return 0;
}
