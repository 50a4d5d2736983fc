// The root of the panel's tree: the panel object and its containers by kind,
// loaded once from the database at start. Calls of the core are offered to
// every container; the decoder finds containers by their panel number.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "objHAIarea.h"
#include "objHAIchild.h"
#include "objHAIthermostat.h"
#include "objHAIunit.h"

class mydebug;

class objHAIcentral {
public:
    static constexpr size_t kMaxAreas = 8;
    static constexpr size_t kMaxZones = 512;
    static constexpr size_t kMaxUnits = 256;
    static constexpr size_t kMaxThermostats = 512;

    // Loads the whole tree; a part that cannot be read stays empty.
    explicit objHAIcentral(long id);
    virtual ~objHAIcentral() = default;

    long getobjid() const { return objid; }
    const char* getname() const { return texts.name ? texts.name->c_str() : nullptr; }
    int getvalue() const { return value; }
    void setvalue(int newvalue) { value = newvalue; }
    int getareascount() const { return static_cast<int>(areas.size()); }
    int getzonescount() const { return static_cast<int>(zones.size()); }
    int getunitscount() const { return static_cast<int>(units.size()); }
    int getthermostatscount() const { return static_cast<int>(thermostats.size()); }
    // 1-based index in load order (not the panel number); null outside.
    objHAIarea* getareaat(mydebug* debug, int index) const;
    objHAIzone* getzoneat(mydebug* debug, int index) const;
    objHAIunit* getunitat(mydebug* debug, int index) const;
    objHAIthermostat* getthermostatat(mydebug* debug, int index) const;

    // `port` stays the caller's: it outlives the tree.
    void knxstat_setserialparameters(const char* port, int speed);
    // Every container is asked; the last one's result.
    int RunOnElementHandling(int haisessionID, int usercode, const long* object_id, const std::string& Value);
    void print(mydebug* debug) const;

private:
    const char* KNXStat_SerialPort = nullptr;
    int KNXStat_SerialSpeed = -1;
    int value = -1;
    long objid;
    HaiObjectTexts texts;
    std::vector<std::unique_ptr<objHAIarea>> areas;
    std::vector<std::unique_ptr<objHAIzone>> zones;
    std::vector<std::unique_ptr<objHAIunit>> units;
    std::vector<std::unique_ptr<objHAIthermostat>> thermostats;
};
