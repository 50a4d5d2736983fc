#include "huebridged_process.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console_hold.h"
#include "db_request_strings.h"
#include "framework_editions.h"
#include "gtwhandler.h"
#include "hue_handler.h"
#include "logging.h"
#include "optionalp.h"

namespace {

// Copies at most size - 1 characters and always ends the text.
void copy_setting(char* into, size_t size, const std::string& value) {
    if (size == 0) return;
    const size_t length = std::min(value.size(), size - 1);
    std::memcpy(into, value.data(), length);
    into[length] = '\0';
}

}  // namespace

int get_runner_id(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--id", 4) != 0) continue;
        if (i + 1 >= argc) return -1;
        return std::atoi(argv[i + 1]);
    }
    return -1;
}

int get_optional_parameters(int runner_id, char* address, char* user_name, size_t address_size,
                            size_t user_name_size) {
    char query[128];
    const int length = std::snprintf(query, sizeof query, "SELECT optionalp FROM hvrad_object WHERE id = %d", runner_id);
    if (length < 0 || static_cast<size_t>(length) >= sizeof query) return -1;
    const libenvdb::db_request request(45168, query);
    if (!request.get_last_error().empty()) {
        error("ERR %d: %s", -2, request.get_last_error().c_str());
        return -2;
    }
    for (const auto& [row, columns] : request.mapselectresults) {
        std::string text;
        for (const auto& [name, value] : columns)
            if (strcasecmp(name.c_str(), "optionalp") == 0) text = value;
        const optionalp_list list = parse_optionalp_variables(text.c_str());
        const struct {
            const char* key;
            char* into;
            size_t size;
        } keys[] = {{"username", user_name, user_name_size}, {"ip_address", address, address_size}};
        for (const auto& key : keys) {
            const optionalp_variable* found = optionalp_variables_searchbyname(list, key.key);
            if (!found || found->Type != OPTIONALP_TEXT) {
                error("ERR %d: %s", -2, (std::string("Wrong format for hvrad_object (optionalp key: ") + key.key).c_str());
                return -2;
            }
            copy_setting(key.into, key.size, found->Value);
        }
    }
    return 0;
}

int huebridged_main(int argc, char** argv) {
    if (argc == 2 && (std::strncmp(argv[1], "-v", 2) == 0 || std::strncmp(argv[1], "--version", 9) == 0)) {
        std::printf("v%s\n", kHuebridgedVersion);
        return 0;
    }
    pellix::use_edition(pellix::kEdition008);
    openlogfile();
    // The core takes the first line of standard output for the status: what
    // the start-up logs before it (the settings reader warns about an
    // unquoted dotted address, a failed database request logs its error)
    // comes out after it.
    ConsoleHold before_status;
    gtwhandlernamespace::GtwHandler loop(argc, argv);
    const auto send_status = [&](int status) {
        loop.sendStatusToCore(status);
        before_status.release();
    };
    if (loop.getLastError()) {
        send_status(-1);
        error("Error during parsing of input parameters.");
        error("Error: %s", loop.getLastError());
        std::fflush(stdout);
        closelogfile();
        return 1;
    }
    if (loop.initialize() != 0) {
        send_status(-1);
        error("Error: %s", loop.getLastError() ? loop.getLastError() : "");
        std::fflush(stdout);
        closelogfile();
        return 1;
    }
    const int runner_id = get_runner_id(argc, argv);
    if (runner_id <= 0) {
        send_status(-1);
        error("Not found or invalid object ID passed to the runner.");
        std::fflush(stdout);
        closelogfile();
        return 1;
    }
    char address[128] = {};
    char user_name[128] = {};
    if (get_optional_parameters(runner_id, address, user_name, sizeof address, sizeof user_name) < 0) {
        send_status(-1);
        error("Impossible to get required OPTIONALP needed by the runner");
        std::fflush(stdout);
        closelogfile();
        return 1;
    }
    hue_handler::HueHandler handler(static_cast<uint32_t>(runner_id), address, user_name);
    send_status(0);
    loop.setSelectTimeout(3, 0);
    // The core's call gets the bridge's verdict, not a success before the bridge answered.
    loop.setCallsAnsweredWithVerdict(true);
    if (const int added = loop.addGateway(&handler); added != 0) {
        loop.sendStatusToCore(-1);
        error("main failed add gateway handler with return code %d", added);
        closelogfile();
        return 1;
    }
    if (const int result = handler.init(); result < 0) {
        // The core read the first line already; this second one reaches nobody.
        loop.sendStatusToCore(-1);
        error("Impossible to get initize data structures needed by the runner %d", result);
        closelogfile();
        return 1;
    }
    for (;;) {
        if (loop.cleanup() != 0) {
            error("Gateway cleanup failed!");
            loop.removeGateway(&handler);
            closelogfile();
            return 0;
        }
        // Only a failed cycle (-1) is an error of the loop. Above 0 a cycle
        // gives its ready count, or the verdict of the core's call it served:
        // a refusal of the bridge, already logged with its reason by the
        // handler, and nothing the loop did wrong.
        if (loop.run() < 0)
            error("ERROR gateway handler run() exit with error: %s", loop.getLastError() ? loop.getLastError() : "");
    }
}
