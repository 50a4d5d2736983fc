#include "objHAIunit.h"

#include <syslog.h>

#include <array>
#include <climits>
#include <initializer_list>
#include <span>

#include "Tarsel02.h"
#include "db_request.h"
#include "hai_command_value.h"
#include "mydebug.h"

namespace {

// The values a status gives, each with its reported tag; the command
// object's tag is ten above.
enum UnitValue { OnOff, Dimmer, Scene, Level, Counter, Brightness, kValues };
constexpr int kUnitTag[kValues] = {1, 2, 3, 4, 5, 6};
constexpr int kUnitCmdOffset = 10;
constexpr int kUnset = -1;

constexpr uint16_t types(std::initializer_list<int> list) {
    uint16_t bits = 0;
    for (int t : list) bits = static_cast<uint16_t>(bits | (1u << t));
    return bits;
}
constexpr bool has(uint16_t bits, int type) { return type >= 0 && type < 16 && (bits >> type) & 1u; }

// One reading of a status: for a status from `low` to `high`, on/off takes
// `onoff` (kUnset: nothing) and `derived` (when not kValues) takes the
// status less `offset`.
struct Reading {
    int low, high;
    int onoff;
    UnitValue derived;
    int offset;
};

// Status readings by unit type, and the order in which the values are
// reported (tags 1 to 6 first, then the command objects in the same order).
struct TypeRow {
    uint16_t types;
    std::span<const Reading> readings;
    std::span<const UnitValue> order;
};

constexpr Reading kByOnOff[] = {{INT_MIN, 0, 0, kValues, 0}, {1, INT_MAX, 1, kValues, 0}};
constexpr Reading kAlcDimmer[] = {
    {0, 0, 0, kValues, 0}, {1, 1, 1, kValues, 0}, {100, 100, 0, Level, 100}, {101, 200, 1, Level, 100}};
constexpr Reading kDimmer4[] = {
    {2, 2, 0, kValues, 0}, {3, 3, 1, kValues, 0}, {100, 100, 0, Level, 100}, {101, INT_MAX, 1, Level, 100}};
// A counter outside 0 to 255 is read but never reported: no reading.
constexpr Reading kCounter[] = {{0, 255, kUnset, Counter, 0}};
constexpr Reading kSceneUnit[] = {{0, 0, 0, kValues, 0},
                                  {1, 1, 1, kValues, 0},
                                  {2, 14, kUnset, Scene, 1},
                                  {17, 26, kUnset, Dimmer, 16},
                                  {33, 42, kUnset, Brightness, 32}};
constexpr Reading kLevelUnit[] = {{0, 0, 0, kValues, 0},
                                  {1, 1, 1, kValues, 0},
                                  {17, 26, kUnset, Dimmer, 16},
                                  {33, 42, kUnset, Brightness, 32},
                                  {100, 200, 0, Level, 100}};

constexpr UnitValue kOnOffOrder[] = {OnOff};
constexpr UnitValue kOnOffLevelOrder[] = {OnOff, Level};
constexpr UnitValue kCounterOrder[] = {Counter};
constexpr UnitValue kSceneOrder[] = {OnOff, Scene, Dimmer, Brightness};
constexpr UnitValue kLevelOrder[] = {OnOff, Level, Dimmer, Brightness};

constexpr int kAlcType = 3;
const TypeRow kTypes[] = {
    {types({1, 2, 5}), kByOnOff, kOnOffOrder},
    {types({3}), kAlcDimmer, kOnOffLevelOrder},
    {types({4}), kDimmer4, kOnOffLevelOrder},
    {types({6}), kCounter, kCounterOrder},
    {types({7}), kSceneUnit, kSceneOrder},
    {types({8}), kLevelUnit, kLevelOrder},
};

// The command branches, tried in this order; the first whose command object
// was called and whose type list holds the unit's type takes the call.
// Command code: `code`, plus the number when `code_adds`; parameter 1: the
// number plus `parameter_adds`, or 0 when not `parameter_is_number`.
struct Branch {
    const char* mark;
    int tag;
    uint16_t types;
    int low, high;
    uint8_t code;
    bool code_adds;
    bool parameter_is_number;
    int parameter_adds;
};
constexpr int kLevelTag = 14;
constexpr int kOnOffCmdTag = 11;
constexpr uint8_t kOff = 0;
const Branch kBranches[] = {
    {"TROVATA ONOFF1", 11, types({0, 1, 2, 3, 4, 5, 8}), 0, 1, 0, true, false, 0},
    {"TROVATA ONOFF2", 11, types({0, 7}), 0, 1, 20, false, true, 0},
    {"TROVATA LEVEL", kLevelTag, types({0, 3, 4, 7, 8}), 0, 100, 9, false, true, 0},  // 0 is the off command
    {"TROVATA COUNTER", 15, types({0, 6}), 0, 255, 12, false, true, 0},
    {"TROVATA DIMMER", 12, types({0, 3, 4, 8}), 0, 9, 16, true, true, 0},
    {"TROVATA BRIGHTNESS", 16, types({0, 3, 4, 8}), 0, 9, 32, true, true, 0},
    {"TROVATA SCENE", 13, types({0, 7}), 1, 12, 14, false, true, 1},
};

}  // namespace

