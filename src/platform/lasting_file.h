// A small file the suite keeps on the box's lasting storage (/etc/hvrad) and
// reads back at its next start: read whole, written whole.
//
// The folder is writable by others too (the suite's group, a sticky folder),
// so what stands at the file's name may be anyone's: a FIFO, which an open
// for reading would wait on for ever; a symbolic link to a file of someone
// else's choosing; a file that another user wrote. Such a file is never
// taken: it is opened without blocking and without following a link, and
// read only when it is a regular file of the process's own user, within a
// size bound; anything else is "damaged" and left to the caller to tell.
//
// A write goes to a temporary file beside the file (mode 0600, the suite's
// user alone), synced, renamed over the file and the folder synced, so that
// a cut at any time leaves the old file or the new one, never half of one. A
// cut between the temporary file and the rename leaves "<name>.XXXXXX"
// beside it: remove_cut_writes takes such leftovers away at the start.
//
// Every result names the step that failed and its errno; the texts are the
// caller's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "box_places.h"

// The box's lasting storage (flash, beside the suite's databases), where what
// must outlive a start of the box is kept: the RAM disk does not.
inline constexpr const char* kLastingFolder = HVRA_CONF_DIR;

struct LastingRead {
    enum class Outcome {
        Read,        // `text` holds the whole file
        Missing,     // nothing at the name (ENOENT)
        Damaged,     // something at the name that is not taken (`damage` says why)
        Unreadable,  // the open, fstat or read failed (`error`)
    };
    enum class Damage {
        None,
        NotAFile,  // a symbolic link, a FIFO, a socket, a device, a folder
        NotOurs,   // a regular file of another user (`owner`)
        TooLarge,  // more than the caller's bound
    };
    Outcome outcome = Outcome::Missing;
    Damage damage = Damage::None;
    std::string text;
    int error = 0;  // the errno of Unreadable (and of the open that found a link)
    uid_t owner = 0;
};

// `path` read whole when it holds a regular file of the process's own user of
// at most `most_bytes`.
LastingRead read_lasting_file(const std::string& path, size_t most_bytes);

struct LastingWrite {
    enum class Step {
        None,           // written and lasting
        MakeTemporary,  // mkstemp beside the file
        Write,
        SyncFile,
        Rename,      // over the file: the file stays as it was
        SyncFolder,  // the file is replaced, but the rename may not outlast a power cut
    };
    Step failed = Step::None;
    int error = 0;
    explicit operator bool() const { return failed == Step::None; }
};

// What the step was, for a caller's log line: "make a temporary file", "write",
// "sync", "rename", "sync the folder".
const char* lasting_step_text(LastingWrite::Step step);

// `text` as the whole of `path`. A failure before the rename leaves the old
// file and no temporary file.
LastingWrite write_lasting_file(const std::string& path, std::string_view text);

// Removes what cut writes of `path` left beside it: "<name>.XXXXXX", the
// regular files of the process's own user only. The count removed; `error`
// is the errno of a folder that cannot be listed, 0 otherwise.
struct LastingLeftovers {
    size_t removed = 0;
    int error = 0;
};
LastingLeftovers remove_cut_writes(const std::string& path);
