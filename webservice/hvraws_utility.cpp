// hvraws' settings, client address, usage and core clients (see hvraws_utility.h).
#include "hvraws_utility.h"

#include <cstdio>
#include <cstdlib>

#include "fsmcore_client.h"
#include "client_address.h"
#include "request_codec.h"

namespace hvraws {

Settings gsettings;
std::string gclient_address;

void init_environment() {
    gsettings = Settings{};
    gclient_address = derive_client_address(std::getenv("REMOTE_ADDR"), std::getenv("HTTP_X_FORWARDED_FOR"));
}

void purge_environment() {
    gsettings = Settings{};
    gclient_address.clear();
}

void usage(const char* program_name) {
    fprintf(stderr, "\n[hvraws]. Halvora FSM Daemon Server - CGI Application.\n");
    fprintf(stderr, "Version %s. Built by the Halvora developers; all rights reserved.\n\n", HVRAWS_VERSION_TEXT);
    fprintf(stderr, "Usage: %s <only throught web server> \n", program_name);
    fprintf(stderr, "Options:\n");
    fprintf(stderr, "   -h: displays help\n\n");
    fflush(stderr);
}

int make_fsmcore_request(std::string_view request_name, const std::vector<std::string>& params,
                         std::vector<std::string>* answer, std::string_view waittime) {
    return fsmcore_request(gsettings.fsmcore_socket, request_name, params, answer, waittime);
}

int make_fsmcore_request_lengthmgm(std::string_view request_name, const std::vector<std::string>& params,
                                   std::vector<std::string>* answer, std::string_view waittime) {
    return fsmcore_request_lengthmgm(gsettings.fsmcore_socket, request_name, params, answer, waittime);
}

}  // namespace hvraws
