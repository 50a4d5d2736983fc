// ModBus::Class_ModBus_Map: the ModBus slave's picture of alarmbusd. Three
// address spaces (holding registers, coils, discrete inputs) of 65,536
// addresses, of which only the assigned ones exist; each assigned address is
// a ModBus_Record that binds one 32-bit cell of the daemon and names an
// access policy; a policy is a set of permission flags that every read or
// write must find.
//
// The map copies no value: a read gives what the bound cell holds now and a
// write stores into it. The daemon writes its cells from the panel handling
// while the request threads read them, so a cell is a lock-free
// std::atomic<int32_t>: each load and store is whole, without a lock.
//
// Results are 1 and 0; a failure leaves the error code -1 and a text that
// the daemon logs ("Error, Address Inexistent!" ...). Nothing throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device_link.h"

namespace ModBus {

using Cell = std::atomic<int32_t>;
static_assert(Cell::is_always_lock_free);

// Policy flags.
constexpr uint32_t kReadBits = 1;       // functions 01, 02
constexpr uint32_t kSingleWrite = 2;    // functions 05, 06
constexpr uint32_t kMultipleWrite = 4;  // functions 15, 16
constexpr uint32_t kReadRegisters = 8;  // function 03

constexpr uint32_t kMaxAddress = 0xFFFF;

// The standard texts of the map's and the server's error codes.
extern const devlink::ErrorTexts kModBusTexts;

class ModBus_Record {
public:
    int Assign(Cell* variable, uint32_t policy);
    // The low 16 bits of the cell, or 0 without one.
    uint32_t Read();
    // Stores into the cell; nothing without one.
    int Write(int32_t value);
    uint32_t PolicyId();

private:
    std::mutex Lock;
    Cell* Value = nullptr;
    uint32_t Policy = 0;
};

class Class_ModBus_Map {
public:
    Class_ModBus_Map();
    Class_ModBus_Map(const Class_ModBus_Map&) = delete;
    Class_ModBus_Map& operator=(const Class_ModBus_Map&) = delete;
    virtual ~Class_ModBus_Map();

    int SetPolicy(uint32_t policyId, uint32_t flags);
    int HavePolicyFLAG(ModBus_Record& record, uint32_t flag);

    int Assign_Register(uint32_t policyId, uint32_t address, Cell* variable);
    int Assign_Coil(uint32_t policyId, uint32_t address, Cell* variable);
    int Assign_Input(uint32_t policyId, uint32_t address, Cell* variable);

    int ReadSingleRegister(uint32_t address, uint32_t& value, uint32_t flag);
    int ReadSingleCoil(uint32_t address, uint32_t& value, uint32_t flag);
    int ReadSingleInput(uint32_t address, uint32_t& value, uint32_t flag);
    int WriteSingleRegister(uint32_t address, uint32_t value, uint32_t flag);
    int WriteSingleCoil(uint32_t address, uint32_t value, uint32_t flag);
    int WriteSingleInput(uint32_t address, uint32_t value, uint32_t flag);

    // `values` must be empty (none) on entry and holds the answer after
    // success: one word a register, or one word a byte of bits.
    int ReadMultipleRegisters(uint32_t start, uint32_t count, uint32_t& outCount,
                              std::optional<std::vector<uint32_t>>& values);
    int ReadMultipleCoils(uint32_t start, uint32_t bits, uint32_t& outBytes,
                          std::optional<std::vector<uint32_t>>& values);
    int ReadMultipleInputs(uint32_t start, uint32_t bits, uint32_t& outBytes,
                           std::optional<std::vector<uint32_t>>& values);
    // `values` holds `count` registers, or the bits of `count` coils or
    // inputs in 16-bit words; no data (a null span) is refused.
    int WriteMultipleRegisters(uint32_t start, uint32_t count, std::span<const uint32_t> values);
    int WriteMultipleCoils(uint32_t start, uint32_t count, std::span<const uint16_t> words);
    int WriteMultipleInputs(uint32_t start, uint32_t count, std::span<const uint16_t> words);

    void SetError(int32_t code);
    void SetErrorString(const std::string& text);
    int32_t GetError() { return Error.code(); }
    std::string GetErrorString() { return Error.text(); }
    static const char* Version() { return "0.0.0"; }

private:
    enum class Space { Registers, Coils, Inputs };
    using Table = std::map<uint32_t, std::unique_ptr<ModBus_Record>>;

    // Guards the four tables; records are never removed while the map lives,
    // so a record found under it may be used after it is released.
    std::mutex TablesLock;
    Table Registers;
    Table Coils;
    Table Inputs;
    std::map<uint32_t, uint32_t> Policies;
    devlink::LastError Error;

    Table& table(Space space);
    int fail(const std::string& text);
    int assign(Space space, uint32_t policyId, uint32_t address, Cell* variable);
    ModBus_Record* find(Space space, uint32_t address);
    // The checks every single access makes; null after a failure.
    ModBus_Record* permitted(Space space, uint32_t address, uint32_t flag, const char* denied);
    int read_single(Space space, uint32_t address, uint32_t& value, uint32_t flag);
    int write_single(Space space, uint32_t address, uint32_t value, uint32_t flag);
    int read_bits(Space space, uint32_t start, uint32_t bits, uint32_t& outBytes,
                  std::optional<std::vector<uint32_t>>& values);
    int write_bits(Space space, uint32_t start, uint32_t count, std::span<const uint16_t> words);
};

}  // namespace ModBus
