// The ModBus slave's register map: a table of single accesses with the
// result, the value and the error text each leaves; bits read and written
// through the cells; the two passes of a multiple write; re-assignment; the
// change-only error code.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Class_ModBus_Map.h"

namespace {

using ModBus::Cell;
using ModBus::Class_ModBus_Map;

// Policy IDs, not flags: a record names one of these, and the flags given to SetPolicy under that
// ID decide which accesses it allows.
constexpr uint32_t kReadOnly = 1;    // read bits and registers
constexpr uint32_t kWritable = 2;    // single and multiple writes
constexpr uint32_t kNoRights = 3;    // no flag at all
// Assign_Register still takes a record under this ID; the refusal comes only when the register is
// read.
constexpr uint32_t kUnlisted = 77;   // never set

// Each test gets a fresh map and fresh cells. One cell, word, sits behind registers 0, 0x10 and
// 0x20 under three policies, so reads that differ between those addresses differ by policy alone.
class ModBusMap : public ::testing::Test {
protected:
    void SetUp() override {
        map.SetPolicy(kReadOnly, ModBus::kReadBits | ModBus::kReadRegisters);
        map.SetPolicy(kWritable, ModBus::kSingleWrite | ModBus::kMultipleWrite);
        map.SetPolicy(kNoRights, 0);
        map.Assign_Register(kReadOnly, 0, &word);
        map.Assign_Register(kWritable, 0x10, &word);
        map.Assign_Register(kUnlisted, 0x20, &word);
        // A null cell is a valid binding: the address exists, reads as 0 and accepts writes,
        // unlike an address never assigned.
        map.Assign_Register(kReadOnly, 0x30, nullptr);
        map.Assign_Coil(kReadOnly, 1, &two);
        map.Assign_Coil(kWritable, 2, &bit);
        map.Assign_Coil(kNoRights, 3, &bit);
        // 0xFFFF is the highest address the map takes; 0x10000 is refused as out of range.
        map.Assign_Input(kReadOnly, 0xFFFF, &one);
    }

