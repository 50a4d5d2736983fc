// The pure parts of hvraws: whom a request comes from, the login manager's
// answer, and the batches of a long id list.
#include <gtest/gtest.h>

#include <string>

#include "LoginManagerutil.h"
#include "client_address.h"
#include "soapcallsutil.h"

namespace {

using namespace hvraws;

TEST(ClientAddress, FromRemoteAddrAndTheForwardedList) {
    const struct {
        const char* remote;
        const char* forwarded;
        std::string address;
        bool local;
    } cases[] = {
        {"127.0.0.1", nullptr, "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.1", "127.0.0.1", true},
        // The front proxy appends the address it saw last.
        {"127.0.0.1", "127.0.0.1, 192.0.2.7", "192.0.2.7", false},
        // Not from the front proxy: the list is the caller's own text.
        {"192.0.2.7", "127.0.0.1", "192.0.2.7", false},
        // Through the relay: the address the relay saw.
        {"127.0.0.1", "198.51.100.4, 10.8.0.6", "198.51.100.4", false},
        {"127.0.0.1", "198.51.100.4,10.8.0.6", "198.51.100.4", false},
        // The relay never forwards the box itself.
        {"127.0.0.1", "127.0.0.1, 10.8.0.50", "10.8.0.50", false},
        {"127.0.0.1", "localhost,10.8.0.50", "10.8.0.50", false},
        // A caller's own entries left of a stranger are never reached.
        {"127.0.0.1", "127.0.0.1, 10.8.0.9, 203.0.113.5, 10.8.0.6", "203.0.113.5", false},
        // Relays in a row, and the relay connecting without the front proxy.
        {"127.0.0.1", "198.51.100.4, 10.8.0.1, 10.8.0.6", "198.51.100.4", false},
        {"10.8.0.6", "198.51.100.4", "198.51.100.4", false},
        {"10.8.0.6", "127.0.0.1", "10.8.0.6", false},
        {"LOCALHOST", nullptr, "LOCALHOST", true},
        {" 127.0.0.1 ", "", "127.0.0.1", true},
        {nullptr, nullptr, "", false},
        {nullptr, "127.0.0.1", "", false},
        {"127.0.0.1", "", "127.0.0.1", true},
        // An address the walk reaches and cannot read names nobody: the
        // caller is unknown, never local, never empty.
        {"127.0.0.1", " ", "unknown", false},
        {"127.0.0.1", ",", "unknown", false},
        {"127.0.0.1", "127.0.0.1,", "unknown", false},
        {"10.8.0.5", ",", "unknown", false},
        {"10.8.0.5", "1.2.3.4,", "unknown", false},
        {"10.8.0.5", "10.8.0.9,,", "unknown", false},
        {"10.8.0.5", "1.2.3.4, ,", "unknown", false},  // a second header "," joined to the first
        {"10.8.0.5", "127.0.0.1 x", "unknown", false},
        {"10.8.0.5", "127.0.0.1\x01", "unknown", false},
        {"127.0.0.1", "10.8.0.5,", "unknown", false},
        // Left of an unreadable item the walk does not go on.
        {"10.8.0.5", "127.0.0.1, , 10.8.0.9", "unknown", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.remote ? c.remote : "(unset)") + " / " + (c.forwarded ? c.forwarded : "(unset)"));
        const std::string address = derive_client_address(c.remote, c.forwarded);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(check_localaddress(address) == 1, c.local);
    }
}

// An address too long for its slot would have to be cut: the caller is
// unknown instead. The longest that fits is kept whole.
TEST(ClientAddress, NeverLongerThanASlot) {
    const std::string longest(511, '7'), longer(512, '7');
    EXPECT_EQ(derive_client_address(longest.c_str(), nullptr), longest);
    EXPECT_EQ(derive_client_address(longer.c_str(), nullptr), "unknown");
    EXPECT_EQ(derive_client_address("10.8.0.5", (longer + ", 10.8.0.9").c_str()), "unknown");
}

