// The ModBus slave's register map (see the header).
#include "Class_ModBus_Map.h"

#include <syslog.h>

#include "syslog_mask.h"

namespace ModBus {

namespace {

// Serves each access to a ModBus address by finding its record in one of three tables, checking
// the flags of the policy that the record names, and loading or storing the daemon cell bound to
// it. Single accesses pass through permitted(), which gives a record or leaves an error; the
// multiple ones loop over the single ones and so meet the same checks. Policies and addresses may
// be configured in either order, because the policy is looked up at access time. TablesLock covers
// the tables and each record's Lock covers its binding; the two are never held together here.
constexpr devlink::ErrorTextRow kModBusRows[] = {{0, "No ERROR On last Function Call.\n"}};

constexpr const char* kOutOfRange = "ERROR: Address is out of range";

}  // namespace

const devlink::ErrorTexts kModBusTexts{kModBusRows, "Unknowned Error Code <", ">.\n", std::string::npos};

// ---- ModBus_Record ---------------------------------------------------------------------------

int ModBus_Record::Assign(Cell* variable, uint32_t policy) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::ModBus_Record::Assign()");
    // Cell and policy id change under one lock, so no reader meets a half-written binding. The
    // record keeps a bare pointer and does not own the cell, which must therefore outlive the
    // binding.
    const std::lock_guard lock(Lock);
    Value = variable;
    Policy = policy;
    return 1;
}

uint32_t ModBus_Record::Read() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::ModBus_Record::Read()");
    const std::lock_guard lock(Lock);
    if (Value == nullptr) return 0;
    const int32_t value = Value->load();
    KEPT_SYSLOG(LOG_DEBUG, "RECORD have value %d", value);
    // Only the low half of the cell goes out: -1 reads as 65535, and 70000 reads as 4464.
    return static_cast<uint32_t>(value) & 0xFFFF;
}

// Stores all 32 bits, so the upper half of the cell is replaced too: a cell at -1 that is written
// with 5 holds 5. The result is 1 even when no cell is bound.
int ModBus_Record::Write(int32_t value) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::ModBus_Record::Write()");
    const std::lock_guard lock(Lock);
    if (Value != nullptr) Value->store(value);
    return 1;
}

// Gives a copy, so that HavePolicyFLAG() can take TablesLock after this lock is released.
uint32_t ModBus_Record::PolicyId() {
    const std::lock_guard lock(Lock);
    return Policy;
}

// ---- Class_ModBus_Map ------------------------------------------------------------------------

Class_ModBus_Map::Class_ModBus_Map() : Error(kModBusTexts, -1) {}

// The records go with their tables.
Class_ModBus_Map::~Class_ModBus_Map() = default;

void Class_ModBus_Map::SetError(int32_t code) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::SetError()");
    Error.set(code);
}

void Class_ModBus_Map::SetErrorString(const std::string& text) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::SetErrorString()");
    Error.set_text(text);
}

// Returns 0 so that a caller can fail in one statement. When calls nest, the outer one sets its
// text last: a multiple write to an unassigned address ends with "Permission DENIED", not with the
// text from permitted().
int Class_ModBus_Map::fail(const std::string& text) {
    SetError(-1);
    SetErrorString(text);
    return 0;
}

// Hands out a reference to the member itself, so the caller must hold TablesLock for as long as it
// uses the table, as assign() and find() do.
Class_ModBus_Map::Table& Class_ModBus_Map::table(Space space) {
    switch (space) {
        case Space::Registers:
            return Registers;
        case Space::Coils:
            return Coils;
        default:
            return Inputs;
    }
}

int Class_ModBus_Map::SetPolicy(uint32_t policyId, uint32_t flags) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::SetPolicy()");
    if (policyId > 0xFFFF) return fail("ERROR: Policy ID is out of range");
    bool known = false;
    {
        const std::lock_guard lock(TablesLock);
        // Asked before the store, because operator[] inserts the key and the answer would then be
        // true for a new policy as well.
        known = Policies.contains(policyId);
        Policies[policyId] = flags;
    }
    // Replacing a policy still succeeds: the result is 1 and the error code 1 marks the warning.
    // The new flags apply from the next access to every record that names this id.
    if (known) {
        SetError(1);
        SetErrorString("Warning: Policy ID yet configured, overwrited!");
    }
    return 1;
}

