// Whether a program that a row of the database names may be run: the rule
// sudo, cron and systemd apply to what they run as someone else. The file
// and every folder above it must belong to root or to the user this process
// runs as, and none of them may be writable by anyone else (no group or
// other write bit; a sticky folder such as /tmp is still writable by others,
// so it fails). The path is resolved as the kernel resolves it: each
// symbolic link is judged by the folder it lies in and then by its target,
// wherever that leads. A path whose file does not exist (yet) is judged by
// its folders, so that nobody else can put the file there later.
//
// Each step is opened with O_PATH and O_NOFOLLOW from the folder judged
// before it and judged with fstat, so no element is judged under one name
// and opened under another. Once the whole chain passes, only root and this
// user can change any part of it, so the program run later by its resolved
// path is the one judged.
//
// Nothing here logs; a refusal names the element and why, for the caller's line.
#pragma once

#include <sys/types.h>

#include <string>

struct ProgramTrust {
    enum class Verdict {
        Trusted,
        Missing,     // (must_exist) no such file
        Owner,       // `element` belongs to `owner`, neither root nor this user
        Writable,    // `element` may be written by its group or by others (`mode`)
        NotAFile,    // the last element is no regular file (a folder, a device ...)
        Unreadable,  // a step failed with `error` (a folder that cannot be searched, too many links)
    };
    Verdict verdict = Verdict::Unreadable;
    std::string resolved;  // Trusted, Missing: the path with every link followed
    std::string element;   // the element the verdict is about
    uid_t owner = 0;
    mode_t mode = 0;
    int error = 0;

    bool trusted() const { return verdict == Verdict::Trusted; }
    // "'/tmp' may be written by others (mode 1777)", "'/tmp/x' belongs to uid
    // 4242, neither root nor the suite's user", ...
    std::string reason() const;
};

// Judges `path` (absolute, or relative to the current folder) for the user
// `self` (the process's effective user). With `must_exist` false, a missing
// last element is Trusted when its folders are.
ProgramTrust judge_program(const std::string& path, uid_t self, bool must_exist = true);

// `name` as execvp finds it: itself when it holds a '/', else the first
// PATH folder (or the default path) that holds an executable file of that
// name. "" when none does.
std::string program_on_path(const std::string& name);