    Class_ModBus_Map map;
    // The upper half is not zero, so a read that forgot to cut to 16 bits would show 0x12345678
    // instead of 0x5678.
    Cell word{0x12345678};
    // Neither 0 nor 1: it shows that a coil reads ON for the value 1, not for whatever is nonzero.
    Cell two{2};
    Cell bit{0};
    Cell one{1};
};

struct Access {
    const char* name;
    std::function<int(Class_ModBus_Map&, uint32_t&)> call;
    int result;
    // Compared only when result is 1; the 0 in the failing rows is a filler.
    uint32_t value;     // read value on success
    const char* error;  // error text after a failure
};

TEST_F(ModBusMap, SingleAccessesByTable) {
    using M = Class_ModBus_Map;
    // All rows run on one map. That works because the two write rows are refused and the others
    // only read, so no row changes what a later one sees; a row with a successful write would
    // break this.
    const Access cases[] = {
        {"register: the low 16 bits", [](M& m, uint32_t& v) { return m.ReadSingleRegister(0, v, ModBus::kReadRegisters); },
         1, 0x5678, ""},
        {"register without a cell reads 0",
         [](M& m, uint32_t& v) { return m.ReadSingleRegister(0x30, v, ModBus::kReadRegisters); }, 1, 0, ""},
        {"unassigned register", [](M& m, uint32_t& v) { return m.ReadSingleRegister(5, v, ModBus::kReadRegisters); },
         0, 0, "Error, Address Inexistent!"},
        {"address 65536", [](M& m, uint32_t& v) { return m.ReadSingleRegister(0x10000, v, ModBus::kReadRegisters); },
         0, 0, "ERROR: Address is out of range"},
        {"register without the read flag",
         [](M& m, uint32_t& v) { return m.ReadSingleRegister(0x10, v, ModBus::kReadRegisters); }, 0, 0,
         "Registers in Address 16 not have READFLAG."},
        {"register under an unknown policy",
         [](M& m, uint32_t& v) { return m.ReadSingleRegister(0x20, v, ModBus::kReadRegisters); }, 0, 0,
         "Registers in Address 32 not have READFLAG."},
        {"coil bound to 2 reads OFF", [](M& m, uint32_t& v) { return m.ReadSingleCoil(1, v, ModBus::kReadBits); }, 1,
         0x0000, ""},
        {"input bound to 1 reads ON", [](M& m, uint32_t& v) { return m.ReadSingleInput(0xFFFF, v, ModBus::kReadBits); },
         1, 0xFF00, ""},
        {"input without the flag", [](M& m, uint32_t& v) { return m.ReadSingleInput(0xFFFF, v, ModBus::kSingleWrite); },
         0, 0, "Inputs in Address 65535 not have READFLAG."},
        {"coil without the flag", [](M& m, uint32_t& v) { return m.ReadSingleCoil(3, v, ModBus::kReadBits); }, 0, 0,
         "Coil in Address 3 not have READFLAG."},
        {"register write refused: the coil text",
         [](M& m, uint32_t&) { return m.WriteSingleRegister(0, 1, ModBus::kSingleWrite); }, 0, 0,
         "Coil in Address 0 not have READFLAG."},
        {"input write refused: the coil text",
         [](M& m, uint32_t&) { return m.WriteSingleInput(0xFFFF, 1, ModBus::kSingleWrite); }, 0, 0,
         "Coil in Address 65535 not have READFLAG."},
    };
    for (const Access& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects 0xDEAD, so a read that returns 1 without storing a value fails here.
        uint32_t value = 0xDEAD;
        EXPECT_EQ(c.call(map, value), c.result);
        if (c.result == 1) {
            EXPECT_EQ(value, c.value);
        } else {
            // The map keeps only the outcome of its last call, so both checks must come before the
            // next access.
            EXPECT_EQ(map.GetError(), -1);
            EXPECT_EQ(map.GetErrorString(), c.error);
        }
    }
}

TEST_F(ModBusMap, WritesStoreIntoTheCells) {
    // A register write replaces the whole cell; a coil stores 1 only for 0xFF00.
    EXPECT_EQ(map.WriteSingleRegister(0x10, 0xABCD, ModBus::kSingleWrite), 1);
    // Were only the low half replaced, the cell would hold 0x1234ABCD.
    EXPECT_EQ(word.load(), 0xABCD);
    struct {
        uint32_t written;
        // The order matters: 0x1234 must clear the 1 stored just before it, and the second 0xFF00
        // sets the bit again so that the closing 0x0000 has something to clear.
        int32_t stored;
    } const coil_cases[] = {{0xFF00, 1}, {0x1234, 0}, {0x0001, 0}, {0xFF00, 1}, {0x0000, 0}};
    for (const auto& c : coil_cases) {
        EXPECT_EQ(map.WriteSingleCoil(2, c.written, ModBus::kSingleWrite), 1);
        EXPECT_EQ(bit.load(), c.stored) << std::hex << c.written;
    }
    // A record without a cell takes the write and stores nothing.
    map.SetPolicy(kReadOnly, ModBus::kReadRegisters | ModBus::kSingleWrite);
    // Register 0x30 was assigned before its policy gained kSingleWrite, yet the write passes: the
    // flags are looked up at each access, not copied at assignment.
    EXPECT_EQ(map.WriteSingleRegister(0x30, 7, ModBus::kSingleWrite), 1);
    // Starts at 1 so that the 0 expected below must come from the read.
    uint32_t value = 1;
    EXPECT_EQ(map.ReadSingleRegister(0x30, value, ModBus::kReadRegisters), 1);
    EXPECT_EQ(value, 0u);
}

TEST_F(ModBusMap, TenCoilsInTwoBytes) {
    // Sized once and never grown: the map holds pointers to the elements, which a reallocation
    // would leave dangling.
    std::vector<Cell> cells(10);
    for (uint32_t i = 0; i < 10; ++i) {
        // Coil 0 gives 0x01 in byte 0; coil 9 falls in byte 9 / 8 = 1 at bit 9 mod 8 = 1, hence
        // 0x02.
        cells[i] = i == 0 || i == 9 ? 1 : 0;
        map.Assign_Coil(kReadOnly, 0x100 + i, &cells[i]);
    }
    std::optional<std::vector<uint32_t>> bytes;
    uint32_t count = 0;
    ASSERT_EQ(map.ReadMultipleCoils(0x100, 10, count, bytes), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(*bytes, (std::vector<uint32_t>{0x01, 0x02}));  // coil 9 is bit 1 of the second byte
    // The same call fails the second time because bytes already holds a result; the output must
    // arrive as an empty optional.
    EXPECT_EQ(map.ReadMultipleCoils(0x100, 10, count, bytes), 0);
    EXPECT_EQ(map.GetErrorString(), "\"Value\" Must BE NULL!!!!");
    std::optional<std::vector<uint32_t>> more;
    // The eleventh coil, 0x10A, is unassigned. One failing coil fails the whole read, and the
    // output stays empty although ten were readable.
    EXPECT_EQ(map.ReadMultipleCoils(0x100, 11, count, more), 0);
    EXPECT_EQ(map.GetErrorString(), "Some Error on Calling ReadSingleCoil");
    EXPECT_FALSE(more);

    std::optional<std::vector<uint32_t>> none;
    // A count of zero succeeds and yields an empty vector, which differs from the unset optional a
    // failure leaves.
    EXPECT_EQ(map.ReadMultipleRegisters(0, 0, count, none), 1);
    EXPECT_TRUE(none && none->empty());
    std::optional<std::vector<uint32_t>> registers;
    EXPECT_EQ(map.ReadMultipleRegisters(0, 2, count, registers), 0);
    EXPECT_EQ(map.GetErrorString(), "Some Error on Calling ReadSingleRegister");
}

TEST_F(ModBusMap, AMultipleWriteWritesAllOrNothing) {
    std::vector<Cell> cells(10);
    // The tenth register alone is read-only, so the refusal comes after nine that would pass.
    for (uint32_t i = 0; i < 10; ++i) map.Assign_Register(i < 9 ? kWritable : kReadOnly, 0x200 + i, &cells[i]);
    const std::vector<uint32_t> values(10, 0x55);
    EXPECT_EQ(map.WriteMultipleRegisters(0x200, 10, values), 0);
    EXPECT_EQ(map.GetErrorString(), "Permission DENIED");
    // A single pass that checked and wrote register by register would have left 0x55 in the first
    // nine cells.
    for (const Cell& c : cells) EXPECT_EQ(c.load(), 0);

    EXPECT_EQ(map.WriteMultipleRegisters(0x200, 9, values), 1);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(cells[i].load(), 0x55);
    // Register 0x200 is writable, so only the missing values can cause this refusal.
    EXPECT_EQ(map.WriteMultipleRegisters(0x200, 1, std::span<const uint32_t>()), 0);
    EXPECT_EQ(map.GetErrorString(), "\"Value\" Must NOT be NULL!!!!");

    // Coils take bit i mod 16 of word i / 16.
    std::vector<Cell> coils(18);
    for (uint32_t i = 0; i < 18; ++i) map.Assign_Coil(kWritable, 0x300 + i, &coils[i]);
    // 0x8001 sets bits 0 and 15, coils 0 and 15; 0x0002 sets bit 1 of the second word, coil 16 + 1
    // = 17.
    const std::vector<uint16_t> words{0x8001, 0x0002};
    ASSERT_EQ(map.WriteMultipleCoils(0x300, 18, words), 1);
    for (uint32_t i = 0; i < 18; ++i) EXPECT_EQ(coils[i].load(), i == 0 || i == 15 || i == 17 ? 1 : 0) << i;
}

TEST_F(ModBusMap, ReassignmentAndPolicyWarnings) {
    Cell other{9};
    // Overwriting succeeds with result 1, and the warning shows only in the error code, 1, and its
    // text.
    EXPECT_EQ(map.Assign_Register(kWritable, 0, &other), 1);
    EXPECT_EQ(map.GetError(), 1);
    EXPECT_EQ(map.GetErrorString(), "Warning: Address yet assigned, overwrited!");
    uint32_t value = 0;
    // The former binding is gone: the new policy refuses the read.
    EXPECT_EQ(map.ReadSingleRegister(0, value, ModBus::kReadRegisters), 0);
    EXPECT_EQ(map.WriteSingleRegister(0, 3, ModBus::kSingleWrite), 1);
    EXPECT_EQ(other.load(), 3);
    // The old cell keeps its value: the write went to the new binding alone.
    EXPECT_EQ(word.load(), 0x12345678);

    EXPECT_EQ(map.SetPolicy(kWritable, 0), 1);
    EXPECT_EQ(map.GetErrorString(), "Warning: Policy ID yet configured, overwrited!");
    EXPECT_EQ(map.SetPolicy(0x10000, 0), 0);
    EXPECT_EQ(map.GetErrorString(), "ERROR: Policy ID is out of range");
    EXPECT_EQ(map.Assign_Coil(1, 0x10000, &other), 0);
    EXPECT_EQ(map.GetErrorString(), "ERROR: Address is out of range");
}

// Uses a map of its own, since the fixture's assignments would already have changed the code and
// text.
TEST(ModBusMapErrors, TheCodeChangesTheTextOnlyWhenItChanges) {
    Class_ModBus_Map map;
    EXPECT_EQ(map.GetError(), -1);
    EXPECT_EQ(map.GetErrorString(), "");
    uint32_t value = 0;
    // The code is -1 from the start, yet this failure still sets its own text; the change-only
    // rule applies to SetError.
    map.ReadSingleCoil(4, value, ModBus::kReadBits);
    // Same code as now, so the specific text survives; 0 and 5 below are changes and replace it.
    map.SetError(-1);
    EXPECT_EQ(map.GetErrorString(), "Error, Address Inexistent!");
    map.SetError(0);
    EXPECT_EQ(map.GetErrorString(), "No ERROR On last Function Call.\n");
    map.SetError(5);
    EXPECT_EQ(map.GetErrorString(), "Unknowned Error Code <5>.\n");
    EXPECT_STREQ(Class_ModBus_Map::Version(), "0.0.0");
}

}  // namespace
