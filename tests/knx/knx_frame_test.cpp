// The TP1 frame header shared by every KNX family's decoder: one table of
// frames with the fields and the fault each gives; the verdicts, their texts
// in each family's wording, and their lines at each level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "knx_frame.h"
#include "knx_telegrams.h"
#include "logging.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct HeaderCase {
    const char* what;
    Bytes frame;
    Tp1Fault fault;
    size_t needed;
    bool group;
    uint16_t service;
    bool short_form;
    Bytes data;  // the short value alone in the short form
};

TEST(Tp1Header, FieldsAndFaultsOfEachFrame) {
    const HeaderCase cases[] = {
        {"group write, value in the service byte", {0xBC, 0x11, 0x97, 0x09, 0x01, 0xE1, 0x00, 0x81, 0x00},
         Tp1Fault::None, 8, true, 0x081, true, {0x01}},
        {"group write, two data bytes", {0xBC, 0x11, 0x97, 0x09, 0x01, 0xE3, 0x00, 0x80, 0x0C, 0x1A, 0x00},
         Tp1Fault::None, 10, true, 0x080, false, {0x0C, 0x1A}},
        {"property read to one device", {0xB0, 0x11, 0x01, 0x11, 0x05, 0x65, 0x03, 0xD5, 0x00, 0x01, 0x10, 0x01, 0x00},
         Tp1Fault::None, 12, false, 0x3D5, false, {0x00, 0x01, 0x10, 0x01}},
        {"poll", {0xF0, 0x11, 0x01}, Tp1Fault::Poll, 0, false, 0, false, {}},
        {"fixed part cut", {0xBC, 0x11, 0x97, 0x09, 0x01, 0xE1, 0x00}, Tp1Fault::Short, 8, false, 0, false, {}},
        {"announced data missing", {0xBC, 0x11, 0x97, 0x09, 0x01, 0xE5, 0x00, 0x80, 0x01},
         Tp1Fault::Short, 12, false, 0, false, {}},
        {"transport connect", {0xB0, 0x11, 0x01, 0x11, 0x05, 0x60, 0x80, 0x00}, Tp1Fault::Connection, 8, false, 0,
         true, {0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Tp1Header h = decode_tp1_header(c.frame);
        EXPECT_EQ(h.fault, c.fault);
        EXPECT_EQ(h.needed, c.needed);
        if (c.fault == Tp1Fault::Poll || c.fault == Tp1Fault::Short) continue;
        EXPECT_EQ(h.group, c.group);
        EXPECT_EQ(h.source, c.frame[1] << 8 | c.frame[2]);
        EXPECT_EQ(h.destination, c.frame[3] << 8 | c.frame[4]);
        if (c.fault == Tp1Fault::Connection) continue;
        EXPECT_EQ(h.service, c.service);
        EXPECT_EQ(h.short_form, c.short_form);
        if (c.short_form)
            EXPECT_EQ(Bytes{h.short_value}, c.data);
        else
            EXPECT_EQ(Bytes(h.data.begin(), h.data.end()), c.data);
    }
}

TEST(Tp1Header, ControlAndRoutingFields) {
    // Repeat bit clear (a repetition), priority 1 (normal), routing count 6.
    const Tp1Header h = decode_tp1_header(Bytes{0x94, 0x11, 0x01, 0x09, 0x01, 0xE1, 0x00, 0x80});
    EXPECT_EQ(h.repeat_bit, 0);
    EXPECT_EQ(h.priority, 1);
    EXPECT_EQ(h.routing_count, 6);
}

// The three faults of the fixed part as verdicts, none for a whole frame.
TEST(Tp1Header, FaultsAsVerdicts) {
    struct Case {
        const char* what;
        Bytes frame;
        KnxFrameVerdict verdict;
        int code;
    };
    const Case cases[] = {
        {"whole", {0xBC, 0x11, 0x97, 0x09, 0x01, 0xE1, 0x00, 0x81}, KnxFrameVerdict::Accepted, 0},
        {"poll", {0xF0}, KnxFrameVerdict::PollData, 0},
        {"data missing: the bytes it needs", {0xBC, 0x11, 0x97, 0x09, 0x01, 0xE5, 0x00, 0x80, 0x01},
         KnxFrameVerdict::Truncated, 12},
        {"disconnect: the transport field", {0xB0, 0x11, 0x01, 0x11, 0x05, 0x60, 0x81, 0x00},
         KnxFrameVerdict::TransportControl, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KnxFrameRead read = tp1_fault_verdict(decode_tp1_header(c.frame));
        EXPECT_EQ(read.verdict, c.verdict);
        EXPECT_EQ(read.code, c.code);
    }
    EXPECT_TRUE(is_tp1_acknowledge(Bytes{0xCC}));
    EXPECT_FALSE(is_tp1_acknowledge(Bytes{0xCC, 0x00}));
    EXPECT_FALSE(is_tp1_acknowledge(Bytes{0x0C}));
    EXPECT_FALSE(is_tp1_acknowledge(Bytes{}));
}

constexpr KnxFrameLog kNeeds = {"Needs->parse", KnxLineLevel::Warning, KnxTruncatedWording::NeededBytes, "multicast"};
constexpr KnxFrameLog kField = {"Field->parse", KnxLineLevel::Error, KnxTruncatedWording::LengthField,
                                "multicast/broadcast"};

// Each verdict's text, in both wordings where the families' lines differ.
TEST(KnxFrameVerdicts, TextsInEachWording) {
    struct Case {
        const KnxFrameLog* family;
        KnxFrameRead read;
        size_t frame_size;
        const char* text;
    };
    const Case cases[] = {
        {&kNeeds, {KnxFrameVerdict::Accepted, 0, {}}, 8, ""},
        {&kNeeds, {KnxFrameVerdict::Acknowledge, 0, {}}, 1, "incoming frame of type LL_ACK, skip"},
        {&kNeeds, {KnxFrameVerdict::PollData, 0, {}}, 1, "incoming frame of type L_Poll_Data, skip"},
        {&kNeeds, {KnxFrameVerdict::Truncated, 12, {}}, 9,
         "incoming frame of 9 bytes is shorter than the 12 bytes it needs, skip"},
        {&kField, {KnxFrameVerdict::Truncated, 12, {}}, 9,
         "incoming frame of 9 bytes shorter than its length field, skip"},
        {&kField, {KnxFrameVerdict::Oversized, 144, {}}, 145, "incoming frame of 145 bytes longer than 144, skip"},
        {&kNeeds, {KnxFrameVerdict::TransportControl, 32, {}}, 8,
         "incoming frame is a T_Connect or a T_Disconnect frame [ transport control field '32'], skip"},
        {&kField, {KnxFrameVerdict::Service, 0, "GroupValue_Read"}, 8,
         "incoming frame of type APCI_GroupValue_Read, skip"},
        {&kNeeds, {KnxFrameVerdict::MulticastUnsupported, 7, {}}, 8,
         "incoming frame multicast type 7 unsupported, skip"},
        {&kField, {KnxFrameVerdict::MulticastUnsupported, 6, {}}, 8,
         "incoming frame multicast/broadcast type 6 unsupported, skip"},
        {&kNeeds, {KnxFrameVerdict::Unsupported, 992, {}}, 8, "incoming frame type 992 unsupported, skip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(knx_frame_verdict_text(*c.family, c.read, c.frame_size), c.text) << c.family->head << " " << c.text;
}

// The line of each verdict at its level, under the family's head: an
// acknowledge on the verbose console only, a poll frame at the family's
// level, every other skip a warning; nothing for an accepted frame.
TEST(KnxFrameVerdicts, LoggedAtTheirLevels) {
    const std::string error = "\33[0;31m[hvrad] ", warning = "\33[0;33m[hvrad] ", verbose = "\33[0;34m";
    struct Case {
        const KnxFrameLog* family;
        KnxFrameVerdict verdict;
        int result;
        std::string line;  // empty: nothing logged
    };
    const Case cases[] = {
        {&kNeeds, KnxFrameVerdict::Accepted, 0, ""},
        {&kNeeds, KnxFrameVerdict::Acknowledge, -1, verbose + "Needs->parse incoming frame of type LL_ACK, skip"},
        {&kNeeds, KnxFrameVerdict::PollData, -1, warning + "Needs->parse incoming frame of type L_Poll_Data, skip"},
        {&kField, KnxFrameVerdict::PollData, -1, error + "Field->parse incoming frame of type L_Poll_Data, skip"},
        {&kField, KnxFrameVerdict::Truncated, -1, warning + "Field->parse incoming frame of 9 bytes shorter"},
        {&kField, KnxFrameVerdict::Unsupported, -1, warning + "Field->parse incoming frame type 0 unsupported"},
    };
    const int verbose_was = gverbose, level_was = ghvra_log_level;
    for (const bool verbose_on : {true, false}) {
        gverbose = verbose_on ? 1 : 0;
        ghvra_log_level = 3;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.family->head) + " " + c.line + (verbose_on ? "" : " (not verbose)"));
            int result = 1;
            const std::string out = hvratest::capture_stdout(
                [&] { result = knx_log_frame_verdict(*c.family, {c.verdict, 0, {}}, 9); });
            EXPECT_EQ(result, c.result);
            const bool shown = !c.line.empty() && (verbose_on || c.verdict != KnxFrameVerdict::Acknowledge);
            if (shown)
                EXPECT_NE(out.find(c.line), std::string::npos) << out;
            else
                EXPECT_EQ(out, "");
        }
    }
    gverbose = verbose_was;
    ghvra_log_level = level_was;
}

}  // namespace
