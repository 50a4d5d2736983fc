// The audio gateway's plant loaders against a real main manager, on the bus
// plant with audio rows added: each address in the image of the gateway that
// owns its type, the scenes in both, names on the audio field objects only,
// and the radio FM memory tables.
#include <gtest/gtest.h>

#include <string>

#include "main_manager_fixture.h"
#include "solvo_plant_fixture.h"
#include "testsupport.h"

using managertest::sql;

namespace {

class SolvoAudioPlant : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_manager());
        ASSERT_EQ(sql(solvotest::kPlant), "");
        ASSERT_EQ(sql(solvotest::kAudioPlant), "");
    }
};

bool holds(const std::string& dump, const std::string& line) {
    return ("\n" + dump).find("\n" + line + "\n") != std::string::npos;
}

bool starts_a_line(const std::string& dump, const std::string& head) {
    return ("\n" + dump).find("\n" + head) != std::string::npos;
}

TEST_F(SolvoAudioPlant, BothLoadersOnOnePlant) {
    std::string console;
    solvotest::AudioImage audio;
    solvotest::PlantImage bus;
    console = hvratest::capture_stdout([&] {
        audio = solvotest::load_audio_plant();
        bus = solvotest::load_plant();
    });
    const std::string a = audio.dump();
    const std::string b = bus.dump();
    struct Case {
        const char* what;
        const char* line;
        bool in_audio;
        bool in_bus;
    };
    const Case cases[] = {
        {"an address of switch rows alone", "group 0A03 1/0/0", false, true},
        {"a channel address", "group 0E00 1/0/0", true, false},
        {"its field object carries its object's name", "go 0E00 DPTChannel 8 1.1.4 1 20:DPTChannel/Channel/0+8=3 'Radio kitchen'",
         true, false},
        {"the scene in the audio image, named, without the bus's cross references", "group 0A02 1/0/0", true, false},
        {"its field object", "go 0A02 DPTQuessaScene 8 1.1.1 1 14:DPTQuessaScene/Scene/0+8=0 'Hall scene'", true, false},
        {"the scene in the bus image", "group 0A02 1/0/2", false, true},
        {"with an unnamed field object", "go 0A02 DPTQuessaScene 8 1.1.1 1 14:DPTQuessaScene/Scene/0+8=0", false, true},
        {"an audio switch", "go 0D00 DPTOnOff 1 1.1.3 1 18:DPTOnOff/On/0+1=0 'Zone on'", true, false},
        {"a missing object leaves its address present and empty", "group 0E01 0/0/0", true, false},
        {"a device's frequency property, start index as stored",
         "prop 1105 1.1.5 1/5/10/1 1 21:DPTSetFrequency/value/0+16=8750 'Radio tuner'", true, false},
        {"the device holds only the property whose object exists", "device 1105 1", true, false},
        {"an audio slot", "slot 2 18 DPTOnOff/On/0+1 ga 0D00 index 1 =0", true, false},
        {"the channel slot", "slot 4 20 DPTChannel/Channel/0+8 ga 0E00 index 1 =3", true, false},
        {"a bus slot", "slot 9 13 DPT_Switch/On/0+1 ga 0A03 index 1 =on", false, true},
        {"both spaces reach the highest index", "space 10", true, true},
        {"both read the labels", "labels 3", true, true},
        {"the listening row of 0A01; the row with memory x is skipped", "memories listening 1 3", true, false},
        {"0A01 is 2561", "memory listening 21 2561 5 Memory one 1", true, false},
        {"the changed memory", "memory changed 20 3584 7 Memory two 2", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(holds(a, c.line), c.in_audio) << c.line << "\n" << a;
        EXPECT_EQ(holds(b, c.line), c.in_bus) << c.line << "\n" << b;
    }
    // Addresses of the other gateway's types are not in an image at all.
    for (const char* head : {"group 0A01 ", "group 0A00 ", "group 0C00 ", "slot 0 ", "device 1102"})
        EXPECT_FALSE(starts_a_line(a, head)) << head;
    for (const char* head : {"group 0D00 ", "group 0E00 ", "group 0E01 ", "slot 2 ", "slot 4 ", "device 1105"})
        EXPECT_FALSE(starts_a_line(b, head)) << head;

    const char* lines[] = {
        "SolvoAUDIOutil->retrieve_solvoaudio_plantconfiguration error: table HVRAD_SOLVO_GROUPADDRESSES contains "
        "invalid row, not SolvoAUDIOObject for group/property id 11/-1. Skip this tuple but check with web loader!!!",
        "SolvoAUDIOutil->retrieve_solvoaudio_plantconfiguration error: table HVRAD_SOLVO_GROUPADDRESSES contains "
        "invalid row, not SolvoAUDIOObject for property id 91. Skip this tuple but check with web loader!!!",
        "SolvoAUDIOutil->retrieve_solvoaudio_plantconfiguration strtol failed with error 'Invalid argument' for "
        "current_memorynumber 'x', this object will not work!",
    };
    for (const char* line : lines) EXPECT_NE(console.find(line), std::string::npos) << line << "\n" << console;
}

// The cross-reference query fails: the load ends there, and the device space
// and both memory arrays keep what they held.
TEST_F(SolvoAudioPlant, FailedCrossReferencesEndTheLoad) {
    solvotest::AudioImage image;
    image.plant.devices.resize(3);
    image.plant.devices[1].IsPresent = 1;
    image.listening_count = 7;
    image.listening.resize(2);
    image.changed_count = 8;
    const SolvoPlantSource failing_cross_references = [](const std::string& query, int columns, queryrows& rows) {
        if (query.rfind("SELECT GA.GROUPADDRESS, G.GROUPADDRESS, G.DPT FROM", 0) == 0) return SelectOutcome::QueryFailed;
        return select_rows(query, columns, rows);
    };
    const SolvoObjectNamer names = [](int32_t id) { return std::optional<std::string>("object " + std::to_string(id)); };
    bool whole = true;
    const std::string console = hvratest::capture_stdout([&] {
        whole = solvoaudio_load_plant(failing_cross_references, names, "HVRAD_SOLVO_GROUPADDRESSES",
                                      "HVRAD_SOLVO_OBJECTS", solvotest::kListeningTable, solvotest::kChangedTable,
                                      image.plant.groups, image.plant.space_size, image.plant.space,
                                      image.plant.devices, image.listening_count, image.listening,
                                      image.changed_count, image.changed);
    });
    EXPECT_FALSE(whole);
    EXPECT_NE(console.find("SolvoAUDIOutil->retrieve_solvoaudio_plantconfiguration error: make_DBManager_local_query "
                           "failed for SolvoAUDIO groupaddresses (cross references)"),
              std::string::npos);
    EXPECT_EQ(image.plant.groups[0x0E00].IsPresent, 1);
    ASSERT_EQ(image.plant.devices.size(), 3u);
    EXPECT_EQ(image.plant.devices[1].IsPresent, 1);
    EXPECT_EQ(image.listening_count, 7);
    EXPECT_EQ(image.listening.size(), 2u);
    EXPECT_EQ(image.changed_count, 8);
    EXPECT_TRUE(image.changed.empty());
}

// Every query of the audio loader takes the audio types and the scene, and
// no other; the bus loader's take the complement.
TEST_F(SolvoAudioPlant, QueriesFilterByProfile) {
    std::vector<std::string> audio_queries, bus_queries;
    const auto recording = [](std::vector<std::string>& into) {
        return SolvoPlantSource([&into](const std::string& query, int columns, queryrows& rows) {
            into.push_back(query);
            return select_rows(query, columns, rows);
        });
    };
    solvotest::AudioImage audio;
    solvotest::PlantImage bus;
    hvratest::capture_stdout([&] {
        solvoaudio_load_plant(recording(audio_queries), [](int32_t) { return std::optional<std::string>(""); },
                              "HVRAD_SOLVO_GROUPADDRESSES", "HVRAD_SOLVO_OBJECTS", solvotest::kListeningTable,
                              solvotest::kChangedTable, audio.plant.groups, audio.plant.space_size, audio.plant.space,
                              audio.plant.devices, audio.listening_count, audio.listening, audio.changed_count,
                              audio.changed);
        solvo_load_plant(recording(bus_queries), "HVRAD_SOLVO_GROUPADDRESSES", "HVRAD_SOLVO_OBJECTS", bus.groups,
                         bus.space_size, bus.space, bus.devices);
    });
    const std::string in = "IN (" + solvo_audio_types_sql() + ", 'DPTQuessaScene')";
    const std::string not_in = "NOT IN (" + solvo_audio_types_sql() + ")";
    ASSERT_GE(audio_queries.size(), 5u);
    for (const std::string& q : audio_queries) {
        if (q.rfind("SELECT MAX(", 0) == 0 || q.find(".MEMORY_NUMBER") != std::string::npos) continue;
        EXPECT_NE(q.find("DPT " + in), std::string::npos) << q;
    }
    EXPECT_EQ(audio_queries.back(), "SELECT MC.ID, MC.NAME, MC.MEMORY_NUMBER, MC.GROUPADDRESS, MC.INDEX_ID FROM "
                                    "\"HVRA_SOLVOAUDIOGATEWAY_RADIOFM_MEMORYCHANGED\" AS MC ");
    for (const std::string& q : bus_queries) {
        if (q.rfind("SELECT MAX(", 0) == 0) continue;
        EXPECT_NE(q.find(not_in), std::string::npos) << q;
    }
}

}  // namespace
