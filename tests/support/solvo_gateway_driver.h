// The Solvo gateway suite driven as its service loop will drive it, until
// that loop exists: the skeleton with the Solvo gateway's traits reads the
// SOLVO sections of one process-table row, starts all four children of each
// (start-up kind 5), answers the keep-alive request, restarts and stops them;
// what the loop itself adds is played by two small pieces of test protocol:
//
// - on the command socket, "Request: PASSLINE", "SectionName: ", "Child: "
//   (0 speaker, 1 property-read manager, 2 function-property manager) and
//   "Line: " with ";" standing for "|" (a request value may not hold "|"):
//   the line, "|" put back and a line feed added, goes to that child's pipe,
//   answered "SOLVOG-0000" or the gateway's failure code;
// - every RECDGRAM line of a listener is appended to kSolvoDriverLines, as
//   it came, with its line feed.
//
// Header only; a test program that uses it links the Solvo gateway library.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

#include "SolvoGatewayutil.h"
#include "panel_test_kit.h"

namespace hvratest {

inline const std::string kSolvoDriverLines = "/tmp/solvo-driver.lines";

namespace solvodriver {

inline constexpr gwrequest::TagRow kTags[] = {{"SectionName: ", "Section"}, {"Child: ", "Child"}, {"Line: ", "Line"}};

inline int pass_line(gwskel::Gateway& gateway, const gwrequest::Request& request, int connection) {
    gateway.log_request(connection, request, kTags);
    if (request.name != "PASSLINE") return 2001;
    const auto section = gateway.find_section(request.values[0]);
    if (!section) return 2010;
    std::string line = request.values[2];
    for (char& c : line)
        if (c == ';') c = '|';
    line += "\n";
    const std::string& child = request.values[1];
    if (child == "0") return gateway.post_to_speaker(*section, line);
    return gateway.post_to_line_child(*section, child == "1" ? kSolvoPropertyReadManager : kSolvoFunctionPropertyManager,
                                      line);
}

inline constexpr std::string_view kRecdgramFields[] = {"Request",  "SourceAddress", "DestinationAddress",
                                                       "FrameType", "DataLength",   "Payload"};

inline void record_line(gwskel::Gateway&, size_t, std::span<const std::string_view> fields) {
    std::string line(fields[0]);
    for (size_t i = 1; i < fields.size(); ++i) line += "|" + std::string(fields[i]);
    std::ofstream(kSolvoDriverLines, std::ios::app) << line << "\n";
}

inline constexpr gwskel::ListenerKind kListenerKinds[] = {{"RECDGRAM", kRecdgramFields, record_line}};

inline const gwskel::Traits& traits() {
    static const gwskel::Traits t = [] {
        gwskel::Traits d = solvo_gateway_traits();
        d.grammar.tags = kTags;
        d.serve = pass_line;
        d.listener_kinds = kListenerKinds;
        return d;
    }();
    return t;
}

}  // namespace solvodriver

// The process body: the suite of process-table row `process_id`; never returns.
[[noreturn]] inline void run_solvo_driver(int process_id) {
    static gwskel::Gateway gateway(solvodriver::traits());
    gateway.run(process_id);
}

// One line for child `child` of `section` through the driver's socket; the answer text.
inline std::string solvo_pass(const std::string& section, int child, const std::string& line) {
    return hvratest::exchange(ghvra_solvocommand_socket_file, "Request: PASSLINE\nSectionName: " + section +
                                                        "\nChild: " + std::to_string(child) + "\nLine: " + line +
                                                        "\n\n")
        .reply;
}

}  // namespace hvratest
