// The Solvo plant loaders (see solvo_plant.h): the objects space, the group
// and individual addresses, the field option labels and the tracked
// load-control object, read through the main manager's query path.
#include "solvo_plant.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "line_protocol.h"
#include "logging.h"
#include "object_loading.h"
#include "SolvoAUDIOutil.h"
#include "Solvoutil.h"
#include "sql_quote.h"
#include "textconv.h"

namespace {

constexpr const char* kScene = kSolvoSceneType;
constexpr const char* kDimming = "DPTControlDimming";

// A 32-bit number as the box's strtol reads it: 0, or the errno value of the failure.
int read_number(const std::string& text, int base, int32_t& out) {
    int64_t value = 0;
    if (const int rc = strtol_whole(text.c_str(), base, value); rc != 0) return rc;
    if (value < INT32_MIN || value > INT32_MAX) return ERANGE;
    out = static_cast<int32_t>(value);
    return 0;
}

// An address of the 65,536-entry arrays. A hexadecimal value past 16 bits
// would index past them, so it is refused as out of range.
int read_address(const std::string& text, int32_t& out) {
    int32_t value = 0;
    if (const int rc = read_number(text, 16, value); rc != 0) return rc;
    if (value < 0 || value >= kSolvoAddressCount) return ERANGE;
    out = value;
    return 0;
}

// An object id as the core's intake takes one: a whole number within 32 bits.
bool read_id(const std::string& text, int32_t& out) {
    const int64_t id = validate_hvradobject_id(text);
    if (id < 0 || id > INT32_MAX) return false;
    out = static_cast<int32_t>(id);
    return true;
}

// DEVICEADDRESS as area.line.device; a text that is no address stays as stored.
std::string device_text(const std::string& deviceaddress) {
    int32_t address = 0;
    if (read_address(deviceaddress, address) != 0) return deviceaddress;
    return convert_solvophysicaladdresstohexstring(static_cast<uint16_t>(address));
}

// The rows of the profile's types: "<column> NOT IN (...)" for the bus,
// "<column> IN (..., 'DPTQuessaScene')" for the audio gateway.
std::string type_filter(const SolvoPlantProfile& p, const char* column) {
    if (!p.audio_rows) return std::string(column) + " NOT IN (" + solvo_audio_types_sql() + ")";
    return std::string(column) + " IN (" + solvo_audio_types_sql() + ", " + sql_text_literal(kSolvoSceneType) + ")";
}

bool is_scene_or_dimming(const std::string& dpt) {
    return lineproto::equals_nocase(dpt, kScene) || lineproto::equals_nocase(dpt, kDimming);
}

knx2systemelementsolvoobject field_object(int32_t id, const std::string& dpt, const std::string& field,
                                          const std::string& bits, const std::string& shift,
                                          const std::string& current) {
    knx2systemelementsolvoobject o;
    o.ObjectID = id;
    o.Dpt = dpt;
    o.DptFieldName = field;
    o.BitLength = bits;
    o.Offset = shift;
    o.CurrentValue = current;
    return o;
}

// ---- Steps 1 and 2: the objects space -------------------------------------------------------

// False when the load stops.
bool load_objects_space(const SolvoPlantProfile& p, const SolvoPlantSource& source, const std::string& table, int32_t& size,
                        std::vector<system2knx>& space) {
    queryrows rows;
    const SelectOutcome outcome = logged_select(
        source("SELECT MAX(BO.ARRAY_INDEX) FROM " + sql_identifier(table) + " BO;", 1, rows), rows,
        {error_line("%s error: make_DBManager_local_query failed for %s "
                    "objects-space dimensions", p.head, p.word),
         error_line("%s error: no information about objects-space "
                    "dimension, the flow system2knx will not work!", p.head),
         error_line("%s error: dbmanager_parse_query_rows failed for "
                    "objects-space dimension", p.head)},
        DataRow::Needed);
    int32_t maximum = -1;
    switch (outcome) {
        case SelectOutcome::QueryFailed: return false;
        case SelectOutcome::NoRows: size = -1; return false;
        case SelectOutcome::SplitFailed: size = 0; break;
        case SelectOutcome::Rows: {
            const std::string text = rows.value(1, 0);
            if (const int rc = read_number(text, 10, maximum); rc != 0 || maximum == INT32_MAX) {
                error("%s strtol failed with error '%s' for objects-space "
                      "dimension '%s', the flow system2knx will not work!", p.head,
                      strerror(rc != 0 ? rc : ERANGE), text.c_str());
                size = -1;
                return false;
            }
            break;
        }
    }
    // A table of negative indexes alone has no slot.
    const int32_t slots = maximum < 0 ? 0 : maximum + 1;
    space.assign(static_cast<size_t>(slots), system2knx{});
    for (int32_t i = 0; i < slots; ++i) space[static_cast<size_t>(i)].Index = i;

    const std::string query = "SELECT BO.ARRAY_INDEX, BO.INDEX_ID, BO.OBJECT_ID, BO.DPT, BO.DPT_FIELD, "
                              "BO.SHIFT_IN_PAYLOAD, BO.BITS_IN_PAYLOAD, BO.GROUPADDRESS, O.CURRENT_VALUE  FROM " +
                              sql_identifier(table) +
                              " BO, HVRAD_OBJECT O WHERE O.ID=BO.OBJECT_ID AND " + type_filter(p, "BO.DPT") +
                              " ORDER BY BO.ARRAY_INDEX ASC;";
    const SelectOutcome objects = logged_select(
        source(query, 9, rows), rows,
        {error_line("%s error: make_DBManager_local_query failed for %s "
                    "objects", p.head, p.word),
         warning_line("No Halvora - Object found as %sObjects", p.word),
         error_line("%s error: dbmanager_parse_query_rows failed for "
                    "objects", p.head)});
    if (objects == SelectOutcome::QueryFailed) return false;
    if (objects != SelectOutcome::Rows) return true;

    struct Number {
        const char* name;
        int column;
        int32_t system2knxelement::*field;  // none for the slot itself
    };
    // Read in this order; the first that fails names the row's fault.
    static constexpr Number kNumbers[] = {
        {"current_arrayindex", 0, nullptr},
        {"current_indexid", 1, &system2knxelement::IndexID},
        {"current_objectid", 2, &system2knxelement::ObjectID},
        {"current_shiftinpayload", 5, &system2knxelement::Offset},
        {"current_bitsinpayload", 6, &system2knxelement::BitLength},
    };
    for (int row = 1; row < rows.nrows; ++row) {
        system2knxelement element;
        int32_t index = -1;
        bool readable = true;
        for (const Number& n : kNumbers) {
            const std::string text = rows.value(row, n.column);
            int32_t value = 0;
            if (const int rc = read_number(text, 10, value); rc != 0) {
                error("%s strtol failed with error '%s' for %s '%s', this "
                      "object will not work!", p.head,
                      strerror(rc), n.name, text.c_str());
                readable = false;
                break;
            }
            (n.field != nullptr ? element.*n.field : index) = value;
        }
        if (!readable) continue;
        // The table may have grown since its maximum was read: a slot the
        // space does not have is not made.
        if (index < 0 || index >= slots) {
            warning("%s error: table %s contains a %sobject %s at "
                    "array index %d outside the objects-space of %d slots. Skip this tuple but check with web "
                    "loader!!!", p.head,
                    table.c_str(), p.lower, rows.value(row, 2).c_str(), index, slots);
            continue;
        }
        element.Dpt = rows.value(row, 3);
        element.DptFieldName = rows.value(row, 4);
        element.GroupAddress = rows.value(row, 7);
        element.CurrentValue = rows.value(row, 8);
        element.IsValid = 1;
        system2knx& slot = space[static_cast<size_t>(index)];
        slot.IsPresent = 1;
        slot.Element = std::move(element);
    }
    size = slots;
    return true;
}

// ---- Steps 3 and 4: the group addresses ------------------------------------------------------

// The columns of the group-address query.
enum GroupColumn : int {
    kFunctionalBlock,
    kGroupObject,
    kProperty,
    kObject,
    kGroupAddress,
    kDeviceAddress,
    kOi,
    kPid,
    kStartIndex,
    kNoe,
    kDptType,
    kDptLen,
    kCurrentValue,
    kDptField,
    kShift,
    kBits,
    kAccessMode,
    kIndexId,
    kGroupColumns
};

void skipped_row(const SolvoPlantProfile& p, const std::string& table, const char* what, const queryrows& rows, int row) {
    error("%s error: table %s contains invalid row, not %s for "
          "group/property id %s/%s. Skip this tuple but check with web loader!!!", p.head,
          table.c_str(), what, rows.value(row, kGroupObject).c_str(), rows.value(row, kProperty).c_str());
}

void not_property_object(const SolvoPlantProfile& p, const std::string& table, const std::string& property) {
    error("%s error: table %s contains invalid row, not %sObject for "
          "property id %s. Skip this tuple but check with web loader!!!", p.head,
          table.c_str(), p.word, property.c_str());
}

void load_group_row(const SolvoPlantProfile& p, const SolvoObjectNamer& namer, const std::string& table,
                    const queryrows& rows, int row, SolvoGroupImage& groups) {
    const std::string word(p.word);
    int32_t id = 0;
    if (!read_id(rows.value(row, kIndexId), id)) return skipped_row(p, table, (word + "IndexID").c_str(), rows, row);
    int32_t block = 0;
    if (!read_id(rows.value(row, kFunctionalBlock), block))
        return skipped_row(p, table, (word + "FunctionalBlockID").c_str(), rows, row);
    const std::string address_text = rows.value(row, kGroupAddress);
    if (address_text == "-1") {
        warning("%s error: table %s contains a %sobject %s with no "
                "GroupAddress (it is programmatic and means property-only that doesen't match with any other "
                "multicast-transit %sobject). We load it in the property section only", p.head,
                table.c_str(), p.lower, rows.value(row, kObject).c_str(), p.lower);
        return;
    }
    int32_t address = 0;
    if (const int rc = read_address(address_text, address); rc != 0) {
        error("%s strtol failed with error '%s' for current_groupaddress "
              "'%s', this groupaddress will not work!", p.head,
              strerror(rc), address_text.c_str());
        return;
    }
    mcastgroupknx2system& group = groups.add(address);

    const std::string dpt = rows.value(row, kDptType);
    std::string object_name;
    const auto object_of = [&](int32_t object_id) {
        auto object = field_object(object_id, dpt, rows.value(row, kDptField), rows.value(row, kBits),
                                   rows.value(row, kShift), rows.value(row, kCurrentValue));
        object.ObjectName = object_name;
        return object;
    };
    // The object of the row, named when the profile names field objects; false when it is no object.
    const auto resolve = [&](int32_t& object_id) {
        if (!read_id(rows.value(row, kObject), object_id)) return false;
        if (!namer) return true;
        const auto name = namer(object_id);
        if (!name) return false;
        object_name = *name;
        return true;
    };
    // Rows come ordered by address, type and shift: one object follows another
    // of the same field only when the table repeats it.
    const auto add_object = [&](std::vector<knx2systemelementsolvoobject>& objects, int32_t& count, int32_t object_id) {
        if (!objects.empty() && objects.back().ObjectID == object_id) return;
        objects.push_back(object_of(object_id));
        ++count;
    };

    if (rows.value(row, kGroupObject) != "-1") {
        if (rows.value(row, kProperty) != "-1") {
            error("%s error: table %s contains invalid row, not GroupObject "
                  "nor Property. Skip this tuple but check with web loader!!!", p.head,
                  table.c_str());
            return;
        }
        int32_t object_id = 0;
        if (!resolve(object_id)) return skipped_row(p, table, (word + "Object").c_str(), rows, row);
        if (group.GrpoElement.empty() || !lineproto::equals_nocase(group.GrpoElement.back().Dpt, dpt)) {
            knx2systemgroupobjectelement element;
            element.GroupAddress = address;
            element.PhysicalAddress = device_text(rows.value(row, kDeviceAddress));
            element.Dpt = dpt;
            element.DptLength = rows.value(row, kDptLen);
            element.CurrentValue = rows.value(row, kCurrentValue);
            group.GrpoElement.push_back(std::move(element));
            ++group.GrpoElementCount;
        }
        knx2systemgroupobjectelement& element = group.GrpoElement.back();
        add_object(element.Objects, element.ObjectCount, object_id);
        return;
    }

    const std::string oi = rows.value(row, kOi), pid = rows.value(row, kPid), start = rows.value(row, kStartIndex),
                      noe = rows.value(row, kNoe);
    int32_t object_id = 0;
    // A named load checks the object first: a row without one adds no element either.
    if (namer && !resolve(object_id)) return not_property_object(p, table, rows.value(row, kProperty));
    const bool same = !group.PropElement.empty() && group.PropElement.back().FunctionalBlockID == block &&
                      group.PropElement.back().ObjectIndex == oi && group.PropElement.back().PropertyId == pid &&
                      group.PropElement.back().StartAddress == start && group.PropElement.back().NumberOfElement == noe;
    if (!same) {
        knx2systempropertyelement element;
        element.FunctionalBlockID = block;
        element.PhysicalAddress = device_text(rows.value(row, kDeviceAddress));
        element.ObjectIndex = oi;
        element.PropertyId = pid;
        element.StartAddress = start;
        element.NumberOfElement = noe;
        group.PropElement.push_back(std::move(element));
        ++group.PropElementCount;
    }
    if (!namer && !resolve(object_id)) return not_property_object(p, table, rows.value(row, kProperty));
    knx2systempropertyelement& element = group.PropElement.back();
    add_object(element.Objects, element.ObjectCount, object_id);
}

bool load_groups(const SolvoPlantProfile& p, const SolvoPlantSource& source, const SolvoObjectNamer& namer,
                 const std::string& table, SolvoGroupImage& groups) {
    groups.clear();

    const std::string query =
        "SELECT G.FUNCTIONALBLOCK_ID, G.GROUPOBJECT_ID, G.PROPERTY_ID, G.OBJECT_ID, G.GROUPADDRESS, G.DEVICEADDRESS, "
        "G.OI, G.PID, G.STARTINDEX, G.NOE, G.DPT, G.DPT_LEN, G.CURRENT_VALUE, G.DPT_FIELD, G.SHIFT_IN_PAYLOAD, "
        "G.BITS_IN_PAYLOAD, G.ACCESS_MODE, G.INDEX_ID FROM " +
        sql_identifier(table) + " G WHERE " + type_filter(p, "G.DPT") + " ORDER BY " + p.group_order + ";";
    queryrows rows;
    const SelectOutcome outcome = logged_select(
        source(query, kGroupColumns, rows), rows,
        {error_line("%s error: make_DBManager_local_query failed for %s "
                    "groupaddresses", p.head, p.word),
         warning_line("No Halvora - Object found as %sGroupAddress", p.word),
         error_line("%s error: dbmanager_parse_query_rows failed for "
                    "groupaddresses", p.head)});
    if (outcome == SelectOutcome::QueryFailed) return false;
    if (outcome == SelectOutcome::Rows)
        for (int row = 1; row < rows.nrows; ++row) load_group_row(p, namer, table, rows, row, groups);
    return true;
}

// ---- Step 5: the cross references ------------------------------------------------------------

bool load_cross_references(const SolvoPlantProfile& p, const SolvoPlantSource& source, const std::string& table,
                           SolvoGroupImage& groups) {
    // One query for every present address: the rows of the other addresses
    // of its functional blocks, each row with the address it is asked for.
    // A query per address made a plant of 4,000 addresses wait on 4,000
    // round trips through the manager before the loop could start.
    const std::string name = sql_identifier(table);
    const std::string query = "SELECT GA.GROUPADDRESS, G.GROUPADDRESS, G.DPT FROM " + name +
                              " G JOIN (SELECT DISTINCT GROUPADDRESS, FUNCTIONALBLOCK_ID FROM " + name +
                              ") GA ON G.FUNCTIONALBLOCK_ID = GA.FUNCTIONALBLOCK_ID WHERE G.PROPERTY_ID='-1' AND " +
                              type_filter(p, "G.DPT") +
                              (p.cross_order[0] != '\0' ? std::string(" ORDER BY GA.GROUPADDRESS, ") + p.cross_order : std::string()) +
                              ";";
    queryrows rows;
    const SelectOutcome outcome = logged_select(
        source(query, 3, rows), rows,
        {error_line("%s error: make_DBManager_local_query failed for "
                    "%s groupaddresses (cross references)", p.head, p.word),
         warning_line("No Halvora - Object found as %sGroupAddress (cross references)", p.word),
         error_line("%s error: dbmanager_parse_query_rows failed for "
                    "groupaddresses (cross references)", p.head)});
    if (outcome == SelectOutcome::QueryFailed) return false;
    if (outcome != SelectOutcome::Rows) return true;
    for (int row = 1; row < rows.nrows; ++row) {
        // The address asked for, as a stored text equal to the one the loader
        // writes for a present address (the per-address query compared texts).
        const std::string asked = rows.value(row, 0);
        int32_t g = 0;
        if (read_address(asked, g) != 0 || asked != convert_solvogroupaddresstohexnumstring(static_cast<uint16_t>(g)))
            continue;
        mcastgroupknx2system* group = groups.find(g);
        if (group == nullptr) continue;
        const std::string text = rows.value(row, 1);
        int32_t h = 0;
        if (const int rc = read_address(text, h); rc != 0) {
            error("%s strtol failed with error '%s' for "
                  "current_groupaddress '%s', this groupaddress will not work (cross references)!", p.head,
                  strerror(rc), text.c_str());
            continue;
        }
        const std::string dpt = rows.value(row, 2);
        if (h == group->Index || is_scene_or_dimming(dpt)) continue;
        for (const knx2systemgroupobjectelement& element : group->GrpoElement) {
            if (!is_scene_or_dimming(element.Dpt)) continue;
            if (!group->DisrElement.empty() && group->DisrElement.back().GroupAddress == h) continue;
            group->DisrElement.push_back({h, dpt});
            ++group->DisrElementCount;
        }
    }
    return true;
}

// ---- Steps 6 and 7: the individual addresses --------------------------------------------------

bool load_devices(const SolvoPlantProfile& p, const SolvoPlantSource& source, const SolvoObjectNamer& namer,
                  const std::string& table,
                  SolvoDeviceImage& devices) {
    devices.clear();

    enum Column : int { kObjectId, kBlock, kPropertyId, kGroup, kDevice, kObjIndex, kPropId, kStart, kCount, kType,
                        kLen, kCurrent, kField, kShiftIn, kBitsIn, kColumns };
    const std::string query =
        "SELECT DISTINCT(G.OBJECT_ID), G.FUNCTIONALBLOCK_ID, G.PROPERTY_ID, G.GROUPADDRESS, G.DEVICEADDRESS, G.OI, "
        "G.PID, G.STARTINDEX, G.NOE, G.DPT, G.DPT_LEN, G.CURRENT_VALUE, G.DPT_FIELD, G.SHIFT_IN_PAYLOAD, "
        "G.BITS_IN_PAYLOAD FROM " +
        sql_identifier(table) + " G WHERE G.GROUPOBJECT_ID=-1 AND " + type_filter(p, "G.DPT") +
        " ORDER BY G.DEVICEADDRESS, G.STARTINDEX, G.SHIFT_IN_PAYLOAD ASC;";
    queryrows rows;
    const SelectOutcome outcome = logged_select(
        source(query, kColumns, rows), rows,
        {error_line("%s error: make_DBManager_local_query failed for %s "
                    "deviceaddresses", p.head, p.word),
         warning_line("No Halvora - Object found as %sDeviceAddress", p.word),
         error_line("%s error: dbmanager_parse_query_rows failed for "
                    "deviceaddresses", p.head)});
    if (outcome == SelectOutcome::QueryFailed) return false;
    if (outcome != SelectOutcome::Rows) return true;
    for (int row = 1; row < rows.nrows; ++row) {
        int32_t address = 0;
        if (read_address(rows.value(row, kDevice), address) != 0) continue;
        ucastpropertyknx2system& device = devices.add(address);
        const std::string oi = rows.value(row, kObjIndex), pid = rows.value(row, kPropId),
                          start = rows.value(row, kStart), noe = rows.value(row, kCount);
        int32_t object_id = 0;
        std::optional<std::string> object_name;
        // A named load checks the object before the element: a row without one adds neither.
        if (namer) {
            if (read_id(rows.value(row, kObjectId), object_id)) object_name = namer(object_id);
            if (!object_name) {
                not_property_object(p, table, rows.value(row, kPropertyId));
                continue;
            }
        }
        // A device's properties are not ordered by their coordinates: every
        // element is searched.
        auto element = std::find_if(device.PropElement.begin(), device.PropElement.end(), [&](const auto& e) {
            return e.ObjectIndex == oi && e.PropertyId == pid && e.StartAddress == start && e.NumberOfElement == noe;
        });
        if (element == device.PropElement.end()) {
            knx2systempropertyelement e;
            e.PhysicalAddress = device_text(rows.value(row, kDevice));
            e.ObjectIndex = oi;
            e.PropertyId = pid;
            e.StartAddress = start;
            e.NumberOfElement = noe;
            device.PropElement.push_back(std::move(e));
            ++device.PropElementCount;
            element = device.PropElement.end() - 1;
        }
        if (!namer && !read_id(rows.value(row, kObjectId), object_id)) {
            not_property_object(p, table, rows.value(row, kPropertyId));
            continue;
        }
        if (std::any_of(element->Objects.begin(), element->Objects.end(),
                        [&](const auto& o) { return o.ObjectID == object_id; }))
            continue;
        knx2systemelementsolvoobject object =
            field_object(object_id, rows.value(row, kType), rows.value(row, kField), rows.value(row, kBitsIn),
                         rows.value(row, kShiftIn), rows.value(row, kCurrent));
        if (object_name) object.ObjectName = *object_name;
        int32_t external = -1;
        if (rows.value(row, kGroup) != "-1" && read_address(rows.value(row, kGroup), external) != 0) external = -1;
        object.ExternalRef = external;
        element->Objects.push_back(std::move(object));
        ++element->ObjectCount;
    }
    return true;
}

// ---- The image, by profile ----------------------------------------------------------------------

// How far a load came: the steps that began, and whether every step ended.
struct Reached {
    bool groups = false;
    bool devices = false;
    bool whole = false;
};

Reached load_image(const SolvoPlantProfile& p, const SolvoPlantSource& source, const SolvoObjectNamer& namer,
                   const std::string& groupaddresses_table, const std::string& objects_table, SolvoGroupImage& groups,
                   int32_t& objects_space_size, std::vector<system2knx>& objects_space, SolvoDeviceImage& devices) {
    Reached reached;
    if (!load_objects_space(p, source, objects_table, objects_space_size, objects_space)) return reached;
    reached.groups = true;
    if (!load_groups(p, source, namer, groupaddresses_table, groups)) return reached;
    if (!load_cross_references(p, source, groupaddresses_table, groups)) return reached;
    reached.devices = true;
    reached.whole = load_devices(p, source, namer, groupaddresses_table, devices);
    return reached;
}

// The same into whole 65,536-entry arrays; an array whose step never began keeps what it held.
bool load_image(const SolvoPlantProfile& p, const SolvoPlantSource& source, const SolvoObjectNamer& namer,
                const std::string& groupaddresses_table, const std::string& objects_table,
                std::vector<mcastgroupknx2system>& groups, int32_t& objects_space_size,
                std::vector<system2knx>& objects_space, std::vector<ucastpropertyknx2system>& devices) {
    SolvoGroupImage group_image;
    SolvoDeviceImage device_image;
    const Reached reached = load_image(p, source, namer, groupaddresses_table, objects_table, group_image,
                                       objects_space_size, objects_space, device_image);
    if (reached.groups) groups = group_image.expanded();
    if (reached.devices) devices = device_image.expanded();
    return reached.whole;
}

// ---- The audio gateway's radio FM memories ----------------------------------------------------------

// One memory table into `memories` and `count`; false when its query failed.
bool load_memories(const SolvoPlantSource& source, const std::string& table, const char* alias, const char* what,
                   const char* kind, int32_t& count, std::vector<solvoaudioradioFMmemoryproperty>& memories) {
    constexpr const char* kHead = "SolvoAUDIOutil->retrieve_solvoaudio_plantconfiguration";
    const std::string query = std::string("SELECT ") + alias + ".ID, " + alias + ".NAME, " + alias +
                              ".MEMORY_NUMBER, " + alias + ".GROUPADDRESS, " + alias + ".INDEX_ID FROM " +
                              sql_identifier(table) + " AS " + alias + " ";
    queryrows rows;
    const SelectOutcome outcome =
        logged_select(source(query, 5, rows), rows,
                      {error_line("%s error: make_DBManager_local_query failed for SolvoAUDIO %s", kHead, what),
                       warning_line("No Halvora - Object found as %s", kind),
                       error_line("%s error: dbmanager_parse_query_rows failed for objects", kHead)});
    if (outcome == SelectOutcome::QueryFailed) return false;
    if (outcome == SelectOutcome::SplitFailed) return true;
    // One record per answer line, the header's included, as the rows were counted.
    memories.assign(static_cast<size_t>(std::max(rows.nrows, 0)), solvoaudioradioFMmemoryproperty{});
    count = 0;
    if (outcome != SelectOutcome::Rows) return true;
    for (int row = 1; row < rows.nrows; ++row) {
        const auto number = [&](int column, const char* name, int32_t& out) {
            const std::string text = rows.value(row, column);
            if (const int rc = read_number(text, 10, out); rc != 0) {
                error("%s strtol failed with error '%s' for %s '%s', this object will not work!", kHead, strerror(rc),
                      name, text.c_str());
                return false;
            }
            return true;
        };
        solvoaudioradioFMmemoryproperty memory;
        if (!number(0, "current_objectid", memory.Object_Id)) continue;
        memory.Object_Name = rows.value(row, 1);
        if (!number(2, "current_memorynumber", memory.Memory_Number)) continue;
        const std::string address = rows.value(row, 3);
        memory.GroupAddress = convert_hexnumstringtosolvoaudiogroupaddress(address.c_str());
        if (memory.GroupAddress < 0) {
            error("%s group address '%s' convertion failed, this object will not work!", kHead, address.c_str());
            continue;
        }
        if (!number(4, "current_indexid", memory.Index_Id)) continue;
        memory.IsPresent = 1;
        memories[static_cast<size_t>(count)] = std::move(memory);
        ++count;
    }
    return true;
}

}  // namespace

