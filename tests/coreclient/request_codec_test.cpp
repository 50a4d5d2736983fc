// The core's request text: golden bytes of the four writers, the request
// reader's refusal rules and the reply reader's checks, each as a table.
#include <gtest/gtest.h>

#include "request_codec.h"

using namespace fsmcodec;

namespace {

TEST(RequestCodecWriters, GoldenBytes) {
    EXPECT_EQ(plain_request("SERVICE_TEST", {}, "5"), "Request: SERVICE_TEST\nParameter Count: 0\nWaittime: 5\n\n");
    EXPECT_EQ(plain_request("INSERTTRACKMESSAGE", {"12", "ON"}, "5"),
              "Request: INSERTTRACKMESSAGE\nParameter Count: 2\n"
              "Param000 Length: 2\nParam000:\n12\n"
              "Param001 Length: 2\nParam001:\nON\n"
              "Waittime: 5\n\n");
    const std::string body =
        "Request: SERVICE_DISCOVER2NEIGHBOUR\nParameter Count: 001\n"
        "Param000 Length: 000003\nParam000:\nabc\nWaittime: 5\n\n";
    EXPECT_EQ(lengthmgm_request("SERVICE_DISCOVER2NEIGHBOUR", {"abc"}, "5"),
              "LengthRequestIs: " + std::string(9 - std::to_string(body.size()).size(), '0') +
                  std::to_string(body.size()) + "\n" + body);

    EXPECT_EQ(plain_reply(0, {}), "Response Status: FSMC-000\nParameter Count: 0\n\n");
    EXPECT_EQ(plain_reply(1000, {"x"}),
              "Response Status: FSMC-1000\nParameter Count: 1\nParam000 Length: 1\nParam000:\nx\n\n");
    // No parameters: the count is blank-padded and the body ends with that line.
    EXPECT_EQ(lengthmgm_reply(2, {}), "LengthResponseIs: 000000047\nResponse Status: FSMC-002\nParameter Count:   0\n");
    EXPECT_EQ(lengthmgm_reply(0, {"hello"}),
              "LengthResponseIs: 000000087\nResponse Status: FSMC-000\nParameter Count:   1\n"
              "Param000 Length:      5\nParam000:\nhello\n");
}

// The in-place reply is byte for byte the text reply, up to the block's
// edge; beyond it the reply does not fit and must not be sent cut.
TEST(RequestCodecWriters, InPlaceReplyMatchesTheTextUpToTheBlock) {
    const std::string long_value(800, 'v');
    const std::string edge_value(945, 'e');  // the reply is then 1023 bytes: it fits with its zero
    const struct {
        int code;
        std::vector<std::string_view> params;
        bool fits;
    } cases[] = {
        {0, {}, true},
        {1000, {"x"}, true},
        {13, {"On", "1", long_value}, true},
        {0, {edge_value}, true},
        {0, {edge_value + "e"}, false},
        {0, {long_value, long_value}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.size());
        PlainReplyText in_place;
        plain_reply(in_place, c.code, c.params);
        const std::string text = plain_reply(c.code, c.params);
        EXPECT_EQ(in_place.fits(), c.fits);
        EXPECT_EQ(fits_plain_block(text), c.fits);
        if (c.fits) EXPECT_EQ(in_place.view(), text);
        else EXPECT_EQ(in_place.view(), std::string_view(text).substr(0, in_place.view().size()));
    }
}

TEST(RequestCodecWriters, EveryWriterIsReadBackByItsReader) {
    const std::vector<std::string_view> params = {"NO-PAYLOAD", "a b c", std::string_view("x", 1)};
    for (const bool length_managed : {false, true}) {
        SCOPED_TRACE(length_managed);
        std::string text = length_managed ? lengthmgm_request("Name", params, "5") : plain_request("Name", params, "5");
        const auto header = read_length_header(text);
        ASSERT_EQ(header.present, length_managed);
        if (length_managed) {
            ASSERT_EQ(header.length, static_cast<int>(text.size() - header.body_offset));
            text = text.substr(header.body_offset);
        }
        const auto parsed = parse_request(text, length_managed ? RequestForm::LengthManaged : RequestForm::Plain);
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed.request.name, "Name");
        EXPECT_EQ(parsed.request.params, (std::vector<std::string>{"NO-PAYLOAD", "a b c", "x"}));
        EXPECT_EQ(parsed.request.waittime, 5);
    }
    for (const bool length_managed : {false, true}) {
        std::string text = length_managed ? lengthmgm_reply(17, params) : plain_reply(17, params);
        if (length_managed) {
            const auto header = read_reply_length_header(text);
            ASSERT_TRUE(header.present);
            text = text.substr(header.body_offset);
            EXPECT_EQ(header.length, static_cast<int>(text.size()));
        }
        const auto reply = parse_reply(text);
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply.status, 17);
        EXPECT_EQ(reply.params.size(), 3u);
    }
}

