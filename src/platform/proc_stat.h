// Other processes as /proc shows them: the first fields of their stat lines,
// read without streams (a process may end while it is read).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prockit {

// The first fields of /proc/<pid>/stat; nothing when the process is gone or
// the text cannot be read.
struct ProcStat {
    pid_t pid = 0;
    char state = 0;  // 'Z' for an ended, unreaped child
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t session = 0;
};
std::optional<ProcStat> proc_stat(pid_t pid);
// The same from the text of such a file: its command name is whatever the
// process named itself, blanks and parentheses included.
std::optional<ProcStat> parse_proc_stat(std::string_view text);
// The whole text of /proc/<pid>/stat, for its later fields; empty when the
// process is gone.
std::string proc_stat_text(pid_t pid);
// Every process /proc lists; one that ends while the list is read is left out.
std::vector<ProcStat> processes();
// The arguments of /proc/<pid>/cmdline, argv[0] first; none when the process
// is gone (or is a zombie). A pid kept in a file or a row may since belong to
// any other process: its arguments tell whether it is still the one started.
std::vector<std::string> proc_arguments(pid_t pid);

}  // namespace prockit
