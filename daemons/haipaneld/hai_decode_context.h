// What the panel-message decoder and the first-run discovery work on: the
// discovery counters, the number of the last event-log record, the panel's
// tree as the decoder sees it, and the ways out (debug log, keep-alive mark,
// link, HVRA_LOG). The controller is one such context; the tests and the
// decoder's fuzz target play others, with a small tree and a recorder.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "hai_message_codec.h"

// Discovery phase and counters. Counter values: 0 idle, 1 start the kind, 2
// ask the next object, 3 to 10 waiting for an answer (5 right after a
// request), 11 done. `firstrun`: 0 nothing to do, 3 discovery running, 1 turn
// the notifications on.
struct HaiDiscovery {
    int firstrun = 0;
    int firstrunarea = 0, firstrunzone = 0, firstrununit = 0, firstrunthermostat = 0;
    int activatefirstrun = 7;  // decoded messages before discovery starts
    int opinx = 0;             // position of the object being asked, from 0

    // The counter of the kind at `index` of haimsg::kDiscoveryOrder.
    int& counter(size_t index);
};

// The tree by kind and position (1 to count, in load order).
class HaiTreeView {
public:
    virtual ~HaiTreeView() = default;
    virtual int count(haimsg::Kind kind) const = 0;
    // The panel number of the object at `position`; none outside the count.
    virtual std::optional<int> number(haimsg::Kind kind, int position) const = 0;
    virtual void update(haimsg::Kind kind, int position, const haimsg::Record& record) = 0;
};

class HaiDecodeContext {
public:
    virtual ~HaiDecodeContext() = default;
    virtual HaiTreeView* tree() = 0;  // null before the tree is loaded
    virtual void line(const std::string& text) = 0;
    virtual void busy() = 0;  // the link is in use: the keep-alive waits
    // The link's results: 0 whether sent or not.
    virtual int send(uint8_t type, std::span<const uint8_t> data) = 0;
    virtual int logactivation() = 0;
    virtual void publish(int level, time_t timestamp, const std::string& text) = 0;
    virtual std::tm now() const = 0;  // local time, for a record's year

    HaiDiscovery discovery;
    uint16_t hailogindex = 0;  // the last event-log record read, 0 for none
};
