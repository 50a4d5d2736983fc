// lightlinkd's readers of the option texts the web front end writes: a
// table per reader, with the quote rules in which they differ.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lightlinkd_optionalp_codec.h"

using namespace lightlinkd_optionalp;

namespace {

// "key=value" per item, "key" for a key alone, "!" at the end when refused.
std::string shown(const RunnerOptions& read) {
    std::string out;
    for (const auto& item : read.items) {
        out += (out.empty() ? "" : "|") + item.key;
        if (item.value) out += "=" + *item.value;
    }
    return read.complete ? out : out + "!";
}

TEST(LightlinkdOptionalp, RunnerOptions) {
    const struct {
        const char* text;
        const char* read;
    } cases[] = {
        {"TIMER=500|EXTRA='RTSMODE=0 MASTERID=3'", "TIMER=500|EXTRA=RTSMODE=0 MASTERID=3"},
        {"TIMER=500|loop|TTYPORT='/dev/ttyS0'", "TIMER=500|loop|TTYPORT=/dev/ttyS0"},
        {"", ""},
        {"A=1|B=2=3|C=4", "A=1!"},
        {"A=\"x=y\"|B= ' v ' ", "A=x=y|B=v"},
        {" KEY =  v ", " KEY =v"},
        {"'a|b'=1|c", "a|b=1|c"},
        {"A=", "A="},
        {"A=1|A=2", "A=1|A=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shown(read_runner_options(c.text)), c.read);
    }
    const RunnerOptions empty = read_runner_options("");
    ASSERT_EQ(empty.items.size(), 1u) << "an empty text is one empty key";
    EXPECT_EQ(empty.items[0].key, "");
    EXPECT_FALSE(empty.items[0].value.has_value());
}

TEST(LightlinkdOptionalp, Installation) {
    const struct {
        const char* text;
        const char* installed;
    } cases[] = {
        {"interpreter=php|loop", "interpreter='c'|loop"},
        {"TIMER=500", "TIMER=500|interpreter='c'"},
        {"INTERPRETER=php|TIMER=500", "INTERPRETER='c'|TIMER=500"},
        {"TTYPORT='/dev/x'|EXTRA=\"A=1 B=2\"| loop |x=1=2",
         "EXTRA=\"A=1 B=2\"|TTYPORT='/dev/x'|interpreter='c'|x=1|loop"},
        {"", "interpreter='c'|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(installed_optionalp(c.text), c.installed);
    }
}

TEST(LightlinkdOptionalp, ComplexTags) {
    const struct {
        const char* text;
        std::optional<std::string> related;
        std::string implicit;
    } cases[] = {
        {"tag_complex_element = ' volume '", "volume", "volume"},
        {"TAG_COMPLEX_ELEMENT=CHANNEL|TAG_COMPLEX_ELEMENT=VOLUME", "CHANNEL", "CHANNEL"},
        {"A=1|TAG_COMPLEX_ELEMENT=Mid", "Mid", "Mid"},
        {"TAG_COMPLEX_ELEMENT=\"on_off\"", "\"on_off\"", "on_off"},
        {"\"TAG_COMPLEX_ELEMENT\"=LOW", std::nullopt, "LOW"},
        {"TAG_COMPLEX_ELEMENT='a|b'", "a", "a"},  // "|" splits before the quote counts
        {"TAG_COMPLEX_ELEMENT=a=b", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(related_complex_tag(c.text), c.related);
        EXPECT_EQ(implicit_complex_tag(c.text), c.implicit);
    }
}

}  // namespace