int Class_ModBus_Map::HavePolicyFLAG(ModBus_Record& record, uint32_t flag) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::HavePolicyFLAG()");
    const uint32_t policyId = record.PolicyId();
    // Assigning an address accepts any policy id, so the range is checked here, at use.
    if (policyId > 0xFFFF) return fail("ERROR: PolicyID is out of range");
    uint32_t flags = 0;
    {
        const std::lock_guard lock(TablesLock);
        const auto found = Policies.find(policyId);
        // An address may name a policy that is not set yet; access to it fails until SetPolicy()
        // supplies one.
        if (found == Policies.end()) return fail("ERROR: Policy Of Record not configured!");
        flags = found->second;
    }
    // Every bit asked for must be present: flags 5 grant 4 (5 & 4 is 4) but not 6 (5 & 6 is 4). A
    // plain refusal sets no error here; permitted() does that.
    return (flags & flag) == flag ? 1 : 0;
}

int Class_ModBus_Map::assign(Space space, uint32_t policyId, uint32_t address, Cell* variable) {
    if (address > kMaxAddress) return fail(kOutOfRange);
    ModBus_Record* record = nullptr;
    bool again = false;
    {
        const std::lock_guard lock(TablesLock);
        // operator[] creates an empty slot for a new address, so a null pointer tells a first
        // assignment from a repeated one.
        auto& slot = table(space)[address];
        again = slot != nullptr;
        // A repeated assignment keeps the existing record and only rebinds it. Replacing the
        // object would leave a dangling pointer with any thread that has just got it from find().
        if (!again) slot = std::make_unique<ModBus_Record>();
        record = slot.get();
    }
    if (again) {
        SetError(1);
        SetErrorString("Warning: Address yet assigned, overwrited!");
    }
    return record->Assign(variable, policyId);
}

// The three Assign_ methods differ only in the table they choose, so one address number can be
// assigned separately as a register, a coil and an input.
int Class_ModBus_Map::Assign_Register(uint32_t policyId, uint32_t address, Cell* variable) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::Assign_Register(%d, %d)", static_cast<int>(policyId),
           static_cast<int>(address));
    return assign(Space::Registers, policyId, address, variable);
}

int Class_ModBus_Map::Assign_Coil(uint32_t policyId, uint32_t address, Cell* variable) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::Assign_Coil(%d, %d)", static_cast<int>(policyId),
           static_cast<int>(address));
    return assign(Space::Coils, policyId, address, variable);
}

int Class_ModBus_Map::Assign_Input(uint32_t policyId, uint32_t address, Cell* variable) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::Assign_Input(%d, %d)", static_cast<int>(policyId),
           static_cast<int>(address));
    return assign(Space::Inputs, policyId, address, variable);
}

ModBus_Record* Class_ModBus_Map::find(Space space, uint32_t address) {
    const std::lock_guard lock(TablesLock);
    const Table& t = table(space);
    // Looked up with find() and not operator[], which would create the address that is being asked
    // for.
    const auto found = t.find(address);
    return found == t.end() ? nullptr : found->second.get();
}

ModBus_Record* Class_ModBus_Map::permitted(Space space, uint32_t address, uint32_t flag, const char* denied) {
    if (address > kMaxAddress) {
        fail(kOutOfRange);
        return nullptr;
    }
    ModBus_Record* record = find(space, address);
    if (record == nullptr) {
        fail("Error, Address Inexistent!");
        return nullptr;
    }
    // Anything but 1 is a refusal, whether the flag is missing or the policy is not configured;
    // the text set below replaces the one HavePolicyFLAG() may have left.
    if (HavePolicyFLAG(*record, flag) != 1) {
        fail(denied + std::to_string(address) + " not have READFLAG.");
        return nullptr;
    }
    return record;
}