objHAIunit::objHAIunit(long centralobjid, long id) : objHAIchild(centralobjid, id, haitags::kUnit) {
    const std::string query =
        "SELECT O.VALUES_TYPE AS VALUES_TYPE FROM HVRAD_OBJECT O WHERE O.ID='" + Tarsel02::LongToString(id) + "';";
    libenvdb::db_request request(kHaiMainDatabase, query.c_str());
    if (request.get_rows_num() != 1 || request.get_fields_num() != 1) return;
    const char* type = request.mapselectresults.begin()->second["VALUES_TYPE"];
    unittype = Tarsel02::StringToInteger(type ? type : "");
}

int objHAIunit::update(mydebug* debug, int status, int) {
    syslog(LOG_DEBUG, "Azione su UNIT %s, di tipo %d, con valore %d", textof(texts.msp), unittype, status);
    const TypeRow* row = nullptr;
    for (const TypeRow& r : kTypes)
        if (has(r.types, unittype)) row = &r;
    if (!row) return 0;

    std::array<int, kValues> values;
    values.fill(kUnset);
    for (const Reading& reading : row->readings) {
        if (status < reading.low || status > reading.high) continue;
        if (reading.onoff != kUnset) values[OnOff] = reading.onoff;
        if (reading.derived != kValues) values[reading.derived] = status - reading.offset;
    }
    if (unittype == kAlcType)
        syslog(LOG_DEBUG, "ALC DIMMER value_onoff %d value_level %d", values[OnOff], values[Level]);

    for (UnitValue v : row->order)
        if (objHAIgeneric* object = child(kUnitTag[v]); object && values[v] != kUnset)
            object->SendRunOnElement(debug, values[v]);
    for (UnitValue v : row->order)
        if (objHAIgeneric* object = child(kUnitTag[v] + kUnitCmdOffset); object && values[v] != kUnset)
            object->update(debug, values[v]);
    return 0;
}

int objHAIunit::RunOnElementHandling(int haisessionID, int, const long* object_id, const std::string& Value) {
    if (!object_id) return 0;
    if (*object_id == objid) syslog(LOG_DEBUG, "Trovata Unit %ld", objid);
    for (const Branch& branch : kBranches) {
        objHAIgeneric* cmd = child(branch.tag);
        if (!cmd || cmd->getobjid() != *object_id || !has(branch.types, unittype)) continue;
        syslog(LOG_DEBUG, "%s", branch.mark);
        const auto number = haivalue::whole(Value);
        if (!number || *number < branch.low || *number > branch.high) {
            if (number && branch.tag == kOnOffCmdTag) syslog(LOG_DEBUG, "Non gestito il valore %ld", static_cast<long>(*number));
            return 2;
        }
        const int n = static_cast<int>(*number);
        if (branch.tag == kLevelTag) {
            cmd->setvalue(n);
            if (n == 0) {
                if (objHAIgeneric* onoff = child(kOnOffCmdTag)) onoff->update(nullptr, 0);
                return sendcommand(haisessionID, kOff, 0);
            }
        }
        const auto code = static_cast<uint8_t>(branch.code + (branch.code_adds ? n : 0));
        const auto parameter = static_cast<uint8_t>(branch.parameter_is_number ? n + branch.parameter_adds : 0);
        const int result = sendcommand(haisessionID, code, parameter);
        cmd->setvalue(n);
        return result;
    }
    return 0;
}

void objHAIunit::print(mydebug* debug) const {
    if (!debug) return;
    debug->debug("UnitID %ld, UnitNAME <%s>, UnitMSP <%s>, UnitType <%d>", objid, textof(texts.name),
                 textof(texts.msp), unittype);
    printchilds(debug, &haitags::kUnit);
}
