// The daemon's one request to the core: a value learned from the panel set on
// one object (SERVICE_RUNONELEMENT, SETVALUE), with the panel object as the
// caller so that the core does not call the runner back for it.
#pragma once

#include <string>

namespace ForPELLIX {
// 0 when the core answered FSMC-000, else -1. Nothing is logged or retried.
int RunOnElementForPELLIX(long callerid, long destinationid, const std::string& newvalue);
}  // namespace ForPELLIX
