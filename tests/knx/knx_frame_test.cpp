// The TP1 frame header shared by the telegram parser and the bus monitor:
// one table of frames with the fields and the fault each gives, and the
// fault texts both decoders log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "knx_frame.h"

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

TEST(Tp1Header, FaultTexts) {
    const Bytes cut{0xBC, 0x11, 0x97, 0x09, 0x01, 0xE5, 0x00, 0x80, 0x01};
    EXPECT_EQ(tp1_fault_text(decode_tp1_header(cut), cut.size()),
              "incoming frame of 9 bytes is shorter than the 12 bytes it needs, skip");
    EXPECT_EQ(tp1_fault_text(decode_tp1_header(Bytes{0xF0}), 1), "incoming frame of type L_Poll_Data, skip");
    const Bytes connect{0xB0, 0x11, 0x01, 0x11, 0x05, 0x60, 0x81, 0x00};
    EXPECT_EQ(tp1_fault_text(decode_tp1_header(connect), connect.size()),
              "incoming frame is a T_Connect or a T_Disconnect frame [ transport control field '32'], skip");
    EXPECT_EQ(tp1_fault_text(decode_tp1_header(Bytes{0xBC, 0x11, 0x97, 0x09, 0x01, 0xE1, 0x00, 0x81}), 8), "");
}

}  // namespace
