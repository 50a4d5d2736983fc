// The panel-message decoder: each message with data that the link delivered
// updates the objects it names (every object of the kind that carries the
// number, not only the first), releases the discovery of a kind whose
// properties came back, and turns an event-log record into a row of
// HVRA_LOG. Runs on the controller's main thread.
#pragma once

#include <cstdint>

#include "hai_decode_context.h"

class mydebug;
class objHAIcentral;

void hai_decode(HaiDecodeContext& context, int length, int type, const uint8_t* data);

// The decoder's view of the loaded tree; statuses go to the kinds' `update`.
class HaiCentralView : public HaiTreeView {
public:
    HaiCentralView(objHAIcentral& central, mydebug* debug) : central_(central), debug_(debug) {}
    int count(haimsg::Kind kind) const override;
    std::optional<int> number(haimsg::Kind kind, int position) const override;
    void update(haimsg::Kind kind, int position, const haimsg::Record& record) override;

private:
    objHAIcentral& central_;
    mydebug* debug_;
};