std::string solvo_audio_types_sql() {
    std::string out;
    for (std::string_view type : kSolvoAudioTypes) {
        if (!out.empty()) out += ", ";
        out += sql_text_literal(type);
    }
    return out;
}

void solvo_load_image(const SolvoPlantProfile& profile, const SolvoPlantSource& source, const SolvoObjectNamer& namer,
                      const std::string& groupaddresses_table, const std::string& objects_table,
                      std::vector<mcastgroupknx2system>& groups, int32_t& objects_space_size,
                      std::vector<system2knx>& objects_space, std::vector<ucastpropertyknx2system>& devices) {
    load_image(profile, source, namer, groupaddresses_table, objects_table, groups, objects_space_size, objects_space,
               devices);
}

void solvo_load_plant(const SolvoPlantSource& source, const std::string& groupaddresses_table,
                      const std::string& objects_table, SolvoGroupImage& groups, int32_t& objects_space_size,
                      std::vector<system2knx>& objects_space, SolvoDeviceImage& devices) {
    load_image(kSolvoBusPlant, source, nullptr, groupaddresses_table, objects_table, groups, objects_space_size,
               objects_space, devices);
}

void solvo_load_plant(const SolvoPlantSource& source, const std::string& groupaddresses_table,
                      const std::string& objects_table, std::vector<mcastgroupknx2system>& groups,
                      int32_t& objects_space_size, std::vector<system2knx>& objects_space,
                      std::vector<ucastpropertyknx2system>& devices) {
    load_image(kSolvoBusPlant, source, nullptr, groupaddresses_table, objects_table, groups, objects_space_size,
               objects_space, devices);
}

