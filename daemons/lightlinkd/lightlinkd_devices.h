// lightlinkd's picture of its runner: the FreeNET devices related to it and
// the element objects of each device (a volume, a channel, a display text
// ...), read once at start from the relation rows. New entries go to the
// front of their list, so each list holds its rows in reverse order; an
// element refers to the device entry its relation names, and takes the
// device's address when its own is below 1.
//
// Pure: rows in, lists out. Only the element's Value changes after start
// (the handlers', on the main thread).
#pragma once

#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>

#include "lightlinkd_relations.h"

// Element kinds, from the relation's TAG_COMPLEX_ELEMENT.
enum DaemonCommand : uint32_t {
    DAEMON_COMMAND_NONE = 0,
    DAEMON_COMMAND_ONOFF = 1,
    DAEMON_COMMAND_VOLUME = 2,
    DAEMON_COMMAND_CHANNEL = 3,
    DAEMON_COMMAND_LOW = 4,
    DAEMON_COMMAND_HIGH = 5,
    DAEMON_COMMAND_MID = 6,
    DAEMON_COMMAND_TUNER = 7,
    DAEMON_COMMAND_CD = 8,
    DAEMON_COMMAND_TRACK = 9,
    DAEMON_COMMAND_TEXT = 10,
    DAEMON_COMMAND_PLAYPAUSE = 11,
};

struct RunnerDevice {
    int32_t Id = 0;
    int32_t Address = 0;  // the device's FreeNET address (its MSP)
    std::string Name;
    std::string Description;
};

struct DeviceElement {
    int32_t Id = 0;
    std::string Value;  // the last value known on either side
    int32_t Address = 0;
    uint32_t Type = DAEMON_COMMAND_NONE;
    const RunnerDevice* Device = nullptr;
};

// Both lists own their entries; forward_list keeps an entry in place, so
// an element's Device stays valid while the device list lives.
using DeviceList = std::forward_list<RunnerDevice>;
using ElementList = std::forward_list<DeviceElement>;

// The kind of a tag, compared in upper case; NONE for any other or none.
uint32_t element_kind(std::string_view tag);

// A device row at the front of `devices`.
void add_device(DeviceList& devices, const RowMap& row);
// An element row (with PARENTOBJ_ID and, when the relation has one,
// TAG_COMPLEX_ELEMENT) at the front of `elements`.
void add_element(ElementList& elements, const DeviceList& devices, const RowMap& row);
