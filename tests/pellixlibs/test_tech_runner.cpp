// A script-runner daemon on the older loop (gtw_tech) for the tests: the
// command endpoint on a port the system chooses, announced as alarmbusd and
// lightlinkd announce it ("0, PORT"), then one pass after the other.
//
//   --id <n>   names the file below
//
// Each new call is appended to /tmp/techd-<id>.calls, the six values joined
// by "|"; a failed pass appends its last error to /tmp/techd-<id>.errors.
#include <cstdio>
#include <fstream>
#include <string>

#include "gtw_tech.h"

namespace {

void append(const std::string& path, const std::string& line) { std::ofstream(path, std::ios::app) << line << "\n"; }

}  // namespace

int main(int argc, char** argv) {
    std::string id = "none";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--id") id = argv[i + 1];

    gtw_tech tech;
    tech.set_coreservicerunonelementcallback([](const roe_call&) { return 0; });
    if (tech.get_last_error() != nullptr || tech.initialize() != 0) {
        std::printf("%d, %d\n", -1, -1);
        std::fflush(stdout);
        return 1;
    }
    std::printf("%d, %d\n", 0, tech.get_localport());
    std::fflush(stdout);
    for (;;) {
        tech.reset_readset();
        if (tech.run() < 0) append("/tmp/techd-" + id + ".errors", tech.get_last_error() ? tech.get_last_error() : "");
        if (tech.newcall) {
            const roe_call& c = *tech.lastcall;
            append("/tmp/techd-" + id + ".calls", std::to_string(c.objectId) + "|" + c.action + "|" + c.value + "|" +
                                                      c.optionals + "|" + c.hashcode + "|" + c.callerId);
        }
    }
}
