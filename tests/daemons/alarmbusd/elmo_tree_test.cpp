// The El.Mo. object tree on small trees built in code: the kinds and the
// index, the panel's answers copied into the status objects, and the
// derived states (digests, sector and central summaries), each pass giving
// the changed objects in order with their values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elmo_tree.h"
#include "elmo_tree_builder.h"
#include "testsupport.h"

namespace {

using elmo::Bytes;

using elmotest::add;
using elmotest::refer;

// Writes an object as "ID=number/text" and keeps the pass's order, so a comparison with a list
// checks three things at once: which objects changed, in what order, and both forms of the value.
// The number and the text are shown apart because they can differ, as "304=1/0" does below.
std::vector<std::string> texts(const ElMo_Tree::Changed& changed) {
    std::vector<std::string> out;
    for (const ElMo_Object* object : changed)
        out.push_back(object->PELLIX_ID + "=" + std::to_string(object->value_int.load()) + "/" + object->value_str);
    return out;
}

TEST(ElmoObjectModel, KindsDefaultsAndIndex) {
    EXPECT_STREQ(ElMo_TagName(0), "Tag_PellixElmo_Centrale");
    EXPECT_STREQ(ElMo_TagName(17), "Tag_PellixElmo_CMD_Inc_Escludi");
    EXPECT_STREQ(ElMo_TagName(29), "Tag_PellixElmo_Stato_Relay_Guasti");
    // The number -1, which a new object carries as its kind, and the numbers just past the last
    // named kind, 29, must give the fallback text.
    for (const int unnamed : {-1, 30, 31, 32}) EXPECT_STREQ(ElMo_TagName(unnamed), "SCONOSCIUTO") << unnamed;

    ElMo_Tree tree;
    const ElMo_Object& fresh = tree.Create();
    EXPECT_EQ(fresh.TAG_TYPE, -1);
    EXPECT_EQ(fresh.TAG_ID, -1);
    EXPECT_EQ(fresh.value_int, -1);
    EXPECT_TRUE(fresh.value_str.empty() && fresh.PELLIX_ID.empty() && fresh.CHILD.empty());
    EXPECT_EQ(fresh.PARENT_OBJ, nullptr);
    EXPECT_EQ(tree.Central().PELLIX_ID, "0");
    EXPECT_EQ(tree.Central().TAG_TYPE, 0);

    // The central already exists under the ID "0". The reset gives the same object a new ID, and
    // the index must then find it under "77".
    tree.ResetObjectsById("77");
    EXPECT_EQ(tree.Central().PELLIX_ID, "77");
    EXPECT_EQ(tree.Find("77"), &tree.Central());
    // These three keys stand in the index without an object: contains() is true but Find() gives
    // null. A caller that takes a key's presence as proof of an object would therefore dereference
    // null.
    for (const char* alias : {"centralwarning_communication", "centralwarning_watchdog", "comm_value"}) {
        EXPECT_TRUE(tree.ObjectsById().contains(alias)) << alias;
        EXPECT_EQ(tree.Find(alias), nullptr) << alias;
    }
    EXPECT_EQ(tree.Find("78"), nullptr);

    // Keys are texts: "10" before "9", settings among the panel's objects.
    add(tree, tree.Central(), "9", Tag_PellixElmo_Ingresso, 1);
    add(tree, tree.Central(), "10", Tag_PellixElmo_Ingresso, 1);
    // A setting is built by hand: it gets an ID and an entry in CHILD but no kind, so its TAG_TYPE
    // stays at -1.
    ElMo_Object& setting = tree.Create();
    setting.PELLIX_ID = "TTY";
    tree.Central().CHILD["TTY"] = &setting;
    std::vector<std::string> order;
    // The first callable answers false throughout, and the walk goes through all three children.
    // They come in the order of CHILD's text keys: "1" sorts before "9", and digits before capital
    // letters.
    ElMo_Walk(tree.Central(), [] { return false; }, [&](ElMo_Object& child) { order.push_back(child.PELLIX_ID); });
    EXPECT_EQ(order, (std::vector<std::string>{"10", "9", "TTY"}));
}

// The panel's answers as the link stores them, one per polling kind.
class PanelAnswers {
public:
    // The talker is created and at once held, so the answers the tests see are those given to
    // store(). The checks are EXPECT because gtest's ASSERT macros return from the function and
    // can't be used in a constructor.
    PanelAnswers() {
        EXPECT_EQ(link.CreateTalkerThread(), 1);
        EXPECT_EQ(link.StopTalkerThread(), 1);
    }
    // A destructor's body runs before the members are destroyed, so the talker is ended while the
    // link still exists.
    ~PanelAnswers() { link.DestroyTalkerThread(); }
    // Hands the link a complete frame as if the panel had just answered the one-byte request
    // `poll`; the request byte tells the link which kind of answer to replace. A failed ASSERT
    // here leaves this method but not the calling test, which goes on and fails at its own checks.
    void store(char poll, const Bytes& payload) {
        const uint8_t request = static_cast<uint8_t>(poll);
        const Bytes frame = elmo::build_frame(elmo::kExtended, 0x08, 1, payload);
        ASSERT_EQ(link.HandleAnswer(&request, 1, static_cast<int>(frame.size()), frame.data()), 1);
    }
    Class_ElMo_Base link;
};

// General status: section lengths, then inputs in alarm, in memory, outputs
// active, relays, relay memory, sectors armed, (not read), maximum security,
// central flags; each one byte.
Bytes general(uint8_t alarm, uint8_t memory, uint8_t active, uint8_t relays, uint8_t armed, uint8_t priority,
              uint8_t central) {
    // The nine leading ones are the lengths, one data byte for each section after them. Within a
    // section the elements count from the highest bit: element n is 0x80 >> (n - 1), so input 2 is
    // 0x40 and output 3 is 0x20. The relay memory byte is fixed at 0x02.
    return {1, 1, 1, 1, 1, 1, 1, 1, 1, alarm, memory, active, relays, 0x02, armed, 0, priority, central};
}

// The central with its own status objects, a setting, an area holding a
// reference to sector 1, the sector with inputs 1 and 2, and output 3.
struct UpdatePlant {
    ElMo_Tree tree;
    // The IDs are chosen so that their text order is also the order in which the changes are
    // expected: central, sector, inputs, output.
    UpdatePlant() {
        ElMo_Object& c = tree.Central();
        add(tree, c, "101", Tag_PellixElmo_Stato_Tamper);
        add(tree, c, "102", Tag_PellixElmo_Stato_PowerCord);
        add(tree, c, "103", Tag_PellixElmo_Stato_BatteriaFault);
        add(tree, c, "104", Tag_PellixElmo_Stato_Relay_Allarme);
        add(tree, c, "105", Tag_PellixElmo_Stato_Relay_Guasti);
        add(tree, c, "106", Tag_PellixElmo_Stato_Relay_Allarme_Memoria);
        add(tree, c, "107", Tag_PellixElmo_Stato_Inserito);  // derived, not read here
        ElMo_Object& setting = tree.Create();
        setting.PELLIX_ID = "TIMER";
        // A value unlike any state: were the setting taken for a status object, it would turn up
        // among the changes.
        setting.set_number(1000);
        c.CHILD["TIMER"] = &setting;
        ElMo_Object& area = add(tree, c, "150", Tag_PellixElmo_Area, 1);
        add(tree, area, "151", Tag_PellixElmo_Stato_Allarme);
        ElMo_Object& sector = add(tree, c, "200", Tag_PellixElmo_Settore, 1);
        // The sector stays a child of the central and is also reachable through the area. The
        // expected lists still name its objects once.
        refer(area, sector);
        add(tree, sector, "201", Tag_PellixElmo_Stato_Inserito);
        add(tree, sector, "202", Tag_PellixElmo_CMD_Dis_Inserimento);
        add(tree, sector, "203", Tag_PellixElmo_Stato_Ins_MassimaSicurezza);
        add(tree, sector, "204", Tag_PellixElmo_Stato_ProntoInserimento);
        add(tree, sector, "205", Tag_PellixElmo_Stato_Allarme);  // derived, not read here
        ElMo_Object& first = add(tree, c, "300", Tag_PellixElmo_Ingresso, 1);
        add(tree, first, "301", Tag_PellixElmo_Stato_Allarme);
        add(tree, first, "302", Tag_PellixElmo_Stato_Memoria);
        add(tree, first, "303", Tag_PellixElmo_Stato_Escluso);
        add(tree, first, "304", Tag_PellixElmo_CMD_Inc_Escludi);
        ElMo_Object& second = add(tree, c, "310", Tag_PellixElmo_Ingresso, 2);
        add(tree, second, "311", Tag_PellixElmo_Stato_Allarme);
        // Both inputs can now be reached from the central and from the sector, and from the area
        // through the sector. A changed input object must still be reported a single time.
        refer(sector, first);
        refer(sector, second);
        ElMo_Object& output = add(tree, c, "400", Tag_PellixElmo_Uscita, 3);
        add(tree, output, "401", Tag_PellixElmo_Stato_Attivato);
        // An element whose number lies beyond every string.
        ElMo_Object& far = add(tree, c, "500", Tag_PellixElmo_Ingresso, 40);
        add(tree, far, "501", Tag_PellixElmo_Stato_Allarme);
    }
};

TEST(ElmoStatusToObjects, PanelStatesIntoTheStatusObjects) {
    UpdatePlant plant;
    PanelAnswers panel;
    EXPECT_TRUE(plant.tree.UpdateStatusFromPanel(panel.link).empty()) << "no answer yet: nothing changes";

    // Input 1 excluded and input 2 in alarm, output 3 active, the alarm
    // relay, sector 1 armed and ready, mains power.
    panel.store('?', general(0x40, 0x00, 0x20, 0x01, 0x80, 0x00, 0x01));
    // A length byte, then the excluded inputs: 0x80 is input 1.
    panel.store(',', {1, 0x80});
    // The last byte carries the ready sectors, with 0x80 for sector 1.
    panel.store('^', {1, 0, 0x80});
    const auto changed = plant.tree.UpdateStatusFromPanel(panel.link);
    EXPECT_EQ(texts(changed), (std::vector<std::string>{
                                  "102=1/1",  // mains power
                                  "104=1/1",  // alarm relay
                                  "201=1/1",  // sector armed, and its command
                                  "202=1/1",
                                  "204=1/1",  // ready
                                  "303=1/1",  // input 1 excluded; its command shows "include"
                                  "304=1/0",
                                  "311=1/1",  // input 2 in alarm
                                  "401=1/1",  // output active
                              }));
    EXPECT_EQ(plant.tree.Find("106")->value_int, 0) << "memory relays keep their loaded value";
    EXPECT_EQ(plant.tree.Find("151")->value_int, 0) << "an area's objects are not read";
    // Index 1 is the central's power string. A status string has one leading byte and then a byte
    // per element, so element n is read at position n.
    EXPECT_EQ(plant.tree.StatusStrings()[1], (Bytes{1, 1}));

    EXPECT_TRUE(plant.tree.UpdateStatusFromPanel(panel.link).empty()) << "the same state again";

    // Input 1 included again: both of its objects follow.
    panel.store(',', {1, 0x00});
    // Just the exclusion answer was replaced; the others are still stored and give the same
    // states, so nothing else is reported. In the command object the number follows the exclusion
    // while the text is its opposite: 1/0 when excluded, 0/1 when included.
    EXPECT_EQ(texts(plant.tree.UpdateStatusFromPanel(panel.link)), (std::vector<std::string>{"303=0/0", "304=0/1"}));
}

TEST(ElmoStatusToObjects, VerboseDumpOfEveryString) {
    ElMo_Tree::Options options;
    options.verbose = true;
    ElMo_Tree tree(options);
    PanelAnswers panel;
    panel.store(',', {1, 0x40});
    // One answer is stored, so the other thirteen strings print as a title and an empty line. The
    // data byte 0x40 spreads to eight bytes with the second one set, after the leading 0x01. The
    // tree holds no status objects, so the dump doesn't depend on them.
    const std::string out = hvratest::capture_stdout([&] { tree.UpdateStatusFromPanel(panel.link); });
    EXPECT_EQ(out,
              "Stato_Centrale_Tamper:\n\n"
              "Stato_Centrale_Power:\n\n"
              "Stato_Centrale_Battery:\n\n"
              "Stato_Centrale_Relay_Alarm:\n\n"
              "Stato_Centrale_Relay_Fault:\n\n"
              "Stato_Centrale_Relay_Alarm_Memory:\n\n"
              "Stato_Centrale_Relay_Fault_Memory:\n\n"
              "Stato_Settori_PriorityArmed:\n\n"
              "Stato_Settori_ReadyToArm:\n\n"
              "Stato_Settori_Armed:\n\n"
              "Stato_Ingressi_Allarme:\n\n"
              "Stato_Ingressi_Memoria:\n\n"
              "Stato_Ingressi_Esclusi:\n 0x01 0x00 0x01 0x00 0x00 0x00 0x00 0x00 0x00\n"
              "Stato_Uscite_Attive:\n\n");
}

// The central's summaries; sector 1 ("s") with inputs 1 and 2; sector 2
// ("t") without inputs; output 3 with its active object ("o"), output 4
// without one ("p"). Input 1 has two digest objects: the last in key order
// ("i1_dz") counts, the other follows it.
struct DerivedPlant {
    ElMo_Tree tree;
    explicit DerivedPlant(ElMo_Tree::Options options = {}) : tree(std::move(options)) {
        ElMo_Object& c = tree.Central();
        // These IDs sort before those of the inputs and sectors, yet their changes are expected
        // last: the pass works out the central's summaries after the sectors they are drawn from.
        for (const auto& [id, kind] : std::vector<std::pair<std::string, int32_t>>{
                 {"c_alarm", Tag_PellixElmo_Stato_Allarme},
                 {"c_armed", Tag_PellixElmo_Stato_Inserito},
                 {"c_excl", Tag_PellixElmo_Stato_Escluso},
                 {"c_mem", Tag_PellixElmo_Stato_Memoria},
                 {"c_prio", Tag_PellixElmo_Stato_Ins_MassimaSicurezza},
                 {"c_ready", Tag_PellixElmo_Stato_ProntoInserimento}})
            add(tree, c, id, kind);
        ElMo_Object& i1 = add(tree, c, "i1", Tag_PellixElmo_Ingresso, 1);
        add(tree, i1, "i1_alarm", Tag_PellixElmo_Stato_Allarme);
        add(tree, i1, "i1_d", Tag_PellixElmo_Stato_MSP);
        add(tree, i1, "i1_dz", Tag_PellixElmo_Stato_MSP);
        add(tree, i1, "i1_excl", Tag_PellixElmo_Stato_Escluso);
        add(tree, i1, "i1_mem", Tag_PellixElmo_Stato_Memoria);
        ElMo_Object& i2 = add(tree, c, "i2", Tag_PellixElmo_Ingresso, 2);
        add(tree, i2, "i2_alarm", Tag_PellixElmo_Stato_Allarme);
        add(tree, i2, "i2_d", Tag_PellixElmo_Stato_MSP);
        add(tree, i2, "i2_excl", Tag_PellixElmo_Stato_Escluso);
        add(tree, i2, "i2_mem", Tag_PellixElmo_Stato_Memoria);
        ElMo_Object& o = add(tree, c, "o", Tag_PellixElmo_Uscita, 3);
        add(tree, o, "o_active", Tag_PellixElmo_Stato_Attivato);
        add(tree, o, "o_d", Tag_PellixElmo_Stato_MSP);
        // With no active object to read, the digest must come out as that of an inactive output,
        // 255.
        ElMo_Object& p = add(tree, c, "p", Tag_PellixElmo_Uscita, 4);
        add(tree, p, "p_d", Tag_PellixElmo_Stato_MSP);
        ElMo_Object& s = add(tree, c, "s", Tag_PellixElmo_Settore, 1);
        for (const auto& [id, kind] : std::vector<std::pair<std::string, int32_t>>{
                 {"s_alarm", Tag_PellixElmo_Stato_Allarme},
                 {"s_armed", Tag_PellixElmo_Stato_Inserito},
                 {"s_d", Tag_PellixElmo_Stato_MSP},
                 {"s_excl", Tag_PellixElmo_Stato_Escluso},
                 {"s_mem", Tag_PellixElmo_Stato_Memoria},
                 {"s_part", Tag_PellixElmo_Stato_ParzialmenteEscluso},
                 {"s_prio", Tag_PellixElmo_Stato_Ins_MassimaSicurezza},
                 {"s_ready", Tag_PellixElmo_Stato_ProntoInserimento}})
            add(tree, s, id, kind);
        refer(s, i1);
        refer(s, i2);
        ElMo_Object& t = add(tree, c, "t", Tag_PellixElmo_Settore, 2);
        add(tree, t, "t_d", Tag_PellixElmo_Stato_MSP);
        add(tree, t, "t_excl", Tag_PellixElmo_Stato_Escluso);
        // Number -1 and starting value 1. The central's c_ready works the other way round: it
        // stays 0 while both sectors are ready and turns 1 in the cases that clear s_ready. Both
        // sectors therefore have to start as ready.
        add(tree, t, "t_ready", Tag_PellixElmo_Stato_ProntoInserimento, -1, 1);
        tree.Find("s_ready")->set_number(1);
    }
    // Find() gives null for an unknown ID and the result is used unchecked, so `id` must name an
    // object of this plant.
    void set(const std::string& id, int32_t value) { tree.Find(id)->set_number(value); }
};

// The quiet plant settles: nothing in alarm, nothing excluded, every sector
// ready; the sector without inputs counts as all excluded.
TEST(ElmoDerivedStates, QuietPlantSettles) {
    DerivedPlant plant;
    // Inputs come first, then outputs, then sectors, and within a sector the digest follows the
    // states it is made from. The digest 255 stands for nothing to report. Sector 2's t_excl=1
    // does not raise c_excl, which goes up in the cases where an input really is excluded.
    EXPECT_EQ(texts(plant.tree.CalculateDerivedStatus()), (std::vector<std::string>{
                                                              "i1_dz=255/255", "i1_d=255/255", "i2_d=255/255",
                                                              "o_d=255/255", "p_d=255/255",  // no active object
                                                              "s_d=255/255", "t_excl=1/1", "t_d=1/1",
                                                          }));
    EXPECT_TRUE(plant.tree.CalculateDerivedStatus().empty()) << "the same state again";
}

TEST(ElmoDerivedStates, ChangesInOrder) {
    // Position in the list is precedence: 6 gets rank 1 and 5 gets rank 2. An armed sector that
    // isn't ready qualifies for both, so this list gives 6. The default list has 5 but not 6, and
    // gives 5.
    const int digestSixFirst[] = {6, 5};
    const struct {
        const char* name;
        std::vector<std::pair<std::string, int32_t>> states;
        // With 1, a sector whose inputs are all excluded reports s_excl alone; with 0 it reports
        // s_part as well. A sector with some inputs excluded raises s_part either way.
        int partialOffIfTotal;
        // A span owns nothing, so the array it refers to has to outlive the table of cases.
        std::span<const int> digest;  // empty: the default list
        // The full list in order, so an unexpected change fails the case as well. Where several
        // digests apply, the earliest in the digest list wins: an armed sector with a remembered
        // alarm gives 2 and not 5, and one with an excluded input gives 4 and not 5. An excluded
        // input's alarm and memory don't reach the sector.
        std::vector<std::string> changed;
    } cases[] = {
        {"an excluded input", {{"i1_excl", 1}}, 0, {},
         {"i1_dz=1/1", "i1_d=1/1", "s_part=1/1", "s_d=4/4", "c_excl=1/1"}},
        {"the second digest already right", {{"i1_excl", 1}, {"i1_d", 1}}, 0, {},
         {"i1_dz=1/1", "s_part=1/1", "s_d=4/4", "c_excl=1/1"}},
        {"excluded and in alarm", {{"i1_excl", 1}, {"i1_alarm", 1}, {"i1_mem", 1}, {"s_armed", 1}}, 0, {},
         {"i1_dz=1/1", "i1_d=1/1", "s_part=1/1", "s_d=4/4", "c_armed=1/1", "c_excl=1/1"}},
        {"an alarm without memory", {{"i1_alarm", 1}, {"s_armed", 1}}, 0, {},
         {"i1_dz=2/2", "i1_d=2/2", "s_d=5/5", "c_armed=1/1"}},
        {"an alarm with memory while armed", {{"i1_alarm", 1}, {"i1_mem", 1}, {"s_armed", 1}}, 0, {},
         {"i1_dz=2/2", "i1_d=2/2", "s_alarm=1/1", "s_mem=1/1", "s_d=2/2", "c_alarm=1/1", "c_mem=1/1",
          "c_armed=1/1"}},
        {"an alarm with memory while not armed", {{"i1_alarm", 1}, {"i1_mem", 1}}, 0, {},
         {"i1_dz=2/2", "i1_d=2/2", "s_mem=1/1", "s_d=3/3", "c_mem=1/1"}},
        {"armed at maximum security", {{"s_prio", 1}}, 0, {}, {"s_d=5/5", "c_prio=1/1"}},
        {"all inputs excluded, partial rule off", {{"i1_excl", 1}, {"i2_excl", 1}}, 0, {},
         {"i1_dz=1/1", "i1_d=1/1", "i2_d=1/1", "s_excl=1/1", "s_part=1/1", "s_d=1/1", "c_excl=1/1"}},
        {"all inputs excluded, partial rule on", {{"i1_excl", 1}, {"i2_excl", 1}}, 1, {},
         {"i1_dz=1/1", "i1_d=1/1", "i2_d=1/1", "s_excl=1/1", "s_d=1/1", "c_excl=1/1"}},
        {"one input excluded, partial rule on", {{"i2_excl", 1}}, 1, {},
         {"i2_d=1/1", "s_part=1/1", "s_d=4/4", "c_excl=1/1"}},
        {"armed, not ready, default list", {{"s_armed", 1}, {"s_ready", 0}}, 0, {},
         {"s_d=5/5", "c_ready=1/1", "c_armed=1/1"}},
        {"armed, not ready, 6 before 5", {{"s_armed", 1}, {"s_ready", 0}}, 0, digestSixFirst,
         {"s_d=6/6", "c_ready=1/1", "c_armed=1/1"}},
        {"an active output", {{"o_active", 1}}, 0, {}, {"o_d=10/10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElMo_Tree::Options options;
        options.partial_off_if_total = c.partialOffIfTotal;
        if (!c.digest.empty()) options.sector_digest = ElMo_SectorDigestTable(c.digest);
        DerivedPlant plant(std::move(options));
        // Settles the plant first and drops the result. Without this pass the changes of the quiet
        // plant, such as "o_d=255/255", would mix with those of the case.
        plant.tree.CalculateDerivedStatus();
        // All the states are in place before the next pass, so the case sees their joint effect
        // and no steps between.
        for (const auto& [id, value] : c.states) plant.set(id, value);
        EXPECT_EQ(texts(plant.tree.CalculateDerivedStatus()), c.changed);
        EXPECT_TRUE(plant.tree.CalculateDerivedStatus().empty()) << "the same state again";
    }
}

// An input without a memory object counts as remembering: its alarm alone
// raises the armed sector's.
TEST(ElmoDerivedStates, AlarmOfAnInputWithoutMemoryObject) {
    DerivedPlant plant;
    // Takes the object out of the input's children, which is where the calculation looks for it.
    plant.tree.Find("i2")->CHILD.erase("i2_mem");
    plant.tree.CalculateDerivedStatus();
    // The missing memory object raises the sector's memory already in the first pass, with no
    // alarm. That is why s_mem is absent from the changes expected below.
    EXPECT_EQ(plant.tree.Find("s_mem")->value_int, 1);
    plant.set("i2_alarm", 1);
    plant.set("s_armed", 1);
    EXPECT_EQ(texts(plant.tree.CalculateDerivedStatus()),
              (std::vector<std::string>{"i2_d=2/2", "s_alarm=1/1", "s_d=2/2", "c_alarm=1/1", "c_armed=1/1"}));
}

TEST(ElmoDerivedStates, DigestTables) {
    // The table maps a digest to its rank, counted from 1: the default list is 1 to 5 and then
    // 255, which gets rank 6. The keys 0 and 256 are there for any list and map to themselves.
    EXPECT_EQ(ElMo_DefaultSectorDigest(), (std::map<int, int>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5},
                                                             {255, 6}, {256, 256}}));
    // A repeated digest takes its last position: 2 stands at positions 1 and 3 and gets rank 3,
    // while 1 gets rank 2.
    const int twice[] = {2, 1, 2};
    EXPECT_EQ(ElMo_SectorDigestTable(twice), (std::map<int, int>{{0, 0}, {1, 2}, {2, 3}, {256, 256}}));
}

TEST(ElmoDerivedStates, VerboseTraceOfTheSectors) {
    ElMo_Tree::Options options;
    options.verbose = true;
    DerivedPlant plant(std::move(options));
    // Set before the first pass, so a single pass traces a sector with one input excluded and the
    // other not.
    plant.set("i2_excl", 1);
    const std::string out = hvratest::capture_stdout([&] { plant.tree.CalculateDerivedStatus(); });
    // The lines are searched for one by one in the whole output, so neither their order nor
    // further lines matter. Input 2 shows alarm 0, memory 0 and exclusion 1, which raises the
    // central's exclusion summary to 1.
    for (const char* line : {"Trovato Modulo Stato inserimento 5 s_armed\n", "Trovato Modulo Digest 14\n",
                             "Trovato Modulo Stato Pronto Inserimento 21\n",
                             "Nel Settore, Controllo ingresso associato: 2\n",
                             "Prelevo Stato Attivato dell'ingresso del settore: 0\n",
                             "Prelevo Stato Memoria dell'ingresso del settore:  0\n",
                             "Prelevo Stato Esclusione dell'ingresso del settore:  1\n",
                             "Parziale_Escluso_Centrale 1 INT 1 STR 1\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin\n" << out;
}

}  // namespace
