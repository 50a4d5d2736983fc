// A small Solvo plant, the rows the web loader would write, and a dump of the
// image the loaders make of it, one line per entry, so that a test (or a
// look by hand) compares texts. Header only: the loader tests and the core's
// load-polling tests share the plant.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "solvo_plant.h"

namespace solvotest {

// Objects 10 to 19 and 57 (section 3 for the load managers' sensors 30 to 35).
// Objects space: a two-field dimmer on slots 0 and 1 (slot 1 written twice),
// an audio field, a row whose INDEX_ID is no number, a last slot 9.
// Group addresses: functional block 1 owns a dimming control (0A00), a
// two-field value (0A01, its second object repeated), a scene (0A02) and a
// switch (0A03); block 2 a row that is both group object and property
// (0B00); block 3 a property without a group address and one with 0C00;
// block 4 an audio type (0D00); three load managers (1201 to 1203) with two
// current-sensor rows each.
inline constexpr const char* kPlant =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (3, 'SOLVOEIBD', 'BUS');"
    "INSERT INTO HVRAD_OBJECT (ID, TYPE, CURRENT_VALUE, COMMUNICATIONSECTION_ID, TRACK_FLAG) VALUES "
    "(10, 'SOLVOOBJ', '40', 3, 0), (11, 'SOLVOOBJ', '2', 3, 0), (12, 'SOLVOOBJ', '3', 3, 0), "
    "(13, 'SOLVOOBJ', 'on', 3, 1), (14, 'SOLVOOBJ', '0', 3, 0), (15, 'SOLVOOBJ', '0', 3, 0), "
    "(16, 'SOLVOOBJ', '21', 3, 0), (17, 'SOLVOOBJ', '0', 3, 0), (18, 'SOLVOOBJ', '0', 3, 0), "
    "(19, 'SOLVOOBJ', '7', 3, 0), (57, 'SOLVOOBJ', '0', 3, 0), "
    "(30, 'SOLVOOBJ', '0', 3, 0), (31, 'SOLVOOBJ', '0', 3, 0), (32, 'SOLVOOBJ', '0', 3, 0), "
    "(33, 'SOLVOOBJ', '0', 3, 0), (34, 'SOLVOOBJ', '0', 3, 0), (35, 'SOLVOOBJ', '0', 3, 0);"
    "INSERT INTO HVRAD_SOLVO_OBJECTS (ARRAY_INDEX, INDEX_ID, OBJECT_ID, DPT, DPT_FIELD, SHIFT_IN_PAYLOAD, "
    "BITS_IN_PAYLOAD, GROUPADDRESS) VALUES "
    "(0, 1, 10, 'DPTDimmingValue87', 'Level', 0, 8, '0A01'), (1, 1, 11, 'DPTDimmingValue87', 'Speed', 8, 8, '0A01'), "
    "(1, 1, 12, 'DPTDimmingValue87', 'Speed', 8, 8, '0A01'), (2, 1, 18, 'DPTOnOff', 'On', 0, 1, '0D00'), "
    "(3, 'x', 19, 'DPT_Switch', 'On', 0, 1, '0A03'), (9, 1, 13, 'DPT_Switch', 'On', 0, 1, '0A03');"
    "INSERT INTO HVRAD_SOLVO_GROUPADDRESSES (FUNCTIONALBLOCK_ID, GROUPOBJECT_ID, PROPERTY_ID, OBJECT_ID, "
    "GROUPADDRESS, DEVICEADDRESS, OI, PID, STARTINDEX, NOE, DPT, DPT_LEN, CURRENT_VALUE, DPT_FIELD, "
    "SHIFT_IN_PAYLOAD, BITS_IN_PAYLOAD, ACCESS_MODE, INDEX_ID) VALUES "
    "(1, 1, -1, 10, '0A00', '1101', '', '', '', '', 'DPTControlDimming', '4', '0', 'Step', 0, 4, 'RW', 1),"
    "(1, 2, -1, 11, '0A01', '1101', '', '', '', '', 'DPTDimmingValue87', '16', '2', 'Level', 0, 8, 'RW', 1),"
    "(1, 3, -1, 12, '0A01', '1101', '', '', '', '', 'DPTDimmingValue87', '16', '3', 'Speed', 8, 8, 'RW', 1),"
    "(1, 9, -1, 12, '0A01', '1101', '', '', '', '', 'DPTDimmingValue87', '16', '3', 'Speed', 8, 8, 'RW', 1),"
    "(1, 4, -1, 13, '0A01', '1101', '', '', '', '', 'DPT_Switch', '1', 'on', 'On', 0, 1, 'RW', 1),"
    "(1, 5, -1, 14, '0A02', '1101', '', '', '', '', 'DPTQuessaScene', '8', '0', 'Scene', 0, 8, 'RW', 1),"
    "(1, 6, -1, 13, '0A03', '1101', '', '', '', '', 'DPT_Switch', '1', 'on', 'On', 0, 1, 'RW', 1),"
    "(2, 7, 70, 15, '0B00', '1101', '1', '2', '0', '1', 'DPT_Switch', '1', '0', 'On', 0, 1, 'RW', 1),"
    "(3, -1, 80, 16, '-1', '1102', '1', '2', '0', '1', 'Setpoint', '8', '21', 'Value', 0, 8, 'RW', 1),"
    "(3, -1, 81, 17, '0C00', '1102', '1', '3', '0', '1', 'Setpoint', '8', '0', 'Value', 0, 8, 'RW', 1),"
    "(3, -1, 82, 10, '0C00', '1102', '1', '3', '0', '1', 'Setpoint', '8', '0', 'Value', 8, 8, 'RW', 'x'),"
    "(4, 8, -1, 18, '0D00', '1103', '', '', '', '', 'DPTOnOff', '1', '0', 'On', 0, 1, 'RW', 1),"
    "(5, -1, 30, 30, '-1', '1201', '4', '7', '0', '2', 'PDTSensoreCorrente', '32', '0', 'Current', 0, 8, 'R', 1),"
    "(5, -1, 31, 31, '-1', '1201', '4', '7', '0', '2', 'PDTSensoreCorrente', '32', '0', 'Current', 8, 8, 'R', 1),"
    "(6, -1, 32, 32, '-1', '1202', '4', '7', '2', '2', 'PDTSensoreCorrente', '32', '0', 'Current', 0, 8, 'R', 1),"
    "(6, -1, 33, 33, '-1', '1202', '4', '7', '2', '2', 'PDTSensoreCorrente', '32', '0', 'Current', 8, 8, 'R', 1),"
    "(7, -1, 34, 34, '-1', '1203', '5', '7', '0', '1', 'PDTSensoreCorrente', '32', '0', 'Current', 0, 8, 'R', 1),"
    "(7, -1, 35, 35, '-1', '1203', '5', '7', '0', '1', 'PDTSensoreCorrente', '32', '0', 'Current', 8, 8, 'R', 1);"
    "INSERT INTO HVRAD_SOLVO_FIELD_OPTION_LABEL (DPT_NAME, FIELD_NAME, VALUE, LABEL, SYMBOL) VALUES "
    "('DPTFancoil', 'Speed', '1', 'Low', 'L'), ('DPTFancoil', 'Speed', '2', 'High', 'H');"
    "INSERT INTO HVRAD_SOLVO_LOAD_CONTROL_TRACK (OBJECT_ID) VALUES ('x'), (57), (19);";

// The audio rows on top of kPlant: names for objects 14 and 18, a channel
// (0E00, object 20 "Radio kitchen"), a channel whose object 99 does not exist
// (0E01), a frequency property of device 1105 (object 21 "Radio tuner") and
// one whose object 98 does not exist, a channel slot 4, and both FM memory
// tables with a row whose memory number is no number.
inline constexpr const char* kAudioPlant =
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, COMMUNICATIONSECTION_ID, TRACK_FLAG) VALUES "
    "(20, 'Radio kitchen', 'SOLVOAUDIOOBJ', '3', 3, 0), (21, 'Radio tuner', 'SOLVOAUDIOOBJ', '8750', 3, 0);"
    "UPDATE HVRAD_OBJECT SET NAME = 'Hall scene' WHERE ID = 14;"
    "UPDATE HVRAD_OBJECT SET NAME = 'Zone on' WHERE ID = 18;"
    "INSERT INTO HVRAD_SOLVO_OBJECTS (ARRAY_INDEX, INDEX_ID, OBJECT_ID, DPT, DPT_FIELD, SHIFT_IN_PAYLOAD, "
    "BITS_IN_PAYLOAD, GROUPADDRESS) VALUES (4, 1, 20, 'DPTChannel', 'Channel', 0, 8, '0E00');"
    "INSERT INTO HVRAD_SOLVO_GROUPADDRESSES (FUNCTIONALBLOCK_ID, GROUPOBJECT_ID, PROPERTY_ID, OBJECT_ID, "
    "GROUPADDRESS, DEVICEADDRESS, OI, PID, STARTINDEX, NOE, DPT, DPT_LEN, CURRENT_VALUE, DPT_FIELD, "
    "SHIFT_IN_PAYLOAD, BITS_IN_PAYLOAD, ACCESS_MODE, INDEX_ID) VALUES "
    "(8, 10, -1, 20, '0E00', '1104', '', '', '', '', 'DPTChannel', '8', '3', 'Channel', 0, 8, 'RW', 1),"
    "(8, 11, -1, 99, '0E01', '1104', '', '', '', '', 'DPTChannel', '8', '0', 'Channel', 0, 8, 'RW', 1),"
    "(9, -1, 90, 21, '-1', '1105', '1', '5', '10', '1', 'DPTSetFrequency', '16', '8750', 'value', 0, 16, 'RW', 1),"
    "(9, -1, 91, 98, '-1', '1105', '1', '6', '0', '1', 'DPTInfoRSSI', '8', '0', 'value', 0, 8, 'R', 1);"
    "INSERT INTO HVRA_SOLVOAUDIOGATEWAY_RADIOFM_MEMORYLISTENING (ID, NAME, MEMORY_NUMBER, GROUPADDRESS, INDEX_ID) "
    "VALUES (21, 'Memory one', 1, '0A01', 5), (21, 'Memory x', 'x', '0A02', 6);"
    "INSERT INTO HVRA_SOLVOAUDIOGATEWAY_RADIOFM_MEMORYCHANGED (ID, NAME, MEMORY_NUMBER, GROUPADDRESS, INDEX_ID) "
    "VALUES (20, 'Memory two', 2, '0E00', 7);";

