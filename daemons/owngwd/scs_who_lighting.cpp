#include "scs_who_lighting.h"

#include <syslog.h>

#include <chrono>

#include "Tarsel02.h"

namespace SCSClasses {

namespace {

// The accepted address ranges. Areas stop at 10 because a bus WHERE of
// "100" is the only way the frames can name an area above 9; points stop at
// 15 and groups at 255 as the installers' tools number them.
constexpr int kAreaMax = 10;
constexpr int kPointMin = 1;
constexpr int kPointMax = 15;
constexpr int kGroupMin = 1;
constexpr int kGroupMax = 255;
// How long a dimmer's OFF waits and how long after a command that reached a
// dimmer only through a general, area or group command its state is asked.
constexpr int64_t kDimmerSeconds = 15;

int32_t address_number(const std::string& text) { return Tarsel02::StringToInteger(text); }
std::string address_text(int64_t value) { return std::to_string(value); }
std::string normalised_number(const std::string& text) { return address_text(address_number(text)); }

bool timed_or_blinking(int32_t valuesType) {
    return (valuesType >= 11 && valuesType <= 14) || (valuesType >= 16 && valuesType <= 18) ||
           (valuesType >= 20 && valuesType <= 29);
}

int64_t steady_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

const ScsAddressRules& ScsLightingRules() {
    static const ScsAddressRules rules{
        1, "Illuminazione", "0.14.5", ScsValueRule::Lighting, {"1", "1#", "1001"}, true, false};
    return rules;
}
const ScsAddressRules& ScsAutomationRules() {
    static const ScsAddressRules rules{2, "Automazione", "0.14.2", ScsValueRule::Automation, {"2", "2#"}, true, true};
    return rules;
}
const ScsAddressRules& ScsOnOffRules() {
    static const ScsAddressRules rules{14, "Illuminazione", "0.11.0", ScsValueRule::OnOff, {"1", "1#"}, false, true};
    return rules;
}

ScsAddressLibrary::ScsAddressLibrary(const ScsAddressRules& rules)
    : ScsRowLibrary(rules.who, rules.name, rules.version), rules_(rules) {
    Now = steady_seconds;
    // WHO 14 says nothing of what it loads, nor of a null node.
    load_notices_ = rules.rule != ScsValueRule::OnOff;
    // WHO 14 asks for the column too, though it never reads it.
    if (rules.rule != ScsValueRule::Automation) extra_columns_ = {"VALUES_TYPE"};
}

void ScsAddressLibrary::Init(int runnerId) {
    if (rules_.rule == ScsValueRule::OnOff) return;
    ScsInitNotice(WhoNumber);
    if (rules_.rule == ScsValueRule::Lighting) RunnerId = runnerId;
}

bool ScsAddressLibrary::Load(const ScsRow& row, const ScsTags& tags) {
    const int32_t id = address_number(row.at("ID"));
    if (Objects.count(id) != 0) return false;

    auto node = std::make_unique<Node>();
    node->Level = ScsObjectLevel(tags);
    node->Id = id;
    node->Msp = row.at("MSP");
    if (rules_.rule == ScsValueRule::Lighting) node->ValuesType = row.at("VALUES_TYPE");
    node->Area = normalised_number(tags.at("WHERE_N1"));
    node->Point = normalised_number(tags.at("WHERE_N2"));
    if (rules_.rule != ScsValueRule::OnOff) node->Group = normalised_number(tags.at("WHERE_N3"));
    switch (address_number(tags.at("WHERE_TYPE"))) {
        case 0: node->WhereType = kGeneral; break;
        case 1: node->WhereType = kArea; break;
        case 3: node->WhereType = kGroup; break;
        default: node->WhereType = kPoint; break;
    }

    const int32_t area = address_number(node->Area);
    const int32_t point = address_number(node->Point);
    const int32_t group = address_number(node->Group);
    if ((node->WhereType == kPoint || node->WhereType == kArea) && (area < 0 || area > kAreaMax)) {
        syslog(LOG_DEBUG, "AREA out of range: \"%s\"", node->Area.c_str());
        return false;
    }
    if (node->WhereType == kGroup && rules_.rule != ScsValueRule::OnOff && (group < kGroupMin || group > kGroupMax)) {
        syslog(LOG_DEBUG, "GRUPPO out of range: \"%s\"", node->Group.c_str());
        return false;
    }
    if (node->WhereType == kPoint && (point < kPointMin || point > kPointMax)) {
        syslog(LOG_DEBUG, "PUNTO out of range: \"%s\"", node->Point.c_str());
        return false;
    }
    if (node->WhereType == kGeneral && !node->Level.empty()) node->WhereType = kGeneralOnLevel;
    return keep(std::move(node));
}

std::string ScsAddressLibrary::BuildCommandFrame(int32_t objectId, const std::string& what) {
    const auto found = Objects.find(objectId);
    if (found == Objects.end()) return {};
    Node& node = *found->second;
    const int32_t a = address_number(node.Area);
    const int32_t p = address_number(node.Point);
    std::string where;
    switch (node.WhereType) {
        case kGroup:
            // WHO 14 keeps no group: its group objects are never sent to.
            if (rules_.rule == ScsValueRule::OnOff) return {};
            where = "#" + node.Group;
            break;
        case kGeneral:
        case kGeneralOnLevel: where = "0"; break;
        case kArea: where = (a >= 1 && a <= 9) ? node.Area : "0" + node.Area; break;
        case kPoint:
            if (p >= 10) {
                where = (a > 9 ? node.Area : "0" + node.Area) + node.Point;
            } else if (a >= 1 && a <= 9) {
                where = node.Area + node.Point;
            } else if (a == 0) {
                where = (p > 0 ? "0" : "000") + node.Point;
            } else if (rules_.hundredForArea10) {
                where = "100" + node.Point;
            } else if (a > 9) {
                where = node.Area + "0" + node.Point;
            }
            break;
        default: return {};
    }
    const std::string frame =
        "*" + address_text(WhoNumber) + "*" + what + "*" + where + ScsLevelSuffix(node.Level) + "##";
    node.AwaitingAnswer = true;
    syslog(LOG_DEBUG, "Comando x SCS:%s", frame.c_str());
    return frame;
}

std::string ScsAddressLibrary::command_what(const Node& node, const std::string& value) const {
    switch (rules_.rule) {
        case ScsValueRule::Lighting: {
            if (timed_or_blinking(address_number(node.ValuesType))) {
                syslog(LOG_DEBUG, "Make a SCS Command with: ID:%lu, and VALUE: %s", static_cast<unsigned long>(node.Id),
                       node.ValuesType.c_str());
                return value == "0" ? "0" : node.ValuesType;
            }
            if (value == "0" || value == "1") return value;
            int32_t v = address_number(value);
            if (v <= 1) return {};
            if (v > 100) v = 100;
            int32_t what = v / 10;
            if (what <= 1) what = 2;
            syslog(LOG_DEBUG, "Make a SCS Command with: ID:%lu, and VALUE:%d", static_cast<unsigned long>(node.Id),
                   static_cast<int>(what));
            return address_text(what);
        }
        case ScsValueRule::Automation: return (value == "0" || value == "1" || value == "2") ? value : std::string();
        case ScsValueRule::OnOff: return value == "0" ? "0" : "1";
    }
    return {};
}

bool ScsAddressLibrary::CallFromCore(int runnerId, std::string callerId, std::string value, std::string) {
    const int32_t id = address_number(callerId);
    const auto found = Objects.find(id);
    if (found == Objects.end()) return false;
    const Node& node = *found->second;
    syslog(LOG_DEBUG, "Evaluating ID %lu, with value %s", static_cast<unsigned long>(id), value.c_str());
    // The others are told only what the bus is told: a value that makes no
    // frame leaves every object as it was, the caller's call still taken.
    const std::string what = command_what(node, value);
    const std::string frame = what.empty() ? std::string() : BuildCommandFrame(id, what);
    if (frame.empty()) return true;
    // Before the frame: the bus's own report of it must find the others
    // already told, not race them.
    ReportToMatchingObjects(runnerId, id, node.WhereType, node.Level, node.Area, node.Point, address_number(node.Group),
                            value);
    Send(frame, false);
    return true;
}

int ScsAddressLibrary::ParseSCSMessage(int runnerId, SCSMessage* message) {
    if (message == nullptr) return 0;
    bool read = false;
    for (const std::string& who : rules_.whos) read = read || message->Who == who;
    if (!read) return 0;

    const std::string& where = message->Where;
    int action = kPoint;
    std::string area, point;
    int group = 0;
    // "#" and a number is a group: read as halves it would name another
    // device (area 0, the group's number as a point).
    const bool group_frame = rules_.groupFrames && where.size() >= 2 && where[0] == '#' &&
                             where.find_first_not_of("0123456789", 1) == std::string::npos;
    if (group_frame) {
        action = kGroup;
        group = address_number(where.substr(1));
    } else {
        const std::string tag = where.find('#', 1) != std::string::npos ? where.substr(where.find('#') + 1) : where;
        if (tag == "0") {
            action = message->Level.empty() ? kGeneral : kGeneralOnLevel;
            if (action == kGeneral || rules_.rule == ScsValueRule::Automation)
                syslog(LOG_DEBUG, "Comando Generale a tutti gli oggetti della WHO: %d", WhoNumber);
            else
                syslog(LOG_DEBUG, "Comando Generale a tutti gli oggetti della WHO: %d, LEVEL: %s", WhoNumber,
                       message->Level.c_str());
        } else if (tag.size() == 1 || tag == "100") {
            action = kArea;
            area = tag == "100" ? "10" : tag;
            syslog(LOG_DEBUG, "Comando Generale di Area %s", area.c_str());
        } else {
            const size_t half = where.size() / 2;
            area = normalised_number(where.substr(0, half));
            point = normalised_number(where.substr(half, half));
            syslog(LOG_DEBUG, "Comando del Punto %s, in Area %s", point.c_str(), area.c_str());
        }
    }

    std::string what;
    if (rules_.rule == ScsValueRule::Lighting && !message->Dimension.empty()) {
        syslog(LOG_DEBUG, "Trovata Dimension: %s", message->Dimension.c_str());
        // Only the dimmer's level (dimension 1) is read; WHO 14 reads the rest.
        if (address_number(message->Dimension) != 1 || message->Values.size() < 2) return -1;
        int64_t num = static_cast<int64_t>(address_number(message->Values[1])) - 100;
        if (num < 20 && num != 0) num = 20;
        what = address_text(num / 10);
    } else {
        what = ScsWithoutTranslation(message->What);
        // A WHAT with "#" parameters ("1#20") is the state of its leading
        // number; a leading part that is no number is no state to report.
        what = what.substr(0, what.find('#'));
        if (what.find_first_not_of("0123456789") != std::string::npos) return 1;
        if (what.empty() && message->What.find('#') != std::string::npos) return 1;
        // A status request someone else put on the bus says nothing of a
        // state: reporting it as "0" would switch every object it names off.
        if (rules_.rule == ScsValueRule::Lighting && what.empty()) return 1;
        // The bus's stops are never reported: a shutter's value is its last
        // movement.
        if (rules_.rule == ScsValueRule::Automation && address_number(what) == 0) return 1;
    }
    ReportToMatchingObjects(runnerId, 0, action, message->Level, area, point, group, what);
    return 1;
}

bool ScsAddressLibrary::reaches(const Node& node, int action, const std::string& level, const std::string& area,
                                const std::string& point, int group) const {
    switch (action) {
        case kGeneral:
        case kGeneralOnLevel: syslog(LOG_DEBUG, "Direi Nulla"); break;
        case kArea:
            if (node.WhereType == kGeneral || node.Area != area) {
                syslog(LOG_DEBUG, "Area \"%s\", non congruente", node.Area.c_str());
                return false;
            }
            break;
        case kPoint:
        case kPointNoDelay:
            if (node.WhereType != kPoint || node.Area != area) {
                syslog(LOG_DEBUG, "Area \"%s\", non congruente", node.Area.c_str());
                return false;
            }
            if (node.Point != point) {
                syslog(LOG_DEBUG, "Punto \"%s\", non congruente", node.Point.c_str());
                return false;
            }
            break;
        case kGroup:
            // WHO 14 has no groups: a group action reaches all of its points.
            if (rules_.rule != ScsValueRule::OnOff && node.Group != address_text(group)) {
                syslog(LOG_DEBUG, "Gruppo \"%s\", non congruente", node.Group.c_str());
                return false;
            }
            break;
        default:
            if (rules_.rule != ScsValueRule::OnOff) return false;
    }
    if (action != kGeneral && node.Level != level) {
        syslog(LOG_DEBUG, "LEVEL \"%s\", non congruente", node.Level.c_str());
        return false;
    }
    return true;
}

bool ScsAddressLibrary::map_value(Node& node, int32_t excludeId, int action, std::string& value) const {
    switch (rules_.rule) {
        case ScsValueRule::OnOff: value = value == "0" ? "0" : "1"; return true;
        case ScsValueRule::Automation: {
            const int64_t v = address_number(value);
            if (v >= 3) value = address_text(v * 10);
            syslog(LOG_DEBUG, "ROEvalue -> \"%s\"", value.c_str());
            return true;
        }
        case ScsValueRule::Lighting: break;
    }
    // Each step works on what the one before left.
    const int32_t t = address_number(node.ValuesType);
    int64_t v = address_number(value);
    // A blinking actuator that sees anything but a blinking command is off.
    if (v <= 19 && t > 19) value = "0", v = 0;
    // A switch, dimmer or timed actuator that sees a blinking or higher command.
    if (v >= 19 && t <= 19) value = "0", v = 0;
    // A timed or blinking actuator that sees on or a level: from the bus it
    // is its own timer's business, from a call it is off.
    if (v >= 1 && v <= 10 && t > 10) {
        if (excludeId <= 0) return false;
        value = "0", v = 0;
    }
    if (v >= 100 && v <= 200) {
        value = address_text(v);
    } else if (v >= 2 && v <= 10) {
        value = address_text(v * 10);
    } else if (v > 1) {
        value = "1";
    } else {
        // A dimmer's point goes through OFF while it dims down: only an OFF
        // that lasts is reported (Polling, after the wait).
        if (t == 2 && v == 0 && action == kPoint) {
            node.OffReportTime = Now();
            return false;
        }
        if (t == 2) node.OffReportTime = 0;
        value = address_text(v);
    }
    return true;
}

void ScsAddressLibrary::ReportToMatchingObjects(int callerRunnerId, int32_t excludeId, int action,
                                                const std::string& level, const std::string& area,
                                                const std::string& point, int group, std::string value) {
    if (stopped()) return;
    syslog(LOG_DEBUG, "Vediamo Cosa Escludere");
    for (auto& [id, owned] : Objects) {
        if (stopped()) break;
        Node& node = *owned;
        if (id == excludeId) continue;
        syslog(LOG_DEBUG, "Trying with ID:%lu, MSP:%s", static_cast<unsigned long>(id), node.Msp.c_str());
        if (!reaches(node, action, level, area, point, group)) continue;
        std::string told = value;
        if (!map_value(node, excludeId, action, told)) continue;
        if (node.AwaitingAnswer) {
            node.AwaitingAnswer = false;
            syslog(LOG_DEBUG, "Aspettava una risposta");
            syslog(LOG_DEBUG, "Valore Diverso");
        } else {
            syslog(LOG_DEBUG, "NON Aspettava una risposta");
        }
        if (rules_.rule != ScsValueRule::Automation) {
            syslog(LOG_INFO, "ROE From [%d] To %lu, with Value \"%s\"", callerRunnerId, static_cast<unsigned long>(id),
                   told.c_str());
            if (stopped()) break;
        }
        Report(id, told, callerRunnerId);
        if (rules_.rule == ScsValueRule::Lighting && node.ValuesType == "2" && node.WhereType == kPoint)
            node.StatusRequestTime = (action == kGeneral || action == kArea || action == kGroup) ? Now() : 0;
    }
}

void ScsAddressLibrary::Polling() {
    if (rules_.rule == ScsValueRule::Lighting) {
        const int64_t now = Now();
        for (auto& [id, node] : Objects) {
            if (node->StatusRequestTime == 0 || now - node->StatusRequestTime <= kDimmerSeconds) continue;
            node->StatusRequestTime = 0;
            const std::string& a = node->Area;
            const std::string& p = node->Point;
            std::string where;
            if (a.size() > p.size())
                where = a + "0" + p;
            else if (a.size() < p.size())
                where = "0" + a + p;
            else if (a == "0")
                where = "0" + a + "0" + p;
            else
                where = a + p;
            Send("*#1*" + where + "##", true);
        }
        for (auto& [id, node] : Objects) {
            if (node->OffReportTime == 0 || now - node->OffReportTime <= kDimmerSeconds) continue;
            node->OffReportTime = 0;
            ReportToMatchingObjects(RunnerId, 0, kPointNoDelay, node->Level, node->Area, node->Point,
                                    address_number(node->Group), "");
        }
    }
    syslog(LOG_DEBUG, "Polling su \"WHO %d\" completato", WhoNumber);
}

}  // namespace SCSClasses
