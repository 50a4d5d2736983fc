// What every EIB gateway child does alike (see eib_children.h).
#include "eib_children.h"

#include <vector>

namespace eibchild {

namespace {

constexpr buschild::LineField kCommandFields[] = {
    {"Request"}, {"DestinationGroupAddress"}, {"EISType"}, {"Payload", true}};

}  // namespace

void serve_commands(int pipe_end, const std::string& head, const std::function<void(const Command&)>& speak) {
    buschild::serve_lines(
        pipe_end, head,
        [&](const std::string& line) {
            std::vector<std::string> f = buschild::take_fields(head, line, kCommandFields);
            speak({std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3])});
        },
        "Incoming request to send from EIBgateway");
}

}  // namespace eibchild
