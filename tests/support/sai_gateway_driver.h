// The SAI gateway's device answers driven as its service loop will drive
// them, until that loop exists: the skeleton with the SAI traits reads the
// section of one process-table row and starts its four children, here
// stand-ins on the same pipes that log each line they receive ("[hvrad]
// SAISpeaker for section 'SAIEIBD' drops '...'", on the gateway's console);
// and one request of test protocol on the command socket calls an answer
// function in the gateway process:
//
//   "Request: SAIANSWER", "Function: " (physicaladdress, devicedescriptor,
//   propertyresponse), "Args: " (the arguments joined by ";")
//
// answered with the gateway's success code; the function's result is
// written to kSaiDriverResult.
//
// Header only; a test program that uses it links the SAI gateway's library.
#pragma once

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "SAIGatewayutil.h"
#include "bus_child_launchers.h"
#include "gateway_skeleton.h"
#include "panel_test_kit.h"
#include "standin_children.h"

namespace hvratest {

inline const std::string kSaiDriverResult = "/tmp/sai-driver.result";

namespace saidriver {

[[noreturn]] inline void listener(int fd, gwskel::Section s) { gwskel::standin_listener("SAIListener", s.Name, fd); }
[[noreturn]] inline void speaker(int fd, gwskel::Section s) { gwskel::standin_speaker("SAISpeaker", s.Name, fd); }
[[noreturn]] inline void property_read(int fd, gwskel::Section s) {
    gwskel::standin_speaker("SAIPropertyReadManager", s.Name, fd);
}
[[noreturn]] inline void property_write(int fd, gwskel::Section s) {
    gwskel::standin_speaker("SAIPropertyWriteManager", s.Name, fd);
}

inline constexpr gwskel::LineChild kManagers[] = {
    {"SAIPropertyReadManager", &bus_child_launcher("start_SAIPropertyReadManagerEIBD"), property_read,
     kSaiStartPropertyRead},
    {"SAIPropertyWriteManager", &bus_child_launcher("start_SAIPropertyWriteManagerEIBD"), property_write,
     kSaiStartPropertyWrite},
};
inline constexpr gwskel::LinkKind kKinds[] = {
    {kSaiEibdKeyword, &bus_child_launcher("start_SAIListenerEIBD"), listener,
     &bus_child_launcher("start_SAISpeakerEIBD"), speaker, 0, kManagers},
};

inline constexpr gwrequest::TagRow kTags[] = {{"Function: ", "Function"}, {"Args: ", "Args"}};

inline std::vector<std::string> split_args(const std::string& text) {
    std::vector<std::string> out(1);
    for (const char c : text) {
        if (c == ';')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

inline int answer(gwskel::Gateway& gateway, const gwrequest::Request& request, int connection) {
    gateway.log_request(connection, request, kTags);
    if (request.name != "SAIANSWER") return gateway.traits().code_base + 1;
    const std::string& function = request.values[0];
    std::vector<std::string> a = split_args(request.values[1]);
    a.resize(7);
    ssize_t result = -100;
    if (function == "physicaladdress")
        result = send_physicaladdressresponse_datagram();
    else if (function == "devicedescriptor")
        result = send_devicedescriptorresponse_datagram(a[0], a[1]);
    else if (function == "propertyresponse")
        result = send_propertyresponse_datagram(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    std::ofstream(kSaiDriverResult) << result;
    return 0;
}

inline gwskel::Traits traits() {
    gwskel::Traits d = sai_gateway_traits();
    d.kinds = kKinds;
    d.grammar.tags = kTags;
    d.serve = answer;
    return d;
}

}  // namespace saidriver

// The process body: the suite of process-table row `process_id`; never returns.
[[noreturn]] inline void run_sai_driver(int process_id) {
    static const gwskel::Traits traits = saidriver::traits();
    static gwskel::Gateway gateway(traits);
    gateway.run(process_id);
}

// Calls `function` with `args` in the driver's gateway; its result.
inline std::string sai_answer(const std::string& socket, const std::string& function, const std::string& args) {
    write_file(kSaiDriverResult, "");
    const std::string reply =
        hvratest::exchange(socket, "Request: SAIANSWER\nFunction: " + function + "\nArgs: " + args + "\n\n").reply;
    if (reply != "Response Status: SAIG-0000\n\n") return "reply " + reply;
    return read_file(kSaiDriverResult);
}

}  // namespace hvratest
