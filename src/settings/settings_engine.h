// The one mechanism behind every database-held settings reader: a reader is a
// table of keys, and read_settings asks the main database manager for each key
// in table order, one SELECT per key, converts and checks the value, falls
// back to the key's default when the row is missing, unreadable or invalid,
// and writes the one log line that says what was used.
//
// A row carries everything in which one key differs from another: its target
// variable and default, its check, the levels of its failure and not-present
// lines and the few per-reader quirks of the log texts, so that a table can be
// compared with the documented key list line by line.
//
// A reader runs once, in its own process, after the signal handlers are
// installed and before any socket is made; a value read there reaches that
// process and the children it forks afterwards, nobody else. It never fails:
// a key that cannot be read keeps its default and says so in one log line. A
// stored number that fails its check sets the process's log level to 1 for
// the rest of its life.
//
// The variables and readers themselves are declared by their users:
// dbsettings_core.h (the core), dbsettings_timers.h (keep-alive, ticker,
// ECHOBUS poller), dbsettings_swapper.h, dbsettings_eib.h (the EIB family)
// and dbsettings_gateways.h (the other gateways and the schedule manager).
#pragma once

#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace dbsettings {

enum class Level : uint8_t { Error, Warning, WarningAndError };

// How a reader prints the default in its failure and not-present lines.
enum class DefaultQuotes : uint8_t {
    None,   // using default value %d / %s
    Texts,  // using default value %d / '%s'
    All,    // using default value '%d' / '%s'
};

// Where a key is asked.
enum class Source : uint8_t {
    ReaderTable,       // SELECT D.VALUE FROM <table> D WHERE D.NAME = '<key>';
    WebConfiguration,  // SELECT VALUE FROM HVRA_WEB_CONFIGURATION WHERE NAME = '<asked>';
};

struct IntRange {
    long min = INT32_MIN;
    long max = INT32_MAX;
    bool nonzero = false;
};
constexpr IntRange at_least(long n) { return {n, INT32_MAX, false}; }
constexpr IntRange between(long lo, long hi) { return {lo, hi, false}; }
constexpr IntRange nonzero() { return {INT32_MIN, INT32_MAX, true}; }
constexpr IntRange flag() { return {0, 1, false}; }

using Target = std::variant<std::string*, int*, double*>;
using Fallback = std::variant<const char*, int, double>;  // the alternative matching the target

struct Key {
    const char* name;  // the key, as the log lines name it
    Target target;
    Fallback fallback;
    IntRange range{};  // whole numbers; a real must be greater than 0
    Level failure_level = Level::Error;
    Level absent_level = Level::Error;
    Source source = Source::ReaderTable;
    const char* asked = nullptr;  // the NAME asked when it is not `name`
    // Log-text quirks of single readers.
    bool short_invalid = false;        // invalid line without ", using default value ..."
    bool quoted_key = false;           // failure and invalid lines write '<key>'
    bool value_after_invalid = false;  // the value line, showing the default, after an invalid value
    bool value_line_twice = false;     // the value line also as a plain console line
    // Set to 0 before the key is asked and to 1 when it yields a valid value.
    int* present_mark = nullptr;
    // Runs after the key has its value in force, whatever the outcome.
    void (*after)() = nullptr;

    // Row modifiers, so that a table reads as "key, target, default, check"
    // followed by what sets this key apart.
    constexpr Key absent_warning() const { return with([](Key& k) { k.absent_level = Level::Warning; }); }
    constexpr Key absent_warning_and_error() const {
        return with([](Key& k) { k.absent_level = Level::WarningAndError; });
    }
    constexpr Key failure_warning() const { return with([](Key& k) { k.failure_level = Level::Warning; }); }
    constexpr Key short_invalid_line() const { return with([](Key& k) { k.short_invalid = true; }); }
    constexpr Key key_in_quotes() const { return with([](Key& k) { k.quoted_key = true; }); }
    constexpr Key shows_default_after_invalid() const {
        return with([](Key& k) { k.value_after_invalid = true; });
    }
    constexpr Key echoed_twice() const { return with([](Key& k) { k.value_line_twice = true; }); }
    constexpr Key marks_present(int* mark) const {
        return with([mark](Key& k) { k.present_mark = mark; });
    }
    constexpr Key then(void (*hook)()) const {
        return with([hook](Key& k) { k.after = hook; });
    }
    constexpr Key from_web_configuration(const char* asked_name) const {
        return with([asked_name](Key& k) {
            k.source = Source::WebConfiguration;
            k.asked = asked_name;
        });
    }

private:
    template <typename F>
    constexpr Key with(F change) const {
        Key copy = *this;
        change(copy);
        return copy;
    }
};

constexpr Key text(const char* name, std::string* target, const char* fallback) { return {name, target, fallback}; }
constexpr Key number(const char* name, int* target, int fallback, IntRange range) {
    return {name, target, fallback, range};
}
constexpr Key real(const char* name, double* target, double fallback) { return {name, target, fallback}; }

struct Reader {
    const char* name;  // "parse_eibconf_table": the head of its error lines
    DefaultQuotes quotes;
    std::span<const Key> keys;
};

// Asks every key of `reader` from `table`, in order. Never fails: every key
// ends with a value in force and its log line. A reply that cannot be read
// counts as a failed query: the key takes its default with the failure line.
void read_settings(const Reader& reader, const std::string& table);

// The SELECT that asks `key` when its reader reads `table`.
std::string settings_query(const Key& key, const std::string& table);

// Every reader of the core components and of the gateways, for checks that
// walk all keys (a default that drifted from its variable's built-in value).
std::span<const Reader* const> core_settings_readers();
std::span<const Reader* const> gateway_settings_readers();

}  // namespace dbsettings