inline std::string objects_of(const std::vector<knx2systemelementsolvoobject>& objects) {
    std::string out;
    for (const auto& o : objects) {
        out += out.empty() ? "" : ",";
        out += std::to_string(o.ObjectID) + ":" + o.Dpt + "/" + o.DptFieldName + "/" + o.Offset + "+" + o.BitLength +
               "=" + o.CurrentValue;
        if (o.ExternalRef != -1) out += "@" + std::to_string(o.ExternalRef);
        if (!o.ObjectName.empty()) out += " '" + o.ObjectName + "'";
    }
    return out;
}

inline std::string hex4(int32_t address) {
    char text[8];
    snprintf(text, sizeof text, "%04X", static_cast<unsigned>(address));
    return text;
}

// One line per present entry: "slot", "group", "go", "prop", "disr", "device", "label", "track".
struct PlantImage {
    int32_t space_size = 0;
    std::vector<system2knx> space;
    std::vector<mcastgroupknx2system> groups;
    std::vector<ucastpropertyknx2system> devices;
    int32_t label_count = 0;
    std::vector<folelement> labels;
    int32_t tracked_count = 0;
    lctelement tracked;

    std::string dump() const {
        std::ostringstream out;
        out << "space " << space_size << "\n";
        for (const auto& s : space)
            if (s.IsPresent)
                out << "slot " << s.Index << " " << s.Element.ObjectID << " " << s.Element.Dpt << "/"
                    << s.Element.DptFieldName << "/" << s.Element.Offset << "+" << s.Element.BitLength << " ga "
                    << s.Element.GroupAddress << " index " << s.Element.IndexID << " =" << s.Element.CurrentValue
                    << "\n";
        for (const auto& g : groups) {
            if (!g.IsPresent) continue;
            out << "group " << hex4(g.Index) << " " << g.GrpoElementCount << "/" << g.PropElementCount << "/"
                << g.DisrElementCount << "\n";
            for (const auto& e : g.GrpoElement)
                out << "go " << hex4(g.Index) << " " << e.Dpt << " " << e.DptLength << " " << e.PhysicalAddress << " "
                    << e.ObjectCount << " " << objects_of(e.Objects) << "\n";
            for (const auto& e : g.PropElement)
                out << "prop " << hex4(g.Index) << " fb" << e.FunctionalBlockID << " " << e.PhysicalAddress << " "
                    << e.ObjectIndex << "/" << e.PropertyId << "/" << e.StartAddress << "/" << e.NumberOfElement << " "
                    << e.ObjectCount << " " << objects_of(e.Objects) << "\n";
            for (const auto& e : g.DisrElement) out << "disr " << hex4(g.Index) << " " << hex4(e.GroupAddress) << " " << e.Dpt << "\n";
        }
        for (const auto& d : devices) {
            if (!d.IsPresent) continue;
            out << "device " << hex4(d.Index) << " " << d.PropElementCount << "\n";
            for (const auto& e : d.PropElement)
                out << "prop " << hex4(d.Index) << " " << e.PhysicalAddress << " " << e.ObjectIndex << "/"
                    << e.PropertyId << "/" << e.StartAddress << "/" << e.NumberOfElement << " " << e.ObjectCount << " "
                    << objects_of(e.Objects) << "\n";
        }
        out << "labels " << label_count << "\n";
        for (const auto& l : labels)
            out << "label " << l.Index << " " << l.IsPresent << " " << l.Dpt << "/" << l.DptFieldName << " "
                << l.NumValue << " " << l.LblValue << " " << l.SymValue << "\n";
        out << "track " << tracked_count << " " << tracked.IsPresent << " " << tracked.ObjectID << "\n";
        return out.str();
    }
};

