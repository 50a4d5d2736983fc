// The daemon's read of the ModBus notify pipe on a real pipe: a burst of
// records of both texts read in one call, in order and field for field, also
// the record that the read's end cuts; a stop between records; a closed pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "modbus_notify_reader.h"
#include "unique_fd.h"

namespace {

struct Pipe {
    UniqueFd read_end, write_end;
    Pipe() {
        int ends[2];
        if (pipe(ends) == 0) {
            read_end.reset(ends[0]);
            write_end.reset(ends[1]);
        }
    }
    // One write a record, as the slave's threads write them.
    void send(const modbus::NotifyRecord& record) {
        const modbus::Bytes bytes = modbus::encode_notify(record);
        ASSERT_EQ(write(write_end.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

modbus::NotifyRecord nth(int i) {
    modbus::NotifyRecord r{.text = i % 7 == 3 ? "ModBus System" : "ModBus Message",
                           .type = static_cast<uint8_t>(i % 17),
                           .first = static_cast<uint16_t>(i),
                           .second = static_cast<uint16_t>(0xFF00 | i),
                           .master = 0x0100007Fu + static_cast<uint32_t>(i)};
    r.values[i % modbus::kNotifyValues] = static_cast<uint16_t>(i * 3);
    return r;
}

TEST(ModBusNotifyReader, ABurstIsReadInOrderAlsoTheRecordTheReadCuts) {
    Pipe p;
    ASSERT_TRUE(p.read_end);
    // Past one read's worth: the record at the read's end is cut there.
    constexpr int kRecords = 120;
    static_assert(kRecords * (1 + 14 + modbus::kNotifyTail) > modbus::kNotifyRead * 3 / 2);
    for (int i = 0; i < kRecords; ++i) ASSERT_NO_FATAL_FAILURE(p.send(nth(i)));
    std::vector<modbus::NotifyRecord> got;
    const auto take = [&](const modbus::NotifyRecord& r) { got.push_back(r); };
    const auto never = [] { return false; };
    long total = 0;
    while (total < kRecords) {
        const long n = modbus::read_notify_records(p.read_end.get(), take, never);
        ASSERT_GT(n, 0);
        total += n;
    }
    ASSERT_EQ(got.size(), static_cast<size_t>(kRecords));
    for (int i = 0; i < kRecords; ++i) {
        SCOPED_TRACE(i);
        const modbus::NotifyRecord want = nth(i);
        EXPECT_EQ(got[i].text, want.text);
        EXPECT_EQ(got[i].type, want.type);
        EXPECT_EQ(got[i].first, want.first);
        EXPECT_EQ(got[i].second, want.second);
        EXPECT_EQ(got[i].master, want.master);
        EXPECT_EQ(got[i].values, want.values);
    }
}

TEST(ModBusNotifyReader, AStopEndsTheReadingAndAClosedPipeFails) {
    Pipe p;
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(p.send(nth(i)));
    int seen = 0;
    EXPECT_EQ(modbus::read_notify_records(
                  p.read_end.get(), [&](const modbus::NotifyRecord&) { ++seen; }, [&] { return seen == 1; }),
              1);
    p.write_end.reset();
    EXPECT_EQ(modbus::read_notify_records(
                  p.read_end.get(), [](const modbus::NotifyRecord&) {}, [] { return false; }),
              -1);
}

}  // namespace
