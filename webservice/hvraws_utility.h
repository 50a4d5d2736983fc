// hvraws' process frame: its fixed settings, the client address of the one
// request it serves, its usage, and its two clients of the core. The program
// runs once per HTTP request under the box's web server; nothing here
// survives the request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "box_places.h"

namespace hvraws {

// Fixed at start: the web service reads no configuration file and no
// database setting.
struct Settings {
    std::string fsmcore_socket = HVRA_FSMCORE_SOCKET;
    std::string sqliteswapper_socket = HVRA_SWAPPER_SOCKET;
    int main_database_port = 45168;
    int energyguard_database_port = 45169;
    int track_database_port = 45167;
    int loginmanager_port = 45300;
    int log_level = 1;
};

extern Settings gsettings;
// The address of the party the request comes from (client_address.h); empty
// when nothing gives one.
extern std::string gclient_address;

inline constexpr const char* HVRAWS_VERSION_TEXT = "2.6.13_pellix [rev.8911]";

// Sets the settings and derives the client address from REMOTE_ADDR and
// HTTP_X_FORWARDED_FOR.
void init_environment();
void purge_environment();

// The banner and usage on standard error.
void usage(const char* program_name);

// One request to the core socket of the settings, plain (each value in a
// 512-byte slot) or length-framed; the FSMC number of the reply or the
// client's failure (6, 7, 8). `answer` receives the reply's parameters.
int make_fsmcore_request(std::string_view request_name, const std::vector<std::string>& params,
                         std::vector<std::string>* answer, std::string_view waittime);
int make_fsmcore_request_lengthmgm(std::string_view request_name, const std::vector<std::string>& params,
                                   std::vector<std::string>* answer, std::string_view waittime);

}  // namespace hvraws
