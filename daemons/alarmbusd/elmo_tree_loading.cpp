// LoadElMoTree: the panel's elements from the object database into the
// tree, and the status numbers into the ModBus map. Called by the daemon
// start with the central as parent; it calls itself for the containers.
//
// Each container is expanded once. A container listed below several parents
// (a sector below the central and an area) would otherwise be read again for
// each, creating fresh status objects that replace the earlier ones and
// binding their addresses again; the tree that results is the same, and a
// relation cycle (a sector below one of its own inputs) would never end.
#include <syslog.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include "db_request.h"
#include "elmo_tree.h"

namespace {

enum class Act { Input, Register, LogOnly, Dash, Silent };

struct Action {
    Act act;
    uint32_t address;
};

struct KeywordRow {
    const char* keyword;
    int32_t kind;
    // Columns by parent kind: central, sector, input, output.
    Action central;
    Action sector;
    Action input;
    Action output;
};

#define INPUT(a) Action{Act::Input, a}
#define REGISTER(a) Action{Act::Register, a}
#define LOG_ONLY Action{Act::LogOnly, 0}
#define DASH Action{Act::Dash, 0}
#define SILENT Action{Act::Silent, 0}
#define ELMO_KEYWORD(keyword, kind, central, sector, input, output) \
    KeywordRow{keyword, kind, central, sector, input, output},
constexpr KeywordRow kKeywords[] = {
#include "elmo_keyword_rows.def"
};
#undef ELMO_KEYWORD
#undef SILENT
#undef DASH
#undef LOG_ONLY
#undef REGISTER
#undef INPUT

const KeywordRow* keyword_row(std::string_view description) {
    for (const KeywordRow& row : kKeywords)
        if (description == row.keyword) return &row;
    return nullptr;
}

constexpr std::string_view kStatusClasses[] = {"hvraElmoInputChild", "hvraElmoOutputChild", "hvraElmoSectorChild",
                                               "hvraElmoCentralWarning", "hvraElmoAreaChild"};

struct ContainerClass {
    std::string_view phpclass;
    int32_t kind;
};
constexpr ContainerClass kContainerClasses[] = {
    {"hvraElmoInput", Tag_PellixElmo_Ingresso},
    {"hvraElmoOutput", Tag_PellixElmo_Uscita},
    {"hvraElmoSector", Tag_PellixElmo_Settore},
    {"hvraElmoArea", Tag_PellixElmo_Area},
};

// The found line of each parent kind; an area or any other kind logs the
// unknown one.
const char* found_line(int32_t parentKind) {
    switch (parentKind) {
        case Tag_PellixElmo_Centrale: return "Found Central[%d]->\"%s\" Object";
        case Tag_PellixElmo_Settore: return "Found Sector[%d]->\"%s\" Object";
        case Tag_PellixElmo_Ingresso: return "Found Input[%d]->\"%s\" Object";
        case Tag_PellixElmo_Uscita: return "Found Output[%d]->\"%s\" Object";
        default: return "Found Unknown[%d]->\"%s\" Object";
    }
}

Action action_for(const KeywordRow& row, int32_t parentKind) {
    switch (parentKind) {
        case Tag_PellixElmo_Centrale: return row.central;
        case Tag_PellixElmo_Settore: return row.sector;
        case Tag_PellixElmo_Ingresso: return row.input;
        case Tag_PellixElmo_Uscita: return row.output;
        default: return Action{Act::Dash, 0};
    }
}

// The leading decimal number of a text (blanks and a sign allowed before
// it), 0 without one; held to 32 bits the same on every target.
int32_t leading_number(const char* text) {
    if (text == nullptr) return 0;
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The parent's ID as the number the statement carries, printed as a number;
// false for a text that is not one whole decimal integer.
bool statement_id(const std::string& id, long long& number) {
    if (id.empty()) return false;
    char* end = nullptr;
    errno = 0;
    number = std::strtoll(id.c_str(), &end, 10);
    return errno == 0 && end != id.c_str() && *end == '\0';
}

const char* cell(libenvdb::AssociativeArray<char*>& row, const char* name) {
    const char* value = row.IsItem(name) ? row[name] : nullptr;
    return value != nullptr ? value : "";
}

}  // namespace

void ElMo_Tree::LoadElMoTree(ElMo_Object& parent, ElMo_Bindings* bindings) {
    if (stopped()) return;
    Expanded.insert(&parent);
    long long id = 0;
    const bool readable = statement_id(parent.PELLIX_ID, id);
    const std::string statement =
        "select o.id,o.name,o.description,o.phpclass,o.type,o.CURRENT_VALUE,o.msp from hvrad_object o inner join "
        "hvrad_object_relation r on o.id=r.childobj_id where r.parentobj_id=" +
        std::to_string(id) + " ;";
    if (stopped()) return;
    // An ID that is no number reads nothing, as a failed request does.
    if (readable) {
        libenvdb::db_request request(kDatabasePort, statement.c_str());
        if (request.get_last_error() == nullptr) {
            for (auto& [index, row] : request.mapselectresults) {
                if (stopped()) break;
                load_row(parent, row, bindings);
            }
        }
    }
    ElMo_Walk(parent, [this] { return stopped(); }, [&](ElMo_Object& child) {
        if (ElMo_IsContainer(child.TAG_TYPE) && !Expanded.contains(&child)) LoadElMoTree(child, bindings);
    });
}

void ElMo_Tree::load_row(ElMo_Object& parent, libenvdb::AssociativeArray<char*>& row, ElMo_Bindings* bindings) {
    const std::string id = cell(row, "ID");
    if (id.empty() || id == Root->PELLIX_ID) return;
    const std::string_view phpclass = cell(row, "PHPCLASS");

    for (const std::string_view status : kStatusClasses) {
        if (phpclass != status) continue;
        // A skipped status row is an installer's slip that nothing else would
        // show: the panel's status simply never reaches the ModBus map.
        if (&parent != Root && parent.PARENT_OBJ != Root) {
            syslog(LOG_WARNING, "Object %s below %s: a status row is read only below the Central or its elements: "
                   "skipped", id.c_str(), parent.PELLIX_ID.c_str());
            return;
        }
        const char* description = cell(row, "DESCRIPTION");
        const KeywordRow* keyword = keyword_row(description);
        if (keyword == nullptr) {
            syslog(LOG_WARNING, "Object %s below %s: status \"%s\" is not one the panel reports: skipped", id.c_str(),
                   parent.PELLIX_ID.c_str(), description);
            return;
        }
        ElMo_Object& object = Create();
        object.PELLIX_ID = id;
        object.TAG_TYPE = keyword->kind;
        object.PARENT_OBJ = &parent;
        object.value_str = cell(row, "CURRENT_VALUE");
        object.value_int = leading_number(object.value_str.c_str());
        parent.CHILD[id] = &object;
        Objects[id] = &object;
        if (object.TAG_TYPE == Tag_PellixElmo_Stato_Fault) Objects[kCommunicationWarning] = &object;
        if (object.TAG_TYPE == Tag_PellixElmo_WatchDog) Objects[kWatchdogWarning] = &object;

        const Action action = action_for(*keyword, parent.TAG_TYPE);
        const uint32_t address =
            action.address + static_cast<uint32_t>(&parent == Root ? 0 : parent.TAG_ID);
        if (action.act == Act::Silent) return;
        if (action.act == Act::Dash) {
            syslog(LOG_INFO, "Found Unknown[%d]->\"%s\" Object", parent.TAG_ID, keyword->keyword);
            return;
        }
        if (bindings != nullptr && action.act == Act::Input) {
            bindings->Assign_Input(kStatusPolicy, address, &object.value_int);
            syslog(LOG_INFO, "Assign Modbus Input Address 0x%04X for \"%s\"", address, keyword->keyword);
        } else if (bindings != nullptr && action.act == Act::Register) {
            bindings->Assign_Register(kStatusPolicy, address, &object.value_int);
            syslog(LOG_INFO, "Adding Register Address %d for \"%s\"", static_cast<int>(address), keyword->keyword);
        }
        syslog(LOG_INFO, found_line(parent.TAG_TYPE), parent.TAG_ID, keyword->keyword);
        return;
    }

    for (const ContainerClass& container : kContainerClasses) {
        if (phpclass != container.phpclass) continue;
        if (&parent != Root) {
            // A second reference to the container made below the central.
            const auto found = Root->CHILD.find(id);
            if (found == Root->CHILD.end() || found->second == nullptr || !ElMo_IsContainer(found->second->TAG_TYPE)) {
                syslog(LOG_WARNING, "Object %s listed below %s is not below the Central: skipped", id.c_str(),
                       parent.PELLIX_ID.c_str());
                return;
            }
            parent.CHILD[id] = found->second;
            return;
        }
        ElMo_Object& object = Create();
        object.PELLIX_ID = id;
        object.TAG_TYPE = container.kind;
        object.TAG_ID = leading_number(cell(row, "MSP"));
        object.PARENT_OBJ = Root;
        if (container.kind == Tag_PellixElmo_Area) {
            object.value_str = "AREA";
            object.value_int = 0;
        } else {
            object.value_str = cell(row, "CURRENT_VALUE");
            object.value_int = leading_number(object.value_str.c_str());
        }
        Root->CHILD[id] = &object;
        Objects[id] = &object;
        return;
    }
    syslog(LOG_WARNING, "Object %s below %s: class \"%.*s\" is no El.Mo. element: skipped", id.c_str(),
           parent.PELLIX_ID.c_str(), static_cast<int>(phpclass.size()), phpclass.data());
}
