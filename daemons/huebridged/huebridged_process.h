// huebridged's process body: the version check, the runner id from the
// command line, the bridge settings from the runner's OPTIONALP, the status
// line for the core, and the gateway loop with the Hue handler as its only
// gateway. Every start-up failure prints "-1,-1" and ends with 1.
#pragma once

#include <cstddef>

inline constexpr const char* kHuebridgedVersion = "1.6.2";

// The number after the first argument that begins with "--id" (the longest
// numeric prefix: "12x" gives 12, "x" 0); -1 when there is none or nothing
// follows it.
int get_runner_id(int argc, char** argv);
// The bridge's "ip_address" and "username" from the runner's OPTIONALP, each
// cut to size - 1 characters. 0; -1 for a statement that does not fit; -2
// for a failed request or a key that is missing or not text. No row leaves
// both buffers as they were.
int get_optional_parameters(int runner_id, char* address, char* user_name, size_t address_size,
                            size_t user_name_size);
int huebridged_main(int argc, char** argv);
