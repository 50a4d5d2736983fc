// The panel's security side: an area (a partition with a security mode and
// its alarm conditions) and a zone (one sensor input: condition, latched
// alarm, arming). The decoder hands each one its status; a call on the
// container's "cmd" object sets the area's mode or bypasses or restores the
// zone on the panel.
#pragma once

#include <string>

#include "objHAIchild.h"

class objHAIarea : public objHAIchild {
public:
    // The mode reported while any alarm bit is set; never sent to the panel.
    static constexpr int kAlarmMode = 10;

    objHAIarea(long centralobjid, long id) : objHAIchild(centralobjid, id, haitags::kArea) {}
    // The timers are not used. The result of the last alarm report made.
    int update(mydebug* debug, int mode, int alarms, int entrytime, int exittime);
    // 0 when the call is not for "cmd"; 2 for a value that is no mode from 0
    // to 6; else the send's result.
    int RunOnElementHandling(int haisessionID, int usercode, const long* object_id, const std::string& Value) override;
    void print(mydebug* debug) const;
};

class objHAIzone : public objHAIchild {
public:
    objHAIzone(long centralobjid, long id) : objHAIchild(centralobjid, id, haitags::kZone) {}
    // The loop reading is not used. The result of the last report made.
    int update(mydebug* debug, int status, int loopreading);
    // 0 when the call is not for "cmd"; 2 for a value other than 0 (bypass)
    // and 1 (restore); else the send's result.
    int RunOnElementHandling(int haisessionID, int usercode, const long* object_id, const std::string& Value) override;
    void print(mydebug* debug) const;

    // The combined state reported on "current_status" for a condition, a
    // latched alarm state and an arming state.
    static int combined(int condition, int latched, int arming);
};
