// The swap record's text and the start-up choice (see swap_record_codec.h).
#include "swap_record_codec.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace swaprec {
namespace {

// The three words and the dash below are the record's format on disk, shared by record_text and
// parse_record. Change one and records already written parse as none, which leaves
// choose_start_up_copy with the modification times alone.
constexpr std::string_view kSettled = "settled";
constexpr std::string_view kToFlash = "to-flash";
constexpr std::string_view kToRam = "to-ram";
constexpr std::string_view kNone = "-";

// The order must match parse_identity's: device 2049, inode 12, size 8192 and times 5 and 7 give
// "2049,12,8192,5,7". No blank may appear inside, since parse_record splits its words at spaces.
std::string identity_text(const FileIdentity& id) {
    return std::to_string(id.device) + "," + std::to_string(id.inode) + "," + std::to_string(id.size) + "," +
           std::to_string(id.modified_ns) + "," + std::to_string(id.changed_ns);
}

// True only when the number takes up the whole text: "12x", a leading blank or plus sign, and a
// value too large for the type all fail. A minus sign passes for the signed fields only.
template <class Number>
bool whole(std::string_view text, Number& out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<FileIdentity> parse_identity(std::string_view text) {
    std::string_view parts[5];
    for (size_t i = 0; i < 5; ++i) {
        const size_t comma = text.find(',');
        // A comma must follow each of the first four parts and none the fifth: "1,2,3" fails at i
        // = 2, "1,2,3,4,5,6" at i = 4.
        if ((comma == std::string_view::npos) != (i == 4)) return std::nullopt;
        parts[i] = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    FileIdentity id;
    if (!whole(parts[0], id.device) || !whole(parts[1], id.inode) || !whole(parts[2], id.size) ||
        !whole(parts[3], id.modified_ns) || !whole(parts[4], id.changed_ns))
        return std::nullopt;
    return id;
}

}  // namespace

std::string record_text(const Record& record) {
    switch (record.kind) {
        case Record::Kind::Settled:
            return std::string(kSettled) + " " + identity_text(record.flash) + "\n";
        case Record::Kind::ToFlash:
            return std::string(kToFlash) + "\n";
        case Record::Kind::ToRam:
            return std::string(kToRam) + " " + identity_text(record.flash) + " " +
                   (record.ram ? identity_text(*record.ram) : std::string(kNone)) + "\n";
    }
    // Reached only by a kind outside the enum; parse_record takes the empty text for no record.
    return {};
}

std::optional<Record> parse_record(const std::string& text) {
    // The newline is written last, so its absence shows a cut line. Without this test a last
    // number that lost its final digits would still parse, as another identity.
    if (text.empty() || text.back() != '\n') return std::nullopt;
    std::vector<std::string_view> words;
    std::string_view rest(text.data(), text.size() - 1);
    // Two spaces in a row yield an empty word, which then fails the word count, the keyword or
    // parse_identity.
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        words.push_back(rest.substr(0, space));
        if (space == std::string_view::npos) break;
        rest = rest.substr(space + 1);
        if (rest.empty()) return std::nullopt;  // a trailing space
    }
    if (words.empty()) return std::nullopt;
    Record record;
    if (words[0] == kToFlash && words.size() == 1) {
        record.kind = Record::Kind::ToFlash;
        return record;
    }
    if (words[0] == kSettled && words.size() == 2) {
        const auto flash = parse_identity(words[1]);
        if (!flash) return std::nullopt;
        record.kind = Record::Kind::Settled;
        record.flash = *flash;
        return record;
    }
    if (words[0] == kToRam && words.size() == 3) {
        const auto flash = parse_identity(words[1]);
        if (!flash) return std::nullopt;
        record.kind = Record::Kind::ToRam;
        record.flash = *flash;
        if (words[2] != kNone) {
            record.ram = parse_identity(words[2]);
            // An empty `ram` means there was no RAM-disk copy, so an unreadable identity must void
            // the record instead of passing for that.
            if (!record.ram) return std::nullopt;
        }
        return record;
    }
    return std::nullopt;
}

Choice choose_start_up_copy(const Facts& facts) {
    // Comes first, so flash is chosen here even when it is not intact either.
    if (!facts.ram_intact) return {Copy::Flash, Reason::NoRamCopy};
    // A RAM-disk copy that is whole is never given up for a flash copy that
    // is not: the swap back repairs flash instead.
    if (!facts.flash_intact) return {Copy::Ram, Reason::FlashDamaged};
    // Asked only where the RAM-disk copy would otherwise win, as comparing two whole files is
    // costly. Without a `same_bytes` function the copies count as different.
    const auto alike_or = [&facts](Choice otherwise) {
        return facts.same_bytes && facts.same_bytes() ? Choice{Copy::Flash, Reason::Alike} : otherwise;
    };
    if (!facts.record) {
        // A start after a version that kept no record, or a record lost: the
        // times are all there is. A flash copy written after the RAM-disk copy
        // is a swap's or the admin's, newer either way.
        if (facts.flash.modified_ns > facts.ram.modified_ns) return {Copy::Flash, Reason::FlashNewer};
        return alike_or({Copy::Ram, Reason::UnrecordedNewer});
    }
    const Record& record = *facts.record;
    switch (record.kind) {
        case Record::Kind::ToFlash:
            // The RAM-disk copy was the swap's source and may have taken
            // writes since: whatever the cut swap left on flash is older.
            return {Copy::Ram, Reason::SwapToFlashCut};
        case Record::Kind::ToRam:
            if (facts.flash != record.flash) return {Copy::Flash, Reason::FlashReplaced};
            // An unchanged RAM-disk copy means the swap never wrote it, so flash, its source, is
            // taken. An empty `record.ram` equals no identity, so that case falls to the byte
            // comparison.
            if (facts.ram == record.ram) return {Copy::Flash, Reason::SwapToRamNotDone};
            return alike_or({Copy::Ram, Reason::Unswapped});
        case Record::Kind::Settled:
            // One differing field is enough: a flash copy with its old modification time but a
            // change time of 9 where the record has 7 counts as replaced, and wins without a byte
            // comparison.
            if (facts.flash != record.flash) return {Copy::Flash, Reason::FlashReplaced};
            return alike_or({Copy::Ram, Reason::Unswapped});
    }
    return {Copy::Flash, Reason::NoRamCopy};
}

// Returns string literals: the pointer stays valid and is not to be freed.
const char* reason_text(Reason reason) {
    switch (reason) {
        case Reason::NoRamCopy:
            return "there is no whole RAM-disk copy";
        case Reason::FlashDamaged:
            return "the flash copy is no whole database";
        case Reason::FlashReplaced:
            return "the flash copy was replaced since the suite's last swap";
        case Reason::Alike:
            return "the last swap left both copies alike";
        case Reason::Unswapped:
            return "the RAM-disk copy holds writes that never reached flash";
        case Reason::SwapToFlashCut:
            return "a swap to flash was cut: the RAM-disk copy is the newer";
        case Reason::SwapToRamNotDone:
            return "the last swap to the RAM disk was cut before it wrote the copy";
        case Reason::FlashNewer:
            return "the flash copy is newer than the RAM-disk copy";
        case Reason::UnrecordedNewer:
            return "the RAM-disk copy is newer than the flash copy and differs from it";
    }
    return "";
}

}  // namespace swaprec
