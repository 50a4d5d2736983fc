#include "scs_who_cen.h"

#include <syslog.h>

#include "Tarsel02.h"

namespace {

using SCSClasses::ScsDigitsWithin;
using SCSClasses::ScsFrameLevel;
using SCSClasses::ScsLevelSuffix;
using SCSClasses::ScsWithoutTranslation;

// CEN devices number their areas up to 10 and their buttons up to 99 (two
// digits in a frame); CEN plus addresses take up to four digits after the
// "2" of a frame's WHERE, dry contacts up to three after the "3".
constexpr int32_t kCenAreaMax = 10;
constexpr int32_t kCenButtonMax = 99;
constexpr int32_t kCenPlusAddressMax = 9999;
constexpr int32_t kContactAddressMax = 999;

int32_t number(const std::string& text) { return Tarsel02::StringToInteger(text); }
std::string normalised(const std::string& text) { return std::to_string(number(text)); }

SCSClasses::ScsStoreSink store_statement(const char* statement) {
    return [statement](int32_t id, const std::string& value) {
        std::string sql = statement;
        SCSClasses::RunSQLTemplate2(sql, value, std::to_string(id));
    };
}

}  // namespace

namespace LOCAL_SCSWho15 {

LOCAL_SCSWho::LOCAL_SCSWho() : ScsRowLibrary(15, "CEN_15", "0.5.0") {
    Store = store_statement(" UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'XXX' WHERE ID = 'YYY';");
}

bool LOCAL_SCSWho::Load(const SCSClasses::ScsRow& row, const SCSClasses::ScsTags& tags) {
    auto node = std::make_unique<CENNode>();
    node->Level = ScsFrameLevel(tags);
    node->Id = number(row.at("ID"));
    node->Msp = row.at("MSP");
    node->CurrentValue = row.at("CURRENT_VALUE");
    node->Area = tags.at("WHERE_N1");
    if (!ScsDigitsWithin(node->Area, 0, kCenAreaMax)) {
        syslog(LOG_DEBUG, "AREA out of range: \"%s\"", node->Area.c_str());
        return false;
    }
    node->Point = tags.at("WHERE_N2");
    if (!ScsDigitsWithin(node->Point, 1, 15)) {
        syslog(LOG_DEBUG, "PUNTO out of range: \"%s\"", node->Point.c_str());
        return false;
    }
    node->Button = tags.at("WHERE_N3");
    if (!ScsDigitsWithin(node->Button, 0, kCenButtonMax)) {
        syslog(LOG_DEBUG, "BOTTONE out of range: \"%s\"", node->Button.c_str());
        return false;
    }
    return keep(std::move(node));
}

int LOCAL_SCSWho::ParseSCSMessage(int runnerId, SCSClasses::SCSMessage* message) {
    if (message == nullptr || message->Who != "15") return 0;
    syslog(LOG_DEBUG, "WHO15 - ParseSCSMessage()");
    const std::string& where = message->Where;
    std::string area, point;
    if (where.size() == 2) {
        area = normalised(where.substr(0, 1));
        point = normalised(where.substr(1, 1));
    } else if (where.size() == 4) {
        area = normalised(where.substr(0, 2));
        point = normalised(where.substr(2, 2));
        if (number(area) > 10 || number(point) > 15) return 0;
    } else {
        syslog(LOG_DEBUG, "Formato Errato della Where: \"%s\"", where.c_str());
        return 0;
    }
    syslog(LOG_DEBUG, "Comando del Punto %s, in Area %s", point.c_str(), area.c_str());

    const std::string what = ScsWithoutTranslation(message->What);
    std::string button;
    char action = 0;  // 0: a plain press
    if (what.size() == 2) {
        button = normalised(what);
    } else if (what.size() == 4) {
        if (what[2] != '#') return 0;
        action = what[3];
        button = what.substr(0, 2);
    } else {
        syslog(LOG_DEBUG, "What non riconosciuto: \"%s\"", what.c_str());
        return 0;
    }
    syslog(LOG_DEBUG, "What LETTO: %s", what.c_str());
    int32_t value = 1;
    switch (action) {
        case 0:
        case '1': value = 1; break;
        case '0': value = 0; break;
        case '2': value = 2; break;
        case '3': return 0;  // left to the next library
        default: syslog(LOG_DEBUG, "Unespectecd Value of WhatTagAction %c", action); return 0;
    }
    ReportToMatchingObjects(runnerId, 0, message->Level, area, point, button, value);
    return 1;
}

void LOCAL_SCSWho::report(CENNode& node, int64_t now, int runnerId) {
    node.LastReport = now;
    node.HeldBack = false;
    syslog(LOG_DEBUG, "ROEvalue -> \"%s\"", node.CurrentValue.c_str());
    Report(node.Id, node.CurrentValue, runnerId);
}

void LOCAL_SCSWho::ReportToMatchingObjects(int runnerId, int32_t excludeId, const std::string& level,
                                           const std::string& area, const std::string& point,
                                           const std::string& button, int32_t value) {
    if (stopped()) return;
    syslog(LOG_DEBUG, "Vediamo Cosa Escludere");
    const int64_t now = Now();
    for (auto& [id, owned] : Objects) {
        if (stopped()) break;
        if (id == excludeId) continue;
        CENNode& node = *owned;
        syslog(LOG_DEBUG, "Trying with ID:%lu, MSP:%s", static_cast<unsigned long>(id), node.Msp.c_str());
        if (node.Area != area || node.Point != point || node.Button != button || node.Level != level) continue;
        node.CurrentValue = std::to_string(value);
        // A button's events come in bursts (press and release within one
        // second): one report per two seconds, and what the window held back
        // follows on the first polling turn after it, so that the core never
        // keeps a value the button has already left.
        if (node.LastReport + 1 < now) {
            report(node, now, runnerId);
        } else {
            node.HeldBack = true;
            node.HeldBackCaller = runnerId;
        }
    }
}

bool LOCAL_SCSWho::CallFromCore(int runnerId, std::string callerId, std::string value, std::string) {
    const int32_t id = number(callerId);
    const auto found = Objects.find(id);
    if (found == Objects.end()) return false;
    const CENNode& node = *found->second;
    ReportToMatchingObjects(runnerId, id, node.Level, node.Area, node.Point, node.Button, number(value));
    syslog(LOG_DEBUG, "Evaluating ID %lu, with value %s", static_cast<unsigned long>(id), value.c_str());
    if (value == "0" || value == "1" || value == "2") {
        const std::string frame = BuildCommandFrame(id);
        if (!frame.empty()) Send(frame, false);
    }
    return true;
}

std::string LOCAL_SCSWho::BuildCommandFrame(int32_t objectId) {
    const auto found = Objects.find(objectId);
    if (found == Objects.end()) return {};
    const CENNode& node = *found->second;
    std::string a = node.Area;
    std::string p = node.Point;
    std::string b = node.Button;
    if (a == "0") a = "00";
    if ((a == "10" || a == "00") && p.size() != 2) p = "0" + p;
    if (a.size() == 1 && p.size() == 2) a = "0" + a;
    if (b.size() == 1) b = "0" + b;
    const std::string frame = "*15*" + b + "*" + a + p + ScsLevelSuffix(node.Level) + "##";
    // Sent twice: one frame alone is not always taken by the devices.
    const std::string command = frame + frame;
    syslog(LOG_DEBUG, "Comando x SCS:%s", command.c_str());
    return command;
}

void LOCAL_SCSWho::StoreCurrentValue(int32_t objectId, const std::string& value) { Store(objectId, value); }

void LOCAL_SCSWho::Polling() {
    const int64_t now = Now();
    for (auto& [id, node] : Objects) {
        if (node->HeldBack && node->LastReport + 1 < now && !stopped()) report(*node, now, node->HeldBackCaller);
        if (node->LastReport + 2 < now && node->CurrentValue == "1") {
            node->CurrentValue = "0";
            StoreCurrentValue(id, "0");
        }
    }
    syslog(LOG_DEBUG, "Polling su \"WHO %d\" completato", WhoNumber);
}

}  // namespace LOCAL_SCSWho15

