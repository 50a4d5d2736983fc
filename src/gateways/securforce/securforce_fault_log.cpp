// The decode faults' log lines (see securforce_fault_log.h).
#include "securforce_fault_log.h"

#include <string>

#include "logging.h"

namespace paneldec {

void log_build_fault(const char* head, bool unsupported_command, char type, char command) {
    if (unsupported_command) warning("%s: Unsupported message command '%c'", head, command);
    else warning("%s: Unsupported message type '%c'", head, type);
}

void log_fault(const FaultLog& family, const DecoderRow& row, DecodeFault fault, int number, int lowest, int highest,
               std::string_view payload, const char* portion, std::string_view digits) {
    switch (fault) {
        case DecodeFault::None: break;
        case DecodeFault::EmptyPayload:
            error("%s->%s error: payload parameter is null or empty", family.file, row.name);
            break;
        case DecodeFault::PlantBound:
            error("%s->%s error: index %d is out of plant bound [%d;%d]", family.file, row.name, number, lowest,
                  highest);
            break;
        case DecodeFault::PanelBound:
            error("%s->%s error: index %d is out of %s specifications bound [1;%d]", family.file, row.name, number,
                  family.bus, row.upper);
            break;
        case DecodeFault::Short:
            error("%s->%s error: payload '%s' carries no byte for index %d", family.file, row.name,
                  std::string(payload).c_str(), number);
            break;
        case DecodeFault::BadDigits:
            error("%s->%s error: invalid numeric argument for payload portion (%s) '%s'", family.file, row.name,
                  portion, std::string(digits).c_str());
            break;
    }
}

}  // namespace paneldec
