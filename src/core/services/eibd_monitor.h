// The KNX device monitor (STARTEIBDMONITOR, log texts "FSMCoreFunctions->..."):
// a long-lived servant that probes every device of HVRA_EIBDMONITOR_DEVICES
// in turn with a programming-mode status request through the KNX daemon,
// tells each device object its new state (SERVICE_RUNONELEMENT), and when
// three devices in a row stop answering asks the resource monitor to
// restart the bus daemons (SIGUSR2) and hands over to a fresh monitor.
//
// One monitor at a time: the monitor holds a lock for its life, and a
// STARTEIBDMONITOR that finds it held answers 0 and probes nothing. The lock
// is given up before the hand-over, so that the successor can take it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "linkedlist.h"
#include "request_codec.h"

// Device states.
inline constexpr int32_t kEibdDeviceReset = 0;
inline constexpr int32_t kEibdDeviceReachable = 1;
inline constexpr int32_t kEibdDeviceFailing = 2;
inline constexpr int32_t kEibdDeviceNotReachable = 3;

struct eibdmonitor_device {
    int32_t IsValid = 0;
    int32_t Device_Id = -1;
    int32_t Current_State = -1;
    int32_t Address = -1;
    int32_t Error_Count = 0;
    int32_t Changed = 0;
    int32_t High_Priority = 0;
};

// The id a removal looks for; -1 except during a removal.
extern int32_t geibdmonitor_device_key;
// The clean-up callback of the lists' elements; nothing for a null record.
void eibdmonitor_device_reset(eibdmonitor_device* device);
// A record whose Device_Id is the key; false for a null record.
bool eibdmonitor_device_match(eibdmonitor_device* device);

using eibdmonitor_list = linkedlist_ptr<eibdmonitor_device>;

// What the passes do outside themselves; the servant gives the real ones,
// the tests scripted ones.
struct EibdMonitorPorts {
    std::function<int(uint16_t address)> probe;                // negative: the probe failed
    std::function<void(const eibdmonitor_device&)> tell;       // the object learns the new state
    std::function<void(int seconds)> sleep;
    // After three devices in a row stopped answering: 0 the resource monitor
    // was signalled; 1 its pid file could not be read; 2 the signal failed.
    std::function<int()> restart_bus_daemons;
};

enum class EibdMonitorEnd {
    Restarted,         // the bus daemons were restarted: a successor is due
    NoResourceMonitor, // its pid could not be read
    SignalFailed,      // it could not be signalled
    PassesDone,        // the tests' limit of passes was reached
};

// The passes over the two lists (the high-priority list normally, the
// low-priority list every twentieth pass), with the state rules. `max_passes`
// bounds the passes for the tests; negative for no bound.
EibdMonitorEnd run_eibdmonitor_passes(const eibdmonitor_list& high, const eibdmonitor_list& low,
                                      const EibdMonitorPorts& ports, int max_passes = -1);

// STARTEIBDMONITOR: no parameters (else 11); answers 0 and then runs.
int fsm_starteibdmonitor(int connection, int count, const fsmcodec::Slots& params);
