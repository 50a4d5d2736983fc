// The IBS gateway process. The x86 build runs its loop on the gateway
// skeleton: the plant of the first section is loaded once its children run,
// each RECDGRAM line from a listener becomes a RECEIVEIBSDATAGRAM report to
// the core per channel whose value changed (or that waits for the effect of
// a command), remote-controller keys are reported on every press, and each
// SENDIBSSETDATAGRAM request becomes one SETVALUE line for the named
// section's speaker. Other builds carry only the placeholder body, which
// logs that it is unsupported and sleeps; its socket is never opened.
//
// Restarts: only children of the section named exactly "IBSCANSERIAL" count
// toward the limit of five; a longer name is restarted every time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "IBSutil.h"

namespace ibsg {
inline constexpr int kBase = 1400;
inline constexpr int kPosted = 0;
inline constexpr int kRequestNotServed = 1408;
inline constexpr int kWriteFailed = 1409;
inline constexpr int kNoSection = 1410;
inline constexpr int kBadAddress = 1411;
inline constexpr int kBadPayload = 1413;
}  // namespace ibsg

[[noreturn]] void perform_IBSGateway(pid_t watchdog_process);

int ibs_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void ibssuitecheck();
void ibssuiteterminate();
void ibssuitekill();
long get_ibs_request_id();

const gwskel::Traits& ibs_gateway_traits();

// One listener line's fields (its word first) against the plant: every
// channel to report goes to `report` with its object id and value, which
// answers the core's code (0: taken). A value the core did not take stays
// owed to it: ibs_owed_reports sends those again, at the reports' own pace.
using IbsReport = std::function<int(int64_t object_id, const std::string& value)>;
void ibs_listener_line(ibsplant& plant, std::span<const std::string_view> fields, const IbsReport& report);
void ibs_owed_reports(ibsplant& plant, const IbsReport& report);