TEST(RequestCodecReader, AcceptedForms) {
    // Tags and names in any case; the parameter tag's digits are never read.
    auto p = parse_request("request: service_test\nparameter count: 0\nwaittime: 5\n\n", RequestForm::Plain);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.request.name, "service_test");
    p = parse_request("Request: X\nParameter Count: 1\nParam999 Length: 3\nwhatever\nabc\nWaittime: 7\n",
                      RequestForm::Plain);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.request.params, std::vector<std::string>{"abc"});
    EXPECT_EQ(p.request.waittime, 7);
    // Empty lines vanish, and a text ends at its first zero byte.
    p = parse_request(std::string("\n\nRequest: X\n\nParameter Count: 0\nWaittime: 5\n\0garbage", 52),
                      RequestForm::Plain);
    EXPECT_TRUE(p.ok());
    // A length below 1 owns no further line.
    p = parse_request("Request: X\nParameter Count: 2\nParam000 Length: 0\nParam001 Length: 1\nParam001:\nz\n"
                      "Waittime: 5\n",
                      RequestForm::Plain);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.request.params, (std::vector<std::string>{"", "z"}));
    // The neighbours' plain form has no wait time.
    EXPECT_TRUE(parse_request("Request: M2MTEST\nParameter Count: 0\n", RequestForm::Plain, false).ok());
}

TEST(RequestCodecReader, RefusalRules) {
    const std::string slot_max(511, 'v');
    const std::string slot_over(512, 'v');
    struct Case {
        const char* what;
        std::string text;
        RequestFault fault;
    };
    const Case cases[] = {
        {"empty", "", RequestFault::RequestTag},
        {"no request tag", "Requst: X\nParameter Count: 0\nWaittime: 5\n", RequestFault::RequestTag},
        {"no count line", "Request: X\n", RequestFault::CountTag},
        {"count tag wrong", "Request: X\nParameters: 0\nWaittime: 5\n", RequestFault::CountTag},
        {"count not a number", "Request: X\nParameter Count: two\nWaittime: 5\n", RequestFault::CountNumber},
        {"count with a trailing blank", "Request: X\nParameter Count: 0 \nWaittime: 5\n", RequestFault::CountNumber},
        {"count beyond the slots", "Request: X\nParameter Count: 65\n", RequestFault::TooManyParams},
        {"length line missing", "Request: X\nParameter Count: 1\n", RequestFault::LengthTag},
        {"length not a number", "Request: X\nParameter Count: 1\nParam000 Length: x\nParam000:\na\nWaittime: 5\n",
         RequestFault::LengthNumber},
        {"length line too short", "Request: X\nParameter Count: 1\nParam000\nWaittime: 5\n",
         RequestFault::LengthNumber},
        {"header line missing", "Request: X\nParameter Count: 1\nParam000 Length: 1\n", RequestFault::HeaderTag},
        {"value missing", "Request: X\nParameter Count: 1\nParam000 Length: 1\nParam000:\n", RequestFault::ValueTag},
        {"value longer", "Request: X\nParameter Count: 1\nParam000 Length: 1\nParam000:\nab\nWaittime: 5\n",
         RequestFault::ValueTag},
        {"value shorter", "Request: X\nParameter Count: 1\nParam000 Length: 3\nParam000:\nab\nWaittime: 5\n",
         RequestFault::ValueTag},
        // An empty value cannot travel: its header is read as the next length line.
        {"empty value", "Request: X\nParameter Count: 2\nParam000 Length: 0\nParam000:\n\nParam001 Length: 1\n"
                        "Param001:\nz\nWaittime: 5\n",
         RequestFault::LengthNumber},
        {"value beyond a slot",
         "Request: X\nParameter Count: 1\nParam000 Length: 512\nParam000:\n" + slot_over + "\nWaittime: 5\n",
         RequestFault::ValueTooLong},
        {"no wait time", "Request: X\nParameter Count: 0\n\n", RequestFault::WaittimeTag},
        {"wait time not a number", "Request: X\nParameter Count: 0\nWaittime: soon\n", RequestFault::WaittimeNumber},
        {"further line", "Request: X\nParameter Count: 0\nWaittime: 5\nhello\n", RequestFault::TrailingLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_request(c.text, RequestForm::Plain).fault, c.fault);
    }
    // The slot limits hold for the plain form only.
    const std::string full =
        "Request: X\nParameter Count: 1\nParam000 Length: 511\nParam000:\n" + slot_max + "\nWaittime: 5\n";
    EXPECT_TRUE(parse_request(full, RequestForm::Plain).ok());
    const std::string wide =
        "Request: X\nParameter Count: 1\nParam000 Length: 512\nParam000:\n" + slot_over + "\nWaittime: 5\n";
    EXPECT_TRUE(parse_request(wide, RequestForm::LengthManaged).ok());
    EXPECT_EQ(to_slots({slot_over}), nullptr);
    EXPECT_EQ(to_slots(std::vector<std::string>(65, "a")), nullptr);
    EXPECT_EQ(to_slots({slot_max})->at(0).view(), slot_max);
}

