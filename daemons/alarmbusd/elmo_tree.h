// ElMo_Tree: alarmbusd's tree of one El.Mo. panel's elements. It owns every
// ElMo_Object (the central, the settings the daemon start adds, the loaded
// containers and status objects) in one store, keeps the index ObjectsById,
// loads the tree from the object database through the main database manager
// and binds the status numbers into the ModBus map, and turns each new panel
// answer into element states, sector and central summaries and digest
// codes, returned as ordered lists of the objects whose value changed.
//
// Lifetime: the ModBus map holds the addresses of bound value_int cells, so
// the tree must outlive the ModBus server (declare it first, destroy it
// last). Objects are never freed before the tree is: CHILD maps, PARENT_OBJ,
// the index and the map only refer to them, and an object replaced in a map
// stays alive.
//
// Main thread only: loading, the passes and the walks use the objects'
// cursors. Nothing here ends the process.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Class_ElMo_Base.h"
#include "Class_ModBus_Map.h"
#include "ElMo_Object.h"
#include "device_link.h"
#include "elmo_codec.h"

namespace libenvdb {
template <class T>
class AssociativeArray;
}

// Where the loader binds the status numbers: the daemon's ModBus map, or a
// recorder in the tests.
class ElMo_Bindings {
public:
    virtual ~ElMo_Bindings() = default;
    virtual int Assign_Input(uint32_t policy, uint32_t address, ModBus::Cell* variable) = 0;
    virtual int Assign_Register(uint32_t policy, uint32_t address, ModBus::Cell* variable) = 0;
};

class ElMo_MapBindings : public ElMo_Bindings {
public:
    explicit ElMo_MapBindings(ModBus::Class_ModBus_Map& map) : Map(map) {}
    int Assign_Input(uint32_t policy, uint32_t address, ModBus::Cell* variable) override {
        return Map.Assign_Input(policy, address, variable);
    }
    int Assign_Register(uint32_t policy, uint32_t address, ModBus::Cell* variable) override {
        return Map.Assign_Register(policy, address, variable);
    }

private:
    ModBus::Class_ModBus_Map& Map;
};

// The sector digest table from a list of panel codes: each listed code to
// its 1-based position (a code listed twice keeps the last), 0 to 0 and 256
// to 256.
std::map<int, int> ElMo_SectorDigestTable(std::span<const int> codes);
// The table of the default list "1;2;3;4;5;255".
std::map<int, int> ElMo_DefaultSectorDigest();

// GetElementStatus: the status string of (element type, state) from the
// link's stored answers; empty when the panel has not answered or the pair
// is not one it reports.
elmo::Bytes GetElementStatus(Class_ElMo_Base& link, int type, int state);

class ElMo_Tree {
public:
    using Index = std::map<std::string, ElMo_Object*>;
    using Changed = std::vector<ElMo_Object*>;

    // The main database manager's TCP port.
    static constexpr int kDatabasePort = 45168;
    // The ModBus policy of every status number the loader binds.
    static constexpr uint32_t kStatusPolicy = 2;
    static constexpr size_t kStatusStrings = 14;
    // Alias keys of the index.
    static constexpr const char* kCommunicationWarning = "centralwarning_communication";
    static constexpr const char* kWatchdogWarning = "centralwarning_watchdog";
    static constexpr const char* kCommValue = "comm_value";

    // What the passes read of the daemon's settings.
    struct Options {
        devlink::StopFlag stop = nullptr;
        bool verbose = false;
        std::map<int, int> sector_digest = ElMo_DefaultSectorDigest();
        int partial_off_if_total = 0;  // SECTOREXCLUDEDPARTIALOFFIFISTOTAL
    };

    ElMo_Tree();
    explicit ElMo_Tree(Options options);
    ElMo_Tree(const ElMo_Tree&) = delete;
    ElMo_Tree& operator=(const ElMo_Tree&) = delete;

    // A new object in the store, with the defaults (kind -1, no number,
    // empty texts, value -1, no parent).
    ElMo_Object& Create();
    ElMo_Object& Central() { return *Root; }
    Index& ObjectsById() { return Objects; }
    // The object under an ID or an alias key; null when there is none.
    ElMo_Object* Find(const std::string& id) const;
    // Empties the index, enters the three alias keys without an object and
    // the central under `id`, which becomes its PELLIX_ID.
    void ResetObjectsById(const std::string& id);

    // Loads the objects related below `parent` (the central for the whole
    // tree) and descends into the containers met. `bindings` none: nothing
    // is bound and no address line is logged.
    void LoadElMoTree(ElMo_Object& parent, ElMo_Bindings* bindings);

    // The panel's element states into the status objects; the changed ones
    // in the order of the walk.
    Changed UpdateStatusFromPanel(Class_ElMo_Base& link);
    // Digests, sector summaries and the central's summaries.
    Changed CalculateDerivedStatus();

    // The status strings of the last UpdateStatusFromPanel, in the order of
    // its table.
    const std::array<elmo::Bytes, kStatusStrings>& StatusStrings() const { return Strings; }
    // The daemon start sets the digest table and the partial-exclusion rule
    // from its extra options once the tree exists; they stay after start-up.
    Options& Settings() { return Opts; }

private:
    Options Opts;
    std::vector<std::unique_ptr<ElMo_Object>> Store;
    ElMo_Object* Root = nullptr;
    Index Objects;
    std::array<elmo::Bytes, kStatusStrings> Strings;
    // Containers whose rows have been read: each is expanded once, which
    // ends a cycle of relations and binds and logs its addresses once.
    std::set<const ElMo_Object*> Expanded;

    bool stopped() const { return devlink::raised(Opts.stop); }
    void load_row(ElMo_Object& parent, libenvdb::AssociativeArray<char*>& row, ElMo_Bindings* bindings);
    // The changed-object list of one pass: each object at most once, in the
    // order of its first change.
    struct ChangeList;
};