bool solvoaudio_load_plant(const SolvoPlantSource& source, const SolvoObjectNamer& namer,
                           const std::string& groupaddresses_table, const std::string& objects_table,
                           const std::string& listening_table, const std::string& changed_table,
                           std::vector<mcastgroupknx2system>& groups, int32_t& objects_space_size,
                           std::vector<system2knx>& objects_space, std::vector<ucastpropertyknx2system>& devices,
                           int32_t& listening_count, std::vector<solvoaudioradioFMmemoryproperty>& listening,
                           int32_t& changed_count, std::vector<solvoaudioradioFMmemoryproperty>& changed) {
    if (!load_image(kSolvoAudioPlant, source, namer, groupaddresses_table, objects_table, groups, objects_space_size,
                    objects_space, devices))
        return false;
    if (!load_memories(source, listening_table, "ML", "memory listening objects", "Memory Listening", listening_count,
                       listening))
        return false;
    return load_memories(source, changed_table, "MC", "memory changed objects", "Memory Changed", changed_count,
                         changed);
}

void solvo_load_tracked_load_control(const SolvoPlantSource& source, const std::string& table, int32_t& count,
                                     lctelement& entry) {
    entry = lctelement{};
    queryrows rows;
    const SelectOutcome outcome = logged_select(
        source("SELECT L.OBJECT_ID FROM " + sql_identifier(table) + " L;", 1, rows), rows,
        {error_line("Solvoutil->retrieve_solvo_loadcontroltrackconfiguration error: make_DBManager_local_query failed "
                    "for Solvo loadcontroltrack"),
         warning_line("No Halvora - Object found as SolvoLoadControl to track"),
         error_line("Solvoutil->retrieve_solvo_loadcontroltrackconfiguration error: dbmanager_parse_query_rows failed "
                    "for loadcontroltrack")});
    if (outcome != SelectOutcome::Rows) return;
    for (int row = 1; row < rows.nrows; ++row) {
        int32_t id = 0;
        if (!read_id(rows.value(row, 0), id)) {
            error("Solvoutil->retrieve_solvo_loadcontroltrackconfiguration error: table %s contains invalid row, not "
                  "SolvoObjectID for LoadControl to track. Skip this tuple but check with web loader!!!",
                  table.c_str());
            continue;
        }
        entry.ObjectID = id;
        entry.IsPresent = 1;
        count = 1;
        return;
    }
}

