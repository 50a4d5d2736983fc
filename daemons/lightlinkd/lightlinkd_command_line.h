// lightlinkd's argument parser, `Library_CMDLINE::CommandLine` 1.0.0: flag
// letters in groups behind one "-", named parameters behind "--" with an
// optional value in the next argument, and the program's own path split
// into directory and file name. The daemon's entry sets it up once (keys in
// any case, flags and names on), parses argv and looks its items up.
//
// Pure: no I/O, nothing fatal. Texts handed out by the lookups belong to the
// parser and stay valid until the next Parse, option change or destruction.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Library_CMDLINE {

class CommandLine {
public:
    // Each reprocesses the arguments already stored, so the order of the
    // setters and Parse does not change the final lists.
    void Flags(bool on);
    void ParameterName(bool on);
    void KeySensitive(bool on);

    // Always 0. A null argv or an argc of 0 or less changes nothing.
    int Parse(int argc, const char* const* argv);
    // Rebuilds the flag, key and value lists from the stored arguments.
    bool Process();
    void FreeDBs();

    bool IsSetFlag(char flag) const;
    // Null: false; empty: true only with no flag set.
    bool AreSetAllFlags(const char* flags) const;
    bool Exist_Key(const char* name) const;
    // True for a null name, a missing key or a key without value.
    bool Empty_Key(const char* name) const;
    // The out slot must be null on entry. By name: true when a key matches
    // (the value may be null). By index: a negative index counts as 0.
    bool GetValue(const char* name, const char*& out) const;
    const char* GetValue(const char* name) const;
    bool GetValue(int index, const char*& out) const;
    const char* GetValue(int index) const;

    // Null before the first Parse.
    const char* GetFullPath() const { return text(fullpath); }
    const char* GetFileName() const { return text(filename); }
    const char* GetDirectory() const { return text(directory); }
    static const char* GetVersion() { return "1.0.0"; }

    int KeyCount() const { return keycount; }

private:
    bool flagsOn = false;
    bool namesOn = false;
    bool keySensitive = true;
    std::vector<std::string> arguments;
    std::vector<char> flags;
    std::vector<std::string> keys;
    std::vector<std::optional<std::string>> values;  // in step with keys
    std::optional<std::string> fullpath;
    std::optional<std::string> filename;
    std::optional<std::string> directory;
    int keycount = 0;

    static const char* text(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }
    // The asked name as keys are stored: upper case unless key-sensitive.
    std::string folded(const char* name) const;
    const std::optional<std::string>* find(const char* name) const;
};

}  // namespace Library_CMDLINE