namespace LOCAL_SCSWho25 {

LOCAL_SCSWho::LOCAL_SCSWho() : ScsRowLibrary(25, "CEN_25", "0.10.0") {
    Store = store_statement(" UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'XXX' WHERE ID = 'YYY'; ");
}

bool LOCAL_SCSWho::Load(const SCSClasses::ScsRow& row, const SCSClasses::ScsTags& tags) {
    auto node = std::make_unique<CENPlusNode>();
    node->Level = ScsFrameLevel(tags);
    node->WhereType = tags.at("WHERE_TYPE");
    node->WhereTypeNumber = number(node->WhereType);
    node->Id = number(row.at("ID"));
    node->CurrentValue = row.at("CURRENT_VALUE");
    node->Address = tags.at("WHERE_N1");
    if (node->WhereTypeNumber == 3) {
        if (!ScsDigitsWithin(node->Address, 1, kContactAddressMax)) {
            syslog(LOG_DEBUG, "INDIRIZZO out of range: \"%s\"", node->Address.c_str());
            return false;
        }
    } else {
        node->Msp = row.at("MSP");
        if (!ScsDigitsWithin(node->Address, 0, kCenPlusAddressMax)) {
            syslog(LOG_DEBUG, "INDIRIZZO out of range: \"%s\"", node->Address.c_str());
            return false;
        }
        node->Button = tags.at("WHERE_N3");
        if (!ScsDigitsWithin(node->Button, 0, 31)) {
            syslog(LOG_DEBUG, "BOTTONE out of range: \"%s\"", node->Button.c_str());
            return false;
        }
    }
    node->LastEvent = Now();
    return keep(std::move(node));
}

int LOCAL_SCSWho::ParseSCSMessage(int runnerId, SCSClasses::SCSMessage* message) {
    if (message == nullptr || message->Who != "25") return 0;
    syslog(LOG_DEBUG, "WHO25 - ParseSCSMessage()");
    const std::string& where = message->Where;
    if (where.size() < 2) return 0;
    const std::string whereType = normalised(where.substr(0, 1));
    const size_t longest = whereType == "2" ? 5 : whereType == "3" ? 4 : 0;
    if (longest == 0) return 0;
    if (where.size() > longest) {
        syslog(LOG_DEBUG, "Formato Errato della Where: \"%s\"", where.c_str());
        return 0;
    }
    const std::string address = normalised(where.substr(1));
    syslog(LOG_DEBUG, "Comando del dispositivo con indirizzo %s-%s", whereType.c_str(), address.c_str());

    const std::string what = ScsWithoutTranslation(message->What);
    syslog(LOG_DEBUG, "What LETTO: %s", what.c_str());
    if ((what.size() != 4 && what.size() != 5) || what[2] != '#') {
        syslog(LOG_DEBUG, "What non riconosciuto: \"%s\"", what.c_str());
        return 0;
    }
    const int32_t code = number(what.substr(0, 2));
    std::string button, value;
    if (whereType == "2" && code >= 21 && code <= 24) {
        button = what.substr(3);
        value = code == 24 ? "0" : std::to_string(code - 20);
    } else if (whereType == "3" && (code == 31 || code == 32)) {
        value = code == 31 ? "0" : "1";
    } else {
        syslog(LOG_DEBUG, "Unespectecd Value of WhatTagAction %s", what.substr(0, 2).c_str());
        return 0;
    }
    ReportToMatchingObjects(runnerId, 0, message->Level, whereType, address, button, value);
    return 1;
}

void LOCAL_SCSWho::ReportToMatchingObjects(int runnerId, int32_t fromId, const std::string& level,
                                           const std::string& whereType, const std::string& address,
                                           const std::string& button, const std::string& value) {
    if (stopped()) return;
    syslog(LOG_INFO, "ROE, Runner ID %d, From ID %ld, Level %s, PreAddress %s, Address %s, Button %s, Value %s",
           runnerId, static_cast<long>(fromId), level.c_str(), whereType.c_str(), address.c_str(), button.c_str(),
           value.c_str());
    const int64_t now = Now();
    const bool contact = number(whereType) == 3;
    for (auto& [id, owned] : Objects) {
        if (stopped()) break;
        if (id == fromId) continue;
        CENPlusNode& node = *owned;
        syslog(LOG_DEBUG, "Trying with ID:%lu, MSP:%s", static_cast<unsigned long>(id), node.Msp.c_str());
        if (node.WhereType != whereType || node.Address != address || (!contact && node.Button != button) ||
            node.Level != level)
            continue;
        std::string told = value;
        if (whereType == "2") {
            // A held press repeats "3" while it lasts: only its first frame
            // is news, the rest keep the press alive.
            if (fromId == 0 && value == "3" && (node.CurrentValue == "2" || node.CurrentValue == "3")) {
                node.LastEvent = now;
                continue;
            }
            const bool accepted =
                value == "0" || value == "1" || value == "2" || (fromId == 0 && value == "3");
            if (!accepted) continue;
            node.LastEvent = now;
            node.CurrentValue = value;
            if (value == "3") told = "2";
        } else if (whereType == "3") {
            if (value != "0" && value != "1") continue;
            node.LastEvent = now;
            if (node.CurrentValue == value) continue;
            node.CurrentValue = value;
        } else {
            continue;
        }
        syslog(LOG_DEBUG, "ROEvalue -> \"%s\"", told.c_str());
        Report(id, told, runnerId);
    }
}

bool LOCAL_SCSWho::CallFromCore(int runnerId, std::string callerId, std::string value, std::string) {
    const int32_t id = number(callerId);
    const auto found = Objects.find(id);
    if (found == Objects.end()) return false;
    CENPlusNode& node = *found->second;
    if (node.WhereTypeNumber == 3) {
        node.CurrentValue = value;
        return true;
    }
    std::string code;
    switch (number(value)) {
        case 1: code = "21"; break;
        case 2: code = "22"; break;
        case 0: code = "24"; break;
        default: return false;
    }
    ReportToMatchingObjects(runnerId, id, node.Level, node.WhereType, node.Address, node.Button, value);
    syslog(LOG_DEBUG, "Evaluating ID %lu, with value %s", static_cast<unsigned long>(id), code.c_str());
    const std::string frame = BuildCommandFrame(id, code);
    if (!frame.empty()) Send(frame, false);
    return true;
}

std::string LOCAL_SCSWho::BuildCommandFrame(int32_t objectId, const std::string& code) {
    const auto found = Objects.find(objectId);
    if (found == Objects.end() || found->second->WhereTypeNumber != 2) return {};
    const CENPlusNode& node = *found->second;
    const std::string button = node.Button.size() < 2 ? "0" + node.Button : node.Button;
    // The where type as the number it read as: its text is not checked at
    // loading and lands in the frame.
    const std::string where = "2" + node.Address + ScsLevelSuffix(node.Level);
    std::string command = "*25*" + code + "#" + button + "*" + where + "##";
    // A held press asked by the core is started and released at once.
    if (code == "22") command += "*25*24#" + button + "*" + where + "##";
    syslog(LOG_DEBUG, "Comando x SCS:%s", command.c_str());
    return command;
}

void LOCAL_SCSWho::StoreCurrentValue(int32_t objectId, const std::string& value) { Store(objectId, value); }

void LOCAL_SCSWho::Polling() {
    const int64_t now = Now();
    for (auto& [id, node] : Objects) {
        if (node->WhereType == "3") continue;
        if ((node->CurrentValue == "1" || node->CurrentValue == "11") && node->LastEvent + 2 < now) {
            StoreCurrentValue(id, "0");
            node->CurrentValue = "0";
        } else if ((node->CurrentValue == "3" || node->CurrentValue == "13") && node->LastEvent + 10 < now) {
            ReportToMatchingObjects(RunnerId, 0, node->Level, node->WhereType, node->Address, node->Button, "0");
            node->CurrentValue = "0";
        }
    }
    syslog(LOG_DEBUG, "Polling su \"WHO %d\" completato", WhoNumber);
}

}  // namespace LOCAL_SCSWho25
