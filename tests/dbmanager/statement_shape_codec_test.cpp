// Which integers of a query text become parameters of its shape, and which
// texts are left as they are.
#include "statement_shape_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ShapeCase {
    const char* sql;
    const char* shape;  // nullptr: the text has none
    std::vector<int64_t> numbers;
};

TEST(StatementShape, PlainIntegersBecomeParametersAndNothingElseDoes) {
    const ShapeCase cases[] = {
        {"SELECT O.NAME FROM HVRAD_OBJECT O WHERE O.ID = 105;", "SELECT O.NAME FROM HVRAD_OBJECT O WHERE O.ID = ?;", {105}},
        {"SELECT * FROM T WHERE A=1 AND B IN (2,30) LIMIT 5", "SELECT * FROM T WHERE A=? AND B IN (?,?) LIMIT ?", {1, 2, 30, 5}},
        {"SELECT * FROM T WHERE A = -7", "SELECT * FROM T WHERE A = -?", {7}},
        {"SELECT * FROM T WHERE A = 007", "SELECT * FROM T WHERE A = ?", {7}},
        {"SELECT * FROM T WHERE A = 123456789012345678", "SELECT * FROM T WHERE A = ?", {123456789012345678}},
        // Not plain integers, or not numbers at all: the text stays.
        {"SELECT * FROM T WHERE A = 1234567890123456789", nullptr, {}},
        {"SELECT * FROM T WHERE A = 1.5 OR A = .5 OR A = 1e3 OR A = 2E-4 OR A = 0x1F", nullptr, {}},
        {"SELECT T1.C2 FROM T1 WHERE N = 'a 5' AND \"col 6\" = [7] AND `8` = X'09'", nullptr, {}},
        {"SELECT * FROM T -- where 5\n WHERE /* 6 */ A = B", nullptr, {}},
        // Mixed: only the plain ones.
        {"SELECT * FROM T WHERE A = 1.5 AND B = 2 -- 3\n", "SELECT * FROM T WHERE A = 1.5 AND B = ? -- 3\n", {2}},
        {"SELECT * FROM T WHERE A = 'it''s 4' AND B = 4", "SELECT * FROM T WHERE A = 'it''s 4' AND B = ?", {4}},
        // After BY an integer may name a column: it and all after it stay.
        {"SELECT A, B FROM T WHERE C = 3 ORDER BY 2 LIMIT 1", "SELECT A, B FROM T WHERE C = ? ORDER BY 2 LIMIT 1", {3}},
        {"SELECT A FROM T GROUP BY 1", nullptr, {}},
        // Parameters of the caller's own, texts SQLite does not read, EXPLAIN.
        {"SELECT * FROM T WHERE A = ? AND B = 1", nullptr, {}},
        {"SELECT * FROM T WHERE A = :a AND B = 1", nullptr, {}},
        {"SELECT * FROM T WHERE A = $a AND B = 1", nullptr, {}},
        {"SELECT * FROM T WHERE A = 5abc", nullptr, {}},
        {"SELECT * FROM T WHERE A = 'open AND B = 1", nullptr, {}},
        {"EXPLAIN SELECT * FROM T WHERE A = 1", nullptr, {}},
        {"explain query plan SELECT * FROM T WHERE A = 1", nullptr, {}},
    };
    // The form that fills a shape of the caller's: one shape, taken from
    // case to case, gives each case's own text and numbers.
    StatementShape reused{"left over", {9, 9, 9, 9, 9}};
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto shape = statement_shape(c.sql);
        const bool filled = statement_shape(c.sql, reused);
        if (c.shape == nullptr) {
            EXPECT_FALSE(shape.has_value()) << shape->text;
            EXPECT_FALSE(filled);
            continue;
        }
        ASSERT_TRUE(shape.has_value());
        EXPECT_EQ(shape->text, c.shape);
        EXPECT_EQ(shape->numbers, c.numbers);
        ASSERT_TRUE(filled);
        EXPECT_EQ(reused.text, c.shape);
        EXPECT_EQ(reused.numbers, c.numbers);
    }
    EXPECT_FALSE(statement_shape(std::string("SELECT 1\0 2", 11)).has_value()) << "a byte 0";
}

}  // namespace
