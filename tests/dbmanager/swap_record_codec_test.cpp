// The swap record's text, and the start-up choice between the flash copy and
// the RAM-disk copy for every record and state of the two files.
#include "swap_record_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using swaprec::Choice;
using swaprec::Copy;
using swaprec::Facts;
using swaprec::FileIdentity;
using swaprec::Reason;
using swaprec::Record;

// The identities are compared as wholes, so the numbers matter only relative to each other. This
// is the flash file as the record remembers it; kFlashTouched differs from it in the last number
// alone.
const FileIdentity kFlashLeft{2049, 131, 40960, 1700000000000000001, 1700000000000000002};
// The same file written again, chmod-ed, or put back with its old times: its
// change time moved on.
const FileIdentity kFlashTouched{2049, 131, 40960, 1700000000000000001, 1800000000000000000};
// Its second number differs as well, as for another file put in place. Its times are later than
// those of kRamNow, which makes flash the newer copy when there is no record.
const FileIdentity kFlashInstalled{2049, 977, 40960, 1800000000000000000, 1800000000000000000};
// The RAM-disk file that a swap to RAM was about to replace. Finding it again at start-up shows
// that the copy never took its place.
const FileIdentity kRamBefore{25, 14, 40960, 1600000000000000000, 1600000000000000000};
// Its times lie between those of kFlashLeft and kFlashInstalled, so the same RAM-disk file serves
// as the newer copy in some cases and the older in others.
const FileIdentity kRamNow{25, 15, 45056, 1750000000000000000, 1750000000000000000};

Record settled(FileIdentity flash) { return {Record::Kind::Settled, flash, std::nullopt}; }
// An empty ram stands for no RAM-disk copy before the swap; the text shows it as "-".
Record to_ram(FileIdentity flash, std::optional<FileIdentity> ram) { return {Record::Kind::ToRam, flash, ram}; }
// Carries no identity, so its text is the bare word, and "to-flash 1,2,3,4,5" is refused below.
const Record kToFlash{Record::Kind::ToFlash, {}, std::nullopt};

TEST(SwapRecord, TextRoundTripsAndAnythingElseIsNoRecord) {
    for (const Record& r : {settled(kFlashLeft), kToFlash, to_ram(kFlashLeft, kRamBefore), to_ram(kFlashLeft, {})}) {
        SCOPED_TRACE(swaprec::record_text(r));
        EXPECT_EQ(swaprec::parse_record(swaprec::record_text(r)), r);
    }
    EXPECT_EQ(swaprec::record_text(settled({1, 2, 3, 4, 5})), "settled 1,2,3,4,5\n");
    EXPECT_EQ(swaprec::record_text(to_ram({1, 2, 3, 4, 5}, {})), "to-ram 1,2,3,4,5 -\n");
    // A missing final newline marks a record cut short, so it is refused even with all five
    // numbers there. The last text has a 20-digit number, too large for 64 bits: it must be
    // refused, not wrapped or clamped.
    for (const char* bad : {"", "\n", "settled 1,2,3,4,5", "settled 1,2,3,4\n", "settled 1,2,3,4,5,6\n",
                            "settled 1,2,x,4,5\n", "settled 1,2,3,4,5 \n", "settled\n", "to-flash 1,2,3,4,5\n",
                            "to-ram 1,2,3,4,5\n", "to-ram 1,2,3,4,5 1,2\n", "done 1,2,3,4,5\n",
                            "settled 1,,3,4,5\n", "settled 99999999999999999999,2,3,4,5\n"})
        EXPECT_EQ(swaprec::parse_record(bad), std::nullopt) << bad;
}

TEST(SwapRecord, StartUpChoiceForEveryRecordAndStateOfTheCopies) {
    struct Case {
        const char* label;
        bool ram_intact;
        bool flash_intact;
        std::optional<Record> record;
        FileIdentity flash;
        FileIdentity ram;
        // What the comparison would answer. It has no effect in the rows where compares is false.
        bool alike;
        Choice expected;
        bool compares;  // whether the bytes must be compared to choose
    };
    // Damage decides first, then the record, and the bytes last. With a settled record, flash 131
    // now found as 977 is taken as replaced without a comparison; still 131, only the bytes tell a
    // clean stop from a crash after a write. A to-flash record keeps the RAM-disk copy even though
    // flash has the later times. With a to-ram record, a changed flash outranks an unchanged
    // RAM-disk file.
    const Case cases[] = {
        {"cold start", false, true, settled(kFlashLeft), kFlashLeft, kRamNow, false, {Copy::Flash, Reason::NoRamCopy},
         false},
        {"flash damaged", true, false, settled(kFlashLeft), kFlashLeft, kRamNow, false,
         {Copy::Ram, Reason::FlashDamaged}, false},
        {"clean stop", true, true, settled(kFlashLeft), kFlashLeft, kRamNow, true, {Copy::Flash, Reason::Alike}, true},
        {"crash after a write", true, true, settled(kFlashLeft), kFlashLeft, kRamNow, false,
         {Copy::Ram, Reason::Unswapped}, true},
        {"database installed", true, true, settled(kFlashLeft), kFlashInstalled, kRamNow, false,
         {Copy::Flash, Reason::FlashReplaced}, false},
        {"backup put back with its times", true, true, settled(kFlashLeft), kFlashTouched, kRamNow, false,
         {Copy::Flash, Reason::FlashReplaced}, false},
        {"swap to flash cut", true, true, kToFlash, kFlashInstalled, kRamNow, false,
         {Copy::Ram, Reason::SwapToFlashCut}, false},
        {"swap to RAM cut before the copy", true, true, to_ram(kFlashLeft, kRamBefore), kFlashLeft, kRamBefore, false,
         {Copy::Flash, Reason::SwapToRamNotDone}, false},
        {"swap to RAM done, written since", true, true, to_ram(kFlashLeft, kRamBefore), kFlashLeft, kRamNow, false,
         {Copy::Ram, Reason::Unswapped}, true},
        {"swap to RAM done, nothing since", true, true, to_ram(kFlashLeft, kRamBefore), kFlashLeft, kRamNow, true,
         {Copy::Flash, Reason::Alike}, true},
        {"swap to RAM cut, flash replaced since", true, true, to_ram(kFlashLeft, kRamBefore), kFlashInstalled,
         kRamBefore, false, {Copy::Flash, Reason::FlashReplaced}, false},
        {"no record, flash newer", true, true, std::nullopt, kFlashInstalled, kRamNow, false,
         {Copy::Flash, Reason::FlashNewer}, false},
        {"no record, RAM newer and alike", true, true, std::nullopt, kFlashLeft, kRamNow, true,
         {Copy::Flash, Reason::Alike}, true},
        {"no record, RAM newer and different", true, true, std::nullopt, kFlashLeft, kRamNow, false,
         {Copy::Ram, Reason::UnrecordedNewer}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool compared = false;
        // The comparison is handed over as a function, so the test sees whether it was called. A
        // chooser that compared every time could pick the right copy and still fail here.
        Facts facts{c.ram_intact, c.flash_intact, c.record, c.flash, c.ram, [&] {
                        compared = true;
                        return c.alike;
                    }};
        EXPECT_EQ(swaprec::choose_start_up_copy(facts), c.expected);
        EXPECT_EQ(compared, c.compares);
        EXPECT_STRNE(swaprec::reason_text(c.expected.reason), "");
    }
}

}  // namespace
