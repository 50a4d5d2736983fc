// Allocation wrappers that never hand a failure back, and the text builders and
// in-place cutters that the readers of configuration lines, tag lines and query
// replies share. Builders return new std::string values; the C forms' "free the
// input" flags have no counterpart because the caller's strings own themselves.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// calloc of one element of `size` bytes; on failure one syslog line, then SIGSEGV.
void* xmalloc(int size);
void* xrealloc(void* oldmem, int size);
void xfree(void* mem);

// Null counts as the empty text in every builder below.
std::string zstrcpy(const char* src);
std::string zstrncpy(const char* src, size_t length);
std::string zstrcat(const char* str1, const char* str2);
// Every occurrence of `search`, left to right and never overlapping, replaced by
// `replace`; an empty search gives a copy; a null replace gives no text at all.
std::optional<std::string> zstrreplace(const char* src, const char* search, const char* replace);
std::string zarrcpy(const char* src, size_t len);

// In-place cutters; on a length error they log and leave the empty text.
// Return false where the C form logs an error.
bool cutparamto(std::string& str, size_t len);
bool cutqueryparamto(std::string& str, size_t len);
bool cut_message_to_trim_newline(std::string& str, size_t len);
bool cut_message_to_preserve_newline(std::string& str, size_t len);
