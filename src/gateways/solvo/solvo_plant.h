// The Solvo gateway's image of its plant ("Solvoutil->"): the objects space
// that turns an object's value into a group write, the 65,536 group
// addresses and 65,536 individual addresses that turn telegrams and property
// responses into object values, the field option labels and the one tracked
// load-control object. Read once, through the main manager's query path, by
// the Solvo gateway before its loop starts; the core's load polling and the
// audio loader share the table of the types that belong to the audio gateway.
//
// Nothing here is fatal: every refusal is a log line, a failed query stops
// the load where it is and leaves what was loaded so far.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db_select.h"
#include "solvo_codec.h"
#include "solvo_field_labels.h"

// The datapoint types of the Solvo audio gateway, left out of every plant
// query of the bus gateway (and read by the audio gateway's own loader).
inline constexpr std::array<std::string_view, 20> kSolvoAudioTypes = {
    "DPT_Skip",         "DPT_Volume_Scaling",     "DPTCall",          "DPTInfoOnOff",
    "DPT_Volume_Control", "DPTGenericCommandTx",  "DPTChPlus_TrackPlus", "DPTChannel",
    "DPTInfoTx",        "DPTSleep",               "DPT_Mute",         "DPTOnOff",
    "DPTSkipMemoryFM",  "DPTInfoFrequencyMemory", "DPTSkipFrequency", "DPTScanFrequency",
    "DPTMemoryControl", "DPTSetFrequency",        "DPTInfoRSSI",      "DPTRDSStringOut",
};
// The list as the IN clause takes it: "'DPT_Skip', 'DPT_Volume_Scaling', ...".
std::string solvo_audio_types_sql();

// What tells the audio gateway's plant loader from the bus gateway's: the
// rows it takes (the audio types and the scenes, or everything else), its
// words in the log, the order of its group rows, and whether its field
// objects carry their object's name. The loaders are one code over two
// records, so each plant row is loaded by the gateway that owns its type.
struct SolvoPlantProfile {
    const char* head;        // "Solvoutil->retrieve_solvo_plantconfiguration"
    SolvoLabelProfile labels;
    const char* word;        // "Solvo": "for Solvo objects", "not SolvoIndexID", "SolvoObjects"
    const char* lower;       // "solvo": "a solvoobject"
    bool audio_rows;         // DPT IN (audio types, 'DPTQuessaScene'), else DPT NOT IN (audio types)
    const char* group_order;  // the ORDER BY of the group-address rows
    const char* cross_order;  // the order of a group's cross references ("G.GROUPADDRESS, ..."), or nothing
};

inline constexpr SolvoPlantProfile kSolvoBusPlant = {
    "Solvoutil->retrieve_solvo_plantconfiguration",
    {"Solvoutil->retrieve_solvo_valueconversionsconfiguration", "Solvo", true},
    "Solvo",
    "solvo",
    false,
    "G.GROUPADDRESS, G.DPT, G.SHIFT_IN_PAYLOAD ASC",
    "G.GROUPADDRESS, G.SHIFT_IN_PAYLOAD ASC",
};

inline constexpr SolvoPlantProfile kSolvoAudioPlant = {
    "SolvoAUDIOutil->retrieve_solvoaudio_plantconfiguration",
    {"SolvoAUDIOutil->retrieve_solvoaudio_valueconversionsconfiguration", "SolvoAUDIO", true},
    "SolvoAUDIO",
    "solvoaudio",
    true,
    "G.GROUPADDRESS ASC",
    "",
};

// The scene type, loaded by both gateways.
inline constexpr const char* kSolvoSceneType = "DPTQuessaScene";

inline constexpr int32_t kSolvoAddressCount = 65536;

// ---- The image ---------------------------------------------------------------------------------

// A datapoint of one group address as its devices send it; the objects hold
// its fields in field order.
struct knx2systemgroupobjectelement {
    int32_t GroupAddress = -1;
    std::string PhysicalAddress;  // area.line.device, or DEVICEADDRESS as stored when it is no address
    std::string Dpt;
    std::string DptLength;  // bits, as the plant row holds them
    int32_t IsValid = 0;
    std::string CurrentValue;
    int32_t ObjectCount = 0;
    std::vector<knx2systemelementsolvoobject> Objects;
};

