// The client side of the TP-UART driver kit's DPS-API, as the x86 build's
// TP-UART access calls it: the kit's records, its return codes and its six
// calls. The kit is not packaged for Debian, so this is a small kit of our
// own: a TCP client of the driver daemon on the local machine, speaking the
// lines of dpsapi_codec.h. One connection per process, as the kit keeps it;
// a thread of its own reads the driver, and a second one calls the
// registered callbacks, so that a callback that waits for its caller's main
// flow never holds up the answer that flow is waiting for.
//
// dpsapi_tpuart_kit() is this client as the TP-UART access's kit; hvrad's
// start installs it in the x86 build.
#pragma once

#include <cstdint>
#include <span>

#include "tpuart_kit.h"

// The kit's value record and telegram callback.
using STATE = tpuart_state;
using PUT_STATUS = tpuart_put_status;

// The kit's return codes (their texts: tpuart_retval_messages).
enum : int {
    DPSAPI_OK = 0,
    DPSAPI_FATAL_ERROR = 1,
    DPSAPI_ALREADY_CONNECTED = 2,
    DPSAPI_CANNOT_CONNECT = 3,
    DPSAPI_NO_CONNECTION = 4,
    DPSAPI_NO_CONNECTION_FREE = 5,
    DPSAPI_LOCAL_PORT = 6,
    DPSAPI_WRONG_MESSAGE_FORMAT = 7,
    DPSAPI_TIMEOUT = 8,
    DPSAPI_WRONG_CONNECTION = 9,
    DPSAPI_WRONG_PARAMETER = 10,
    DPSAPI_NO_DATA = 11,
    DPSAPI_WRONG_EIS_TYPE = 12,
    DPSAPI_IETS_PRIORITY = 13,
    DPSAPI_NO_CALLBACK = 14,
    DPSAPI_WRONG_VERSION = 15,
    DPSAPI_ROUTING_COUNT = 20,
    DPSAPI_EIS_TYPES_DIFFER = 21,
    DPSAPI_BUS_UNIT_ERROR = 30,
    DPSAPI_COLLISIONS = 31,
    DPSAPI_BIT_ERROR = 32,
    DPSAPI_TRANSMITTER = 33,
    DPSAPI_PROTOCOL_ERROR = 34,
    DPSAPI_TEMPERATURE = 35,
};

// Connects to the driver on 127.0.0.1:`port`: 0, 2 when connected already,
// 3 when nobody answers there.
int DPSAPI_Connect(uint16_t port);
// Tells the driver and closes the connection: the driver's code, 4 without one.
int DPSAPI_Disconnect();
// A connection id not given out before in this process.
uint32_t DPSAPI_GetNextCID();
// A group write of `value` announcing `length` value bytes. The kit's two
// trailing arguments have no use in our driver and are not sent. The value
// comes with its size (the kit took a bare pointer): the announced length of
// a set-point chain is its text's, not its bytes', and must not read past them.
int DPSAPI_Write(uint32_t cid, uint16_t group, std::span<const uint8_t> value, uint8_t eis_type, uint8_t length,
                 uint8_t, uint8_t);
// A group read: the driver's code; on 0 the value bytes it gave (at most 14)
// are in `buffer` and `state` (dataBuf, datalen, eisType).
int DPSAPI_Read(uint32_t cid, uint16_t group, STATE* state, uint8_t, uint8_t eis_type, uint8_t, uint8_t,
                uint8_t* buffer);
// Registers `callback` for the telegrams of `group` under `cid`: 0, 14
// without a callback, else the driver's code.
int DPSAPI_Listen(uint32_t cid, uint16_t group, PUT_STATUS callback, uint8_t eis_type);

// The calls above as the TP-UART access's kit.
TpuartKit& dpsapi_tpuart_kit();
