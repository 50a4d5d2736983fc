// The GET CGI's pure parts: the query's parameters and their decoding, its
// own result table, what it reads of the client's output, and the page.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hvracgi_output_codec.h"
#include "hvracgi_page.h"
#include "hvracgi_query_codec.h"

using namespace hvracgi;

namespace {

TEST(HvracgiQuery, ParametersAreFoundOnlyAsWholeNames) {
    const struct {
        std::string query;
        std::string name;
        std::optional<std::string> value;
    } cases[] = {
        {"function=SERVICE_RUNONELEMENT&id=12", "function", "SERVICE_RUNONELEMENT"},
        {"function=SERVICE_RUNONELEMENT&id=12", "id", "12"},
        {"xid=5&function=SERVICE_GETELEMENTSTATUS&id=7", "id", "7"},
        {"xid=5", "id", std::nullopt},
        {"payload=id=3&id=4", "id", "4"},       // not inside an earlier value
        {"payload=a%26id%3D3", "id", std::nullopt},
        {"id=1&id=2", "id", "1"},               // the first one
        {"id=&action=x", "id", ""},
        {"id", "id", std::nullopt},
        {"ids=1", "id", std::nullopt},
        {"", "id", std::nullopt},
        {"&&id=9&", "id", "9"},
        {"ID=9", "id", std::nullopt},            // names keep their case
        {"payload=a+b%41%zz", "payload", "a bA?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query + " / " + c.name);
        EXPECT_EQ(get_query_parameter(c.query, c.name), c.value);
    }
}

TEST(HvracgiQuery, UrlDecoding) {
    const struct {
        std::string coded;
        std::string text;
    } cases[] = {
        {"a+b%41%zz", "a bA?"},
        {"%3Cb%3E", "<b>"},
        {"%3c", "<"},
        {"%4", "\x04"},        // one digit at the end
        {"%4z", "\x04"},       // one digit, and both characters used
        {"%", "?"},
        {"%z", "?"},
        {"%%41", "?1"},        // '%' and "%4" are the two characters
        {"%00x", std::string("\0x", 2)},
        {"100%25", "100%"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_decode(c.coded), c.text) << c.coded;
}

TEST(HvracgiPage, ResultTableBlocks) {
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {-3, "HVCGI--003"}, {0, "HVCGI-0000"}, {1, "FSMC-001"},    {17, "FSMC-017"},   {91, "FSMC-091"},
        {100, "FSMC-100"},  {101, "EIBG-101"}, {200, "EIBG-200"},  {201, "ECHG-201"},  {301, "DBMG-301"},
        {402, "HVCGI-402"}, {500, "HVCGI-500"}, {505, "HVCM-505"}, {601, "MARG-601"},  {701, "SQLS-701"},
        {801, "SMST-801"},  {900, "SMST-900"}, {901, "VIVG-0901"}, {1001, "LINT-1001"}, {1101, "ECHP-1101"},
        {1201, "TECN-1201"}, {1301, "BENT-1301"}, {1401, "IBSG-1401"}, {1500, "IBSG-1500"}, {1501, "TUTG-1501"},
        {3100, "TUTG-3100"},
    };
    for (const auto& c : cases) EXPECT_EQ(cgi_result_text(c.code), c.text) << c.code;
}

TEST(HvracgiOutput, ResultCodeOfTheLastLine) {
    const std::string red = "\33[0;31m[hvracmd] soapcallsclientutil->make_webservice_request error\33[0;39m\n";
    const struct {
        std::string output;
        std::optional<int32_t> code;
    } cases[] = {
        {"HVCM-0000\n", 0},
        {"FSMC-017\n", 17},
        {"VIVG-0901\n", 901},
        {red + "HVCM-508\n", 508},  // the error line first: the last line holds the outcome
        {"HVCM-0000", 0},
        {"HVCM-0000\r\n", 0},
        {"HVCM-0000\n\n", 0},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {red, std::nullopt},
        {"HVCM-0000\nsomething else\n", std::nullopt},
        {"HVCM-12x\n", std::nullopt},
        {"no hyphen\n", std::nullopt},
        {"TOOLONGPREFIX-1\n", std::nullopt},
        {"HVCM-99999999999\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(client_result_code(c.output), c.code) << c.output;
}

TEST(HvracgiOutput, CurrentValue) {
    const std::string verbose = "\33[1;32m<77>\33[0;39m \33[0;32m";
    const std::string reset = "\33[0;39m\n";
    const struct {
        std::string output;
        std::string value;
    } cases[] = {
        {verbose + "[hvracmd] Status: On" + reset + verbose + "[hvracmd] Current Value: 23" + reset + "HVCM-0000\n",
         " 23"},
        {"HVCM-0000\n", ""},
        {verbose + "[hvracmd] Status: On" + reset + "HVCM-0000\n", ""},
        {verbose + "[hvracmd] Current Value: 21.5 C" + reset, " 21.5 C"},
        {verbose + "[hvracmd] Current Value: 1234567890123456789" + reset, " 12345678901234"},  // 15 characters
        {"[hvracmd] Current Value: 7\n", " 7"},                  // no ESC: up to the line's end
        {"[hvracmd] Current Value: 7", " 7"},
        {"[hvracmd] Current Value: " + reset, " "},
        {"a:b Current Value: 5\n", " Current Value:"},          // from the line's first ':', 15 characters
        {"Current Value: 1\nCurrent Value: 2\n", " 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(client_current_value(c.output), c.value) << c.output;
}

const std::string kHead(kPageHead);
const std::string kEnd = "</h3>\n</body></html>\n";

TEST(HvracgiPage, Pages) {
    EXPECT_EQ(code_page("HVCGI-402"), kHead + "<h3>HVCGI-402" + kEnd);
    EXPECT_EQ(run_page("service_runonelement", "12", "SETVALUE", "1", "HVCGI-0000"),
              kHead + "<h3>Call: service_runonelement,12,SETVALUE,1. Result: HVCGI-0000" + kEnd);
    EXPECT_EQ(status_page("SERVICE_GETELEMENTSTATUS", "7", "HVCGI-0000", " 23"),
              kHead + "<h3>Call: SERVICE_GETELEMENTSTATUS,7. Result: HVCGI-0000. Value:  23" + kEnd);
    // Echoed values are escaped; '%' and the rest stay.
    EXPECT_EQ(run_page("f", "<b>", "a&b", "\"'x'\" 100%", "FSMC-001"),
              kHead + "<h3>Call: f,&lt;b&gt;,a&amp;b,&quot;&#39;x&#39;&quot; 100%. Result: FSMC-001" + kEnd);
}

// Over-long values are cut so that the page keeps kPageMax and its closing
// tags; an entity is never cut in two, and a value after the cut is dropped.
TEST(HvracgiPage, LongValuesAreCut) {
    const std::string fixed = kHead + "<h3>Call: f,1,SETVALUE,. Result: HVCGI-0000" + kEnd;
    const size_t room = kPageMax - fixed.size();
    const std::string page = run_page("f", "1", "SETVALUE", std::string(2000, 'a'), "HVCGI-0000");
    EXPECT_EQ(page, kHead + "<h3>Call: f,1,SETVALUE," + std::string(room, 'a') + ". Result: HVCGI-0000" + kEnd);

    const std::string amps = run_page("f", "1", "SETVALUE", "a" + std::string(400, '&'), "HVCGI-0000");
    EXPECT_LE(amps.size(), kPageMax);
    const std::string kept = amps.substr(0, amps.find(". Result: "));
    EXPECT_EQ(kept, kHead + "<h3>Call: f,1,SETVALUE,a" + [&] {
                  std::string e;
                  for (size_t i = 0; i < (room - 1) / 5; ++i) e += "&amp;";
                  return e;
              }());

    const std::string two = run_page(std::string(1000, 'f'), "1", "x", "y", "HVCGI-0000");
    EXPECT_EQ(two.size(), kPageMax);
    EXPECT_NE(two.find(",,,. Result: HVCGI-0000" + kEnd), std::string::npos);
}

}  // namespace