// A device property whose response carries object values.
struct knx2systempropertyelement {
    int32_t FunctionalBlockID = -1;
    std::string PhysicalAddress;
    std::string ObjectIndex;
    std::string PropertyId;
    std::string StartAddress;
    std::string NumberOfElement;
    int32_t ObjectCount = 0;
    std::vector<knx2systemelementsolvoobject> Objects;
};

// Another address that a scene or dimming command on this one may change.
struct knx2systemdisruptedelement {
    int32_t GroupAddress = -1;
    std::string Dpt;
};

struct mcastgroupknx2system {
    int32_t Index = 0;
    int32_t IsValid = 0;
    int32_t IsPresent = 0;
    int32_t GrpoElementCount = 0;
    std::vector<knx2systemgroupobjectelement> GrpoElement;
    int32_t PropElementCount = 0;
    std::vector<knx2systempropertyelement> PropElement;
    int32_t DisrElementCount = 0;
    std::vector<knx2systemdisruptedelement> DisrElement;
};

struct ucastpropertyknx2system {
    int32_t Index = 0;
    int32_t IsValid = 0;
    int32_t IsPresent = 0;
    int32_t PropElementCount = 0;
    std::vector<knx2systempropertyelement> PropElement;
};

// One stored radio FM memory of the audio gateway.
struct solvoaudioradioFMmemoryproperty {
    int32_t Object_Id = -1;
    int32_t GroupAddress = -1;
    int32_t Index_Id = -1;
    std::string Object_Name;
    int32_t Memory_Number = -1;
    int32_t IsPresent = 0;
};

struct lctelement {
    int32_t IsPresent = 0;
    int32_t ObjectID = -1;
};

// The entries of one 65,536-address array that hold something, found by
// address without a search: a slot number per address, and the entries
// themselves only for the addresses present. The whole array of entries
// would be some 6 MB for the groups alone, nearly all of it empty entries
// that every gateway process would keep resident for its life.
template <class Entry>
class SolvoAddressImage {
public:
    SolvoAddressImage() : slots_(static_cast<size_t>(kSolvoAddressCount), kAbsent) {}

    // The entry of `address`, null when it is absent or no 16-bit address.
    Entry* find(int32_t address) {
        if (address < 0 || address >= kSolvoAddressCount) return nullptr;
        const int32_t slot = slots_[static_cast<size_t>(address)];
        return slot == kAbsent ? nullptr : &entries_[static_cast<size_t>(slot)];
    }
    const Entry* find(int32_t address) const { return const_cast<SolvoAddressImage*>(this)->find(address); }
    // The entry of `address` (0 to 65,535), made present (Index, IsPresent) when it was not.
    Entry& add(int32_t address) {
        int32_t& slot = slots_[static_cast<size_t>(address)];
        if (slot == kAbsent) {
            slot = static_cast<int32_t>(entries_.size());
            Entry entry;
            entry.Index = address;
            entry.IsPresent = 1;
            entries_.push_back(std::move(entry));
        }
        return entries_[static_cast<size_t>(slot)];
    }
    // The present entries, in the order they were first added.
    std::vector<Entry>& entries() { return entries_; }
    const std::vector<Entry>& entries() const { return entries_; }
    void clear() {
        std::fill(slots_.begin(), slots_.end(), kAbsent);
        entries_.clear();
    }
    // The whole array, one entry per address (absent ones empty with their Index).
    std::vector<Entry> expanded() const {
        std::vector<Entry> out(static_cast<size_t>(kSolvoAddressCount));
        for (int32_t i = 0; i < kSolvoAddressCount; ++i) out[static_cast<size_t>(i)].Index = i;
        for (const Entry& entry : entries_) out[static_cast<size_t>(entry.Index)] = entry;
        return out;
    }

private:
    static constexpr int32_t kAbsent = -1;
    std::vector<int32_t> slots_;
    std::vector<Entry> entries_;
};

using SolvoGroupImage = SolvoAddressImage<mcastgroupknx2system>;
using SolvoDeviceImage = SolvoAddressImage<ucastpropertyknx2system>;

// ---- The loaders ---------------------------------------------------------------------------------

// The objects space (its size -1 when the table gives none: the flow to the
// bus has no configuration), then the group and individual addresses, each
// array made 65,536 entries long. A table name is a setting and enters the
// statements as a quoted identifier.
void retrieve_solvo_plantconfiguration(const std::string& groupaddresses_table, const std::string& objects_table,
                                       std::vector<mcastgroupknx2system>& groups, int32_t& objects_space_size,
                                       std::vector<system2knx>& objects_space,
                                       std::vector<ucastpropertyknx2system>& devices);