// The audio gateway's image: the plant part as PlantImage dumps it, then the
// memory arrays ("memories <kind> <count> <records>", one "memory" line per
// present record).
struct AudioImage {
    PlantImage plant;
    int32_t listening_count = 0;
    std::vector<solvoaudioradioFMmemoryproperty> listening;
    int32_t changed_count = 0;
    std::vector<solvoaudioradioFMmemoryproperty> changed;

    std::string dump() const {
        std::ostringstream out;
        out << plant.dump();
        const auto memories = [&](const char* kind, int32_t count, const auto& records) {
            out << "memories " << kind << " " << count << " " << records.size() << "\n";
            for (const auto& m : records)
                if (m.IsPresent)
                    out << "memory " << kind << " " << m.Object_Id << " " << m.GroupAddress << " " << m.Index_Id << " "
                        << m.Object_Name << " " << m.Memory_Number << "\n";
        };
        memories("listening", listening_count, listening);
        memories("changed", changed_count, changed);
        return out.str();
    }
};

inline constexpr const char* kListeningTable = "HVRA_SOLVOAUDIOGATEWAY_RADIOFM_MEMORYLISTENING";
inline constexpr const char* kChangedTable = "HVRA_SOLVOAUDIOGATEWAY_RADIOFM_MEMORYCHANGED";

