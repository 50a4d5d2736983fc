// A KNX line gateway suite (Solvo, SAI) driven as its service loop will drive
// it, until that loop exists: the skeleton with the gateway's traits reads
// the sections of one process-table row, starts all children of each (the
// traits' start-up of every child), answers the keep-alive request, restarts
// and stops them; what the loop itself adds is played by two small pieces of
// test protocol:
//
// - on the command socket, "Request: PASSLINE", "SectionName: ", "Child: "
//   (0 speaker, n the kind's line child n - 1) and "Line: " with ";"
//   standing for "|" (a request value may not hold "|"): the line, "|" put
//   back and a line feed added, goes to that child's pipe, answered with the
//   gateway's success code or its failure code;
// - every RECDGRAM line of a listener is appended to kDriverLines, as it
//   came, with its line feed.
//
// Header only; a test program that uses it links the gateway's library.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

#include "gateway_skeleton.h"
#include "panel_test_kit.h"

namespace hvratest {

inline const std::string kDriverLines = "/tmp/knx-driver.lines";

namespace knxdriver {

inline constexpr gwrequest::TagRow kTags[] = {{"SectionName: ", "Section"}, {"Child: ", "Child"}, {"Line: ", "Line"}};

inline int pass_line(gwskel::Gateway& gateway, const gwrequest::Request& request, int connection) {
    gateway.log_request(connection, request, kTags);
    const int base = gateway.traits().code_base;
    if (request.name != "PASSLINE") return base + 1;
    const auto section = gateway.find_section(request.values[0]);
    if (!section) return base + gwskel::kNoSection;
    std::string line = request.values[2];
    for (char& c : line)
        if (c == ';') c = '|';
    line += "\n";
    const int child = std::stoi(request.values[1]);
    if (child == 0) return gateway.post_to_speaker(*section, line);
    return gateway.post_to_line_child(*section, static_cast<size_t>(child - 1), line);
}

inline constexpr std::string_view kRecdgramFields[] = {"Request",  "SourceAddress", "DestinationAddress",
                                                       "FrameType", "DataLength",   "Payload"};

inline void record_line(gwskel::Gateway&, size_t, std::span<const std::string_view> fields) {
    std::string line(fields[0]);
    for (size_t i = 1; i < fields.size(); ++i) line += "|" + std::string(fields[i]);
    std::ofstream(kDriverLines, std::ios::app) << line << "\n";
}

inline constexpr gwskel::ListenerKind kListenerKinds[] = {{"RECDGRAM", kRecdgramFields, record_line}};

inline gwskel::Traits traits(const gwskel::Traits& gateway) {
    gwskel::Traits d = gateway;
    d.grammar.tags = kTags;
    d.serve = pass_line;
    d.listener_kinds = kListenerKinds;
    return d;
}

}  // namespace knxdriver

// The process body: the suite of process-table row `process_id` on the
// gateway's traits; never returns.
[[noreturn]] inline void run_knx_driver(const gwskel::Traits& gateway_traits, int process_id) {
    static const gwskel::Traits traits = knxdriver::traits(gateway_traits);
    static gwskel::Gateway gateway(traits);
    gateway.run(process_id);
}

// One line for child `child` of `section` through the driver's socket; the answer text.
inline std::string knx_pass(const std::string& socket, const std::string& section, int child,
                            const std::string& line) {
    return hvratest::exchange(socket, "Request: PASSLINE\nSectionName: " + section + "\nChild: " +
                                          std::to_string(child) + "\nLine: " + line + "\n\n")
        .reply;
}

}  // namespace hvratest