// The same into the compact images (the Solvo gateway's loop holds these).
void retrieve_solvo_plantconfiguration(const std::string& groupaddresses_table, const std::string& objects_table,
                                       SolvoGroupImage& groups, int32_t& objects_space_size,
                                       std::vector<system2knx>& objects_space, SolvoDeviceImage& devices);
// The labels: one entry more than the table's rows, the last not present;
// the count -1 when the table's size cannot be read, untouched when the
// query fails.
void retrieve_solvo_valueconversionsconfiguration(const std::string& table, int32_t& count,
                                                  std::vector<folelement>& labels);
// The first row that holds an object id: the count 1 and the entry present.
void retrieve_solvo_loadcontroltrackconfiguration(const std::string& table, int32_t& count, lctelement& entry);

// The audio gateway's plant: the objects space, the group and individual
// addresses of the audio types and the scenes, their field objects named
// after their objects (a row whose object is not in HVRAD_OBJECT is left
// out), and the two radio FM memory tables. The memory arrays have one
// record per answer line, the first `count` filled in row order. A failed
// query ends the load and leaves what follows as it was.
void retrieve_solvoaudio_plantconfiguration(const std::string& groupaddresses_table, const std::string& objects_table,
                                            const std::string& listening_table, const std::string& changed_table,
                                            std::vector<mcastgroupknx2system>& groups, int32_t& objects_space_size,
                                            std::vector<system2knx>& objects_space,
                                            std::vector<ucastpropertyknx2system>& devices, int32_t& listening_count,
                                            std::vector<solvoaudioradioFMmemoryproperty>& listening,
                                            int32_t& changed_count,
                                            std::vector<solvoaudioradioFMmemoryproperty>& changed);
// The bus loader's labels under the audio texts.
void retrieve_solvoaudio_valueconversionsconfiguration(const std::string& table, int32_t& count,
                                                       std::vector<folelement>& labels);

// The same loaders over another source of rows (a fuzzer's, a test's):
// SolvoPlantSource (solvo_field_labels.h).
// The NAME of object `id`, none when it cannot be loaded; the audio loader's
// field objects carry it (the bus loader passes none and names nothing).
using SolvoObjectNamer = std::function<std::optional<std::string>(int32_t id)>;
// The plant steps of either profile; the audio profile needs a namer.
void solvo_load_image(const SolvoPlantProfile& profile, const SolvoPlantSource& source, const SolvoObjectNamer& namer,
                      const std::string& groupaddresses_table, const std::string& objects_table,
                      std::vector<mcastgroupknx2system>& groups, int32_t& objects_space_size,
                      std::vector<system2knx>& objects_space, std::vector<ucastpropertyknx2system>& devices);
// The whole audio load: the image, then the two memory tables; false when it ended early.
bool solvoaudio_load_plant(const SolvoPlantSource& source, const SolvoObjectNamer& namer,
                           const std::string& groupaddresses_table, const std::string& objects_table,
                           const std::string& listening_table, const std::string& changed_table,
                           std::vector<mcastgroupknx2system>& groups, int32_t& objects_space_size,
                           std::vector<system2knx>& objects_space, std::vector<ucastpropertyknx2system>& devices,
                           int32_t& listening_count, std::vector<solvoaudioradioFMmemoryproperty>& listening,
                           int32_t& changed_count, std::vector<solvoaudioradioFMmemoryproperty>& changed);
void solvo_load_plant(const SolvoPlantSource& source, const std::string& groupaddresses_table,
                      const std::string& objects_table, std::vector<mcastgroupknx2system>& groups,
                      int32_t& objects_space_size, std::vector<system2knx>& objects_space,
                      std::vector<ucastpropertyknx2system>& devices);
void solvo_load_plant(const SolvoPlantSource& source, const std::string& groupaddresses_table,
                      const std::string& objects_table, SolvoGroupImage& groups, int32_t& objects_space_size,
                      std::vector<system2knx>& objects_space, SolvoDeviceImage& devices);
void solvo_load_tracked_load_control(const SolvoPlantSource& source, const std::string& table, int32_t& count,
                                     lctelement& entry);
