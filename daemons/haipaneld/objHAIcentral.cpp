#include "objHAIcentral.h"

#include "Tarsel02.h"
#include "db_request.h"
#include "mydebug.h"

namespace {
// The container ids of one kind related to the panel object, in database order.
std::vector<long> containers_of(long panel, const char* phpclass) {
    const std::string query = "SELECT RO.PARENTOBJ_ID AS PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION RO, HVRAD_OBJECT O"
                              " WHERE RO.CHILDOBJ_ID='" +
                              Tarsel02::LongToString(panel) +
                              "' AND RO.RELATION_WEB_TIPOLOGY='LEVITON_CENTRAL_CONTAINER_RELATION'"
                              " AND RO.PARENTOBJ_ID=O.ID AND O.PHPCLASS='" +
                              phpclass + "';";
    libenvdb::db_request request(kHaiMainDatabase, query.c_str());
    std::vector<long> ids;
    if (request.get_rows_num() <= 0) return ids;
    for (auto& [index, row] : request.mapselectresults)
        // An id beyond 32 bits is left out, never narrowed into another object's.
        if (const char* text = row["PARENTOBJ_ID"])
            if (const std::optional<int32_t> id = Tarsel02::StringToObjectId(text)) ids.push_back(*id);
    return ids;
}

template <class Kind>
void load_kind(std::vector<std::unique_ptr<Kind>>& table, size_t limit, long panel, const char* phpclass) {
    for (long id : containers_of(panel, phpclass)) {
        if (table.size() >= limit) break;
        table.push_back(std::make_unique<Kind>(panel, id));
    }
}

template <class Kind>
Kind* at(const std::vector<std::unique_ptr<Kind>>& table, int index) {
    if (index < 1 || static_cast<size_t>(index) > table.size()) return nullptr;
    return table[static_cast<size_t>(index - 1)].get();
}
}  // namespace

objHAIcentral::objHAIcentral(long id) : objid(id) {
    const std::string query = "SELECT O.NAME AS NAME,O.DESCRIPTION AS DESCRIPTION,O.MSP AS MSP,O.OPTIONALP AS OPTIONALP"
                              " FROM HVRAD_OBJECT O WHERE O.ID='" +
                              Tarsel02::LongToString(objid) + "';";
    texts = read_object_texts(query, 4);
    load_kind(areas, kMaxAreas, objid, "hvraHaiArea");
    load_kind(zones, kMaxZones, objid, "hvraHaiZone");
    load_kind(units, kMaxUnits, objid, "hvraHaiUnit");
    load_kind(thermostats, kMaxThermostats, objid, "hvraHaiThermostat");
    for (auto& thermostat : thermostats)
        thermostat->knxstat_setserialparameters(KNXStat_SerialPort, KNXStat_SerialSpeed);
}

objHAIarea* objHAIcentral::getareaat(mydebug*, int index) const { return at(areas, index); }
objHAIzone* objHAIcentral::getzoneat(mydebug*, int index) const { return at(zones, index); }
objHAIunit* objHAIcentral::getunitat(mydebug*, int index) const { return at(units, index); }
objHAIthermostat* objHAIcentral::getthermostatat(mydebug*, int index) const { return at(thermostats, index); }

void objHAIcentral::knxstat_setserialparameters(const char* port, int speed) {
    KNXStat_SerialPort = port;
    KNXStat_SerialSpeed = speed;
    for (auto& thermostat : thermostats) thermostat->knxstat_setserialparameters(port, speed);
}

int objHAIcentral::RunOnElementHandling(int haisessionID, int usercode, const long* object_id,
                                        const std::string& Value) {
    int result = 0;
    // Every container is asked, also after one took the call.
    for (auto& c : areas) result = c->RunOnElementHandling(haisessionID, usercode, object_id, Value);
    for (auto& c : zones) result = c->RunOnElementHandling(haisessionID, usercode, object_id, Value);
    for (auto& c : units) result = c->RunOnElementHandling(haisessionID, usercode, object_id, Value);
    for (auto& c : thermostats) result = c->RunOnElementHandling(haisessionID, usercode, object_id, Value);
    return result;
}

void objHAIcentral::print(mydebug* debug) const {
    if (!debug) return;
    auto list = [&](const auto& table, const char* format) {
        for (size_t i = 0; i < table.size(); ++i) {
            debug->debug(format, static_cast<int>(i), static_cast<const void*>(table[i].get()));
            table[i]->print(debug);
        }
    };
    list(areas, "AreaIdx %d, AreaOBJ %p");
    list(zones, "ZoneIdx %d, ZoneOBJ %p");
    list(units, "UnitIdx %d, UnitOBJ %p");
    list(thermostats, "ThermostatID %d, ThermostatOBJ %p");
}
