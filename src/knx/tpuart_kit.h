// The TP-UART driver kit as the EIB gateway's TP-UART children see it: one
// small interface (connect, disconnect, take a connection id, group write,
// group read, register a group with a telegram callback) answering the kit's
// return codes, whose texts are tpuart_retval_messages. The box's build has
// no kit: its built-in kit exchanges nothing with a bus and answers every
// call with success and connection id 0. The x86 build installs the DPS-API
// client of src/x86 at start-up (install_tpuart_kit); the children stay as
// they are.
#pragma once

#include <cstdint>
#include <span>

// A value the kit hands to a telegram callback (the kit's own record).
struct tpuart_state {
    uint32_t dtime = 0;
    uint16_t modifier = 0;
    const uint8_t* dataBuf = nullptr;  // `datalen` value bytes, valid during the call
    uint8_t eisType = 0;
    uint8_t datalen = 0;
    uint8_t quality = 0;
};

// Called by the kit, on a thread of its own, for each telegram of a
// registered group: the kit's return code (0: a telegram), the connection id
// of the registration and the value. The return value is not used.
using tpuart_put_status = int (*)(uint16_t retval, unsigned long cid, const tpuart_state& state);

class TpuartKit {
public:
    virtual ~TpuartKit() = default;
    // 0 when connected to the driver, else the kit's return code.
    virtual int connect(uint16_t port) = 0;
    // 0, else the kit's return code.
    virtual int disconnect() { return 0; }
    virtual uint32_t next_cid() = 0;
    // 0 when written / asked, else the kit's return code. `length` is the
    // number of value bytes the write announces to the driver: for most types
    // the size of `value`, but a set-point chain announces its text's length
    // and a character string 1, whatever `value` holds.
    virtual int group_write(uint32_t cid, uint16_t group_address, std::span<const uint8_t> value, uint8_t eis_type,
                            uint8_t length) = 0;
    virtual int group_read(uint32_t cid, uint16_t group_address, uint8_t eis_type) = 0;
    // 0 when the group is registered: the kit calls `callback` for its telegrams.
    virtual int listen(uint32_t cid, uint16_t group_address, tpuart_put_status callback, uint8_t eis_type) = 0;
};

// The kit's return codes 0 to 35 and their texts (some codes have an empty one).
inline constexpr int kTpuartRetvalCount = 36;
extern const char* const tpuart_retval_messages[kTpuartRetvalCount];
// The text of a return code, also of one outside the table.
const char* tpuart_retval_text(int code);

// The return codes the TP-UART access treats apart.
inline constexpr int kTpuartNoDriverConnection = 4;
inline constexpr int kTpuartWrongMessageFormat = 7;
inline constexpr int kTpuartTimeout = 8;
inline constexpr int kTpuartRoutingCountWarning = 20;
inline constexpr int kTpuartEisTypesDifferWarning = 21;

// The kit in use: the installed one, else the built-in kit without a bus.
TpuartKit& tpuart_kit();
// Installs `kit` (not owned; it must outlive its use); null restores the built-in kit.
void install_tpuart_kit(TpuartKit* kit);
