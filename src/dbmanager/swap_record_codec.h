// The swap record: what the swapper knows of the last swap between a
// database's flash copy and its RAM-disk copy, kept beside the RAM-disk copy,
// and the start-up choice between the two copies that it decides. Pure: the
// record's text in and out, and a choice made from facts the caller gathered
// (no file is read here).
//
// Why a record, and not the copies' times alone: the RAM-disk copy outlives a
// start of the suite (not of the box), so at a start both copies may be
// there, and either may be the one to keep. After a crash the RAM-disk copy
// holds writes that never reached flash; after a clean stop it holds nothing
// flash lacks, and what the admin put into /etc/hvrad while the suite was
// stopped must win. Modification times cannot tell these apart: a backup put
// back with its own times (cp -a, tar) is older than the RAM-disk copy. What
// tells them apart is whether flash is still the file the suite's last swap
// left: its device, inode, size, modification and change times. No writer
// can keep all five as they were (the change time follows every write, chmod,
// chown and utime, and a new file has a new inode), and only the swap script,
// called by a manager at the swapper's request, writes flash while the suite
// runs. Whether the RAM-disk copy holds writes that flash lacks is then a
// comparison of the two files' bytes, which no timing can get wrong.
//
// A swap in flight when the swapper died (a crash in the microseconds between
// a manager's answer and the record's update) must not pass for a settled
// one, so the record is written before each swap too, naming its direction;
// only an answered swap settles it again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace swaprec {

// Enough of a file's stat to tell whether anyone has written it since.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified_ns = 0;  // st_mtim
    int64_t changed_ns = 0;   // st_ctim
    bool operator==(const FileIdentity&) const = default;
};

struct Record {
    enum class Kind {
        Settled,  // the last swap was answered; `flash` is flash as it left it
        ToFlash,  // a swap from the RAM disk to flash was asked and not answered
        ToRam,    // a swap from flash to the RAM disk was asked and not answered;
                  // `flash` is the copy it takes, `ram` the RAM-disk copy before it
    };
    Kind kind = Kind::Settled;
    FileIdentity flash;
    std::optional<FileIdentity> ram;  // ToRam only: none when there was no RAM-disk copy
    bool operator==(const Record&) const = default;
};

// One line: "settled F", "to-flash", "to-ram F R" or "to-ram F -", where a
// file's identity is its five numbers joined by commas.
std::string record_text(const Record& record);
// None for anything that is not such a line (a damaged record counts as none).
std::optional<Record> parse_record(const std::string& text);

// What the caller found at the start, before the start-up swap.
struct Facts {
    bool ram_intact = false;    // a RAM-disk copy that is a whole database
    bool flash_intact = false;  // likewise for flash
    std::optional<Record> record;
    FileIdentity flash;
    FileIdentity ram;
    // Whether the two files hold the same bytes; asked only when needed.
    std::function<bool()> same_bytes;
};

enum class Copy { Flash, Ram };

enum class Reason {
    NoRamCopy,          // no RAM-disk copy that is whole: a cold start
    FlashDamaged,       // flash is no whole database, the RAM-disk copy is
    FlashReplaced,      // flash is not the file the suite's last swap left
    Alike,              // both copies hold the same bytes
    Unswapped,          // the RAM-disk copy holds writes flash lacks
    SwapToFlashCut,     // a swap to flash was cut: the RAM-disk copy was its source
    SwapToRamNotDone,   // a swap to the RAM disk was cut before it wrote the copy
    FlashNewer,         // no record: flash written after the RAM-disk copy
    UnrecordedNewer,    // no record, and the RAM-disk copy is newer and differs
};

struct Choice {
    Copy copy = Copy::Flash;
    Reason reason = Reason::NoRamCopy;
    bool operator==(const Choice&) const = default;
};

Choice choose_start_up_copy(const Facts& facts);

// The why of a choice, for the start's line ("flash is not the file the last
// swap left").
const char* reason_text(Reason reason);

}  // namespace swaprec
