// The agent's log: one line per call on standard error, after the local date
// and time ("2019/04/16 09:18:00 "). The `dbg` setting switches it: any value
// other than "0" discards every line, fatal ones included, though a fatal
// line still ends the program with status 1.
//
// Nothing secret goes through here: keys, tokens, signatures, the database
// password and the VPN configuration are never a log argument.
#pragma once

#include <string>

void agent_log_enable(bool on);
void agent_log(const std::string& line);
[[noreturn]] void agent_fatal(const std::string& line);

// The current local time in its long form, as the heartbeat line shows it:
// "2019-04-16 09:18:00.123456789 +0200 CEST" (trailing zeros of the fraction
// dropped, and the point with them when none is left).
std::string long_local_time();
