// The EIBD gateway's communication sections, read through the gateway
// skeleton's section loader (its lines name "parse_eibd_table").
#pragma once

#include <span>
#include <string>

#include "gateway_skeleton.h"

// The enabled "EIBD" sections of the process-table row `process_id` that
// have properties in `tablename`, at most as many as `sections` holds (the
// rest are skipped with a warning). `count` is the number written, or the
// reader's -1 when the manager answered no section row.
void parse_eibd_table(const std::string& tablename, std::span<gwskel::Section> sections, int& count,
                      int process_id);
