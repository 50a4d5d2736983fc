// lightlinkd's lists and what a core call asks of an element: the element
// kinds, front insertion and inherited addresses, the request each kind
// plans (or none), and the display text's sanitizing.
#include <gtest/gtest.h>

#include <vector>

#include "lightlinkd_devices.h"
#include "lightlinkd_handlers.h"

namespace {

RowMap device_row(const std::string& id, const std::string& msp) {
    return {{"ID", id}, {"MSP", msp}, {"NAME", "zone " + id}, {"DESCRIPTION", "d"}};
}
RowMap element_row(const std::string& id, const std::string& parent, const std::string& msp, const std::string& tag,
                   const std::string& value = "") {
    RowMap row{{"ID", id}, {"PARENTOBJ_ID", parent}, {"MSP", msp}, {"CURRENT_VALUE", value}};
    if (!tag.empty()) row["TAG_COMPLEX_ELEMENT"] = tag;
    return row;
}

}  // namespace

TEST(LightlinkdLists, KindsOrderAndAddresses) {
    for (const auto& [tag, kind] :
         {std::pair<const char*, uint32_t>{"on_off", DAEMON_COMMAND_ONOFF}, {"Volume", DAEMON_COMMAND_VOLUME},
          {"CHANNEL", DAEMON_COMMAND_CHANNEL}, {"low", DAEMON_COMMAND_LOW}, {"HIGH", DAEMON_COMMAND_HIGH},
          {"mid", DAEMON_COMMAND_MID}, {"TUNER", DAEMON_COMMAND_TUNER}, {"cd", DAEMON_COMMAND_CD},
          {"TRACK", DAEMON_COMMAND_TRACK}, {"string", DAEMON_COMMAND_TEXT}, {"PLAYPAUSE", DAEMON_COMMAND_PLAYPAUSE},
          {"TEXT", DAEMON_COMMAND_NONE}, {"", DAEMON_COMMAND_NONE}})
        EXPECT_EQ(element_kind(tag), kind) << tag;

    DeviceList devices;
    add_device(devices, device_row("10", "5"));
    add_device(devices, device_row("11", "6"));
    std::vector<int32_t> ids;
    for (const auto& d : devices) ids.push_back(d.Id);
    EXPECT_EQ(ids, (std::vector<int32_t>{11, 10})) << "front insertion";

    ElementList elements;
    add_element(elements, devices, element_row("20", "10", "0", "VOLUME", " '40' "));
    add_element(elements, devices, element_row("21", "10", "9", "CHANNEL"));
    add_element(elements, devices, element_row("22", "99", "0", ""));
    const struct {
        int32_t id, address;
        int32_t device;  // -1: none
        uint32_t kind;
        const char* value;
    } expected[] = {{22, 0, -1, DAEMON_COMMAND_NONE, ""},
                    {21, 9, 10, DAEMON_COMMAND_CHANNEL, ""},
                    {20, 5, 10, DAEMON_COMMAND_VOLUME, "40"}};
    auto e = elements.begin();
    for (const auto& x : expected) {
        ASSERT_NE(e, elements.end());
        SCOPED_TRACE(x.id);
        EXPECT_EQ(e->Id, x.id);
        EXPECT_EQ(e->Address, x.address);
        EXPECT_EQ(e->Device ? e->Device->Id : -1, x.device);
        EXPECT_EQ(e->Type, x.kind);
        EXPECT_EQ(e->Value, x.value);
        ++e;
    }
}

