// The ECHOBUS set's tables as the poller reads them: the modules marked for
// polling, loaded from the main database manager. The other loaders
// (modules, channels, zones) serve a gateway body that no build carries.
#pragma once

#include <string>

#include "echobus_polling.h"

inline constexpr const char* HVRA_ECHOBUSGATEWAY_ECHOBUSMODULES = "HVRA_ECHOBUSGATEWAY_ECHOBUSMODULES";

// retrive_echobus_pollingmodules: every card's analog and digital record set
// up anew, then filled from the rows of `view` that are readable and carry
// "POLLING_TIMER=" in OPTIONALP. A row that does not read is skipped with its
// line; a failed query leaves the tables empty. The counts are the records
// filled, -1 when the view gave none.
void retrive_echobus_pollingmodules(const std::string& view, echobus::PolledCards& analog, int& analog_count,
                                    echobus::PolledCards& digital, int& digital_count);

// The polling time of an OPTIONALP text: the value after "POLLING_TIMER="
// (blanks, tabs and "=" skipped, cut at a blank or tab, at most 5
// characters); none without the tag or a whole number.
std::optional<int> polling_timer_of(std::string_view optionalp);