int Class_ModBus_Map::read_single(Space space, uint32_t address, uint32_t& value, uint32_t flag) {
    const char* denied = space == Space::Registers ? "Registers in Address "
                         : space == Space::Coils   ? "Coil in Address "
                                                   : "Inputs in Address ";
    ModBus_Record* record = permitted(space, address, flag, denied);
    // After a failure the caller's value is left untouched.
    if (record == nullptr) return 0;
    const uint32_t read = record->Read();
    // A bit is ON only when its cell holds exactly 1 (2 and 0xFF00 read OFF).
    if (space == Space::Registers)
        value = read;
    else
        value = read == 1 ? 0xFF00 : 0x0000;
    return 1;
}

int Class_ModBus_Map::write_single(Space space, uint32_t address, uint32_t value, uint32_t flag) {
    ModBus_Record* record = permitted(space, address, flag, "Coil in Address ");
    if (record == nullptr) return 0;
    if (space == Space::Registers)
        return record->Write(static_cast<int32_t>(value & 0xFFFF));
    // Only 0xFF00 switches a bit on; any other value, 1 included, stores 0. The stored 1 is what
    // read_single() takes for ON, so a written bit reads back the same.
    return record->Write(value == 0xFF00 ? 1 : 0);
}

// The flag comes from the caller because this read also serves WriteMultipleRegisters() as its
// permission check, with kMultipleWrite.
int Class_ModBus_Map::ReadSingleRegister(uint32_t address, uint32_t& value, uint32_t flag) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::ReadSingleRegister()");
    return read_single(Space::Registers, address, value, flag);
}

int Class_ModBus_Map::ReadSingleCoil(uint32_t address, uint32_t& value, uint32_t flag) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::ReadSingleCoil()");
    return read_single(Space::Coils, address, value, flag);
}

int Class_ModBus_Map::ReadSingleInput(uint32_t address, uint32_t& value, uint32_t flag) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::ReadSingleInput()");
    return read_single(Space::Inputs, address, value, flag);
}

int Class_ModBus_Map::WriteSingleRegister(uint32_t address, uint32_t value, uint32_t flag) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::WriteSingleRegister()");
    return write_single(Space::Registers, address, value, flag);
}

int Class_ModBus_Map::WriteSingleCoil(uint32_t address, uint32_t value, uint32_t flag) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::WriteSingleCoil()");
    return write_single(Space::Coils, address, value, flag);
}

// Inputs are not read-only in this map: as with coils, the flags of the record's policy decide
// whether a write passes.
int Class_ModBus_Map::WriteSingleInput(uint32_t address, uint32_t value, uint32_t flag) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::WriteSingleInput()");
    return write_single(Space::Inputs, address, value, flag);
}

int Class_ModBus_Map::ReadMultipleRegisters(uint32_t start, uint32_t count, uint32_t& outCount,
                                            std::optional<std::vector<uint32_t>>& values) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::ReadMultipleRegisters()");
    if (values) return fail("\"Value\" Must BE NULL!!!!");
    // Grown while reading, not sized from the count first: a count beyond the
    // address space fails at its first missing address anyway.
    std::vector<uint32_t> read;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (ReadSingleRegister(start + i, value, kReadRegisters) != 1)
            return fail("Some Error on Calling ReadSingleRegister");
        read.push_back(value);
    }
    // Both outputs are set only after the last address was read, so a failure part way leaves them
    // as they were. A count of 0 succeeds with an empty vector.
    outCount = count;
    values = std::move(read);
    return 1;
}

int Class_ModBus_Map::read_bits(Space space, uint32_t start, uint32_t bits, uint32_t& outBytes,
                                std::optional<std::vector<uint32_t>>& values) {
    if (values) return fail("\"Value\" Must BE NULL!!!!");
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < bits; ++i) {
        uint32_t value = 0;
        const int read = space == Space::Coils ? ReadSingleCoil(start + i, value, kReadBits)
                                               : ReadSingleInput(start + i, value, kReadBits);
        if (read != 1)
            return fail(space == Space::Coils ? "Some Error on Calling ReadSingleCoil"
                                              : "Some Error on Calling ReadSingleInput");
        if (space == Space::Coils) KEPT_SYSLOG(LOG_DEBUG, "[%d]=%d", static_cast<int>(start + i), static_cast<int>(value));
        // A slot starts at every eighth bit and carries one byte, first address in the lowest bit.
        // Ten bits with the first and the last ON give the slots 0x01 and 0x02 and outBytes 2; the
        // unused high bits stay 0.
        if (i % 8 == 0) slots.push_back(0);
        if (value == 0xFF00) slots[i / 8] |= 1u << (i % 8);
    }
    outBytes = static_cast<uint32_t>(slots.size());
    values = std::move(slots);
    return 1;
}

