// The panel runner's settings, read from its OPTIONALP column: the pairs as
// written (keys in upper case) and what the controller makes of them. Each
// key found is written to syslog at debug priority, the user code's and the
// key's values never.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "omnilink_codec.h"

struct HaiSettings {
    std::optional<std::string> optdebugmode, optmonitor, optipaddress, optipport, optauthkey, optusercode,
        knxstatspeed, knxstatport;
    int usercode = 1;  // 1 to 255
    std::array<uint8_t, 4> haiipaddress{};
    bool haiaddressvalid = true;  // 0.0.0.0 when IP_ADDRESS is absent
    int haiipport = 0;            // above 1024, else 0
    omnilink::Key haiauthkey{};   // secret
    std::optional<std::string> serialport;  // a device under /dev/
    int serialspeed = -1;                   // a terminal speed constant
};

HaiSettings read_hai_settings(const std::string& optionalp);
