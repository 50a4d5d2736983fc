/*
 * Keeps a tree of thermoregulation nodes in step with both the bus and the core. Loading runs from
 * AddObject through database rows to containers, their data points and the links between zones and
 * central units; Objects then indexes the nodes by id for all later work. A bus frame passes
 * through ReadThermoFrame, matches and apply, which reports changed values to the core. A call
 * from the core passes through CallFromCore to command, which picks a table row, tests its
 * conditions and sends its frames. Polling has to be called regularly, because it releases the
 * delayed set-points and repeats the status requests.
 */
#include "scs_who4_library.h"

#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "OpenWebNetClass.h"
#include "Tarsel02.h"
#include "box_places.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "scs_who_rows.h"

namespace LOCAL_SCSWho4 {

namespace {

constexpr const char* kCoreSocket = HVRA_FSMCORE_SOCKET;
constexpr const char* kObjectQuery = " select * from hvrad_object where id like XXX;";
// The names in this select list matter: AddLoadedChildren looks the columns up by their
// upper-cased headers and skips every row when a required one is absent. OPTIONALP is needed only
// by actuators and pumps, for their WHERE_N2 tag.
constexpr const char* kChildrenQuery =
    " select o.ID,o.MSP,o.CURRENT_VALUE,o.VALUES_TYPE,o.optionalp,o.description,o.phpclass from hvrad_object o "
    "inner join hvrad_object_relation r on o.id=r.childobj_id where type not like \"GROUP\" and o.phpclass like "
    "'hvraScs%' and o.phpclass not like \"hvraScsGateway\" and r.parentobj_id=XXX;";

// Keys are stored in upper case, so find must be given an upper-case key. It returns null for an
// absent tag, which keeps "absent" apart from "present but empty".
struct Tags {
    std::map<std::string, std::string> values;
    bool bad = false;  // some item was not a "key=value" pair
    const std::string* find(const char* key) const {
        const auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    }
};

// Splits "where_type=2|where_n1=5" into WHERE_TYPE -> "2" and WHERE_N1 -> "5". An item that does
// not split into exactly two parts is skipped and sets bad, while the other items are still read;
// a repeated key keeps its last value.
Tags parse_tags(const std::string& optionalp) {
    Tags tags;
    for (const std::string& item : Tarsel02::Explode(optionalp, "|", "'", 1)) {
        const Tarsel02::StringList pair = Tarsel02::Explode(item, "=", "'", 1);
        if (pair.size() != 2) {
            syslog(LOG_DEBUG, "Optional Pairs Failed");
            tags.bad = true;
            continue;
        }
        tags.values[Tarsel02::ToUpperCase(pair[0])] = Tarsel02::ToUpperCase(pair[1]);
    }
    return tags;
}

// The fallback text is static so that the returned reference stays valid after the call. A missing
// column therefore reads the same as an empty cell; callers that must tell them apart check the
// columns first.
const std::string& cell(const std::map<std::string, std::string>& row, const char* column) {
    static const std::string none;
    const auto it = row.find(column);
    return it == row.end() ? none : it->second;
}

int32_t as_id(const std::string& text) { return static_cast<int32_t>(Tarsel02::StringToLong(text)); }

// The first of `columns` that `rows` lacks, or null.
const char* first_missing(const ThermoRows& rows, std::initializer_list<const char*> columns) {
    // The order of the list decides which name is logged when several columns are absent.
    for (const char* column : columns)
        if (!rows.Has(column)) return column;
    return nullptr;
}

// An actuator's or a pump's number inside its zone, from its WHERE_N2 tag;
// false (logged) without one.
bool read_number(ThermoNode& node, const Tags& tags, const std::string& valuesType) {
    const std::string* n2 = tags.find("WHERE_N2");
    if (n2 == nullptr) {
        syslog(LOG_DEBUG, "Non ho trovato il campo %s", "WHERE_N2");
        return false;
    }
    syslog(LOG_DEBUG, "WHO4_DB_OPTIONALP_WHERE_N2= \"%s\"", n2->c_str());
    // TypeCode must already hold the kind when this runs, because the kind selects the field to
    // fill. Only actuators and pumps are passed in, so the other branch means a pump. ValuesType
    // is set for actuators alone, where it later selects the status conversion.
    if (node.Kind() == kActuator) {
        node.ActuatorNumber = *n2;
        node.ValuesType = Tarsel02::StringToInteger(valuesType);
    } else {
        node.PumpNumber = *n2;
    }
    return true;
}

}  // namespace

// Data points are keyed by ordinal x 256, so a set-point is found under 26 x 256 = 6656. The zones
// of a central unit share this map under the small keys 7, 8, 9 and 16, which no ordinal from the
// kind list can produce.
ThermoNode* ThermoNode::Child(int ordinal) const {
    const auto it = ChildrenByKind.find(KindCode(ordinal));
    return it == ChildrenByKind.end() ? nullptr : it->second;
}

bool ThermoRows::Has(const std::string& column) const {
    for (const auto& name : Columns)
        if (name == column) return true;
    return false;
}

// Copies the result into plain strings, so the request can be released afterwards. Columns comes
// from the headers and not from the rows, so Has also answers for a result without rows. A null
// cell becomes an empty text.
ThermoRows ThermoRows::From(libenvdb::db_request& request) {
    ThermoRows out;
    for (const auto& [index, header] : request.selectresultheaders) out.Columns.push_back(Tarsel02::ToUpperCase(header));
    for (auto& [index, row] : request.mapselectresults) {
        std::map<std::string, std::string> cells;
        for (const auto& [position, header] : request.selectresultheaders) {
            const char* value = row[header];
            cells.emplace(Tarsel02::ToUpperCase(header), value != nullptr ? value : "");
        }
        out.Rows.push_back(std::move(cells));
    }
    return out;
}

// Send and Now are replaceable functions, with the bus link and the system clock as defaults. The
// default Send looks at Link on each call, so a link attached after construction is used, and
// frames are dropped while there is none.
LOCAL_SCSWho::LOCAL_SCSWho() : SCSWhos(4, "Termoregolazione", "14.3") {
    Send = [this](const std::string& frame, bool polling) {
        if (Link == nullptr) return;
        if (polling)
            Link->OWN_Send_Polling(frame);
        else
            Link->OWN_Send(frame);
    };
    Now = [] { return static_cast<int64_t>(std::time(nullptr)); };
}

// Hands one value to the core as a SETVALUE request. Nothing is reported once the stop flag is 1,
// and a ReportSink, when set, takes the place of the core request altogether. The caller id
// travels last in the parameters, so their order must be kept.
void LOCAL_SCSWho::ReportThermoValue(int callerId, int objectId, const std::string& value) {
    if (StopFlag != nullptr && *StopFlag == 1) return;
    if (ReportSink) {
        ReportSink(callerId, objectId, value);
        return;
    }
    const std::vector<std::string> params = {std::to_string(objectId), "SETVALUE",    value,
                                             "NO-OPTIONALS",           "NO-HASHCODE", std::to_string(callerId)};
    // Only a core that cannot be reached is fatal; an answer that refuses
    // the report is not examined.
    if (fsmcore_request(kCoreSocket, fsmreq::SERVICE_RUNONELEMENT, params, nullptr, FSMCORE_WAITTIME) ==
        FSMCORE_CLIENT_NOCONNECTION) {
        // The text holds one Latin-1 byte for an accented letter. The space after \xE8 also ends
        // the escape, which would otherwise swallow a following hexadecimal digit.
        syslog(LOG_DEBUG, "FSM Fallita, Probabilmente hvrad \xE8 down, Termino l'esecuzione\n");
        std::exit(255);
    }
    syslog(LOG_DEBUG, " FSM ESEGUITO\n");
}

// owned_ holds the node for good, while Objects, Parent and the child maps hold bare pointers to
// it. Id must be set before the call because it is the index key. A second node with the same id
// takes over the index entry, and pointers to the first stay valid since that one remains owned.
ThermoNode* LOCAL_SCSWho::keep(std::unique_ptr<ThermoNode> node) {
    ThermoNode* kept = node.get();
    owned_.push_back(std::move(node));
    Objects[kept->Id] = kept;
    return kept;
}

// A zone joins a central unit whose number is its own or up to three below;
// any other pair stays apart.
void LOCAL_SCSWho::link_zone(ThermoNode* zone, ThermoNode* unit) {
    const int difference = Tarsel02::StringToInteger(zone->Where) - Tarsel02::StringToInteger(unit->Where);
    // The difference picks the key: unit 1 with zone 3 gives 2, so the zone is stored under 9;
    // zone 5 gives 4 and is not linked. The same four keys are walked in command, so both lists
    // must change together.
    static constexpr int kKeys[] = {7, 8, 9, 16};
    if (difference < 0 || difference > 3) return;
    unit->ChildrenByKind[kKeys[difference]] = zone;
    zone->Parent = unit;
}

// Loads one object and then, for a container, its data points. An id that is already indexed is
// left untouched, so repeated calls neither reload nor duplicate it. A plain object ends after the
// first query, as AddLoadedObject returns null for it.
void LOCAL_SCSWho::AddObject(SCSClasses::SCSObjectNode* node) {
    if (node == nullptr) {
        SCSClasses::ScsNullObjectNotice(WhoNumber);
        return;
    }
    if (Objects.count(node->Id) != 0) return;
    syslog(LOG_DEBUG, "Creo Query per ricercare tutti i dettagli dell'oggetto");
    std::string sql = kObjectQuery;
    auto request = SCSClasses::RunSQLTemplate(sql, std::to_string(node->Id));
    if (!request) return;
    ThermoNode* container = AddLoadedObject(ThermoRows::From(*request));
    request.reset();
    if (container == nullptr) return;
    sql = kChildrenQuery;
    request = SCSClasses::RunSQLTemplate(sql, std::to_string(container->Id));
    if (!request) return;
    AddLoadedChildren(container, ThermoRows::From(*request));
}

// Returns the new node only for a container. Null covers both a rejected row and a plain object
// that was kept successfully, so it must not be read as failure. The WHERE_TYPE tag is required in
// both cases, though only a container uses its value.
ThermoNode* LOCAL_SCSWho::AddLoadedObject(const ThermoRows& object) {
    if (const char* missing = first_missing(object, {"ID", "CURRENT_VALUE", "MSP", "OPTIONALP", "TYPE", "DESCRIPTION"})) {
        syslog(LOG_DEBUG, "Oggetto non valido: manca: %s", missing);
        return nullptr;
    }
    if (object.Rows.empty()) return nullptr;
    const auto& row = object.Rows.front();
    auto node = std::make_unique<ThermoNode>();
    const Tags tags = parse_tags(cell(row, "OPTIONALP"));
    const std::string* whereType = tags.find("WHERE_TYPE");
    if (whereType == nullptr) return nullptr;

    if (cell(row, "TYPE") != "CONTAINER") {
        node->Id = as_id(cell(row, "ID"));
        node->Msp = cell(row, "MSP");
        node->CurrentValue = cell(row, "CURRENT_VALUE");
        const std::string& description = cell(row, "DESCRIPTION");
        const int kind = ThermoKindOf(description);
        if (kind == kNoKind) {
            syslog(LOG_DEBUG, "%s Nessuna Corrispondenza Trovata", description.c_str());
            return nullptr;
        }
        // No class is added, so a plain object stays in class 0 and its Kind alone tells what it
        // is.
        node->TypeCode = KindCode(kind);
        // A plain actuator or pump is kept only when its tags read whole.
        if (kind == kActuator || kind == kPump) {
            const Tags again = parse_tags(cell(row, "OPTIONALP"));
            if (again.bad || !read_number(*node, again, cell(row, "VALUES_TYPE"))) return nullptr;
        }
        const ThermoNode* kept = keep(std::move(node));
        syslog(LOG_DEBUG, "Added CHILD ID %ld, to WHO library 4", static_cast<long>(kept->Id));
        return nullptr;
    }

    if (const std::string* level = tags.find("LEVEL")) {
        const int32_t number = Tarsel02::StringToInteger(*level);
        // A level outside 1 to 15 is ignored and the node keeps its default. The text itself is
        // stored, because matches compares it with the frame's level as text.
        if (number >= 1 && number <= 15) node->Level = *level;
    }
    node->Id = as_id(cell(row, "ID"));
    const int whereTypeNumber = Tarsel02::StringToInteger(*whereType);
    syslog(LOG_DEBUG, "%s ha valore %d", "WHERE_TYPE", whereTypeNumber);
    const std::string* n1 = tags.find("WHERE_N1");
    const std::string* n2 = tags.find("WHERE_N2");
    // Central units, zones and central zones are addressed by their
    // WHERE_N1 number, as slave probes are: one fixed address would make
    // every zone after the first unreachable.
    switch (whereTypeNumber) {
        case 1:
        case 2:
        case 104:
        case 105:
        case 102:
            syslog(LOG_DEBUG, "%s ha valore %d", "WHERE_TYPE", whereTypeNumber);
            if (n1 == nullptr) return nullptr;
            node->Where = *n1;
            if (whereTypeNumber == 1) {
                node->TypeCode = kCentralUnitClass;
            } else {
                node->TypeCode = whereTypeNumber == 102 ? kCentralZoneClass : kZoneClass;
                // Probe "0" marks the zone's own probe: matches accepts it, or an empty probe, for
                // a master probe address, while a slave probe carries its own number.
                node->Probe = "0";
            }
            break;
        case 3:
            syslog(LOG_DEBUG, "%s ha valore %d", "WHERE_TYPE", whereTypeNumber);
            if (n1 == nullptr || n2 == nullptr) return nullptr;
            node->TypeCode = kSlaveProbeClass;
            node->Where = *n1;
            node->Probe = *n2;
            break;
        default: syslog(LOG_DEBUG, "ESCO"); return nullptr;
    }
    ThermoNode* container = keep(std::move(node));
    // Linking looks only at what is loaded: whichever of a zone and its
    // central unit comes second joins them.
    if (container->TypeCode == kCentralUnitClass) {
        for (auto& [id, other] : Objects)
            if (other->TypeCode == kZoneClass) link_zone(other, container);
    } else if (container->TypeCode == kZoneClass) {
        for (auto& [id, other] : Objects)
            if (other->TypeCode == kCentralUnitClass) link_zone(container, other);
    }
    syslog(LOG_DEBUG, "Added ID %ld, to WHO library 4", static_cast<long>(container->Id));
    return container;
}

// Turns each row into a data point of the container. A row of unknown kind, or an actuator or pump
// without its number, is dropped while the remaining rows still load.
void LOCAL_SCSWho::AddLoadedChildren(ThermoNode* container, const ThermoRows& children) {
    const char* missing = first_missing(children, {"DESCRIPTION", "MSP", "ID", "CURRENT_VALUE", "VALUES_TYPE"});
    for (const auto& row : children.Rows) {
        if (missing != nullptr) {
            syslog(LOG_DEBUG, "Non ho trovato il campo %s", missing);
            continue;
        }
        auto child = std::make_unique<ThermoNode>();
        child->Parent = container;
        // Where and Probe are copied so that matches can test a data point by itself, without
        // going to its parent.
        child->Where = container->Where;
        child->Probe = container->Probe;
        child->TypeCode = container->Class();
        child->Id = as_id(cell(row, "ID"));
        child->Msp = cell(row, "MSP");
        child->CurrentValue = cell(row, "CURRENT_VALUE");
        const std::string& description = cell(row, "DESCRIPTION");
        const int kind = ThermoKindOf(description);
        if (kind == kNoKind) {
            syslog(LOG_DEBUG, "%s Nessuna Corrispondenza Trovata", description.c_str());
            continue;
        }
        // Class and kind share one number: a zone's set-point becomes 3 + 26 x 256 = 6659. The
        // class must already be in place, as the kind is added to it.
        child->TypeCode += KindCode(kind);
        syslog(LOG_DEBUG, "TipoChildTrovato: %s", description.c_str());
        if (kind == kActuator || kind == kPump) {
            if (!children.Has("OPTIONALP")) {
                syslog(LOG_DEBUG, "Non ho trovato il campo %s", "OPTIONALP");
                continue;
            }
            if (!read_number(*child, parse_tags(cell(row, "OPTIONALP")), cell(row, "VALUES_TYPE"))) continue;
        }
        ThermoNode* kept = keep(std::move(child));
        // With two children of the same kind the map keeps the later one, while ChildNodes lists
        // both.
        container->ChildrenByKind[KindCode(kind)] = kept;
        container->ChildNodes.push_back(kept);
        syslog(LOG_DEBUG, "Added CHILD ID %ld, to WHO library 4", static_cast<long>(kept->Id));
    }
}

// ---- Frames from the bus ---------------------------------------------------------------------

bool LOCAL_SCSWho::matches(const ThermoFrame& frame, const std::string& level, const ThermoNode& node) const {
    const ThermoAddress& a = frame.Address;
    if (a.Class == ThermoAddressClass::None) return false;
    // A mask of 0 lets every class pass. Otherwise the node's class must have its bit set, so a
    // zone (class 3) needs bit value 8. The test against 32 comes first because shifting a 32-bit
    // value that far is undefined.
    const uint32_t classes = ThermoClassesReached(a.Class);
    if (classes != 0 && (node.Class() >= 32 || (classes & (1u << node.Class())) == 0)) return false;
    bool address = true;
    // The address classes that only break here have no number to compare, so for them the class
    // mask and the level alone decide.
    switch (a.Class) {
        case ThermoAddressClass::MasterProbe:
            address = node.Where == a.Zone && (node.Probe.empty() || node.Probe == "0");
            break;
        case ThermoAddressClass::SlaveProbe: address = node.Where == a.Zone && node.Probe == a.Probe; break;
        case ThermoAddressClass::AllProbes: address = node.Where == a.Zone; break;
        case ThermoAddressClass::Pump: address = node.PumpNumber == a.Pump; break;
        case ThermoAddressClass::Actuator: address = node.ActuatorNumber == a.Actuator && node.Where == a.Zone; break;
        case ThermoAddressClass::Unit:
        case ThermoAddressClass::HashZone:
        case ThermoAddressClass::None: break;
    }
    return address && level == node.Level;
}

// Stores and reports only a real change, so a device repeating its status causes no traffic to the
// core.
void LOCAL_SCSWho::update(int runnerId, ThermoNode& node, const std::string& value) {
    if (node.CurrentValue == value) return;
    node.CurrentValue = value;
    ReportThermoValue(runnerId, node.Id, value);
}

void LOCAL_SCSWho::apply(int runnerId, const ThermoFrame& frame, ThermoNode& node) {
    if ((frame.Flags & kActuatorStatus) != 0) {
        // This block only logs which conversion applies; the actuator's value is changed by its
        // row in the loop below.
        syslog(LOG_DEBUG, "ActionUpdateActuatorStatus");
        if (node.Kind() == kActuator) {
            switch (node.ValuesType) {
                case 1: syslog(LOG_DEBUG, ".. CASE 1"); break;
                case 2: syslog(LOG_DEBUG, ".. CASE 2"); break;
                case 3: syslog(LOG_DEBUG, ".. CASE 3"); break;
                case 0: syslog(LOG_DEBUG, ".. CASE 0"); [[fallthrough]];
                default: syslog(LOG_DEBUG, ".. CASE default");
            }
        }
    }
    // One frame can set several flags and so reach a node through more than one row. They run in
    // table order, so the last one that fits decides the final value.
    for (const ThermoStateRow& row : ThermoStateRows()) {
        if ((frame.Flags & row.Flags) == 0 || node.Kind() != row.Kind) continue;
        switch (row.Source) {
            case ThermoValueSource::Carried: update(runnerId, node, frame.Carried); break;
            case ThermoValueSource::Fixed0: update(runnerId, node, "0"); break;
            case ThermoValueSource::Fixed1: update(runnerId, node, "1"); break;
            case ThermoValueSource::Fixed2: update(runnerId, node, "2"); break;
            case ThermoValueSource::Fixed3: update(runnerId, node, "3"); break;
            case ThermoValueSource::Fixed5: update(runnerId, node, "5"); break;
            case ThermoValueSource::Heating: update(runnerId, node, frame.Heating); break;
            case ThermoValueSource::Cooling: update(runnerId, node, frame.Cooling); break;
            case ThermoValueSource::ActuatorTable:
                update(runnerId, node, ThermoActuatorValue(node.ValuesType, frame.Carried));
                break;
        }
        // A set-point that the zone already reaches ends a manual mode: the
        // device went back to automatic.
        if (row.Kind == kSetpoint && node.Parent != nullptr) {
            const ThermoNode* actual = node.Parent->Child(kSetpointActual);
            ThermoNode* mode = node.Parent->Child(kMode);
            // The comparison is between texts: a carried "21.5" equals a stored "21.5" but not
            // "21.50". A mode that is already "5" is left alone, which avoids reporting it again
            // for each repeated set-point.
            if (actual != nullptr && actual->CurrentValue == frame.Carried && mode != nullptr &&
                mode->CurrentValue != "5") {
                mode->CurrentValue = "5";
                ReportThermoValue(runnerId, mode->Id, "5");
            }
        }
    }
}

// Returns 0 for a message of another WHO or for none at all, and -1 for a WHO 4 frame, even when
// the frame was refused or reached no node.
int LOCAL_SCSWho::ParseSCSMessage(int runnerId, SCSClasses::SCSMessage* message) {
    if (message == nullptr || (message->Who != "4" && message->Who != "4#")) return 0;
    const ThermoFrame frame = ReadThermoFrame(*message);
    for (const std::string& note : frame.Notes) syslog(LOG_DEBUG, "%s", note.c_str());
    if (frame.Refused) return -1;
    for (auto& [id, node] : Objects)
        if (matches(frame, message->Level, *node)) apply(runnerId, frame, *node);
    return -1;
}


// ---- Commands from the core ------------------------------------------------------------------

void LOCAL_SCSWho::send(const std::string& frame, bool polling) {
    // The polling flag changes the log text here and is passed on, where the default Send uses it
    // to choose the link's sending method.
    if (polling)
        syslog(LOG_DEBUG, "Messaggio \"%s\"", frame.c_str());
    else
        syslog(LOG_DEBUG, "Invio Comando %s", frame.c_str());
    Send(frame, polling);
}

// False means that the id could not be read or is not loaded. True means only that the node was
// found: command also returns it when a value is rejected, delayed or has no matching row. The
// value is taken by copy, so command can overwrite the node's CurrentValue even when the caller
// passed that same text.
bool LOCAL_SCSWho::CallFromCore(int runnerId, std::string callerId, std::string value, std::string hashCode) {
    // The hash code is a grant's secret: the line only keeps its place.
    syslog(LOG_DEBUG, "CallFromPELLIX: %d,%s,%s,%s", runnerId, callerId.c_str(), value.c_str(), "Not-Printed");
    const std::optional<int32_t> id = Tarsel02::StringToObjectId(callerId);
    if (!id) return false;
    const auto found = Objects.find(*id);
    if (found == Objects.end()) return false;
    return command(runnerId, *found->second, value, hashCode);
}

bool LOCAL_SCSWho::guard_holds(ThermoGuard guard, const ThermoNode* container) const {
    // Without a container, or without the child, nothing counts as set, so each guard except None
    // fails for a node that has no parent.
    const auto set = [container](int kind) {
        const ThermoNode* child = container != nullptr ? container->Child(kind) : nullptr;
        return child != nullptr && !child->CurrentValue.empty();
    };
    switch (guard) {
        case ThermoGuard::None: return true;
        case ThermoGuard::ModeAndSetpointSet: return set(kMode) && set(kSetpoint);
        case ThermoGuard::AutomaticAndSetpointSet: {
            const ThermoNode* automatic = container != nullptr ? container->Child(kAutomatic) : nullptr;
            // A missing automatic child passes, as it stands for "0", but one that exists with an
            // empty value blocks the frames.
            return (automatic == nullptr || !automatic->CurrentValue.empty()) && set(kSetpoint);
        }
        case ThermoGuard::SetpointSet: return set(kSetpoint);
    }
    return false;
}

bool LOCAL_SCSWho::command(int runnerId, ThermoNode& node, const std::string& value, const std::string& hashCode) {
    // Rows are gathered before any is chosen, because the value rule and the digit test depend on
    // the whole group and not on the row finally taken.
    std::vector<const ThermoCommandRow*> rows;
    for (const ThermoCommandRow& row : ThermoCommandRows())
        if (row.Class == node.Class() && row.Kind == node.Kind()) rows.push_back(&row);
    // A probe, a plain object or a kind without rows: found, and nothing done.
    if (rows.empty()) return true;

    // The rows of one class and kind share their value rule.
    const ThermoValue rule = rows.front()->Value;
    std::string v = rule == ThermoValue::FanSpeed ? ExchangeFanSpeed(value) : value;
    // Only frames with {V} put the value in as it is. A set-point row that uses just {T} skips the
    // digit test, so "21.5" is not turned away for its point.
    bool framed = false;
    for (const ThermoCommandRow* row : rows)
        for (const char* pattern : row->Frames) framed = framed || std::strstr(pattern, "{V}") != nullptr;
    // The link sends every frame of the text it is given: a value holding
    // "##*" would put a command of its own on the bus.
    if (rule != ThermoValue::Actuator && framed && !IsDecimalDigits(v)) {
        syslog(LOG_DEBUG, "Valore \"%s\" non valido per l'oggetto %ld: non inviato", value.c_str(),
               static_cast<long>(node.Id));
        return true;
    }
    // The value is stored before a row is chosen, so it stays stored even if no row matches or a
    // guard stops the frames. The delayed set-point depends on this, as Polling later reads it
    // back from here. An actuator keeps the called value, and only the frame gets the converted
    // one.
    node.CurrentValue = v;
    if (rule == ThermoValue::Actuator) v = ThermoActuatorCommand(node.ValuesType, value);

    ThermoNode* container = node.Parent;
    std::string unitAutomatic = "0";
    if (const ThermoNode* automatic = container != nullptr ? container->Child(kAutomatic) : nullptr)
        unitAutomatic = automatic->CurrentValue;
    const ThermoCommandRow* row = nullptr;
    for (const ThermoCommandRow* candidate : rows) {
        // A row marked One fits when the automatic value is "1", and NotOne fits for everything
        // else, including "0" and an empty text. The match then uses the value as called, not the
        // exchanged or converted one.
        const bool unit = candidate->UnitAutomatic == ThermoUnitAutomatic::Any ||
                          (candidate->UnitAutomatic == ThermoUnitAutomatic::One) == (unitAutomatic == "1");
        if (unit && ThermoMatches(candidate->Match, value)) {
            row = candidate;
            break;
        }
    }
    if (row == nullptr) return true;

    switch (row->Step) {
        case ThermoStep::None: break;
        case ThermoStep::ReportMode5: ReportThermoValue(runnerId, node.Id, "5"); break;
        case ThermoStep::DelaySetpoint:
            // Only the delayed call, made with the node's own id as runner,
            // sends: set-points that come faster than the delay make one
            // command with the last value.
            if (runnerId != node.Id) {
                // Each new call moves the deadline. With a delay of 5 seconds, calls at 100 and
                // 103 leave a single entry due at 108.
                PendingSetpoints[node.Id] = static_cast<int>(Now()) + row->DelaySeconds;
                syslog(LOG_DEBUG, "Waiting to update %lu", static_cast<unsigned long>(node.Id));
                return true;
            }
            break;
        case ThermoStep::ZoneAutomatic: {
            // A zone under a central unit switches the whole unit: the
            // unit's own rule tells every zone, this one included.
            ThermoNode* unit = container != nullptr ? container->Parent : nullptr;
            ThermoNode* unitSwitch =
                unit != nullptr && unit->TypeCode == kCentralUnitClass ? unit->Child(kAutomatic) : nullptr;
            // When the unit already has this value the call is not handed on, and the zone's own
            // frames go out below if its guard holds. Otherwise the unit's node handles the call
            // and this zone sends nothing itself.
            if (unitSwitch != nullptr && unitSwitch->CurrentValue != value) {
                ReportThermoValue(runnerId, unitSwitch->Id, value);
                return CallFromCore(runnerId, std::to_string(unitSwitch->Id), value, hashCode);
            }
            break;
        }
        case ThermoStep::UnitAutomatic:
            if (container == nullptr) break;
            for (const int key : {7, 8, 9, 16}) {
                const auto zone = container->ChildrenByKind.find(key);
                if (zone == container->ChildrenByKind.end()) continue;
                if (const ThermoNode* automatic = zone->second->Child(kAutomatic))
                    ReportThermoValue(runnerId, automatic->Id, value);
            }
            break;
    }
    if (!guard_holds(row->Guard, container)) return true;

    ThermoFields fields{node.Where, node.ActuatorNumber, node.PumpNumber, v, {}};
    const ThermoNode* setpoint = container != nullptr ? container->Child(kSetpoint) : nullptr;
    bool withTemperature = true;
    switch (row->Temperature) {
        case ThermoTemperature::None: break;
        case ThermoTemperature::Own: fields.T = EncodeThermoTemperature(node.CurrentValue); break;
        case ThermoTemperature::ParentSetpoint:
            // Without a set-point child, only the frames containing {T} are left out; the row's
            // other frames are still sent.
            withTemperature = setpoint != nullptr;
            if (withTemperature) fields.T = EncodeThermoTemperature(setpoint->CurrentValue);
            break;
        case ThermoTemperature::ParentSetpointOr0200:
            fields.T = setpoint != nullptr ? EncodeThermoTemperature(setpoint->CurrentValue) : "0200";
            break;
    }
    // Frames are built in full before the first is sent, so an out-of-range temperature in a later
    // frame also holds back the earlier ones.
    std::vector<std::string> frames;
    for (const char* pattern : row->Frames) {
        const bool temperature = std::strstr(pattern, "{T}") != nullptr;
        if (temperature && !withTemperature) continue;
        // Four characters hold -99.9 to 99.9: a wider set-point would make a
        // frame the gateway cannot read, so the row sends nothing.
        if (temperature && fields.T.size() != 4) {
            syslog(LOG_DEBUG, "Temperatura \"%s\" fuori scala per l'oggetto %ld: non inviata", fields.T.c_str(),
                   static_cast<long>(node.Id));
            return true;
        }
        frames.push_back(ExpandThermoFrame(pattern, fields));
    }
    for (const std::string& frame : frames) send(frame, false);
    return true;
}

// ---- Status requests and polling -------------------------------------------------------------

void LOCAL_SCSWho::Init(int) {
    // Asks the bus for current values once the objects are loaded, since it walks only what
    // Objects holds at that moment. The answers come back as ordinary frames through
    // ParseSCSMessage.
    for (const auto& [id, node] : Objects) {
        if (node->Kind() == kTemperature) {
            send("*#4*" + node->Where + "*0##", true);
        } else if (node->Kind() == kSetpoint) {
            send("*#4*" + node->Where + "*12##", true);
            send("*#4*" + node->Where + "*14##", true);
        }
    }
    syslog(LOG_NOTICE, "Inizializzazione di \"%s\" completata", "WHO 4");
}

void LOCAL_SCSWho::Polling() {
    const int now = static_cast<int>(Now());
    // Due ids are collected and removed first, and called only after the walk, because command can
    // itself write to PendingSetpoints. An entry is due as soon as its time equals the current
    // second.
    std::vector<int32_t> due;
    for (auto entry = PendingSetpoints.begin(); entry != PendingSetpoints.end();) {
        if (entry->second > now) {
            ++entry;
            continue;
        }
        due.push_back(entry->first);
        entry = PendingSetpoints.erase(entry);
    }
    for (const int32_t id : due) {
        const auto found = Objects.find(id);
        // The id passed as runner marks this as the delayed call, which lets command go past its
        // waiting step instead of queueing the set-point again.
        if (found != Objects.end())
            CallFromCore(id, std::to_string(id), found->second->CurrentValue, "NO-HASHCODE");
    }
    const auto poll = [this](const char* what) {
        for (const auto& [id, node] : Objects)
            if (node->TypeCode == kZoneClass || node->TypeCode == kCentralZoneClass)
                send("*#4*" + node->Where + what, true);
    };
    // The comparison is strict: after a poll at 1000 the next time is 1060, and the request
    // repeats at the first call from 1061 on. The time is counted from the actual poll, so a late
    // call shifts the following ones and no missed rounds are made up.
    if (NextValvePoll < now) {
        NextValvePoll = now + 60;
        poll("*19##");
    }
    if (NextZonePoll < now) {
        NextZonePoll = now + 300;
        poll("##");
    }
    syslog(LOG_DEBUG, "Polling su \"WHO %d\" completato", 4);
}

}  // namespace LOCAL_SCSWho4