// The core reads every request into one kept parse: each reads as a fresh
// parse of its own text, whatever the one before it left (more or longer
// values, a refusal with its offending text, another form).
TEST(RequestCodecReader, KeptParseReadsAsAFreshOne) {
    const std::string longest(kSlotValueMax, 'w');
    const auto text = [](std::string_view name, const std::vector<std::string_view>& params) {
        return plain_request(name, params, "5");
    };
    const struct {
        const char* what;
        std::string text;
        RequestForm form;
    } sequence[] = {
        {"six values, one long", text("SERVICE_RUNONELEMENT", {"101", "SETVALUE", longest, "NO-OPTIONALS", "NO-HASHCODE",
                                                              "SERVICE"}), RequestForm::Plain},
        {"two shorter values after six", text("UPDATECLOCKOBJECTSTATUS", {"1", "v"}), RequestForm::Plain},
        {"a refusal naming its value", "Request: LONGNAMEDREQUEST\nParameter Count: 2\nParam000 Length: 1\nParam000:\n"
                                       "a\nParam001 Length: 3\nParam001:\nab\nWaittime: 5\n", RequestForm::Plain},
        {"no value after a refusal", text("X", {}), RequestForm::Plain},
        {"a refusal that ran out", "Request: X\nParameter Count: 1\n", RequestForm::Plain},
        {"a value after it", text("V", {"1"}), RequestForm::Plain},
        {"a refusal before the name", "Requst: X\n", RequestForm::Plain},
        {"an empty value, which the plain form cannot carry", text("Y", {"", "z"}), RequestForm::Plain},
        {"the long form", "Request: W\nParameter Count: 1\nParam000 Length: 600\nParam000:\n" + std::string(600, 'l') +
                              "\nWaittime: 9\n", RequestForm::LengthManaged},
        {"a short one after it", text("Z", {"q"}), RequestForm::Plain},
    };
    RequestParse kept;
    for (const auto& step : sequence) {
        SCOPED_TRACE(step.what);
        parse_request(kept, step.text, step.form);
        const RequestParse fresh = parse_request(step.text, step.form);
        EXPECT_EQ(kept.fault, fresh.fault);
        EXPECT_EQ(kept.param_index, fresh.param_index);
        EXPECT_EQ(kept.text, fresh.text);
        EXPECT_EQ(kept.ran_out, fresh.ran_out);
        EXPECT_EQ(kept.request.form, fresh.request.form);
        EXPECT_EQ(kept.request.name, fresh.request.name);
        EXPECT_EQ(kept.request.param_count, fresh.request.param_count);
        EXPECT_EQ(kept.request.params, fresh.request.params);
        EXPECT_EQ(kept.request.waittime, fresh.request.waittime);
    }
}

TEST(RequestCodecReader, LengthHeader) {
    auto h = read_length_header("lengthrequestis: 000000042\nRequest: X\n");
    EXPECT_TRUE(h.present);
    EXPECT_EQ(h.length, 42);
    EXPECT_EQ(h.body_offset, 27u);
    h = read_length_header("LengthRequestIs: 12x\nRequest: X\n");
    EXPECT_TRUE(h.present);
    EXPECT_FALSE(h.length.has_value());
    // The body is searched with exact case.
    EXPECT_EQ(read_length_header("LengthRequestIs: 5\nrequest: X\n").body_offset, std::string_view::npos);
    EXPECT_FALSE(read_length_header("Request: X\n").present);
}

