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

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db_select.h"
#include "solvo_codec.h"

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

struct lctelement {
    int32_t IsPresent = 0;
    int32_t ObjectID = -1;
};

// ---- The loaders ---------------------------------------------------------------------------------

// The objects space (its size -1 when the table gives none: the flow to the
// bus has no configuration), then the group and individual addresses, each
// array made 65,536 entries long. A table name is a setting and enters the
// statements as a quoted identifier.
void retrieve_solvo_plantconfiguration(const std::string& groupaddresses_table, const std::string& objects_table,
                                       std::vector<mcastgroupknx2system>& groups, int32_t& objects_space_size,
                                       std::vector<system2knx>& objects_space,
                                       std::vector<ucastpropertyknx2system>& devices);
// The labels: one entry more than the table's rows, the last not present;
// the count -1 when the table's size cannot be read, untouched when the
// query fails.
void retrieve_solvo_valueconversionsconfiguration(const std::string& table, int32_t& count,
                                                  std::vector<folelement>& labels);
// The first row that holds an object id: the count 1 and the entry present.
void retrieve_solvo_loadcontroltrackconfiguration(const std::string& table, int32_t& count, lctelement& entry);

// The same loaders over another source of rows (a fuzzer's, a test's): the
// query text and its column count in, the rows out, as `select_rows`.
using SolvoPlantSource = std::function<SelectOutcome(const std::string& query, int columns, queryrows& rows)>;
void solvo_load_plant(const SolvoPlantSource& source, const std::string& groupaddresses_table,
                      const std::string& objects_table, std::vector<mcastgroupknx2system>& groups,
                      int32_t& objects_space_size, std::vector<system2knx>& objects_space,
                      std::vector<ucastpropertyknx2system>& devices);
void solvo_load_labels(const SolvoPlantSource& source, const std::string& table, int32_t& count,
                       std::vector<folelement>& labels);
void solvo_load_tracked_load_control(const SolvoPlantSource& source, const std::string& table, int32_t& count,
                                     lctelement& entry);
