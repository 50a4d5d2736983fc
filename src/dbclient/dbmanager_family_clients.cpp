// The request clients of the general, track and energy-guard database
// managers: thin members of the request-client families, one traits record
// each (texts, buffer sizes). The main manager's are in
// dbmanager_request_client.cpp.
#include "dbmanager_clients.h"

#include <chrono>
#include <string_view>
#include <thread>

#include "dbmanager_family_clients.h"
#include "dbmanager_codec.h"
#include "envutil.h"
#include "logging.h"

namespace {

constexpr dbmclient::Traits kGenericSocketRequest{"DBManagerGeneric->dbmanager_generic_socket_request",
                                           "DBManagerGEN clientside", true, 16384, 65536, 262144};
constexpr dbmclient::Traits kGenericSwapRequest{"DBManagerGeneric->dbmanager_generic_swap_request",
                                         "DBManagerGEN clientside"};
constexpr dbmclient::Traits kGenericFlushRequest{"DBManagerGeneric->dbmanager_generic_flush_request",
                                          "DBManagerGEN clientside"};

// Only these statements go to the track manager's privilege process (compared without regard to case).
constexpr std::string_view kTrackInsert = "INSERT INTO HVRAD_TRACK (";

constexpr dbmclient::Traits kTrackSocketRequest{"DBManagerTrack->dbmanager_track_socket_request", "DBManagerTRK clientside",
                                           true, 131072, 65536, 262144, true};
constexpr dbmclient::Traits kTrackSwapRequest{"DBManagerTrack->dbmanager_track_swap_request", "DBManagerTRK clientside",
                                         true, 0, 0, 0, true};
constexpr dbmclient::Traits kTrackFlushRequest{"DBManagerTrack->dbmanager_track_flush_request", "DBManagerTRK clientside",
                                          true, 0, 0, 0, true};
constexpr dbmclient::Traits kTrackPrivilegeFlushRequest{"DBManagerTrack->dbmanager_track_flush_request",
                                                   "DBManagerTRK-privilege clientside", true, 0, 0, 0, true};

dbmclient::Endpoint privilege_socket() { return {-1, ghvra_database_trk_socket_file}; }

bool exchange_failed(int code) {
    return code == dbmg::connect_failed || code == dbmg::not_served_by_client || code == dbmg::send_failed ||
           code == dbmg::reply_failed || code == dbmg::track_timeout;
}


constexpr dbmclient::Traits kQegSocketRequest{"DBManagerQuessaEnergyGuard->dbmanager_quessaenergyguard_socket_request",
                                           "DBManagerQEG clientside", true, 16384, 65536, 262144};
constexpr dbmclient::Traits kQegSwapRequest{"DBManagerQuessaEnergyGuard->dbmanager_quessaenergyguard_swap_request",
                                         "DBManagerQEG clientside"};

}  // namespace

// ---- General manager

int dbmanager_generic_socket_request(int port, const std::string& request, const std::string& type,
                                     const std::string& statement_length, const std::string& statement,
                                     std::string& response_length, std::string& response_status,
                                     std::string& response_payload_length, std::string& response_payload) {
    return dbmclient::socket_request(kGenericSocketRequest, {port, {}}, request, type, statement_length, statement,
                                     response_length, response_status, response_payload_length, response_payload);
}

int dbmanager_generic_swap_request(int port, const std::string& request, const std::string& previous_file,
                                   const std::string& next_file, const std::string& attach_to_file,
                                   const std::string& remount) {
    return dbmclient::status_request(
        kGenericSwapRequest, {port, {}}, request, dbmcodec::kDbSwap,
        dbmcodec::swap_request(request, previous_file, next_file, attach_to_file, remount));
}

int dbmanager_generic_flush_request(int port, const std::string& request, const std::string& remount) {
    return dbmclient::status_request(kGenericFlushRequest, {port, {}}, request, dbmcodec::kDbFlush,
                                     dbmcodec::flush_request(request, remount));
}

// ---- Track manager

int dbmanager_track_socket_request(int port, const std::string& request, const std::string& type,
                                   const std::string& statement_length, const std::string& statement,
                                   std::string& response_length, std::string& response_status,
                                   std::string& response_payload_length, std::string& response_payload) {
    const dbmclient::Endpoint endpoint =
        dbmcodec::starts_with_nocase(statement, kTrackInsert) ? privilege_socket() : dbmclient::Endpoint{port, {}};
    return dbmclient::socket_request(kTrackSocketRequest, endpoint, request, type, statement_length, statement,
                                     response_length, response_status, response_payload_length, response_payload);
}

int dbmanager_track_swap_request(int port, const std::string& request, const std::string& previous_file,
                                 const std::string& next_file, const std::string& attach_to_file,
                                 const std::string& remount) {
    return dbmclient::status_request(
        kTrackSwapRequest, {port, {}}, request, dbmcodec::kDbSwap,
        dbmcodec::swap_request(request, previous_file, next_file, attach_to_file, remount));
}

int dbmanager_track_flush_request(int port, const std::string& request, const std::string& remount, int mode) {
    if (mode < 0 || mode > 2) {
        error("DBManagerTrack->dbmanager_track_flush_request error mode %d not supported", mode);
        return dbmg::not_served_by_client;
    }
    const std::string text = dbmcodec::flush_request(request, remount);
    int code = 0;
    if (mode == 0 || mode == 2) {
        code = dbmclient::status_request(kTrackPrivilegeFlushRequest, privilege_socket(), request, dbmcodec::kDbFlush, text);
        if (exchange_failed(code)) return code;
    }
    // Each flush answers only after its script ended; the pause keeps the two
    // scripts further apart on the one database file.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (mode == 2) return code;
    return dbmclient::status_request(kTrackFlushRequest, {port, {}}, request, dbmcodec::kDbFlush, text);
}

// ---- Energy-guard manager

int dbmanager_quessaenergyguard_socket_request(int port, const std::string& request, const std::string& type,
                                               const std::string& statement_length, const std::string& statement,
                                               std::string& response_length, std::string& response_status,
                                               std::string& response_payload_length, std::string& response_payload) {
    return dbmclient::socket_request(kQegSocketRequest, {port, {}}, request, type, statement_length, statement,
                                     response_length, response_status, response_payload_length, response_payload);
}

int dbmanager_quessaenergyguard_swap_request(int port, const std::string& request, const std::string& previous_file,
                                             const std::string& next_file, const std::string& attach_to_file,
                                             const std::string& remount) {
    return dbmclient::status_request(
        kQegSwapRequest, {port, {}}, request, dbmcodec::kDbSwap,
        dbmcodec::swap_request(request, previous_file, next_file, attach_to_file, remount));
}

