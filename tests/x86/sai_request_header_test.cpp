// The head of a SAI gateway request and its printable form.
#include <gtest/gtest.h>

#include "sai_request_header.h"

namespace sai_header_test {

TEST(SaiRequestHeader, ReadsTheThreeLinesInAnyCase) {
    const SaiRequestHeader h =
        sai_read_request_header("request: SENDSAIPIN\nsectionname: SAIEIBD\nPIN: 12345\n\n");
    EXPECT_EQ(h.fault, SaiHeaderFault::None);
    EXPECT_EQ(h.word, "SENDSAIPIN");
    EXPECT_EQ(h.section, "SAIEIBD");
    EXPECT_EQ(h.pin, "12345");
    EXPECT_EQ(h.rest, "\n");
}

TEST(SaiRequestHeader, NamesTheFirstLineThatIsNotItsTag) {
    const struct {
        const char* text;
        SaiHeaderFault fault;
        const char* offending;
    } cases[] = {
        {"Command: SENDSAIPIN\nSectionName: S\nPin: 1\n\n", SaiHeaderFault::NotRequest, "Command: SENDSAIPIN"},
        {"", SaiHeaderFault::NotRequest, ""},
        {" Request: X\n", SaiHeaderFault::NotRequest, " Request: X"},
        {"Request: X\nPin: 1\n\n", SaiHeaderFault::NoSection, "Pin: 1"},
        {"Request: X\nSectionName: S\n\n", SaiHeaderFault::NoPin, ""},
        {"Request: X\nSectionName: S", SaiHeaderFault::NoPin, ""},
        {"Request: X\nSectionName: S\0Pin: 1\n", SaiHeaderFault::NoPin, ""},
    };
    for (const auto& c : cases) {
        const SaiRequestHeader h = sai_read_request_header(c.text);
        EXPECT_EQ(h.fault, c.fault) << c.text;
        EXPECT_EQ(h.offending, c.offending) << c.text;
        EXPECT_TRUE(h.pin.empty()) << c.text;
    }
}

TEST(SaiRequestHeader, PrintableHidesEveryPinValue) {
    EXPECT_EQ(sai_request_printable("Request: SENDSAIPIN\nSectionName: S\npin: 98765\nPin: 1"),
              "Request: SENDSAIPIN\nSectionName: S\npin: NOTPRINTED\nPin: NOTPRINTED");
    EXPECT_EQ(sai_request_printable("Request: X\n\n"), "Request: X\n\n");
}

}  // namespace sai_header_test

// The hold of an alignment, by the time of the pass after it.
#include "sai_partialization_window.h"

namespace sai_header_test {

TEST(SaiPartializationWindow, AnAlignmentHoldsForMoreThanFiveSeconds) {
    const struct {
        bool set_after;
        time_t pass_at;
        bool open;
    } cases[] = {{false, 1000, false}, {false, 1005, false}, {false, 1006, true}, {true, 1001, true}};
    for (const auto& c : cases) {
        SaiPartializationWindow w;
        EXPECT_TRUE(w.open());
        w.aligned(1000);
        if (c.set_after) w.set(1001);
        w.renew(c.pass_at);
        EXPECT_EQ(w.open(), c.open) << c.pass_at;
    }
}

}  // namespace sai_header_test
