// The password text each master is writing. A master may write the password
// cell by cell (one write a character, then the send register), and another
// host may write the same cells meanwhile: each master's characters are kept
// apart by its address, so that what another host writes neither spoils a
// master's text nor has it judged as that master's (and counted against its
// back-off). Pure.
//
// Bounded: at most kWriters addresses that are not known masters have a
// text under way at once; one more takes the place of the one written to
// longest ago. A known master's text (and the serial line's) never gives way
// to them, so no host can push a master's half-written text out by writing
// from many addresses. A text ends when it is sent or reset (`clear`).
//
// A text that gave way is no text: what its master writes after is only the
// rest of it, and judging that rest as its password would count a wrong try
// against a master that wrote the right one. So the text of an address that
// is not a known master is one only from its first character on: without
// that character written since its last send (pushed out, or never written)
// it has none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace alarmbusd {

class PasswordTexts {
public:
    static constexpr size_t kLength = 16;
    static constexpr size_t kWriters = 1024;

    // Character `at` (below kLength) of `master`'s text; `known`: a known
    // master or the serial line, whose text does not give way.
    void set(const std::string& master, size_t at, char character, bool known);
    // `master`'s text up to its first zero byte. A known master's (`known`)
    // is empty when it wrote none; any other address has none (nullopt)
    // unless it wrote the first character since its last send.
    std::optional<std::string> text(const std::string& master, bool known) const;
    void clear(const std::string& master);
    size_t size() const { return texts_.size(); }

private:
    struct Text {
        std::array<char, kLength + 1> characters{};
        uint64_t written = 0;  // when last written, in writes
        bool known = false;
        bool begun = false;  // its first character written
    };
    std::map<std::string, Text> texts_;
    size_t others_ = 0;  // texts of addresses not known
    uint64_t writes_ = 0;
};

}  // namespace alarmbusd
