// The password text of each master (see modbus_password_texts.h).
#include "modbus_password_texts.h"

namespace alarmbusd {

// Keeps one character buffer per master address: set fills it cell by cell, text reads it back and
// clear drops it. others_ counts the entries whose known flag is off, so it must change together
// with the map, and set makes room before it inserts. The entry to give way is the one with the
// lowest written number, since writes_ grows with each stored character.
void PasswordTexts::set(const std::string& master, size_t at, char character, bool known) {
    if (at >= kLength) return;
    auto found = texts_.find(master);
    if (found == texts_.end()) {
        if (!known && others_ == kWriters) {
            auto oldest = texts_.end();
            for (auto it = texts_.begin(); it != texts_.end(); ++it)
                if (!it->second.known && (oldest == texts_.end() || it->second.written < oldest->second.written))
                    oldest = it;
            texts_.erase(oldest);
            --others_;
        }
        found = texts_.emplace(master, Text{}).first;
        if (!known) ++others_;
        found->second.known = known;
    } else if (known && !found->second.known) {
        found->second.known = true;
        --others_;
    }
    found->second.characters[at] = character;
    found->second.written = ++writes_;
    if (at == 0) found->second.begun = true;
}

std::optional<std::string> PasswordTexts::text(const std::string& master, bool known) const {
    const auto found = texts_.find(master);
    if (found == texts_.end()) return known ? std::optional<std::string>("") : std::nullopt;
    if (!known && !found->second.begun) return std::nullopt;
    // The array has one element more than kLength and set never writes it, so the copy ends at a
    // zero byte even when all 16 cells are filled.
    return std::string(found->second.characters.data());
}

void PasswordTexts::clear(const std::string& master) {
    const auto found = texts_.find(master);
    if (found == texts_.end()) return;
    if (!found->second.known) --others_;
    texts_.erase(found);
}

}  // namespace alarmbusd
