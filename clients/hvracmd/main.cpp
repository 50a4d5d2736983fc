// hvracmd: one request from the shell; its result as a text on standard
// output and as the exit status. Everything but the allocation hook lives in
// the hvracmd library.
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "hvracmd_utility.h"
#include "localclientutil.h"
#include "logging.h"

// The client's allocations end the run with status 1 and one syslog line when
// memory runs out, as its C allocator did; an uncaught std::bad_alloc would
// abort with a core instead. The replacement is the program's alone, so the
// tests that link the library keep the standard allocator.
void* operator new(std::size_t size) {
    if (size == 0) size = 1;
    if (void* p = std::malloc(size)) return p;
    syslog(LOG_ERR, "xmalloc failed for size=%d", static_cast<int>(size));
    std::exit(1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    use_shell_console("[hvracmd] ");
    // Scripts and the GET CGI read its output from pipes and files.
    use_colours_on_terminal_only();
    ghvra_log_level = 1;
    const int kind = hvracmd::parse_cmd_line(argc, argv);
    const int result = hvracmd::run_request(kind);
    printf("%s\n", encode_return_value(result, ResultTable::CommandLine).c_str());
    hvracmd::purge_environment();
    return hvracmd::exit_status(result);
}
