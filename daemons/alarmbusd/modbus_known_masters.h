// The known ModBus masters kept on the box's lasting storage, so that a
// master that unlocked before keeps a count of its own across starts of the
// daemon and of the box (see modbus_password_backoff.h); the text is
// modbus_masters_codec.h's, the file lasting_file.h's. A file that is not
// there, is damaged or cannot be read means none known.
#pragma once

#include <string>
#include <vector>

#include "lasting_file.h"

namespace alarmbusd {

struct KnownMastersRead {
    using Outcome = LastingRead::Outcome;
    Outcome outcome = Outcome::Missing;
    // Damaged: why; None when the file was taken but its text is not the
    // masters' form.
    LastingRead::Damage damage = LastingRead::Damage::None;
    std::vector<std::string> masters;  // none but for Read
    int error = 0;                     // the errno of Unreadable
    uid_t owner = 0;                   // the user of a file that is not ours
};
KnownMastersRead load_known_masters(const std::string& path);

// Writes the file whole over the old one (see write_lasting_file): a failure
// leaves the old set as it was.
LastingWrite store_known_masters(const std::string& path, const std::vector<std::string>& masters);

}  // namespace alarmbusd
