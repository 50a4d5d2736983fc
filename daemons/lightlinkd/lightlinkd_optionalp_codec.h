// The option texts lightlinkd reads from the object database, which the web
// front end writes: a runner's OPTIONALP ("TIMER=500|loop|TTYPORT='/dev/x'")
// and a relation's OPTIONAL with its TAG_COMPLEX_ELEMENT. Each reader splits
// on Tarsel02::Explode with its own quote rule, because the daemon's readers
// differ in which quotes protect a piece and which they drop:
//
//   runner options      "|" and "=", double and single quotes, dropped
//   installation        "|" and "=", double and single quotes, kept
//   related objects     "|" plain, "=" with single quotes, dropped
//   implicit relations  "|" and "=", double and single quotes, dropped
//
// Pure: texts in, records out; the database functions around them
// (lightlinkd_relations) do the I/O and the logging.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lightlinkd_optionalp {

struct RunnerOption {
    std::string key;                   // as written, not trimmed
    std::optional<std::string> value;  // none for a key alone; else trimmed of blanks and quotes
};

struct RunnerOptions {
    std::vector<RunnerOption> items;  // in text order, up to a refused item
    // False when an item split into three or more parts at "=" outside
    // quotes; the items before it are kept.
    bool complete = true;
};

RunnerOptions read_runner_options(const std::string& optionalp);

// The runner's OPTIONALP as installation rewrites it: its pairs in key
// order as key=value joined by "|" with the interpreter key (the first key
// that reads "interpreter" in lower case, else "interpreter") set to "'c'",
// then each bare item behind a "|".
std::string installed_optionalp(const std::string& optionalp);

// TAG_COMPLEX_ELEMENT of a relation's OPTIONAL as GetRelatedChildren reads
// it: the first item of exactly two parts whose name, trimmed of blanks and
// upper-cased, is TAG_COMPLEX_ELEMENT; its value trimmed of blanks and
// single quotes. None without such an item.
std::optional<std::string> related_complex_tag(const std::string& optional);

// The same as the implicit relations read it, where names and values are
// also trimmed of double quotes; an empty tag without such an item.
std::string implicit_complex_tag(const std::string& optional);

}  // namespace lightlinkd_optionalp
