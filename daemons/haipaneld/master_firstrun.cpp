/*
 * Walks the tree kind by kind and asks for each object's properties, driven from two sides that
 * share the HaiDiscovery counters: messages start and release it, controller cycles send the
 * requests. A kind's counter is 0 before its turn, 1 to 10 while under way and 11 when finished;
 * opinx is the zero-based position within the current kind.
 */
#include "master_firstrun.h"

#include <cstdio>

namespace {

// Indexed like kDiscoveryOrder and HaiDiscovery::counter, so these orders must agree.
constexpr const char* kPlural[] = {"areas", "zones", "units", "thermostats"};
constexpr const char* kSingular[] = {"area", "zone", "unit", "thermostat"};

bool waiting(int counter) { return counter >= 1 && counter <= 10; }

std::string ma(const HaiDecodeContext& context, const std::string& text) {
    char head[64];
    snprintf(head, sizeof head, "MA(thread %p): ", static_cast<const void*>(&context));
    return head + text;
}

}  // namespace

int& HaiDiscovery::counter(size_t index) {
    switch (index) {
        case 0: return firstrunarea;
        case 1: return firstrunzone;
        case 2: return firstrununit;
        default: return firstrunthermostat;
    }
}

void discovery_activate(HaiDiscovery& d) {
    if (d.activatefirstrun == 5) d.firstrun = 3;
    // The test for 0 keeps later messages from restarting a kind that is under way or finished.
    if (d.firstrun == 3 && d.firstrunarea == 0) d.firstrunarea = 1;
    if (d.firstrunarea > 10 && d.firstrunzone == 0) d.firstrunzone = 1;
    if (d.firstrunzone > 10 && d.firstrununit == 0) d.firstrununit = 1;
    if (d.firstrununit > 10 && d.firstrunthermostat == 0) d.firstrunthermostat = 1;
    if (d.activatefirstrun == 4) d.firstrun = 1;
    // The countdown holds while a kind is being asked.
    const bool asking =
        waiting(d.firstrunarea) || waiting(d.firstrunzone) || waiting(d.firstrununit) || waiting(d.firstrunthermostat);
    // With the value at 5, messages leave it there until the last kind reaches 11; the next one
    // makes it 4, and the one after that sets firstrun to 1. It stops at 1, so neither stage
    // repeats by itself.
    if (d.activatefirstrun > 1 && !asking) --d.activatefirstrun;
}

void discovery_answered(HaiDiscovery& d, uint8_t code) {
    const int index = haimsg::kind_index(code);
    if (index < 0) return;
    int& counter = d.counter(static_cast<size_t>(index));
    // Only a pending request is released: a second answer finds 2 and changes nothing, so no
    // object is skipped.
    if (counter >= 3 && counter <= 10) counter = 2;
}

void hai_firstrun(HaiDecodeContext& context) {
    context.line(ma(context, "First Run..."));
    HaiDiscovery& d = context.discovery;
    HaiTreeView* tree = context.tree();
    if (d.firstrun == 3 && tree) {
        char text[160];
        // In kind order within one step, so that a kind that ends starts the
        // next one at once (an empty kind is passed over in the same step).
        for (size_t k = 0; k < haimsg::kDiscoveryOrder.size(); ++k) {
            const haimsg::Kind kind = haimsg::kDiscoveryOrder[k];
            const int count = tree->count(kind);
            int& counter = d.counter(k);
            if (counter > 10) {
                counter = 11;
            } else if (counter == 1) {
                snprintf(text, sizeof text, "Sending GetObjectProperties message to HAI for all %s (%d)", kPlural[k],
                         count);
                context.line(ma(context, text));
                d.opinx = 0;
                counter = 2;
            } else if (counter == 2) {
                ++d.opinx;  // the answer came
            } else if (counter >= 3) {
                // Without an answer, the 5 set by a request becomes 4, 3 and then 2 over three
                // steps, and the third asks again with opinx unchanged.
                --counter;  // from 2 below, the same object is asked again
            }
            if (counter != 2) continue;
            // With two objects, opinx 0 and 1 send requests for positions 1 and 2; after the
            // second answer it is 2 and the kind ends. A count of 0 ends it at once.
            if (d.opinx >= count) {
                counter = 11;
                if (k + 1 < haimsg::kDiscoveryOrder.size()) d.counter(k + 1) = 1;
                continue;
            }
            // Set before the lookup and the send, so a missing number or a failed send also waits
            // three steps before the same position is tried again.
            counter = 5;
            const std::optional<int> number = tree->number(kind, d.opinx + 1);
            if (!number) continue;
            context.busy();
            const auto request = haimsg::properties_request(kind, *number);
            if (context.send(haimsg::kRequestProperties, request) == 0) {
                snprintf(text, sizeof text, "Sending RequestObjectProperties message to HAI for %s %d", kSingular[k],
                         *number);
                context.line(ma(context, text));
            }
        }
    }
    if (d.firstrun == 1) {
        if (context.logactivation() == 0) context.line(ma(context, "Sending Enable Notification message to HAI"));
        d.firstrun = 0;
    }
}