TEST(LightlinkdHandlers, PlannedRequestPerKind) {
    DeviceList devices;
    add_device(devices, device_row("10", "5"));
    struct Case {
        const char* name;
        const char* tag;
        const char* element_value;
        const char* channel_value;  // the device's channel element
        const char* call;
        bool sent;
        bool usb;
        int32_t address;
        int data;  // the WRITE entry, -1 for USB
        uint8_t byte;
        bool takes;
    } cases[] = {
        {"on/off changed", "ON_OFF", "0", "3", "1", true, false, 7, 0, 1, true},
        {"on/off unchanged", "ON_OFF", "1", "3", "1", false, false, 0, 0, 0, false},
        {"on/off other text", "ON_OFF", "1", "3", "yes", true, false, 7, 0, 0, true},
        {"volume 100 at full scale 50", "VOLUME", "40", "3", "100", true, false, 7, 1, 50, true},
        {"volume unchanged", "VOLUME", "40", "3", "40", false, false, 0, 0, 0, false},
        {"channel unchanged is sent", "CHANNEL", "3", "3", "3", true, false, 7, 4, 3, true},
        {"channel low 8 bits", "CHANNEL", "3", "3", "260", true, false, 7, 4, 4, true},
        {"tone low", "LOW", "0", "3", "50", true, false, 7, 3, 10, true},
        {"tone high", "HIGH", "0", "3", "100", true, false, 7, 2, 20, true},
        {"tone mid", "MID", "0", "3", "0", false, false, 0, 0, 0, false},
        {"tone mid changed", "MID", "50", "3", "0", true, false, 7, 10, 0, true},
        {"tuner", "TUNER", "87.5", "3", "101.3", true, false, 7, 9, 138, true},
        {"cd on the USB source", "CD", "", "11", "1", true, true, 7, -1, 1, false},
        {"cd other value", "CD", "", "11", "0", true, true, 7, -1, 2, false},
        {"cd without it", "CD", "", "3", "1", true, false, 7, 7, 1, false},
        {"track on the USB source", "TRACK", "", "11", "1", true, true, 9, -1, 1, false},
        {"track without it", "TRACK", "", "3", "5", true, false, 7, 8, 2, false},
        {"play/pause on the USB source", "PLAYPAUSE", "", "11", "1", true, true, 9, -1, 1, false},
        {"play/pause without it", "PLAYPAUSE", "", "3", "1", false, false, 0, 0, 0, false},
        {"text", "STRING", "", "3", "x", false, false, 0, 0, 0, false},
        {"none", "", "", "3", "x", false, false, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElementList elements;
        // The channel element at its own address 9; the element at 7.
        add_element(elements, devices, element_row("21", "10", "9", "CHANNEL", c.channel_value));
        add_element(elements, devices, element_row("20", "10", "7", c.tag, c.element_value));
        const auto plan = plan_command(elements.front(), elements, c.call);
        ASSERT_EQ(plan.has_value(), c.sent);
        if (!plan) continue;
        EXPECT_EQ(plan->internal_usb, c.usb);
        EXPECT_EQ(plan->address, c.address);
        EXPECT_EQ(plan->takes_value, c.takes);
        int given = 0;
        for (size_t i = 0; i < plan->data.size(); ++i) {
            if (!plan->data[i]) continue;
            ++given;
            EXPECT_EQ(static_cast<int>(i), c.data);
            EXPECT_EQ(*plan->data[i], c.byte);
        }
        EXPECT_EQ(given, c.usb ? 0 : 1);
        if (c.usb) {
            const auto& field = std::string(c.tag) == "CD" ? plan->cd : std::string(c.tag) == "TRACK" ? plan->track : plan->play;
            ASSERT_TRUE(field.has_value());
            EXPECT_EQ(*field, c.byte);
            EXPECT_EQ(plan->cd.has_value() + plan->track.has_value() + plan->play.has_value(), 1);
        }
    }
}

TEST(LightlinkdHandlers, SanitizeText) {
    for (const auto& [in, out] : {std::pair<const char*, const char*>{"Radio 1", "Radio.1"},
                                  {"A-z_0,9.", "A-z_0,9."},
                                  {"Rock'n Roll/FM \xE8", "Rock.n.Roll.FM.."},
                                  {"", ""}})
        EXPECT_EQ(SanitizeText(in), out) << in;
}
