// Secrets in logged SQL: the places where statements of the suite carry them
// are masked, and nothing else of the text changes.
#include "sql_redact.h"

#include <gtest/gtest.h>

namespace {

TEST(RedactSqlSecrets, MasksSecretValuesAndKeepsTheRest) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        // login check: name stays, password goes
        {"SELECT ID, NAME, MSP FROM HVRAD_OBJECT WHERE NAME = 'bob' AND MSP = 'se''cret';",
         "SELECT ID, NAME, MSP FROM HVRAD_OBJECT WHERE NAME = 'bob' AND MSP = '***';"},
        {"select * from t D where d.msp='x'", "select * from t D where d.msp='***'"},
        {"UPDATE U SET USER_PASSWORD='p1', NOTE='n' WHERE PIN_CODE <> '1234'",
         "UPDATE U SET USER_PASSWORD='***', NOTE='n' WHERE PIN_CODE <> '***'"},
        {"SELECT 1 FROM T WHERE MSP IN ('a', 'b') AND X = 'c'", "SELECT 1 FROM T WHERE MSP IN ('***', '***') AND X = 'c'"},
        {"INSERT INTO HVRAD_OBJECT (NAME, \"MSP\", TYPE) VALUES ('u', 'pw', 'USER'), ('v', 'a'||char(10)||'b', 'USER');",
         "INSERT INTO HVRAD_OBJECT (NAME, \"MSP\", TYPE) VALUES ('u', '***', 'USER'), ('v', '***'||char(10)||'***', 'USER');"},
        // no column list, other columns, words that merely contain PIN
        {"INSERT INTO T VALUES ('a', 'b')", "INSERT INTO T VALUES ('a', 'b')"},
        {"UPDATE T SET MAPPING='m', SPINDLE='s' WHERE ID=4", "UPDATE T SET MAPPING='m', SPINDLE='s' WHERE ID=4"},
        // a quote inside a literal or a comment does not derail the scan
        {"UPDATE T SET A='it''s MSP' /* MSP = 'x' */, MSP = 'y'", "UPDATE T SET A='it''s MSP' /* MSP = 'x' */, MSP = '***'"},
        {"", ""},
        {"MSP = 'unterminated", "MSP = '***'"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_sql_secrets(c.in), c.out) << c.in;
}

}  // namespace

TEST(MaskSqlLiterals, MasksEveryQuotedTextAndNumberAndKeepsTheShape) {
    const struct {
        const char* sql;
        const char* masked;
    } cases[] = {
        {"INSERT INTO T (USERPIN, USER_CODE) VALUES ('4711', 815)", "INSERT INTO T (USERPIN, USER_CODE) VALUES ('?', ?)"},
        {"UPDATE T SET P = 'it''s' WHERE ID = 42", "UPDATE T SET P = '?' WHERE ID = ?"},
        {"INSERT INTO T VALUES (\"pw\", X'C0FFEE', lower('x'), -1.5e3)", "INSERT INTO T VALUES (\"?\", X'?', lower('?'), -?)"},
        {"SELECT COL2 FROM T1 WHERE A = 'unterminated", "SELECT COL2 FROM T1 WHERE A = '?'"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_sql_literals(c.sql), c.masked) << c.sql;
}
