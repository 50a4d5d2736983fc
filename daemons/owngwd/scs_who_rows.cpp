#include "scs_who_rows.h"

#include <syslog.h>

#include <ctime>

#include "OpenWebNetClass.h"
#include "Tarsel02.h"
#include "optionalp_pairs.h"

namespace SCSClasses {

std::optional<ScsRow> ScsObjectRow(int32_t id) {
    syslog(LOG_DEBUG, "Creo Query per ricercare tutti i dettagli dell'oggetto");
    std::string sql = " select * from hvrad_object where id like XXX;";
    auto request = RunSQLTemplate(sql, std::to_string(id));
    if (!request || request->mapselectresults.empty()) return std::nullopt;
    ScsRow row;
    auto& cells = request->mapselectresults.begin()->second;
    for (const auto& [index, header] : request->selectresultheaders) {
        const char* value = cells[header];
        row[Tarsel02::ToUpperCase(header)] = value != nullptr ? value : "";
    }
    return row;
}

std::optional<ScsTags> ScsObjectTags(const ScsRow& row, const std::vector<const char*>& extraColumns) {
    std::vector<const char*> required = {"ID", "CURRENT_VALUE", "MSP", "OPTIONALP", "TYPE", "DESCRIPTION"};
    required.insert(required.end(), extraColumns.begin(), extraColumns.end());
    for (const char* name : required) {
        if (row.count(name) == 0) {
            syslog(LOG_DEBUG, "Oggetto non valido: manca: %s", name);
            return std::nullopt;
        }
    }
    if (row.at("TYPE") == "CONTAINER") {
        syslog(LOG_DEBUG, "In questa WHO non gestisco containers...");
        return std::nullopt;
    }
    const std::string& optionalp = row.at("OPTIONALP");
    syslog(LOG_DEBUG, "OPTIONALP=\"%s\"", optionalp.c_str());
    OptionalPairs pairs = read_optional_pairs(optionalp, PairCase::KeysAndValues);
    for (const OptionalPiece& piece : pairs.pieces) {
        if (piece.paired)
            syslog(LOG_DEBUG, "[%s]=\"%s\"", piece.key.c_str(), piece.value.c_str());
        else
            syslog(LOG_DEBUG, "Optional Pairs Failed");
    }
    for (const char* tag : {"WHERE_TYPE", "WHERE_N1", "WHERE_N2", "WHERE_N3"}) {
        if (pairs.tags.count(tag) == 0) {
            syslog(LOG_DEBUG, "Non ho trovato il TAG %s in OPTIONALP", tag);
            return std::nullopt;
        }
    }
    return std::move(pairs.tags);
}

std::string ScsObjectLevel(const ScsTags& tags) {
    const auto level = tags.find("LEVEL");
    if (level == tags.end()) return {};
    const int32_t number = Tarsel02::StringToInteger(level->second);
    return number >= 1 && number <= 15 ? level->second : std::string();
}

bool ScsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool ScsDigitsWithin(const std::string& text, int32_t low, int32_t high) {
    const int32_t number = Tarsel02::StringToInteger(text);
    return ScsDigits(text) && number >= low && number <= high;
}

std::string ScsFrameLevel(const ScsTags& tags) {
    std::string level = ScsObjectLevel(tags);
    if (!ScsDigits(level)) level.clear();
    return level;
}

std::string ScsLevelSuffix(const std::string& level) {
    if (Tarsel02::StringToInteger(level) <= 0) return {};
    return "#4#" + (level.size() < 2 ? "0" + level : level);
}

std::string ScsWithoutTranslation(std::string what) {
    const size_t at = what.find("1000#");
    if (at != std::string::npos) what.erase(at, 5);
    return what;
}

ScsFrameSink ScsLinkSender(const SCSWhos& library) {
    return [&library](const std::string& frame, bool polling) {
        if (library.Link == nullptr) return;
        if (polling)
            library.Link->OWN_Send_Polling(frame);
        else
            library.Link->OWN_Send(frame);
    };
}

int64_t ScsWallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

void ScsInitNotice(int who) {
    const std::string name = "WHO " + std::to_string(who);
    syslog(LOG_NOTICE, "Inizializzazione di \"%s\" completata", name.c_str());
}

void ScsNullObjectNotice(int who) { syslog(LOG_DEBUG, "Trying to Add NULL Object To WHO Library %d", who); }

void ScsKeptNotice(int who, int32_t id) {
    syslog(LOG_DEBUG, "Added CHILD ID %ld, to WHO library %d", static_cast<long>(id), who);
}

}  // namespace SCSClasses