// The audio loaders on the default tables.
inline AudioImage load_audio_plant() {
    AudioImage image;
    retrieve_solvoaudio_plantconfiguration("HVRAD_SOLVO_GROUPADDRESSES", "HVRAD_SOLVO_OBJECTS", kListeningTable,
                                           kChangedTable, image.plant.groups, image.plant.space_size,
                                           image.plant.space, image.plant.devices, image.listening_count,
                                           image.listening, image.changed_count, image.changed);
    retrieve_solvoaudio_valueconversionsconfiguration("HVRAD_SOLVO_FIELD_OPTION_LABEL", image.plant.label_count,
                                                      image.plant.labels);
    return image;
}

// The three loaders on the tables of their default settings.
inline PlantImage load_plant() {
    PlantImage image;
    retrieve_solvo_plantconfiguration("HVRAD_SOLVO_GROUPADDRESSES", "HVRAD_SOLVO_OBJECTS", image.groups,
                                      image.space_size, image.space, image.devices);
    retrieve_solvo_valueconversionsconfiguration("HVRAD_SOLVO_FIELD_OPTION_LABEL", image.label_count, image.labels);
    retrieve_solvo_loadcontroltrackconfiguration("HVRAD_SOLVO_LOAD_CONTROL_TRACK", image.tracked_count, image.tracked);
    return image;
}

}  // namespace solvotest
