/*
 * Carries values to the core and SQL templates to the main database manager on behalf of the WHO
 * libraries. The template routines fill their placeholders in the caller's string and then share
 * one function that runs the statement, while the value routines all end in one function that
 * sends the request to the core. The daemon's stop flag is tested on the way to a query and in
 * SendRunOnElement, but ReportRunOnElement leaves that test to its caller.
 */
#include "scs_whos.h"

#include <syslog.h>

#include <cstdlib>
#include <vector>

#include "box_places.h"
#include "dbmanager_codec.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"

namespace SCSClasses {

namespace {

constexpr const char* kCoreSocket = HVRA_FSMCORE_SOCKET;
constexpr int kMainManagerPort = 45168;

// Fills the first `placeholder`; false when there is none. A value placed
// right after a quote lands inside that literal, so the quote is doubled in
// it: a value can never end the literal it was put in.
bool fill(std::string& sql, const char* placeholder, const std::string& value) {
    const size_t at = sql.find(placeholder);
    if (at == std::string::npos) {
        syslog(LOG_CRIT, "Non \xE8 stato trovato il parametro da sostituire nella query: \"%s\"", sql.c_str());
        return false;
    }
    std::string text = value;
    // In a literal opened with a single quote, the value dell'atrio goes in as dell''atrio.
    // Without a quote before the placeholder the value goes in unchanged.
    if (at > 0 && (sql[at - 1] == '\'' || sql[at - 1] == '"')) {
        const char quote = sql[at - 1];
        text.clear();
        for (const char ch : value) {
            text += ch;
            if (ch == quote) text += ch;
        }
    }
    // The 3 is the length of the placeholder, so a new placeholder must have three characters too.
    sql.replace(at, 3, text);
    return true;
}

std::unique_ptr<libenvdb::db_request> run(const std::string& sql) {
    syslog(LOG_DEBUG, "Creating PELLIX's Library SQL Query: \"%s\"", sql.c_str());
    // Tested before the request exists, so that a daemon that is closing neither connects nor
    // reaches the exit below.
    if (ScsStopFlag() == 1) return nullptr;
    auto request = std::make_unique<libenvdb::db_request>(kMainManagerPort, sql.c_str());
    if (request->get_client_status() == dbmg::connect_failed) {
        syslog(LOG_ERR, "Query Fallita, probabilmente hvrad e' down, chiudo");
        std::exit(1);
    }
    if (const char* error = request->get_last_error()) {
        syslog(LOG_ERR, "Errore nella Query: \n%s", error);
        return nullptr;
    }
    return request;
}

// Only a core that cannot be reached is fatal: an answer that refuses the
// report goes unnoticed, as the next change reports again anyway.
void report(const std::vector<std::string>& params) {
    const int result = fsmcore_request(kCoreSocket, fsmreq::SERVICE_RUNONELEMENT, params, nullptr, FSMCORE_WAITTIME);
    if (result == FSMCORE_CLIENT_NOCONNECTION) {
        syslog(LOG_DEBUG, "FSM Fallita, Probabilmente hvrad \xE8 down, Termino l'esecuzione");
        std::exit(255);
    }
    syslog(LOG_DEBUG, "FSM ESEGUITO");
}

}  // namespace

void RegisterWho(SCSWhos* library) {
    // The registry keeps the bare pointer, so the library has to outlive its entry.
    WhoRegistry()[library->GetWho()] = library;
    syslog(LOG_DEBUG, "Current Version for WHO%d Library of Functions: %s", library->GetWho(),
           library->Version.c_str());
}

volatile sig_atomic_t& ScsStopFlag() {
    static volatile sig_atomic_t flag = 0;
    return flag;
}

int SendRunOnElement(int32_t objectId, const std::string& value) {
    if (ScsStopFlag() != 0 || objectId < 1) return 0;
    const std::vector<std::string> params = {std::to_string(objectId), "SETVALUE", value, "NO-OPTIONALS",
                                             "NO-HASHCODE", "0"};
    // The flag may have been raised since the first test; the report is then skipped, yet the
    // result is still 1.
    if (ScsStopFlag() == 1) {
        syslog(LOG_DEBUG, "FSM Saltato per Chiusura Applicazione");
        return 1;
    }
    report(params);
    return 1;
}

void ReportRunOnElement(int32_t objectId, const std::string& value, int callerId) {
    report({std::to_string(objectId), "SETVALUE", value, "NO-OPTIONALS", "NO-HASHCODE", std::to_string(callerId)});
}

int SetElementValue(SCSObjectNode* element, const std::string& value) {
    if (element == nullptr) return 0;
    if (value == element->Msp) return 1;
    // Stored even if the stop flag then holds the report back: the same value later counts as no
    // change, and only ResendElementValue sends it again.
    element->Msp = value;
    return SendRunOnElement(element->Id, value);
}

int ResendElementValue(SCSObjectNode* element) {
    if (element == nullptr) return 0;
    return SendRunOnElement(element->Id, element->Msp);
}

std::unique_ptr<libenvdb::db_request> RunSQLTemplate(std::string& sql, const std::string& value) {
    if (!fill(sql, "XXX", value)) return nullptr;
    return run(sql);
}

std::unique_ptr<libenvdb::db_request> RunSQLTemplate2(std::string& sql, const std::string& value,
                                                      const std::string& value2) {
    // When only "YYY" is missing, `sql` comes back with "XXX" already filled in.
    if (!fill(sql, "XXX", value) || !fill(sql, "YYY", value2)) return nullptr;
    return run(sql);
}

}  // namespace SCSClasses
