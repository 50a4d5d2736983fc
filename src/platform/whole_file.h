// The whole text of a file, read with open and read. A C++ stream would do
// the same, but its first use in a process sets up the C++ library's locale:
// some sixty of its symbols bound on first call and its facets written, in
// each forked process of the suite that reads one file that way.
#pragma once

#include <optional>
#include <string>

// Nothing, with errno as the failing open or read left it, when the file
// cannot be read to its end.
std::optional<std::string> whole_file_text(const std::string& path);
