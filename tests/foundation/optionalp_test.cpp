/*
 * Checks a list of typed name=value records: parsing it from a text separated by bars, writing it
 * back, searching, deleting by name prefix, replacing, and clearing a single record. Parsing puts
 * the last item of the text at the head, so expected records and encoded strings run in reverse of
 * the input, and a search meets the newest record first. A value that fails its numeric conversion
 * is kept as text and reported on the console, which is why several tests capture stdout next to
 * the result. The fixture sets the global log level before a test body and puts the old one back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optionalp.h"
#include "testsupport.h"
#include "logging.h"

namespace {

// One expected record. The numeric fields default to zero and are compared for whatever type the
// record has, so a row such as {"a", OPTIONALP_LONG, "1", 1} also demands that DoubleValue and
// BoolValue stayed at zero.
struct Expected {
    std::string name;
    optionalpvariabletypes type;
    std::string value;
    int32_t long_value = 0;
    double double_value = 0.0;
    int bool_value = 0;
};

// Walks the list from its head in step with the expected rows. The count is compared before the
// walk, so expected[i] cannot run past the vector. A failed ASSERT here leaves this helper but not
// the test that called it.
void expect_records(const optionalp_list& list, const std::vector<Expected>& expected) {
    ASSERT_TRUE(list);
    ASSERT_EQ(linkedlist_getelementcount(list), static_cast<int>(expected.size()));
    size_t i = 0;
    for (auto* e = list->Head.get(); e != nullptr; e = e->NextElement.get(), ++i) {
        const optionalp_variable& v = *e->Element;
        const Expected& x = expected[i];
        SCOPED_TRACE("record " + std::to_string(i) + " '" + x.name + "'");
        EXPECT_EQ(v.Name, x.name);
        EXPECT_EQ(v.Type, x.type);
        EXPECT_EQ(v.Value, x.value);
        EXPECT_EQ(v.LongValue, x.long_value);
        EXPECT_DOUBLE_EQ(v.DoubleValue, x.double_value);
        EXPECT_EQ(v.BoolValue, x.bool_value);
    }
}

class OptionalParameters : public testing::Test {
protected:
    void SetUp() override { ghvra_log_level = 3; }
    void TearDown() override { ghvra_log_level = saved_level_; }
    // Initialised when the fixture object is built, which comes before SetUp changes the level.
    // GoogleTest builds a new fixture for each test, so the value is taken afresh.
    const int saved_level_ = ghvra_log_level;
};

// The type follows from how the value is written: quotes give a text, true or false in mixed case
// a boolean, "0.5" a double, "5" a long. An empty value counts as a long with 0.
TEST_F(OptionalParameters, ParseTypesEveryItem) {
    struct Case {
        const char* text;
        std::vector<Expected> records;  // head first: the last item of the text
        const char* log;                // a fragment of the console output, or null for none
    };
    // Edge cases worth knowing: a bar splits even inside quotes, so 'x|y' yields x; an item
    // without an equals sign gives no record, while "=5" gives one with an empty name; blanks stay
    // in names and values, and " 5" converts while "5 " does not.
    const Case cases[] = {
        {"loop=TRUE|timer=5|ratio=0.5|label='Main hall'|x=1,5",
         {{"x", OPTIONALP_TEXT, "1,5"},
          {"label", OPTIONALP_TEXT, "Main hall"},
          {"ratio", OPTIONALP_DOUBLE, "0.5", 0, 0.5},
          {"timer", OPTIONALP_LONG, "5", 5},
          {"loop", OPTIONALP_BOOLEAN, "TRUE", 0, 0.0, 1}},
         "utility->parse_optionalp_variables the string '1,5' is no double (Invalid argument): kept as a text"},
        {"a=false|b=True", {{"b", OPTIONALP_BOOLEAN, "True", 0, 0.0, 1}, {"a", OPTIONALP_BOOLEAN, "false"}}, nullptr},
        {"a=", {{"a", OPTIONALP_LONG, ""}}, nullptr},
        {"a", {}, nullptr},
        {"", {}, nullptr},
        {"a=1||b=2|", {{"b", OPTIONALP_LONG, "2", 2}, {"a", OPTIONALP_LONG, "1", 1}}, nullptr},
        {"a=b=z", {{"a", OPTIONALP_TEXT, "b"}},
         "utility->parse_optionalp_variables the string 'b' is no long (Invalid argument): kept as a text"},
        {"a='x|y'", {{"a", OPTIONALP_TEXT, "x"}}, nullptr},
        {"a='it=5", {{"a", OPTIONALP_TEXT, "it"}}, nullptr},
        {"a=x'y'z'", {{"a", OPTIONALP_TEXT, "y"}}, nullptr},
        {"a='12'", {{"a", OPTIONALP_TEXT, "12"}}, nullptr},
        {" timer = 5", {{" timer ", OPTIONALP_LONG, " 5", 5}}, nullptr},
        {"n=-42|m=007", {{"m", OPTIONALP_LONG, "007", 7}, {"n", OPTIONALP_LONG, "-42", -42}}, nullptr},
        {"d=-1.25e2", {{"d", OPTIONALP_DOUBLE, "-1.25e2", 0, -125.0}}, nullptr},
        {"t=5 ", {{"t", OPTIONALP_TEXT, "5 "}}, "the string '5 ' is no long"},
        // LongValue holds 32 bits on every target.
        {"big=3000000000", {{"big", OPTIONALP_TEXT, "3000000000"}},
         "the string '3000000000' is no long (Numerical result out of range)"},
        {"=5", {{"", OPTIONALP_LONG, "5", 5}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        optionalp_list list;
        // The lambda fills the list by reference, so the parsed records and the console text of
        // the same call can both be checked.
        const std::string out = hvratest::capture_stdout([&] { list = parse_optionalp_variables(c.text); });
        expect_records(list, c.records);
        // A row without a log fragment demands complete silence, so a stray message on a good
        // input fails the test too.
        if (c.log)
            EXPECT_NE(out.find(c.log), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
    }
    // A null text still gives a list, one with no elements, and not a null pointer.
    auto none = parse_optionalp_variables(nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(linkedlist_getelementcount(none), 0);
}

// The stored text is written back, not the converted number: "a=05" keeps its leading zero. Texts
// come out in quotes even when they had none, so x=1,5 becomes x='1,5'.
TEST_F(OptionalParameters, EncodeWritesTheStoredText) {
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"loop=TRUE|timer=5|ratio=0.5|label='Main hall'|x=1,5",
         "x='1,5'|label='Main hall'|ratio=0.5|timer=5|loop=TRUE"},
        {"b=true|a=05", "a=05|b=true"},
        {"a=", "a="},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto list = parse_optionalp_variables(c.text);
        EXPECT_EQ(encode_optionalp_variables(list), c.encoded) << c.text;
    }
    // A null list encodes to an empty string, the same result as an empty list.
    EXPECT_EQ(encode_optionalp_variables(optionalp_list{}), "");

    // A record of no known type is written without a value and marked as none.
    auto list = linkedlist_init<optionalp_variable>();
    auto odd = optionalpvariable_init();
    odd->Name = "k";
    odd->Value = "v";
    odd->Type = static_cast<optionalpvariabletypes>(7);
    // Taken before the move leaves odd empty. The list owns the record from then on, and this
    // pointer is used to see that encoding changed the record's type.
    optionalp_variable* raw = odd.get();
    linkedlist_add(list, std::move(odd), optionalpvariable_deinit);
    EXPECT_EQ(encode_optionalp_variables(list), "k=");
    EXPECT_EQ(raw->Type, OPTIONALP_NONE);
}

TEST_F(OptionalParameters, SearchIgnoresCaseAndFindsTheNewest) {
    // "timer" and "Timer" are the same name to the search. The later item stands nearer the head,
    // so the lookup gives 7 and not 5.
    auto list = parse_optionalp_variables("timer=5|Timer=7|loop=1");
    ASSERT_NE(optionalp_variables_searchbyname(list, "TIMER"), nullptr);
    EXPECT_EQ(optionalp_variables_searchbyname(list, "TIMER")->LongValue, 7);
    // The whole name must match: "time" is merely the beginning of "timer" and finds nothing.
    EXPECT_EQ(optionalp_variables_searchbyname(list, "time"), nullptr);
    EXPECT_EQ(optionalp_variables_searchbyname(list, nullptr), nullptr);
    EXPECT_EQ(optionalp_variables_searchbyname(optionalp_list{}, "timer"), nullptr);
}

TEST_F(OptionalParameters, DeleteByPrefix) {
    auto list = parse_optionalp_variables("loop=1|looptime=2|LOOP2=3|timer=4|lo=5");
    // Case is ignored and three names begin with the prefix: loop, looptime and LOOP2. The name
    // "lo" is shorter than the prefix and stays.
    EXPECT_EQ(optionalp_variables_deletebynameprefix(list, "Loop"), 3);
    EXPECT_EQ(encode_optionalp_variables(list), "lo=5|timer=4");
    // Zero means a valid call that matched nothing; -1 is kept for a null prefix or a null list.
    EXPECT_EQ(optionalp_variables_deletebynameprefix(list, "x"), 0);
    EXPECT_EQ(optionalp_variables_deletebynameprefix(list, nullptr), -1);
    EXPECT_EQ(optionalp_variables_deletebynameprefix(optionalp_list{}, "a"), -1);
    auto empty = parse_optionalp_variables("");
    EXPECT_EQ(optionalp_variables_deletebynameprefix(empty, "a"), 0);
}

// Replacing removes by prefix as well: storing "loop" also takes looptime and LOOP2 out of the
// list, so just the new record and timer remain.
TEST_F(OptionalParameters, InsertOrReplace) {
    struct Case {
        const char* value;
        optionalpvariabletypes type;
        Expected record;
        const char* log;
    };
    // A boolean is converted through a number here, so "1" is accepted while "TRUE" falls back to
    // text, unlike in the parser. 4294967296 is 2 to the power 32, beyond the 32 bits of
    // LongValue, and is reported as out of range.
    const Case cases[] = {
        {"abc", OPTIONALP_TEXT, {"loop", OPTIONALP_TEXT, "abc"}, nullptr},
        {"", OPTIONALP_NONE, {"loop", OPTIONALP_NONE, ""}, nullptr},
        {"12", OPTIONALP_LONG, {"loop", OPTIONALP_LONG, "12", 12}, nullptr},
        {"0.25", OPTIONALP_DOUBLE, {"loop", OPTIONALP_DOUBLE, "0.25", 0, 0.25}, nullptr},
        {"1", OPTIONALP_BOOLEAN, {"loop", OPTIONALP_BOOLEAN, "1", 0, 0.0, 1}, nullptr},
        {"TRUE", OPTIONALP_BOOLEAN, {"loop", OPTIONALP_TEXT, "TRUE"},
         "utility->optionalp_variables_insertorreplace error converting to long value 'TRUE': Invalid argument"},
        {"12x", OPTIONALP_LONG, {"loop", OPTIONALP_TEXT, "12x"},
         "utility->optionalp_variables_insertorreplace error converting to long value '12x'"},
        {"4294967296", OPTIONALP_LONG, {"loop", OPTIONALP_TEXT, "4294967296"},
         "error converting to long value '4294967296': Numerical result out of range"},
        {"0,5", OPTIONALP_DOUBLE, {"loop", OPTIONALP_TEXT, "0,5"},
         "utility->optionalp_variables_insertorreplace error converting to double value '0,5': Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto list = parse_optionalp_variables("loop=1|looptime=2|LOOP2=3|timer=4");
        int rc = 0;
        const std::string out = hvratest::capture_stdout(
            [&] { rc = optionalp_variables_insertorreplace(list, "loop", c.value, c.type); });
        // A failed conversion still returns 0, since the value was stored; the changed type and
        // the log line are what tell the caller.
        EXPECT_EQ(rc, 0);
        expect_records(list, {c.record, {"timer", OPTIONALP_LONG, "4", 4}});
        if (c.log)
            EXPECT_NE(out.find(c.log), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
    }

    auto list = parse_optionalp_variables("a=1");
    // Types outside the known range, a null name, a null value and a null list are refused with
    // -1. The encode at the end shows that these calls neither added nor removed a record.
    EXPECT_EQ(optionalp_variables_insertorreplace(list, "b", "1", static_cast<optionalpvariabletypes>(5)), -1);
    EXPECT_EQ(optionalp_variables_insertorreplace(list, "b", "1", static_cast<optionalpvariabletypes>(-1)), -1);
    EXPECT_EQ(optionalp_variables_insertorreplace(list, nullptr, "1", OPTIONALP_LONG), -1);
    EXPECT_EQ(optionalp_variables_insertorreplace(list, "b", nullptr, OPTIONALP_LONG), -1);
    EXPECT_EQ(optionalp_variables_insertorreplace(optionalp_list{}, "b", "1", OPTIONALP_LONG), -1);
    EXPECT_EQ(encode_optionalp_variables(list), "a=1");
}

TEST_F(OptionalParameters, DeinitEmptiesTheRecord) {
    auto v = optionalpvariable_init();
    EXPECT_EQ(v->Type, OPTIONALP_NONE);
    v->Name = "n";
    v->Value = "1.5";
    v->Type = OPTIONALP_DOUBLE;
    v->DoubleValue = 1.5;
    // Clears the fields but does not free the record: v still owns it and reads it afterwards.
    optionalpvariable_deinit(v.get());
    EXPECT_EQ(v->Name, "");
    EXPECT_EQ(v->Value, "");
    EXPECT_EQ(v->Type, OPTIONALP_NONE);
    EXPECT_EQ(v->DoubleValue, 0.0);
    // Passing null must simply return.
    optionalpvariable_deinit(nullptr);
}

}  // namespace
