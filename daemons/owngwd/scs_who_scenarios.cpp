/*
 * Turns a call from the core on a loaded scenario object into one WHO 0 bus frame. Load checks a
 * database row once and keeps its texts ready for the frame, so BuildCommandFrame only has to join
 * them and CallFromCore passes the result to the Send seam. An object must therefore have got
 * through Load first: a call for any other id is declined.
 */
#include "scs_who_scenarios.h"

#include <syslog.h>

#include "Tarsel02.h"

namespace LOCAL_SCSWho0 {

using SCSClasses::ScsDigitsWithin;

LOCAL_SCSWho::LOCAL_SCSWho() : ScsRowLibrary(0, "Scenari", "0.5.0") {}

bool LOCAL_SCSWho::Load(const SCSClasses::ScsRow& row, const SCSClasses::ScsTags& tags) {
    const int32_t id = Tarsel02::StringToInteger(row.at("ID"));
    if (Objects.count(id) != 0) return false;

    auto node = std::make_unique<ScenarioNode>();
    node->Level = SCSClasses::ScsFrameLevel(tags);
    node->Id = id;
    node->Msp = row.at("MSP");

    // Every text below lands in the frame as written, so each must be
    // digits only besides its range: a stored "3##*1*1*0" would otherwise
    // become a second bus command.
    const std::string& area = tags.at("WHERE_N1");
    const std::string& point = tags.at("WHERE_N2");
    // An empty WHERE_N1 makes WHERE_N2 the whole address, so "45" is kept as "45".
    if (area.empty()) {
        if (!ScsDigitsWithin(point, 1, 99)) {
            syslog(LOG_DEBUG, "F420 out of range: \"%s\"", point.c_str());
            return false;
        }
        node->Where = point;
    } else {
        if (!ScsDigitsWithin(area, 0, 9)) {
            syslog(LOG_DEBUG, "AREA out of range: \"%s\"", area.c_str());
            return false;
        }
        // Area "0" needs a point from 1: "0" with "0" is refused, while "0" with "1" gives "01"
        // and "1" with "0" gives "10".
        if (!ScsDigitsWithin(point, area == "0" ? 1 : 0, 9)) {
            syslog(LOG_DEBUG, "PUNTO out of range: \"%s\"", point.c_str());
            return false;
        }
        node->Where = area + point;
    }
    node->Scenario = row.at("CURRENT_VALUE");
    if (!ScsDigitsWithin(node->Scenario, 1, 20)) {
        syslog(LOG_DEBUG, "SCENARIO out of range: \"%s\"", node->Scenario.c_str());
        return false;
    }
    return keep(std::move(node));
}

std::string LOCAL_SCSWho::BuildCommandFrame(int32_t objectId) {
    const auto found = Objects.find(objectId);
    if (found == Objects.end()) return {};
    const ScenarioNode& node = *found->second;
    // Scenario "3" at "12" with level "4" gives "*0*3*12#4#04##"; without a level it is
    // "*0*3*12##".
    const std::string frame = "*" + std::to_string(WhoNumber) + "*" + node.Scenario + "*" + node.Where +
                              SCSClasses::ScsLevelSuffix(node.Level) + "##";
    syslog(LOG_DEBUG, "Comando x SCS:%s", frame.c_str());
    return frame;
}

bool LOCAL_SCSWho::CallFromCore(int, std::string callerId, std::string, std::string) {
    const int32_t id = Tarsel02::StringToInteger(callerId);
    if (Objects.count(id) == 0) return false;
    const std::string frame = BuildCommandFrame(id);
    if (!frame.empty()) {
        syslog(LOG_DEBUG, "Scrivo questo sulla seriale \"%s\"", frame.c_str());
        Send(frame, false);
    }
    // true means that the id is loaded, not that the frame went out: the link's sender drops it
    // while offline.
    return true;
}

int LOCAL_SCSWho::ParseSCSMessage(int, SCSClasses::SCSMessage* message) {
    return message != nullptr && (message->Who == "0" || message->Who == "0#") ? 1 : 0;
}

void LOCAL_SCSWho::Polling() { syslog(LOG_DEBUG, "Polling su \"WHO %d\" completato", WhoNumber); }

}  // namespace LOCAL_SCSWho0
