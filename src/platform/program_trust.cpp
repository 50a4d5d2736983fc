// Whether a program a row names may be run (see program_trust.h).
#include "program_trust.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "unique_fd.h"

namespace {

// As many links as the kernel follows in one path.
constexpr int kLinkLimit = 40;

// Empty parts vanish, so "//usr//bin/" gives "usr", "bin", and "/" gives an empty queue. "." and
// ".." are kept for the walk to interpret. A queue, because the walk takes names off the front and
// puts a link's target back there.
std::deque<std::string> components(const std::string& path) {
    std::deque<std::string> out;
    size_t from = 0;
    while (from <= path.size()) {
        const size_t slash = path.find('/', from);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > from) out.push_back(path.substr(from, end - from));
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    return out;
}

// The root folder already ends in its slash; without the special case its children would read
// "//usr".
std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

ProgramTrust verdict(ProgramTrust::Verdict v, const std::string& element, int err = 0) {
    ProgramTrust t;
    t.verdict = v;
    t.element = element;
    t.error = err;
    return t;
}

// The owner and mode rule for one element; Trusted when it passes.
ProgramTrust judged(const struct stat& st, const std::string& element, uid_t self) {
    ProgramTrust t = verdict(ProgramTrust::Verdict::Trusted, element);
    t.owner = st.st_uid;
    // The sticky, setuid and setgid bits are kept for the message only; the rule below looks at
    // the write bits alone. Mode 0755 passes, 0775 fails on the group bit, 1777 on both.
    t.mode = st.st_mode & 07777;
    if (st.st_uid != 0 && st.st_uid != self)
        t.verdict = ProgramTrust::Verdict::Owner;
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        t.verdict = ProgramTrust::Verdict::Writable;
    return t;
}

// An open folder that has passed the rule. The next element is opened through `fd`; `path` only
// serves the messages and the resolved name.
struct Folder {
    UniqueFd fd;
    std::string path;
};

}  // namespace

// `mode`, `owner` and `error` are read only for the verdicts that set them.
std::string ProgramTrust::reason() const {
    char mode_text[16];
    snprintf(mode_text, sizeof mode_text, "%04o", static_cast<unsigned>(mode));
    switch (verdict) {
        case Verdict::Trusted: return "trusted";
        case Verdict::Missing: return "'" + element + "' does not exist";
        case Verdict::Owner:
            return "'" + element + "' belongs to uid " + std::to_string(owner) + ", neither root nor the suite's user";
        case Verdict::Writable:
            return "'" + element + "' may be written by others than its owner (mode " + mode_text + ")";
        case Verdict::NotAFile: return "'" + element + "' is not a regular file";
        case Verdict::Unreadable: return "'" + element + "' cannot be judged: " + strerror(error);
    }
    return "?";
}

ProgramTrust judge_program(const std::string& path, uid_t self, bool must_exist) {
    if (path.empty()) return verdict(ProgramTrust::Verdict::Missing, path);
    std::string full = path;
    if (full.front() != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) == nullptr) return verdict(ProgramTrust::Verdict::Unreadable, path, errno);
        // Made absolute, so the folders above the current one are judged too.
        full = joined(here, path);
    }
    std::vector<Folder> chain;
    // Every walk, and every absolute link's target, starts at the root folder,
    // which is judged like any other.
    const auto start_at_root = [&chain, self]() -> ProgramTrust {
        chain.clear();
        UniqueFd root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!root || fstat(root.get(), &st) != 0) return verdict(ProgramTrust::Verdict::Unreadable, "/", errno);
        chain.push_back({std::move(root), "/"});
        return judged(st, "/", self);
    };
    if (ProgramTrust root = start_at_root(); !root.trusted()) return root;
    std::deque<std::string> todo = components(full);
    int links = 0;
    while (!todo.empty()) {
        const std::string name = todo.front();
        todo.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            // The chain holds real folders with links already followed, so dropping the last one
            // gives the true parent. At the root ".." stays put.
            if (chain.size() > 1) chain.pop_back();
            continue;
        }
        const bool last = todo.empty();
        const std::string element = joined(chain.back().path, name);
        UniqueFd fd(openat(chain.back().fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            if (errno != ENOENT) return verdict(ProgramTrust::Verdict::Unreadable, element, errno);
            // With `must_exist` false only the final name may be missing: for "/opt/a/b" without
            // "a", the verdict is still Missing, as there is no folder to judge for "b".
            if (!last || must_exist) return verdict(ProgramTrust::Verdict::Missing, element);
            ProgramTrust t = verdict(ProgramTrust::Verdict::Trusted, element);
            t.resolved = element;
            return t;
        }
        struct stat st {};
        if (fstat(fd.get(), &st) != 0) return verdict(ProgramTrust::Verdict::Unreadable, element, errno);
        if (S_ISLNK(st.st_mode)) {
            // The link lies in a folder already judged; what counts next is
            // where it leads, judged from its own start.
            if (++links > kLinkLimit) return verdict(ProgramTrust::Verdict::Unreadable, element, ELOOP);
            char target[PATH_MAX];
            // The empty name reads the link `fd` itself refers to, not whatever bears its name by
            // now. The result has no terminating zero, hence the length below.
            const ssize_t n = readlinkat(fd.get(), "", target, sizeof target - 1);
            if (n <= 0) return verdict(ProgramTrust::Verdict::Unreadable, element, n < 0 ? errno : ENOENT);
            const std::string text(target, static_cast<size_t>(n));
            std::deque<std::string> more = components(text);
            todo.insert(todo.begin(), more.begin(), more.end());
            if (text.front() == '/') {
                if (ProgramTrust root = start_at_root(); !root.trusted()) return root;
            }
            continue;
        }
        if (ProgramTrust t = judged(st, element, self); !t.trusted()) return t;
        if (S_ISDIR(st.st_mode)) {
            if (last) return verdict(ProgramTrust::Verdict::NotAFile, element);
            // Keeps the descriptor open, since the next openat starts from it.
            chain.push_back({std::move(fd), element});
            continue;
        }
        if (!last) return verdict(ProgramTrust::Verdict::Unreadable, element, ENOTDIR);
        if (!S_ISREG(st.st_mode)) return verdict(ProgramTrust::Verdict::NotAFile, element);
        ProgramTrust t = verdict(ProgramTrust::Verdict::Trusted, element);
        t.resolved = element;
        return t;
    }
    // Reached when the names run out on a folder, as with "/", or "/usr/bin/..", which reports
    // "/usr".
    return verdict(ProgramTrust::Verdict::NotAFile, chain.back().path);
}

// Only searches and judges nothing; the result may be relative, such as "./name".
std::string program_on_path(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return name;
    // execvp's own default when PATH is unset.
    const char* path = getenv("PATH");
    const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
    size_t from = 0;
    for (;;) {
        const size_t colon = folders.find(':', from);
        // An empty entry means the current folder: "/a::/b" tries "/a", ".", "/b".
        const std::string folder = folders.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat st {};
        // The regular-file test is needed because a folder's execute bit, which means search,
        // would satisfy access as well.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos) return {};
        from = colon + 1;
    }
}
