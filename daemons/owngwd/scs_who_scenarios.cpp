#include "scs_who_scenarios.h"

#include <syslog.h>

#include "Tarsel02.h"

namespace LOCAL_SCSWho0 {

namespace {

bool within(const std::string& text, int32_t low, int32_t high) {
    const int32_t number = Tarsel02::StringToInteger(text);
    return SCSClasses::ScsDigits(text) && number >= low && number <= high;
}

}  // namespace

LOCAL_SCSWho::LOCAL_SCSWho() : SCSWhos(0, "Scenari", "0.5.0") { Send = SCSClasses::ScsLinkSender(*this); }

void LOCAL_SCSWho::Init(int) { syslog(LOG_NOTICE, "Inizializzazione di \"%s\" completata", "WHO 0"); }

void LOCAL_SCSWho::AddObject(SCSClasses::SCSObjectNode* node) {
    if (node == nullptr) {
        syslog(LOG_DEBUG, "Trying to Add NULL Object To WHO Library 0");
        return;
    }
    if (Objects.count(node->Id) != 0) return;
    if (const auto row = SCSClasses::ScsObjectRow(node->Id)) LoadRow(*row);
}

bool LOCAL_SCSWho::LoadRow(const SCSClasses::ScsRow& row) {
    const auto found = SCSClasses::ScsObjectTags(row);
    if (!found) return false;
    const SCSClasses::ScsTags& tags = *found;
    const int32_t id = Tarsel02::StringToInteger(row.at("ID"));
    if (Objects.count(id) != 0) return false;

    auto node = std::make_unique<ScenarioNode>();
    // A level that is not all digits is out of range like any other: it is
    // copied into the frame as written.
    node->Level = SCSClasses::ScsObjectLevel(tags);
    if (!SCSClasses::ScsDigits(node->Level)) node->Level.clear();
    node->Id = id;
    node->Msp = row.at("MSP");

    // Every text below lands in the frame as written, so each must be
    // digits only besides its range: a stored "3##*1*1*0" would otherwise
    // become a second bus command.
    const std::string& area = tags.at("WHERE_N1");
    const std::string& point = tags.at("WHERE_N2");
    if (area.empty()) {
        if (!within(point, 1, 99)) {
            syslog(LOG_DEBUG, "F420 out of range: \"%s\"", point.c_str());
            return false;
        }
        node->Where = point;
    } else {
        if (!within(area, 0, 9)) {
            syslog(LOG_DEBUG, "AREA out of range: \"%s\"", area.c_str());
            return false;
        }
        if (!within(point, area == "0" ? 1 : 0, 9)) {
            syslog(LOG_DEBUG, "PUNTO out of range: \"%s\"", point.c_str());
            return false;
        }
        node->Where = area + point;
    }
    node->Scenario = row.at("CURRENT_VALUE");
    if (!within(node->Scenario, 1, 20)) {
        syslog(LOG_DEBUG, "SCENARIO out of range: \"%s\"", node->Scenario.c_str());
        return false;
    }
    Objects.emplace(id, std::move(node));
    syslog(LOG_DEBUG, "Added CHILD ID %ld, to WHO library 0", static_cast<long>(id));
    return true;
}

std::string LOCAL_SCSWho::BuildCommandFrame(int32_t objectId) {
    const auto found = Objects.find(objectId);
    if (found == Objects.end()) return {};
    const ScenarioNode& node = *found->second;
    std::string level;
    if (Tarsel02::StringToInteger(node.Level) > 0)
        level = "#4#" + (node.Level.size() < 2 ? "0" + node.Level : node.Level);
    const std::string frame = "*" + std::to_string(WhoNumber) + "*" + node.Scenario + "*" + node.Where + level + "##";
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
    return true;
}

int LOCAL_SCSWho::ParseSCSMessage(int, SCSClasses::SCSMessage* message) {
    return message != nullptr && (message->Who == "0" || message->Who == "0#") ? 1 : 0;
}

void LOCAL_SCSWho::Polling() { syslog(LOG_DEBUG, "Polling su \"WHO %d\" completato", WhoNumber); }

}  // namespace LOCAL_SCSWho0
