// The Elkron gateway. Its process body serves nothing: it logs once that it
// is unsupported and sleeps until the supervisor's SIGTERM. The family's
// frame (four sections of "ELKRONDEFAULT" children, restarts without limit,
// no SIGCHLD handler) is a traits record on the gateway skeleton, with its
// operations under their names, for a body that would run it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "gateway_skeleton.h"

inline constexpr int kElkronSections = 4;

const gwskel::Traits& elkron_gateway_traits();

[[noreturn]] void perform_ELKRONGateway(pid_t watchdog_process);
int elkron_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void elkronsuitecheck();
void elkronsuiteterminate();
void elkronsuitekill();
long get_elkron_request_id();
int parse_elkron_table(const std::string& tablename, std::vector<gwskel::Section>& elkrongateways,
                       int& numelkrongateways);
const char* get_elkronproperty_byname(std::string_view name, const gwskel::Section& gateway);