int Class_ModBus_Map::ReadMultipleCoils(uint32_t start, uint32_t bits, uint32_t& outBytes,
                                        std::optional<std::vector<uint32_t>>& values) {
    return read_bits(Space::Coils, start, bits, outBytes, values);
}

int Class_ModBus_Map::ReadMultipleInputs(uint32_t start, uint32_t bits, uint32_t& outBytes,
                                         std::optional<std::vector<uint32_t>>& values) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::ReadMultipleInputs()");
    return read_bits(Space::Inputs, start, bits, outBytes, values);
}

// Two passes: every address is checked before any is written, so that a
// denied address leaves the whole range as it was.
int Class_ModBus_Map::WriteMultipleRegisters(uint32_t start, uint32_t count, std::span<const uint32_t> values) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::WriteMultipleRegisters()");
    if (values.data() == nullptr) return fail("\"Value\" Must NOT be NULL!!!!");
    // Tested after the null check, so a null span is refused even for a count of 0.
    if (count == 0) return 1;
    // The span's operator[] checks no bounds, so the length must be settled before the loops.
    // Values beyond count are ignored.
    if (values.size() < count) return fail("\"Value\" holds fewer values than Count");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t ignored = 0;
        // The read serves only as a check and its value is dropped. It asks for kMultipleWrite, so
        // a policy that allows writing but not reading passes.
        if (ReadSingleRegister(start + i, ignored, kMultipleWrite) != 1) return fail("Permission DENIED");
    }
    // Each write checks the policy again, so one changed between the passes can still stop this
    // loop after earlier addresses were stored.
    for (uint32_t i = 0; i < count; ++i)
        if (WriteSingleRegister(start + i, values[i] & 0xFFFF, kMultipleWrite) != 1)
            return fail("Some Error on Calling Write Single Coil! Database should be damaged!");
    return 1;
}

int Class_ModBus_Map::write_bits(Space space, uint32_t start, uint32_t count, std::span<const uint16_t> words) {
    if (words.data() == nullptr) return fail("\"Value\" Must NOT be NULL!!!!");
    if (count == 0) return 1;
    // Rounds up to whole words: 16 bits need one word, 17 need two.
    if (words.size() < (count + 15) / 16) return fail("\"Value\" holds fewer values than Count");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t ignored = 0;
        const int read = space == Space::Coils ? ReadSingleCoil(start + i, ignored, kMultipleWrite)
                                               : ReadSingleInput(start + i, ignored, kMultipleWrite);
        if (read != 1) return fail("Permission DENIED");
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Bits are taken lowest first: i = 17 is bit 1 of words[1]. The bit becomes 0xFF00 because
        // write_single() accepts nothing else as ON.
        const uint32_t value = (words[i / 16] >> (i % 16)) & 1 ? 0xFF00 : 0x0000;
        const int written = space == Space::Coils ? WriteSingleCoil(start + i, value, kMultipleWrite)
                                                  : WriteSingleInput(start + i, value, kMultipleWrite);
        if (written != 1)
            return fail(space == Space::Coils ? "Some Error on Calling Write Single Coil! Database should be damaged!"
                                              : "Some Error on Calling Write Single Inputx! Database should be damaged!");
    }
    return 1;
}

// Takes 16 bits a word, while ReadMultipleCoils() gives 8 bits a slot, so an answer from there
// must be repacked before it is written back.
int Class_ModBus_Map::WriteMultipleCoils(uint32_t start, uint32_t count, std::span<const uint16_t> words) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::WriteMultipleCoils()");
    return write_bits(Space::Coils, start, count, words);
}

int Class_ModBus_Map::WriteMultipleInputs(uint32_t start, uint32_t count, std::span<const uint16_t> words) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Map::WriteMultipleInputs()");
    return write_bits(Space::Inputs, start, count, words);
}

}  // namespace ModBus
