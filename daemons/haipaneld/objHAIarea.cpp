#include "objHAIarea.h"

#include <syslog.h>

#include "hai_command_value.h"
#include "mydebug.h"

namespace {

// The area's alarm bits and the value object each one sets. Bit 3 (the
// auxiliary alarm) has no object, but like every bit it turns the reported
// mode into the alarm mode.
struct AlarmRow {
    int bit;
    int tag;
    const char* what;
};
constexpr AlarmRow kAlarms[] = {
    {0, 2, "burglary"}, {1, 3, "fire"}, {2, 4, "gas"}, {4, 5, "freeze"}, {5, 7, "water"}, {6, 8, "duress"},
    {7, 9, "temperature"},
};

constexpr int kAreaStatus = 1;
constexpr int kAreaCmd = 10;
constexpr int kLowestMode = 0;   // disarmed
constexpr int kHighestMode = 6;  // night delayed
constexpr uint8_t kModeCommand = 48;

constexpr int kZoneStatus = 1;
constexpr int kZoneLatched = 2;
constexpr int kZoneArming = 3;
constexpr int kZoneCmd = 4;
constexpr uint8_t kBypass = 4;
constexpr uint8_t kRestore = 5;

// The zone's combined state: the condition, overridden row by row in this
// order, so that a later row wins over an earlier one.
enum class ZoneField { Latched, Arming };
struct CombinedRow {
    ZoneField field;
    int low, high;  // the field's values for which the row applies
    int state;
};
constexpr CombinedRow kCombined[] = {
    {ZoneField::Arming, 1, 1, 3},   // armed
    {ZoneField::Latched, 1, 1, 4},  // tripped, wins over armed
    {ZoneField::Latched, 2, 2, 5},  // latched alarm, wins over armed
    {ZoneField::Arming, 2, 3, 6},   // bypassed, wins over everything
};

// The call's object when it is this container's command object, else null.
objHAIgeneric* called(const objHAIchild& container, int cmdtag, const long* object_id) {
    if (!object_id || *object_id == container.getobjid()) return nullptr;
    objHAIgeneric* cmd = container.child(cmdtag);
    return cmd && cmd->getobjid() == *object_id ? cmd : nullptr;
}

}  // namespace

int objHAIarea::update(mydebug* debug, int mode, int alarms, int, int) {
    const int reported = alarms > 0 ? kAlarmMode : mode;
    if (objHAIgeneric* status = child(kAreaStatus)) status->SendRunOnElement(debug, reported);
    if (objHAIgeneric* cmd = child(kAreaCmd)) cmd->update(debug, reported);
    value = alarms;
    int result = 0;
    for (const AlarmRow& row : kAlarms)
        if (objHAIgeneric* alarm = child(row.tag)) result = alarm->SendRunOnElement(debug, (alarms >> row.bit) & 1);
    return result;
}

int objHAIarea::RunOnElementHandling(int haisessionID, int usercode, const long* object_id, const std::string& Value) {
    if (!called(*this, kAreaCmd, object_id)) return 0;
    const auto mode = haivalue::whole(Value);
    if (!mode || *mode < kLowestMode || *mode > kHighestMode) return 2;
    // The "cmd" object keeps its value: the area's next status sets it.
    return sendcommand(haisessionID, static_cast<uint8_t>(kModeCommand + *mode), static_cast<uint8_t>(usercode));
}

void objHAIarea::print(mydebug* debug) const {
    if (!debug) return;
    debug->debug("AreaID %ld, AreaNAME <%s>, AreaMSP <%s>", objid, textof(texts.name), textof(texts.msp));
    printchilds(debug);
}

int objHAIzone::combined(int condition, int latched, int arming) {
    int state = condition;
    for (const CombinedRow& row : kCombined) {
        const int field = row.field == ZoneField::Latched ? latched : arming;
        if (field >= row.low && field <= row.high) state = row.state;
    }
    return state;
}

int objHAIzone::update(mydebug* debug, int status, int) {
    if (debug) debug->debug("Entering into ::update(...)");
    value = status;
    const int condition = status & 0x03;
    const int latched = (status >> 2) & 0x03;
    const int arming = (status >> 4) & 0x03;
    int result = 0;
    objHAIgeneric* current = child(kZoneStatus);
    // The condition goes to the database and the combined state to the core
    // on the same object: while the two differ, every status writes and
    // reports again, because the held value alternates between them.
    if (current) current->update(debug, condition);
    if (objHAIgeneric* object = child(kZoneLatched); object && latched <= 2)
        result = object->SendRunOnElement(debug, latched);
    if (objHAIgeneric* object = child(kZoneArming)) result = object->SendRunOnElement(debug, arming);
    if (objHAIgeneric* cmd = child(kZoneCmd)) cmd->update(debug, arming <= 1 ? 1 : 0);
    if (current && condition <= 2) result = current->SendRunOnElement(debug, combined(condition, latched, arming));
    return result;
}

int objHAIzone::RunOnElementHandling(int haisessionID, int usercode, const long* object_id, const std::string& Value) {
    if (!called(*this, kZoneCmd, object_id)) return 0;
    const auto number = haivalue::whole(Value);
    if (!number || (*number != 0 && *number != 1)) return 2;
    return sendcommand(haisessionID, *number == 0 ? kBypass : kRestore, static_cast<uint8_t>(usercode));
}

void objHAIzone::print(mydebug* debug) const {
    if (!debug) return;
    debug->debug("ZoneID %ld, ZoneNAME <%s>, ZoneMSP <%s>", objid, textof(texts.name), textof(texts.msp));
    printchilds(debug);
}
