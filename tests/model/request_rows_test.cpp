// The reader of HVRAD_REQUEST rows: the fields of good rows, and a table of
// rows that one bad field refuses as a whole, with the caller's text logged.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fsmcore_codes.h"
#include "request_rows.h"
#include "testsupport.h"
#include "logging.h"

namespace {

using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

queryrows table_of(const std::vector<Row>& data) {
    queryrows rows;
    rows.ncols = kRequestRowColumnCount;
    rows.nrows = static_cast<int>(data.size()) + 1;
    for (const char* header : {"ID", "OBJECT_ID", "TYPE", "STATUS_ID", "EXPIREDATETIME", "SERVANT_PID", "PARAM_NUM",
                               "PARAMETERS", "OPTIONAL", "CALLER_ID"})
        rows.cells.emplace_back(header);
    for (const auto& row : data) rows.cells.insert(rows.cells.end(), row.begin(), row.end());
    return rows;
}

const Row kGood = {"7", "42", "EIBSYNCREAD", "100", "1700000000", "4321", "0", std::nullopt, std::nullopt,
                   "NO-CALLERID"};

class RequestRows : public testing::Test {
protected:
    void SetUp() override {
        saved_verbose_ = gverbose;
        gverbose = 1;
    }
    void TearDown() override { gverbose = saved_verbose_; }

private:
    int saved_verbose_ = 0;
};

TEST_F(RequestRows, GoodRowsBecomeRecordsInRowOrder) {
    // Made after January 2038: its expiry is beyond 32 bits.
    Row second = {"8", "43", "STATUSCHANGE", "100", "4102444805", "99", "2abc", "a|b", "x=1", "CID-9"};
    hvrad_recordarray<hvrad_request> requests;
    ASSERT_EQ(read_request_rows(table_of({kGood, second}), {"unused"}, requests), FSMC_SUCCESS);
    ASSERT_EQ(requests.size(), 2u);
    const hvrad_request& a = *requests[0];
    EXPECT_EQ(a.Id, 7);
    EXPECT_EQ(a.Object_Id, 42);
    EXPECT_EQ(a.Type, "EIBSYNCREAD");
    EXPECT_EQ(a.Status_Id, 100);
    EXPECT_EQ(a.ExpireDateTime, 1700000000);
    EXPECT_EQ(a.Servant_Pid, 4321);
    EXPECT_EQ(a.Param_Num, 0);
    EXPECT_TRUE(a.Parameters.empty() && a.Optional.empty());  // NULL cells
    EXPECT_EQ(a.Caller_Id, "NO-CALLERID");
    const hvrad_request& b = *requests[1];
    EXPECT_EQ(b.Id, 8);
    EXPECT_EQ(b.ExpireDateTime, int64_t{4102444805});
    EXPECT_EQ(b.Param_Num, 2);  // read as strtol reads it: the leading digits
    EXPECT_EQ(b.Parameters, "a|b");
    EXPECT_EQ(b.Optional, "x=1");
    EXPECT_EQ(b.Caller_Id, "CID-9");

    // No data row (the header alone) is no record and no fault.
    EXPECT_EQ(read_request_rows(table_of({}), {"unused"}, requests), FSMC_SUCCESS);
    EXPECT_TRUE(requests.empty());
}

TEST_F(RequestRows, OneBadFieldRefusesEveryRow) {
    struct Case {
        const char* what;
        int column;
        Cell value;
        const char* column_reported;  // to the caller's hook; nullptr for TYPE
        const char* logged;           // a fragment of the console
    };
    const Case cases[] = {
        {"id not a number", 0, "7x", "ID", "validate_hvradrequest_id"},
        {"object id negative", 1, "-3", "OBJECT_ID", nullptr},
        {"type empty", 2, "", nullptr, "caller: Invalid request field 'type' value 'null'"},
        {"type NULL", 2, std::nullopt, nullptr, "caller: Invalid request field 'type' value 'null'"},
        {"status not a number", 3, "pending", "STATUS_ID", "validate_hvradrequest_statusid"},
        {"expiry negative", 4, "-5", "EXPIREDATETIME", nullptr},
        {"expiry beyond 64 bits", 4, "99999999999999999999", "EXPIREDATETIME", "validate_hvradrequest_expiredatetime"},
        {"servant pid beyond 32 bits", 5, "2147483648", "SERVANT_PID", nullptr},
        {"servant pid with a blank after", 5, "12 ", "SERVANT_PID", "validate_hvradrequest_servantpid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Row bad = kGood;
        bad[static_cast<size_t>(c.column)] = c.value;
        std::vector<std::string> reported;
        RequestRowTexts texts{"caller: Invalid request field 'type' value 'null'",
                              [&](int row, const char* column, long) {
                                  reported.push_back(std::to_string(row) + ":" + column);
                              }};
        hvrad_recordarray<hvrad_request> requests;
        int rc = -1;
        // The bad row second: the good one before it is not kept either.
        const std::string console =
            hvratest::capture_stdout([&] { rc = read_request_rows(table_of({kGood, bad}), texts, requests); });
        EXPECT_EQ(rc, FSMC_INVALID_VALUE);
        EXPECT_TRUE(requests.empty());
        if (c.column_reported)
            EXPECT_EQ(reported, std::vector<std::string>{std::string("1:") + c.column_reported});
        else
            EXPECT_TRUE(reported.empty());
        if (c.logged) {
            EXPECT_NE(console.find(c.logged), std::string::npos) << console;
        }
    }
}

}  // namespace