TEST(RequestCodecReplyReader, Checks) {
    struct Case {
        const char* what;
        std::string text;
        ReplyFault fault;
        int status;
        size_t params;
    };
    const Case cases[] = {
        {"success without parameters", "Response Status: FSMC-000\nParameter Count: 0\n\n", ReplyFault::None, 0, 0},
        {"tag in lower case", "response status: FSMC-017\nParameter Count: 0\n", ReplyFault::None, 17, 0},
        {"four digits", "Response Status: FSMC-1000\nParameter Count: 0\n", ReplyFault::None, 1000, 0},
        {"length below 1 keeps an empty entry", "Response Status: FSMC-000\nParameter Count: 1\nParam000 Length: 0\n",
         ReplyFault::None, 0, 1},
        {"empty reply", "", ReplyFault::StatusTag, -1, 0},
        {"prefix in lower case", "Response Status: fsmc-017\nParameter Count: 0\n", ReplyFault::StatusPrefix, -1, 0},
        {"trailing blank", "Response Status: FSMC-000 \nParameter Count: 0\n", ReplyFault::StatusNumber, -1, 0},
        {"no count", "Response Status: FSMC-000\n", ReplyFault::CountTag, -1, 0},
        {"count not a number", "Response Status: FSMC-000\nParameter Count: many\n", ReplyFault::CountNumber, -1, 0},
        {"value longer than stated",
         "Response Status: FSMC-000\nParameter Count: 1\nParam000 Length: 2\nParam000:\nabc\n", ReplyFault::ValueTag,
         -1, 0},
        {"value shorter than stated",
         "Response Status: FSMC-000\nParameter Count: 1\nParam000 Length: 4\nParam000:\nabc\n", ReplyFault::ValueTag,
         -1, 0},
        {"extra line", "Response Status: FSMC-000\nParameter Count: 0\nmore\n", ReplyFault::TrailingLine, -1, 0},
        {"two announced, one sent",
         "Response Status: FSMC-000\nParameter Count: 2\nParam000 Length: 1\nParam000:\na\n", ReplyFault::LengthTag,
         -1, 0},
        // A huge count sizes nothing: it simply runs out of lines.
        {"absurd count", "Response Status: FSMC-000\nParameter Count: 2000000000\n", ReplyFault::LengthTag, -1, 0},
        {"length not a number",
         "Response Status: FSMC-000\nParameter Count: 1\nParam000 Length: ?\nParam000:\na\n",
         ReplyFault::LengthNumber, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = parse_reply(c.text);
        EXPECT_EQ(r.fault, c.fault);
        if (c.fault == ReplyFault::None) {
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.params.size(), c.params);
        }
    }
}

TEST(RequestCodecSlots, AssignRefusesWhatDoesNotFit) {
    hvrad_fsmparam slot;
    EXPECT_TRUE(slot.assign("NO-VALUE"));
    EXPECT_EQ(slot.view(), "NO-VALUE");
    EXPECT_FALSE(slot.assign(std::string(512, 'x')));
    EXPECT_EQ(slot.view(), "");
}

// The kept slots of a request, after any earlier request, read as slots made
// anew for it: a handler that reads a slot beyond its request's count (an
// optional parameter) must not find what a longer request before it left.
TEST(RequestCodecSlots, KeptSlotsReadAsFreshOnes) {
    const std::string longest(kSlotValueMax, 'w');
    const struct {
        const char* what;
        std::vector<std::string> params;
    } sequence[] = {
        {"six values", {"101", "SETVALUE", longest, "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}},
        {"two values after six", {"101", "v1"}},
        {"none after two", {}},
        {"one shorter value where a long one stood", {"1", "", "x"}},
        {"every slot", std::vector<std::string>(kSlotCount, "s")},
        {"one after every slot", {"last"}},
    };
    SlotStore store;
    for (const auto& step : sequence) {
        SCOPED_TRACE(step.what);
        const Slots* kept = store.fill(step.params);
        const auto fresh = to_slots(step.params);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(fresh, nullptr);
        for (int i = 0; i < kSlotCount; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ((*kept)[i].text, (*fresh)[i].text);
        }
    }
}

// A request that does not fit is refused as to_slots refuses it, and the one
// after it still reads as fresh slots.
TEST(RequestCodecSlots, KeptSlotsRefuseWhatDoesNotFit) {
    SlotStore store;
    ASSERT_NE(store.fill({"a", "b", "c"}), nullptr);
    EXPECT_EQ(store.fill(std::vector<std::string>(kSlotCount + 1, "a")), nullptr);
    EXPECT_EQ(store.fill({"a", std::string(kSlotValueMax + 1, 'x'), "c"}), nullptr);
    const Slots* next = store.fill({"z"});
    ASSERT_NE(next, nullptr);
    EXPECT_EQ((*next)[0].view(), "z");
    for (int i = 1; i < kSlotCount; ++i) EXPECT_EQ((*next)[i].view(), "") << i;
}

}  // namespace
