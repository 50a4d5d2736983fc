// lightlinkd's argument parser (see the header).
#include "lightlinkd_command_line.h"

#include <algorithm>
#include <cstring>

namespace Library_CMDLINE {

namespace {

// Only ASCII letters count: a locale's letters would make "-é" a flag group.
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Characters other than a to z pass unchanged, so digits and hyphens inside a key name survive the
// folding.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "-abc": so "-5" (a negative number) and a lone "-" stay plain arguments.
bool flag_group(const std::string& a) {
    // The size test has to come first: all_of is true for an empty range, so a lone "-" would
    // otherwise pass as a group.
    return a.size() >= 2 && a[0] == '-' && a[1] != '-' && std::all_of(a.begin() + 1, a.end(), letter);
}

// "--name": "--", "--5" and "---x" are neither names nor flags.
bool parameter_name(const std::string& a) {
    return !flag_group(a) && a.size() >= 3 && a[0] == '-' && a[1] == '-' && letter(a[2]);
}

}  // namespace

void CommandLine::Flags(bool on) {
    flagsOn = on;
    Process();
}

void CommandLine::ParameterName(bool on) {
    namesOn = on;
    Process();
}

void CommandLine::KeySensitive(bool on) {
    keySensitive = on;
    Process();
}

// Drops what was parsed but leaves the stored arguments, from which Process can build the lists
// again. Texts obtained from GetValue are invalid afterwards.
void CommandLine::FreeDBs() {
    flags.clear();
    keys.clear();
    values.clear();
}

// Two passes over the same arguments, flags first and then names. With both on and keys in any
// case, "-ab --port 80 --x" gives the flags A and B, the keys PORT and X, and the values "80" and
// null.
bool CommandLine::Process() {
    FreeDBs();
    if (flagsOn)
        for (const std::string& a : arguments)
            if (flag_group(a))
                for (size_t i = 1; i < a.size(); ++i) flags.push_back(keySensitive ? a[i] : upper(a[i]));
    if (namesOn)
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (!parameter_name(arguments[i])) continue;
            // Only the two hyphens are cut off. An equals sign is not split: "--port=80" becomes
            // one key named "port=80".
            std::string key = arguments[i].substr(2);
            if (!keySensitive) std::transform(key.begin(), key.end(), key.begin(), upper);
            keys.push_back(std::move(key));
            // The next argument is the value unless it looks like a name or, with flags on, a flag
            // group. "-5" and "--5" therefore count as values, and "-abc" does so only while flags
            // are off.
            const bool valued = i + 1 < arguments.size() && !parameter_name(arguments[i + 1]) &&
                                !(flagsOn && flag_group(arguments[i + 1]));
            // Both branches add exactly one entry, which keeps values in step with keys. Null
            // marks a key without value, as distinct from an empty text.
            if (valued)
                values.emplace_back(arguments[++i]);
            else
                values.emplace_back(std::nullopt);
        }
    keycount = static_cast<int>(keys.size());
    return true;
}

int CommandLine::Parse(int argc, const char* const* argv) {
    if (argv == nullptr || argc <= 0) return 0;
    FreeDBs();
    arguments.clear();
    fullpath = argv[0] ? argv[0] : "";
    // "/usr/bin/x" splits into "/usr/bin" and "x". For "/x" the directory is empty, the same as
    // for a path without a slash.
    const size_t slash = fullpath->rfind('/');
    if (slash == std::string::npos) {
        directory = "";
        filename = *fullpath;
    } else {
        directory = fullpath->substr(0, slash);
        filename = fullpath->substr(slash + 1);
    }
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    Process();
    return 0;
}

std::string CommandLine::folded(const char* name) const {
    std::string key(name);
    if (!keySensitive) std::transform(key.begin(), key.end(), key.begin(), upper);
    return key;
}

// The first of several equal keys wins; later ones can be reached only by index. The result points
// into values, so a rebuild of the lists invalidates it.
const std::optional<std::string>* CommandLine::find(const char* name) const {
    if (name == nullptr) return nullptr;
    const std::string key = folded(name);
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &values[i];
    return nullptr;
}

bool CommandLine::IsSetFlag(char flag) const {
    const char asked = keySensitive ? flag : upper(flag);
    return std::find(flags.begin(), flags.end(), asked) != flags.end();
}

bool CommandLine::AreSetAllFlags(const char* asked) const {
    if (asked == nullptr) return false;
    if (*asked == '\0') return flags.empty();
    for (const char* c = asked; *c != '\0'; ++c)
        if (!IsSetFlag(*c)) return false;
    return true;
}

bool CommandLine::Exist_Key(const char* name) const { return find(name) != nullptr; }

// A key given an empty text as its value is not empty here: only a null value counts.
bool CommandLine::Empty_Key(const char* name) const {
    const std::optional<std::string>* value = find(name);
    return value == nullptr || !value->has_value();
}

bool CommandLine::GetValue(const char* name, const char*& out) const {
    if (name == nullptr || out != nullptr) return false;
    const std::optional<std::string>* value = find(name);
    if (value == nullptr) return false;
    out = text(*value);
    return true;
}

// Null means either no such key or a key without value; Exist_Key tells the two apart.
const char* CommandLine::GetValue(const char* name) const {
    const char* out = nullptr;
    GetValue(name, out);
    return out;
}

bool CommandLine::GetValue(int index, const char*& out) const {
    if (out != nullptr) return false;
    // An index of -3 becomes 0 before the conversion to unsigned. The size test after it still
    // refuses index 0 when there are no keys.
    const size_t at = static_cast<size_t>(std::max(index, 0));
    if (at >= values.size()) return false;
    out = text(values[at]);
    return true;
}

const char* CommandLine::GetValue(int index) const {
    const char* out = nullptr;
    GetValue(index, out);
    return out;
}

}  // namespace Library_CMDLINE