TEST(ClientAddress, LocalityOfTheAddress) {
    EXPECT_EQ(check_localaddress("127.0.0.1"), 1);
    EXPECT_EQ(check_localaddress("LocalHost"), 1);
    EXPECT_EQ(check_localaddress("127.0.0.2"), 0);
    EXPECT_EQ(check_localaddress("192.0.2.7"), 0);
    EXPECT_EQ(check_localaddress(""), -1);
}

TEST(LoginAnswer, ReadsTheNumberThatEndsTheStatusLine) {
    const struct {
        std::string answer;
        LoginAnswerFault fault;
        int code;
    } cases[] = {
        {"Response Status: LGMG-0\n", LoginAnswerFault::None, 0},
        {"response status: LGMG-000\n", LoginAnswerFault::None, 0},
        {"Response Status: LGMG-3215\nmore\n", LoginAnswerFault::None, 3215},
        {"Response Status: LGMG-0", LoginAnswerFault::Number, 0},  // cut before its line feed
        {"Response Status: LGMG-\n", LoginAnswerFault::Number, 0},  // no number is no valid session
        {"Response Status: LGMG-0x\n", LoginAnswerFault::Number, 0},
        {"Response Status: LGMG-99999999999\n", LoginAnswerFault::Number, 0},
        {"Response Status: lgmg-0\n", LoginAnswerFault::Prefix, 0},
        {"Response Status: FSMC-000\n", LoginAnswerFault::Prefix, 0},
        {"Status: LGMG-0\n", LoginAnswerFault::Tag, 0},
        {"", LoginAnswerFault::Tag, 0},
        {std::string("Response Status: LGMG-0\0\n", 25), LoginAnswerFault::Number, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const LoginAnswer read = read_login_answer(c.answer);
        EXPECT_EQ(read.fault, c.fault);
        if (c.fault == LoginAnswerFault::None) {
            EXPECT_EQ(read.code, c.code);
        }
    }
}

// A list of `count` ids, each `width` digits.
std::string id_list(size_t count, size_t width) {
    std::string list;
    for (size_t i = 0; i < count; ++i) {
        std::string id = std::to_string(i + 1);
        id = std::string(width - std::min(width, id.size()), '1') + id;
        list += (i ? "," : "") + id;
    }
    return list;
}

TEST(StatusArrayBatches, EveryIdOnceInBatchesOfAtMost258) {
    for (const auto& list : {id_list(100, 4), id_list(64, 7), id_list(200, 2), id_list(3, 200)}) {
        SCOPED_TRACE(list.size());
        const auto batches = statusarray_batches(list);
        std::string joined;
        for (const auto& b : batches) {
            EXPECT_LE(b.size(), kBatchMax);
            EXPECT_FALSE(b.empty());
            joined += (joined.empty() ? "" : ",") + b;
        }
        EXPECT_EQ(joined, list);
    }
    // A batch is full when the next id would not fit: 4-digit ids, 51 of
    // them make 254 characters, the 52nd would make 259.
    EXPECT_EQ(statusarray_batches(id_list(60, 4)).front().size(), 254u);
    // An id longer than a batch goes alone.
    const std::string long_id(300, '9');
    const auto batches = statusarray_batches("1," + long_id + ",2");
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[1], long_id);
}

TEST(Operations, EveryRowIsServedAndNamesItsMembers) {
    // Every operation of the interface but the six it only declares.
    EXPECT_EQ(operations().size(), 33u);
    for (const Operation& op : operations()) {
        SCOPED_TRACE(std::string(op.function));
        EXPECT_NE(op.serve, nullptr);
        // A row with a core request has the core serve it; the others have a
        // serve step of their own.
        EXPECT_TRUE(!op.request.empty() || op.params.empty());
        EXPECT_EQ(find_operation(op.function), &op);
        for (const int source : op.params)
            EXPECT_TRUE(source == kClientAddress || (source >= 0 && static_cast<size_t>(source) < op.members.size()));
        if (op.check == CallerCheck::SessionAlways || op.check == CallerCheck::SessionUnlessLocal) {
            EXPECT_EQ(op.members[static_cast<size_t>(op.session_member)].name, "sessionid");
        }
    }
}

}  // namespace
