// The SMS spool gateway: the gateway skeleton for an SMS spool daemon outside
// the suite. SENDSMSTOOLDATAGRAM hands a message to a section's speaker,
// which writes it as a file into the daemon's outgoing folder;
// RECVSMSTOOLDATAGRAM (from whatever receives messages on the box) is looked
// up by the sender's number among the phones and reported to the core as
// RECEIVESMSDATAGRAM, the client waiting for the core's answer.
//
// Started by the supervisor's start_SMSTOOLGateway. Fatal as for every
// gateway (gateway_skeleton.h). Its children are restarted without limit.
//
// Kept as first described, and worth knowing:
// - Answer 0 to SENDSMSTOOLDATAGRAM means "handed to the speaker", not "file
//   written": a speaker that fails on the spool folder loses that message.
// - RECVSMSTOOLDATAGRAM trusts its caller: the socket is open to the suite's
//   group only.
// Where it differs: a value holding "|" or a control character is refused as
// malformed (no answer), so a message with a "|" is not cut but refused; the
// malformed-request line has one blank before "tag" for every tag.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "gateway_skeleton.h"

using t_smstoolgateway = gwskel::Section;
using t_smstoolgatewaylow = gwskel::SectionLow;

// Answers of the gateway on its command socket (block 801-900).
namespace smst {
inline constexpr int kBase = 800;
inline constexpr int kDone = 0;
inline constexpr int kCoreRefused = 806;
inline constexpr int kRequestNotServed = 808;
inline constexpr int kWriteFailed = 809;
inline constexpr int kNoSection = 810;
inline constexpr int kNoObject = 811;
inline constexpr int kQueryFailed = 812;
inline constexpr int kSplitFailed = 813;
inline constexpr int kSeveralObjects = 814;
}  // namespace smst

// The process body; never returns.
[[noreturn]] void perform_SMSTOOLGateway(pid_t watchdog_process);

void parse_smstool_table(const std::string& tablename, std::vector<t_smstoolgateway>& smstoolgateways,
                         int& numsmstoolgateways);
const char* get_smstoolproperty_byname(const char* name, const t_smstoolgateway& gateway);
int smstool_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void smstoolsuitecheck();
void smstoolsuiteterminate();
void smstoolsuitekill();
long get_smstool_request_id();

// The gateway's traits, for tests that run it.
const gwskel::Traits& smstool_gateway_traits();
