// The clients' readers of a database manager's replies: the payload header,
// the status, insert and query replies, and the rows split into cells the
// way every caller splits them (TotalRows rows of a few columns).
#include <memory>

#include "dbmanager_clients.h"
#include "fuzz_support.h"

using namespace dbmcodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int columns = data[0] % 8 + 1;
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);

    PayloadHeader header;
    parse_payload_header(reply, header);
    int code = 0;
    parse_status_reply(reply, code);
    InsertReply insert;
    parse_insert_reply(reply, insert);

    std::unique_ptr<queryresults> results;
    if (dbmanager_parse_query_results(reply, results) == 0 && results) {
        queryrows matrix;
        if (dbmanager_parse_query_rows(results->Rows, results->TotalRows, columns, matrix) == 0)
            FUZZ_CHECK(matrix.cells.size() == static_cast<size_t>(matrix.nrows) * matrix.ncols);
    }
    return 0;
}
