// A unit: one of the panel's controlled outputs (a switched or dimmed light,
// a counter, a scene controller). Its type, the VALUES_TYPE of its container
// row, says how its status reads and which command objects it takes calls
// on; the panel's own unit type is not consulted.
#pragma once

#include <string>

#include "objHAIchild.h"

class objHAIunit : public objHAIchild {
public:
    objHAIunit(long centralobjid, long id);
    // The timer is not used. Always 0.
    int update(mydebug* debug, int status, int time);
    // 0 when no branch of the unit's type takes the call; 2 for a value the
    // branch does not accept; else the send's result.
    int RunOnElementHandling(int haisessionID, int usercode, const long* object_id, const std::string& Value) override;
    void print(mydebug* debug) const;
    int getunittype() const { return unittype; }

private:
    int unittype = -1;
};
