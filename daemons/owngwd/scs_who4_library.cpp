#include "scs_who4_library.h"

#include <syslog.h>

#include <cstdlib>

#include "Tarsel02.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"

namespace LOCAL_SCSWho4 {

namespace {

constexpr const char* kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
constexpr const char* kObjectQuery = " select * from hvrad_object where id like XXX;";
constexpr const char* kChildrenQuery =
    " select o.ID,o.MSP,o.CURRENT_VALUE,o.VALUES_TYPE,o.optionalp,o.description,o.phpclass from hvrad_object o "
    "inner join hvrad_object_relation r on o.id=r.childobj_id where type not like \"GROUP\" and o.phpclass like "
    "'hvraScs%' and o.phpclass not like \"hvraScsGateway\" and r.parentobj_id=XXX;";

struct Tags {
    std::map<std::string, std::string> values;
    bool bad = false;  // some item was not a "key=value" pair
    const std::string* find(const char* key) const {
        const auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    }
};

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

const std::string& cell(const std::map<std::string, std::string>& row, const char* column) {
    static const std::string none;
    const auto it = row.find(column);
    return it == row.end() ? none : it->second;
}

int32_t as_id(const std::string& text) { return static_cast<int32_t>(Tarsel02::StringToLong(text)); }

// The first of `columns` that `rows` lacks, or null.
const char* first_missing(const ThermoRows& rows, std::initializer_list<const char*> columns) {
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
    if (node.Kind() == kActuator) {
        node.ActuatorNumber = *n2;
        node.ValuesType = Tarsel02::StringToInteger(valuesType);
    } else {
        node.PumpNumber = *n2;
    }
    return true;
}

}  // namespace

ThermoNode* ThermoNode::Child(int ordinal) const {
    const auto it = ChildrenByKind.find(KindCode(ordinal));
    return it == ChildrenByKind.end() ? nullptr : it->second;
}

bool ThermoRows::Has(const std::string& column) const {
    for (const auto& name : Columns)
        if (name == column) return true;
    return false;
}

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

LOCAL_SCSWho::LOCAL_SCSWho() : SCSWhos(4, "Termoregolazione", "14.3") {}

// Status requests at start and the polling come with the commands.
void LOCAL_SCSWho::Init(int) {}
void LOCAL_SCSWho::Polling() {}
bool LOCAL_SCSWho::CallFromCore(int, std::string, std::string, std::string) { return false; }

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
        syslog(LOG_DEBUG, "FSM Fallita, Probabilmente hvrad \xE8 down, Termino l'esecuzione\n");
        std::exit(255);
    }
    syslog(LOG_DEBUG, " FSM ESEGUITO\n");
}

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
    static constexpr int kKeys[] = {7, 8, 9, 16};
    if (difference < 0 || difference > 3) return;
    unit->ChildrenByKind[kKeys[difference]] = zone;
    zone->Parent = unit;
}

void LOCAL_SCSWho::AddObject(SCSClasses::SCSObjectNode* node) {
    if (node == nullptr) {
        syslog(LOG_DEBUG, "Trying to Add NULL Object To WHO Library 4");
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

void LOCAL_SCSWho::AddLoadedChildren(ThermoNode* container, const ThermoRows& children) {
    const char* missing = first_missing(children, {"DESCRIPTION", "MSP", "ID", "CURRENT_VALUE", "VALUES_TYPE"});
    for (const auto& row : children.Rows) {
        if (missing != nullptr) {
            syslog(LOG_DEBUG, "Non ho trovato il campo %s", missing);
            continue;
        }
        auto child = std::make_unique<ThermoNode>();
        child->Parent = container;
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
        container->ChildrenByKind[KindCode(kind)] = kept;
        container->ChildNodes.push_back(kept);
        syslog(LOG_DEBUG, "Added CHILD ID %ld, to WHO library 4", static_cast<long>(kept->Id));
    }
}

// ---- Frames from the bus ---------------------------------------------------------------------

bool LOCAL_SCSWho::matches(const ThermoFrame& frame, const std::string& level, const ThermoNode& node) const {
    const ThermoAddress& a = frame.Address;
    if (a.Class == ThermoAddressClass::None) return false;
    const uint32_t classes = ThermoClassesReached(a.Class);
    if (classes != 0 && (node.Class() >= 32 || (classes & (1u << node.Class())) == 0)) return false;
    bool address = true;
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

void LOCAL_SCSWho::update(int runnerId, ThermoNode& node, const std::string& value) {
    if (node.CurrentValue == value) return;
    node.CurrentValue = value;
    ReportThermoValue(runnerId, node.Id, value);
}

void LOCAL_SCSWho::apply(int runnerId, const ThermoFrame& frame, ThermoNode& node) {
    if ((frame.Flags & kActuatorStatus) != 0) {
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
            if (actual != nullptr && actual->CurrentValue == frame.Carried && mode != nullptr &&
                mode->CurrentValue != "5") {
                mode->CurrentValue = "5";
                ReportThermoValue(runnerId, mode->Id, "5");
            }
        }
    }
}

int LOCAL_SCSWho::ParseSCSMessage(int runnerId, SCSClasses::SCSMessage* message) {
    if (message == nullptr || (message->Who != "4" && message->Who != "4#")) return 0;
    const ThermoFrame frame = ReadThermoFrame(*message);
    for (const std::string& note : frame.Notes) syslog(LOG_DEBUG, "%s", note.c_str());
    if (frame.Refused) return -1;
    for (auto& [id, node] : Objects)
        if (matches(frame, message->Level, *node)) apply(runnerId, frame, *node);
    return -1;
}

}  // namespace LOCAL_SCSWho4
