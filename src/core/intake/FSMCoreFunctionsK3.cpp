// The core's side of the KNX bus monitor (see FSMCoreFunctionsK3.h).
#include "FSMCoreFunctionsK3.h"

#include <array>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "fsmcore_client.h"
#include "dbsettings_core.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "sql_quote.h"
#include "related_events.h"
#include "track_servants.h"
#include "logging.h"

namespace {

constexpr std::string_view kReceived[] = {
    "SourcePhysicalAddress", "Destination",    "FrameType",  "DataLength",
    "Payload(RAW)",          "EntireDatagram(RAW)",
    "EisType(CODED)",        "Payload(CODED)", "RepeatFlag", "RoutingCount",
    "Priority",              "EisType(RAW)",
};
constexpr std::string_view kLogged[] = {
    "SourcePhysicalAddress", "Destination",    "FrameType",  "DataLength",
    "Payload(RAW)",          "EntireDatagram(RAW)",
    "EisType(CODED)",        "Payload(CODED)", "Hour",       "Date",
    "DayWeek",               "TimeStamp",      "RepeatFlag", "RoutingCount",
    "Priority",              "EisType(RAW)",
};
// The stamp's parts in a track message (time, date, day of the week).
constexpr size_t kTrackTime = 2;
constexpr size_t kTrackDate = 3;
constexpr size_t kTrackDayOfWeek = 4;
// Where the reception stamp goes among the logged parameters.
constexpr size_t kStampAt = 8;
constexpr size_t kStampParts = 4;
static_assert(std::size(kLogged) == std::size(kReceived) + kStampParts);

enum Logged : size_t {
    kSource,
    kDestination,
    kFrameType,
    kDataLength,
    kPayloadRaw,
    kDatagramRaw,
    kEisTypeCoded,
    kPayloadCoded,
    kHour,
    kDate,
    kDayWeek,
    kTimeStamp,
    kRepeatFlag,
    kRoutingCount,
    kPriority,
    kEisTypeRaw,
};

// "A, B, ... are needed".
template <size_t N>
std::string needed(const std::string_view (&names)[N]) {
    std::string text;
    for (const std::string_view name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text + " are needed";
}

// "A->'a', B->'b' ...".
template <size_t N>
std::string listed(const std::string_view (&names)[N], const fsmcodec::Slots& params) {
    std::string text;
    for (size_t i = 0; i < N; ++i) {
        if (i > 0) text += ", ";
        text += std::string(names[i]) + "->'" + params[i].c_str() + "'";
    }
    return text;
}

// The reception in the four forms of the log: local hour, local date, day of
// the week (0 Sunday), as a tracked value is stamped, and seconds since the epoch.
std::array<std::string, kStampParts> stamp_now() {
    const time_t now = time(nullptr);
    std::vector<std::string> tracked = track_message(0, {}, now);
    return {std::move(tracked[kTrackTime]), std::move(tracked[kTrackDate]), std::move(tracked[kTrackDayOfWeek]),
            std::to_string(static_cast<long>(now))};
}

}  // namespace

int fsm_receiveeibdbusmonitordatagram(int connection, int count, const fsmcodec::Slots& params) {
    if (count != static_cast<int>(std::size(kReceived))) {
        error("FSMCoreFunctionsK3->fsm_receiveeibdbusmonitordatagram error too few or too much parameters: %s",
              needed(kReceived).c_str());
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    verbose_info("[hvrad] Receiving datagram from EIBDBusMonitorGateway: %s", listed(kReceived, params).c_str());
    // The gateway does not wait for the row.
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);

    const auto stamp = stamp_now();
    std::array<hvrad_fsmparam, std::size(kLogged)> logged;
    for (size_t i = 0, from = 0; i < logged.size(); ++i) {
        const bool stamped = i >= kStampAt && i < kStampAt + kStampParts;
        // Each received value fitted a slot of the same size.
        logged[i].assign(stamped ? std::string_view(stamp[i - kStampAt]) : params[from++].view());
    }
    fsmcore_logged(fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::INSERT_BUSDATALOGGINGMESSAGE, logged,
                                         nullptr, FSMCORE_WAITTIME),
                   "FSMCoreFunctionsK3->fsm_receiveeibdbusmonitordatagram error: cannot send request '%s' onto "
                   "fsmcommand socket. The return value is %d",
                   fsmreq::INSERT_BUSDATALOGGINGMESSAGE.data());
    return sent;
}

int fsm_insertbusdataloggingmessageTRK(int connection, int count, const fsmcodec::Slots& params) {
    if (count != static_cast<int>(std::size(kLogged))) {
        error("FSMCoreFunctionsK3->fsm_insertbusdataloggingmessageTRK error too few or too much parameters: %s",
              needed(kLogged).c_str());
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    verbose_info("[hvrad] Inserting bus data logging message: %s", listed(kLogged, params).c_str());
    // Every value is a text literal: a bus carries any bytes, and a decoded
    // character string may hold a quote.
    constexpr Logged kColumns[] = {kTimeStamp, kSource,     kDestination,  kFrameType,  kDataLength,
                                   kPayloadRaw, kDatagramRaw, kEisTypeRaw, kPayloadCoded};
    std::string statement =
        "INSERT INTO HVRAD_BUSDATALOG (ID, TIMESTAMP, SOURCEADDRESS, DESTADDRESS, FRAMETYPE, DATALENGTH, PAYLOADRAW, "
        "COMPLETEDATAGRAM, EISTYPERAW, PAYLOADENCODED) VALUES (NULL";
    for (const Logged column : kColumns) statement += ", " + sql_text_literal(params[column].view());
    statement += ");\n";
    if (track_statement("INSERT", statement) != 0) {
        error("FSMCoreFunctionsK3->fsm_insertbusdataloggingmessageTRK error: dbmanager_track_socket_request failed "
              "inserting the datagram from '%s' to '%s'",
              params[kSource].c_str(), params[kDestination].c_str());
        return fsmcore_response(connection, FSMC_DATABASE_FAILED);
    }
    return fsmcore_response(connection, FSMC_SUCCESS);
}