void retrieve_solvo_plantconfiguration(const std::string& groupaddresses_table, const std::string& objects_table,
                                       std::vector<mcastgroupknx2system>& groups, int32_t& objects_space_size,
                                       std::vector<system2knx>& objects_space,
                                       std::vector<ucastpropertyknx2system>& devices) {
    solvo_load_plant(select_rows, groupaddresses_table, objects_table, groups, objects_space_size, objects_space,
                     devices);
}

void retrieve_solvo_plantconfiguration(const std::string& groupaddresses_table, const std::string& objects_table,
                                       SolvoGroupImage& groups, int32_t& objects_space_size,
                                       std::vector<system2knx>& objects_space, SolvoDeviceImage& devices) {
    solvo_load_plant(select_rows, groupaddresses_table, objects_table, groups, objects_space_size, objects_space,
                     devices);
}

void retrieve_solvo_valueconversionsconfiguration(const std::string& table, int32_t& count,
                                                  std::vector<folelement>& labels) {
    solvo_load_labels(kSolvoBusPlant.labels, select_rows, table, count, labels);
}

namespace {

std::optional<std::string> object_name(int32_t id) {
    std::unique_ptr<hvrad_object> object;
    if (find_hvradobject_by_id(id, object) != 0 || !object) return std::nullopt;
    return object->Name;
}

}  // namespace

void retrieve_solvoaudio_plantconfiguration(const std::string& groupaddresses_table, const std::string& objects_table,
                                            const std::string& listening_table, const std::string& changed_table,
                                            std::vector<mcastgroupknx2system>& groups, int32_t& objects_space_size,
                                            std::vector<system2knx>& objects_space,
                                            std::vector<ucastpropertyknx2system>& devices, int32_t& listening_count,
                                            std::vector<solvoaudioradioFMmemoryproperty>& listening,
                                            int32_t& changed_count,
                                            std::vector<solvoaudioradioFMmemoryproperty>& changed) {
    solvoaudio_load_plant(select_rows, object_name, groupaddresses_table, objects_table, listening_table, changed_table,
                          groups, objects_space_size, objects_space, devices, listening_count, listening,
                          changed_count, changed);
}

void retrieve_solvoaudio_valueconversionsconfiguration(const std::string& table, int32_t& count,
                                                       std::vector<folelement>& labels) {
    solvo_load_labels(kSolvoAudioPlant.labels, select_rows, table, count, labels);
}

void retrieve_solvo_loadcontroltrackconfiguration(const std::string& table, int32_t& count, lctelement& entry) {
    solvo_load_tracked_load_control(select_rows, table, count, entry);
}
