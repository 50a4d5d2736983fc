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
        // words that merely contain PIN
        {"UPDATE T SET MAPPING='m', SPINDLE='s' WHERE ID=4", "UPDATE T SET MAPPING='m', SPINDLE='s' WHERE ID=4"},
        // a quote inside a literal or a comment does not derail the scan
        {"UPDATE T SET A='it''s MSP' /* MSP = 'x' */, MSP = 'y'", "UPDATE T SET A='it''s MSP' /* MSP = 'x' */, MSP = '***'"},
        {"", ""},
        {"MSP = 'unterminated", "MSP = '***'"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_sql_secrets(c.in), c.out) << c.in;
}

TEST(RedactSqlSecrets, MasksSecretsInEveryFormOfLiteralAndStatement) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        // blob and double-quoted literals keep their quotes
        {"UPDATE U SET MSP = X'C0FFEE', NOTE = x'01' WHERE PIN = \"4711\"",
         "UPDATE U SET MSP = X'***', NOTE = x'01' WHERE PIN = \"***\""},
        // a double-quoted column name is still a name, not a value
        {"UPDATE U SET \"MSP\" = 'x', \"NOTE\" = 'n'", "UPDATE U SET \"MSP\" = '***', \"NOTE\" = 'n'"},
        {"SELECT 1 FROM U WHERE MSP = \"a\" AND \"NAME\" = 'b'", "SELECT 1 FROM U WHERE MSP = \"***\" AND \"NAME\" = 'b'"},
        // function arguments in the value place
        {"SELECT 1 FROM U WHERE MSP = upper(trim('se', 'x')) AND NAME = lower('bob')",
         "SELECT 1 FROM U WHERE MSP = upper(trim('***', '***')) AND NAME = lower('bob')"},
        {"INSERT INTO U (NAME, MSP) VALUES (lower('Bob'), upper('pw'))",
         "INSERT INTO U (NAME, MSP) VALUES (lower('Bob'), upper('***'))"},
        // the user code and PIN columns of the access objects
        {"UPDATE A SET USER_CODE = '815', USERPIN = '4711', CODE = 'c', USER_NAME = 'u'",
         "UPDATE A SET USER_CODE = '***', USERPIN = '***', CODE = 'c', USER_NAME = 'u'"},
        {"INSERT INTO A (USER_NAME, USER_CODE, USERPIN) VALUES ('u', '815', X'4711')",
         "INSERT INTO A (USER_NAME, USER_CODE, USERPIN) VALUES ('u', '***', X'***')"},
        // the grant code of an object: compared, assigned and inserted
        {"UPDATE HVRAD_OBJECT SET GRANT_HASHCODE = 'g1', HAS_GRANT = 1 WHERE P.GRANT_HASHCODE = 'g2'",
         "UPDATE HVRAD_OBJECT SET GRANT_HASHCODE = '***', HAS_GRANT = 1 WHERE P.GRANT_HASHCODE = '***'"},
        {"INSERT INTO HVRAD_OBJECT (ID, GRANT_HASHCODE) VALUES (4, 'g3')",
         "INSERT INTO HVRAD_OBJECT (ID, GRANT_HASHCODE) VALUES (4, '***')"},
        // INSERT ... SELECT: by the place in each select list, not in its clauses
        {"INSERT INTO U (NAME, MSP) SELECT 'bob', 'pw' UNION ALL SELECT 'amy', upper('p2') FROM D WHERE K = 'k'",
         "INSERT INTO U (NAME, MSP) SELECT 'bob', '***' UNION ALL SELECT 'amy', upper('***') FROM D WHERE K = 'k'"},
        {"INSERT INTO U (MSP, NAME) SELECT coalesce(P, 'd'), 'n' FROM D", "INSERT INTO U (MSP, NAME) SELECT coalesce(P, '***'), 'n' FROM D"},
        // no column list: every value, in VALUES rows or the select list
        {"INSERT INTO T VALUES ('a', \"b\", X'0C', 7), ('c', 'd')",
         "INSERT INTO T VALUES ('***', \"***\", X'***', 7), ('***', '***')"},
        {"INSERT OR REPLACE INTO T SELECT 'a', 'b' FROM D WHERE K = 'k'; UPDATE T SET N = 'n'",
         "INSERT OR REPLACE INTO T SELECT '***', '***' FROM D WHERE K = 'k'; UPDATE T SET N = 'n'"},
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
