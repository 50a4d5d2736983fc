// The known ModBus masters kept on the box's lasting storage, so that a
// master that unlocked before keeps a count of its own across starts of the
// daemon and of the box (see modbus_password_backoff.h); the text is
// modbus_masters_codec.h's. A file that is not there, is damaged or cannot
// be read means none known.
#pragma once

#include <string>
#include <vector>

namespace alarmbusd {

struct KnownMastersRead {
    enum class Outcome { Read, Missing, Damaged, Unreadable };
    Outcome outcome = Outcome::Missing;
    std::vector<std::string> masters;  // none but for Read
    int error = 0;                     // the errno of Unreadable
};
KnownMastersRead load_known_masters(const std::string& path);

// Writes the file whole, so that a cut never leaves half of it: a temporary
// file in its folder (mode 0600, the suite's user alone), synced, renamed over
// the file, and the folder synced so that the rename lasts too. false with
// errno set, the old file left as it was.
bool store_known_masters(const std::string& path, const std::vector<std::string>& masters);

}  // namespace alarmbusd
