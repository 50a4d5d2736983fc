// Solvo thermostats and event devices behind a fake Solvo gateway: the
// gateway's command socket answers every function-property request with
// "SOLVOG-0000", then plays the device, reporting its answer to the core as
// the gateway's listener would (RECEIVESOLVODATAGRAMFP). The answers are
// canned per (OI, PID, SID, climate zone or event number) and given out in
// order, one per request; a request with no answer left meets silence.
//
// The answers live in a file the stand-in reads at each request, so a test
// may change them while the gateway runs.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "testsupport.h"

namespace hvratest {

class SolvoDevices {
public:
    static constexpr const char* kAnswers = "/tmp/solvo-devices.answers";

    // Ready once the gateway's socket accepts; the box's own address is 1.1.250.
    void start() {
        write_file(kAnswers, "");
        // Counts of the answers given, per key: the stand-in's own memory.
        auto given = std::make_shared<std::map<std::string, size_t>>();
        gateway_.start(ghvra_solvocommand_socket_file, "Response Status: SOLVOG-0000\n\n", {},
                       [given](const std::string& request) { report(request, *given); });
    }

    // The next answers of the device to requests of (oi, pid, sid, index),
    // each a datagram as hex text.
    void answer(int oi, int pid, int sid, int index, const std::vector<std::string>& datagrams) {
        std::string lines = read_file(kAnswers);
        for (const auto& d : datagrams) lines += key(oi, pid, sid, index) + " " + d + "\n";
        write_file(kAnswers, lines);
    }

    // The requests the gateway received, each as "OI/PID Payload" (kind aside).
    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (const auto& r : gateway_.requests()) {
            out.push_back(value(r, "ObjectIndex: ") + "/" + value(r, "PropertyID: ") + " " + value(r, "Payload: "));
        }
        return out;
    }
    std::vector<std::string> requests() const { return gateway_.requests(); }
    bool received(size_t count) const { return gateway_.received(count); }
    void clear() const { gateway_.clear(); }

private:
    static std::string key(int oi, int pid, int sid, int index) {
        return std::to_string(oi) + "/" + std::to_string(pid) + "/" + std::to_string(sid) + "/" +
               std::to_string(index);
    }
    static std::string value(const std::string& request, const std::string& tag) {
        const size_t at = request.find("\n" + tag);
        if (at == std::string::npos) return "";
        const size_t from = at + 1 + tag.size();
        return request.substr(from, request.find('\n', from) - from);
    }

    // In the stand-in: the device's answer to `request`, when one is left.
    static void report(const std::string& request, std::map<std::string, size_t>& given) {
        const std::string payload = value(request, "Payload: ");
        if (payload.size() < 6) return;
        const int sid = std::stoi(payload.substr(2, 2), nullptr, 16);
        const int index = std::stoi(payload.substr(4, 2), nullptr, 16);
        const std::string k =
            key(std::stoi(value(request, "ObjectIndex: ")), std::stoi(value(request, "PropertyID: ")), sid, index);
        std::istringstream lines(read_file(kAnswers));
        std::string line;
        size_t seen = 0;
        while (std::getline(lines, line)) {
            const size_t blank = line.find(' ');
            if (line.substr(0, blank) != k) continue;
            if (seen++ < given[k]) continue;
            ++given[k];
            const std::string datagram = line.substr(blank + 1);
            fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::RECEIVESOLVODATAGRAMFP,
                            {value(request, "Destination: "), value(request, "Source: "),
                             std::to_string(datagram.size() / 2), datagram},
                            nullptr, FSMCORE_WAITTIME);
            return;
        }
    }

    FakeGateway gateway_;
};

}  // namespace hvratest
