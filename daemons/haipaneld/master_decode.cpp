/*
 * Applies one panel message to the controller: haimsg::decode does the parsing, and its result is
 * then worked off in order, first the discovery release, then the object statuses, then the
 * event-log index and row. Objects are reached through the HaiTreeView interface, implemented here
 * by mapping a kind and a 1-based position to the children of objHAIcentral. What outlasts a
 * message lives in the context and the tree.
 */
#include "master_decode.h"

#include <span>

#include "logmessage.h"
#include "master_firstrun.h"
#include "objHAIcentral.h"

using haimsg::Kind;

void hai_decode(HaiDecodeContext& context, int length, int type, const uint8_t* data) {
    // A negative length would turn into a huge size_t, so it counts as an empty message.
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    const haimsg::Decoded decoded = haimsg::decode(static_cast<uint8_t>(type), std::span<const uint8_t>(data, size));
    if (decoded.busy) context.busy();
    if (decoded.answered) discovery_answered(context.discovery, *decoded.answered);
    HaiTreeView* tree = context.tree();
    for (const haimsg::Step& step : decoded.steps) {
        context.line(step.line);
        // The step's line is logged even when it carries no status or no tree is loaded.
        if (!step.record || !tree) continue;
        const haimsg::Record& record = *step.record;
        // Two containers may carry one panel number: each gets the status.
        for (int position = 1; position <= tree->count(record.kind); ++position)
            if (tree->number(record.kind, position) == record.number) tree->update(record.kind, position, record);
    }
    // The index moves on before the event is looked at, so a record that logmessage gives no text
    // for still counts as read.
    if (decoded.logindex) context.hailogindex = *decoded.logindex;
    if (const auto& event = decoded.event) {
        std::string text;
        if (logmessage(static_cast<char>(event->type), event->parameter1, event->parameter2, text) >= 0) {
            const time_t stamp = time2timestamp(hai_record_year(event->month, context.now()), event->month - 1,
                                                event->day, event->hour - 1, event->minute, 0);
            context.publish(0, stamp, text);
        }
    }
}

int HaiCentralView::count(Kind kind) const {
    switch (kind) {
        case Kind::Area: return central_.getareascount();
        case Kind::Zone: return central_.getzonescount();
        case Kind::Unit: return central_.getunitscount();
        case Kind::Thermostat: return central_.getthermostatscount();
    }
    // Reached only for a value outside the four kinds; the position loop in hai_decode then does
    // not run.
    return 0;
}

// A position without a child gives nullopt, which never equals a record's number, so hai_decode
// passes over it.
std::optional<int> HaiCentralView::number(Kind kind, int position) const {
    const objHAIchild* child = nullptr;
    switch (kind) {
        case Kind::Area: child = central_.getareaat(debug_, position); break;
        case Kind::Zone: child = central_.getzoneat(debug_, position); break;
        case Kind::Unit: child = central_.getunitat(debug_, position); break;
        case Kind::Thermostat: child = central_.getthermostatat(debug_, position); break;
    }
    if (!child) return std::nullopt;
    return child->getchildnumber();
}

// The fields have no names here: their order must match the parameters of each kind's update, and
// a thermostat record needs all twelve.
void HaiCentralView::update(Kind kind, int position, const haimsg::Record& r) {
    const auto& f = r.fields;
    switch (kind) {
        case Kind::Area:
            if (auto* area = central_.getareaat(debug_, position)) area->update(debug_, f[0], f[1], f[2], f[3]);
            break;
        case Kind::Zone:
            if (auto* zone = central_.getzoneat(debug_, position)) zone->update(debug_, f[0], f[1]);
            break;
        case Kind::Unit:
            if (auto* unit = central_.getunitat(debug_, position)) unit->update(debug_, f[0], f[1]);
            break;
        case Kind::Thermostat:
            if (auto* t = central_.getthermostatat(debug_, position))
                t->update(debug_, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]);
            break;
    }
}
