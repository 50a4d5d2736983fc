// A script-runner daemon on the framework for the tests: the handler loop on
// a port the system chooses, announced as a daemon announces it, and one
// gateway (without a descriptor of its own) that records every call. A call
// whose optionals are "report=<id>" is reported back to the core as a daemon
// reports a value: SETVALUE of its payload onto object <id>.
//
//   --id <n>          names the files below (also the caller id of reports)
//   --edition 0.0.4   the SCS daemon's older edition (0.0.6 otherwise)
//   --edition 0.0.8   the Hue daemon's newer edition: the status line through
//                     sendStatusToCore, the gateway registered without a
//                     descriptor, every non-zero pass logged as that daemon
//                     logs it and the loop going on
//
// What it saw goes to files the tests read:
//   /tmp/gtwd-<id>.calls    one line per call: the six values joined by "|"
//   /tmp/gtwd-<id>.ends     one line per willTerminate: the six values
//   /tmp/gtwd-<id>.errors   one line per cycle that failed: its last error
//   /tmp/gtwd-<id>.results  (0.0.8) one line per non-zero pass: "<result>|<last error>"
//   /tmp/gtwd-<id>.reports  one line per report: run's result and last error
#include <cstdio>
#include <fstream>
#include <string>

#include "core_request.h"
#include "framework_editions.h"
#include "gtwhandler.h"
#include "logging.h"

namespace {

constexpr std::string_view kReport = "report=";

void append(const std::string& path, const std::string& line) { std::ofstream(path, std::ios::app) << line << "\n"; }

std::string values(const callfromcoreparametersnamespace::CallFromCoreParameters& call) {
    return std::to_string(call.objectId) + "|" + call.action + "|" + call.value + "|" + call.optionals + "|" +
           call.hashcode + "|" + call.callerId;
}

class RecordingGateway : public gtwbasenamespace::GtwBaseClass {
public:
    explicit RecordingGateway(std::string id) : id_(std::move(id)) {}

    int didReceiveCallFromCore(gtwhandlernamespace::GtwHandler*,
                               callfromcoreparametersnamespace::CallFromCoreParameters* call) override {
        append("/tmp/gtwd-" + id_ + ".calls", values(*call));
        if (call->optionals.starts_with(kReport)) {
            const std::string target = call->optionals.substr(kReport.size());
            libenvcore::core_request report("/tmp/hvra_variables/sockets/hvra_fsmcore.socket", "SERVICE_RUNONELEMENT");
            report.compose_runonelement(nullptr, nullptr, target.c_str(), "SETVALUE", call->value.c_str(),
                                        "NO-OPTIONALS", "NO-HASHCODE", id_.c_str());
            const int result = report.run();
            append("/tmp/gtwd-" + id_ + ".reports",
                   std::to_string(result) + "|" + (report.get_last_error() ? report.get_last_error() : ""));
        }
        return 0;
    }
    int didReceiveCustomGatewayData(gtwhandlernamespace::GtwHandler*, int) override { return 0; }
    int willTerminate(gtwhandlernamespace::GtwHandler*,
                      callfromcoreparametersnamespace::CallFromCoreParameters* call) override {
        append("/tmp/gtwd-" + id_ + ".ends", values(*call));
        return 0;
    }

private:
    std::string id_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string id = "none";
    const pellix::Edition* edition = &pellix::kEdition006;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--id") id = argv[i + 1];
        if (arg == "--edition" && std::string(argv[i + 1]) == "0.0.4") edition = &pellix::kEdition004;
        if (arg == "--edition" && std::string(argv[i + 1]) == "0.0.8") edition = &pellix::kEdition008;
    }
    pellix::use_edition(*edition);
    openlogfile();
    const bool newer = edition == &pellix::kEdition008;

    gtwhandlernamespace::GtwHandler handler(argc, argv);
    if (handler.initialize() != 0) {
        if (newer)
            handler.sendStatusToCore(-1);
        else
            std::printf("%d, %d\n", -1, -1);
        std::fflush(stdout);
        return 1;
    }
    if (newer) {
        handler.sendStatusToCore(0);
    } else {
        std::printf("%d, %d\n", 0, handler.getLocalPortWithCore());
        std::fflush(stdout);
    }

    RecordingGateway gateway(id);
    if (newer)
        handler.addGateway(&gateway);
    else
        handler.addGateway(-1, &gateway);
    for (;;) {
        handler.cleanup();
        const int result = handler.run();
        const std::string last = handler.getLastError() ? handler.getLastError() : "";
        if (result < 0) append("/tmp/gtwd-" + id + ".errors", last);
        if (newer && result != 0) {
            error("ERROR gateway handler run() exit with error: %s", last.c_str());
            append("/tmp/gtwd-" + id + ".results", std::to_string(result) + "|" + last);
        }
    }
}
