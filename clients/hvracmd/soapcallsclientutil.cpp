// hvracmd's calls of the web service (see soapcallsclientutil.h): one row per
// -f name with its item count, the tail of its count message, the labels of
// the lines it shows, and the generated stub it calls.
#include "soapcallsclientutil.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "client_address.h"
#include "hvracmd_utility.h"
#include "line_protocol.h"
#include "soapH.h"
#include "logging.h"

namespace hvracmd {

namespace {

using Items = std::vector<std::string>;
// The answer's members: the result first, then the members it shows.
using Answer = std::vector<std::string>;
using Stub = int (*)(soap*, const char* endpoint, const Items& items, const std::string& waittime, Answer& answer);

constexpr const char* kAction = "urn:xmethods-hvraws";
constexpr int kNotRead = -1;  // -p is not read
constexpr const char* kClientVersion = "HVRACMD Version: 2.6.16_pellix [rev.8536] -";
constexpr const char* kCountMessage = "soapcallsclientutil->make_webservice_request error too few or too much parameters, ";

struct SoapCall {
    std::string_view name;
    int items;  // how many -p items must be given, or kNotRead
    std::string_view tail;
    std::span<const std::string_view> lines;
    bool missing_result_is_508;  // an answer without a result member: 508, nothing shown
    Stub stub;
};

constexpr std::span<const std::string_view> kNoLines = {};

constexpr std::string_view kVersioninfoLines[] = {"Software Version"};
constexpr std::string_view kGetelementstatusLines[] = {"Status", "Current Value"};
constexpr std::string_view kGetelementstatusarrayLines[] = {"Current State", "Current Values"};
constexpr std::string_view kElementhaschangedLines[] = {"Current Value"};
constexpr std::string_view kSearch4neighboursLines[] = {"Neighbours List"};
constexpr std::string_view kDiscover2neighbourLines[] = {"Interfaces ID List", "Interfaces Name List", "Interfaces Type List", "Interfaces Value List", "Interfaces AccessMode List"};
constexpr std::string_view kAbbmacreadtagdataLines[] = {"Tag Number", "Tag Type", "Tag Type Optionals", "Tag PlantCode", "Is blank?", "Has Valid PlantCode?", "Tag ExpireDateTime", "Is present?"};
constexpr std::string_view kDatabasesocketoperationLines[] = {"Results Length", "Payload Length", "Payload"};
constexpr std::string_view kRetrieveconfigurationLines[] = {"Url"};
constexpr std::string_view kRetrievemessagesLines[] = {"MessageCount", "Message"};
constexpr std::string_view kQuessaclimateeventgettimescheduleLines[] = {"Schedule"};
constexpr std::string_view kQuessasaigetusergrantsLines[] = {"PartializationGrants"};
constexpr std::string_view kMultidatabasesocketoperationLines[] = {"Results Length", "Payload Length", "Payload"};

const SoapCall kCalls[] = {
    {"SERVICE_VERSIONINFO", kNotRead, "", kVersioninfoLines, false,
     [](soap* s, const char* e, const Items&, const std::string& w, Answer& a) {
         ns__service_versioninfoResponse r;
         const int rc = soap_call_ns__service_versioninfo(s, e, kAction, w, r);
         a = {r.result, r.version};
         return rc;
     }},
    {"SERVICE_TEST", kNotRead, "", kNoLines, false,
     [](soap* s, const char* e, const Items&, const std::string& w, Answer& a) {
         ns__service_testResponse r;
         const int rc = soap_call_ns__service_test(s, e, kAction, w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_GETELEMENTSTATUS", 3, "sessionID, idobject, retrivefromdevice are needed", kGetelementstatusLines, true,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_getelementstatusResponse r;
         const int rc = soap_call_ns__service_getelementstatus(s, e, kAction, p[0], p[1], p[2], w, r);
         a = {r.result, r.status, r.currentvalue};
         return rc;
     }},
    {"SERVICE_GETELEMENTSTATUSARRAY", 2, "sessionID, idobject is needed", kGetelementstatusarrayLines, true,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_getelementstatusarrayResponse r;
         const int rc = soap_call_ns__service_getelementstatusarray(s, e, kAction, p[0], p[1], w, r);
         a = {r.result, r.currentstate, r.currentvalues};
         return rc;
     }},
    {"SERVICE_INSTALLCRONTAB", 2, "sessionID, newcrontabfile is needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_installcrontabResponse r;
         const int rc = soap_call_ns__service_installcrontab(s, e, kAction, p[0], p[1], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_ELEMENTHASCHANGED", 3, "idobject, idcaller, currentvalue are needed", kElementhaschangedLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_elementhaschangedResponse r;
         const int rc = soap_call_ns__service_elementhaschanged(s, e, kAction, p[0], p[1], p[2], w, r);
         a = {r.result, r.currentvalue};
         return rc;
     }},
    {"SERVICE_SWAPONDEMAND", 2, "sessionID, payload is needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_swapondemandResponse r;
         const int rc = soap_call_ns__service_swapondemand(s, e, kAction, p[0], p[1], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_UPLOADHVRALFILE", 2, "sessionID, HvraLFile is needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_uploadhvralfileResponse r;
         const int rc = soap_call_ns__service_uploadhvralfile(s, e, kAction, p[0], p[1], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_OBJECTCYCLESAVOIDANCE", 2, "IdObjectSource, IdObjectDestination are needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_objectcyclesavoidanceResponse r;
         const int rc = soap_call_ns__service_objectcyclesavoidance(s, e, kAction, p[0], p[1], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_SEARCH4NEIGHBOURS", 2, "ipmcast, port are needed", kSearch4neighboursLines, true,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_search4neighboursResponse r;
         const int rc = soap_call_ns__service_search4neighbours(s, e, kAction, p[0], p[1], w, r);
         a = {r.result, r.neighbourlist};
         return rc;
     }},
    {"SERVICE_ATTACH2NEIGHBOUR", 5, "remoteip, remoteport, neighbouruid, neighbourname, neighbouroptionals are needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_attach2neighbourResponse r;
         const int rc = soap_call_ns__service_attach2neighbour(s, e, kAction, p[0], p[1], p[2], p[3], p[4], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_DETACH2NEIGHBOUR", 3, "remoteip, remoteport, neighbouruid are needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_detach2neighbourResponse r;
         const int rc = soap_call_ns__service_detach2neighbour(s, e, kAction, p[0], p[1], p[2], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_DISCOVER2NEIGHBOUR", 3, "remoteip, remoteport, neighbouruid are needed", kDiscover2neighbourLines, true,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_discover2neighbourResponse r;
         const int rc = soap_call_ns__service_discover2neighbour(s, e, kAction, p[0], p[1], p[2], w, r);
         a = {r.result, r.interfacesidlist, r.interfacesnamelist, r.interfacestypelist, r.interfacesvaluelist, r.interfacesaccessmodelist};
         return rc;
     }},
    {"SERVICE_OPENOBJECTCHANNEL", 6, "remoteip, remoteport, idremoteinterface, nameremoteinterface, typeremoteinterface, idlocalinterface are needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_openobjectchannelResponse r;
         const int rc = soap_call_ns__service_openobjectchannel(s, e, kAction, p[0], p[1], p[2], p[3], p[4], p[5], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_ABBMACREADTAGDATA", 2, "sessionID, idtag-programmer is needed", kAbbmacreadtagdataLines, true,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_abbmacreadtagdataResponse r;
         const int rc = soap_call_ns__service_abbmacreadtagdata(s, e, kAction, p[0], p[1], w, r);
         a = {r.result, r.tagnumber, r.tagtype, r.tagtypeoptionals, r.tagplantcode, r.isblank, r.hasvalidplantcode, r.expiredatetime, r.ispresent};
         return rc;
     }},
    {"SERVICE_DATABASESOCKETOPERATION", 5, "sessionID, function, type, statement_len, statement are needed", kDatabasesocketoperationLines, true,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_databasesocketoperationResponse r;
         const int rc = soap_call_ns__service_databasesocketoperation(s, e, kAction, p[0], p[1], p[2], p[3], p[4], w, r);
         a = {r.result, r.result_len, r.payload_len, r.payload};
         return rc;
     }},
    {"SERVICE_RETRIEVECONFIGURATION", 1, "sessionID parameter is needed", kRetrieveconfigurationLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_retrieveconfigurationResponse r;
         const int rc = soap_call_ns__service_retrieveconfiguration(s, e, kAction, p[0], w, r);
         a = {r.result, r.url};
         return rc;
     }},
    {"SERVICE_LOGIN", 2, "user, pass are needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_loginResponse r;
         const int rc = soap_call_ns__service_login(s, e, kAction, p[0], p[1], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_RETRIEVEMESSAGES", 5, "sessionID, type, count, from, to are needed", kRetrievemessagesLines, true,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_retrievemessagesResponse r;
         const int rc = soap_call_ns__service_retrievemessages(s, e, kAction, p[0], p[1], p[2], p[3], p[4], w, r);
         a = {r.result, r.messagecount, r.message};
         return rc;
     }},
    {"SERVICE_QUESSACLIMATEEVENTSETTIMESCHEDULE", 5, "sessionID, id-object, mode, type, schedule are needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_quessaclimateeventsettimescheduleResponse r;
         const int rc = soap_call_ns__service_quessaclimateeventsettimeschedule(s, e, kAction, p[0], p[1], p[2], p[3], p[4], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_QUESSACLIMATEEVENTGETTIMESCHEDULE", 6, "sessionID, id-object, mode, type, weekday, season are needed", kQuessaclimateeventgettimescheduleLines, true,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_quessaclimateeventgettimescheduleResponse r;
         const int rc = soap_call_ns__service_quessaclimateeventgettimeschedule(s, e, kAction, p[0], p[1], p[2], p[3], p[4], p[5], w, r);
         a = {r.result, r.schedule};
         return rc;
     }},
    {"SERVICE_QUESSASAIGETUSERGRANTS", 2, "sessionID, pin are needed", kQuessasaigetusergrantsLines, true,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_quessasaigetusergrantsResponse r;
         const int rc = soap_call_ns__service_quessasaigetusergrants(s, e, kAction, p[0], p[1], w, r);
         a = {r.result, r.partializationgrants};
         return rc;
     }},
    {"SERVICE_QUESSASAISTOPALARM", 2, "sessionID, pin are needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_quessasaistopalarmResponse r;
         const int rc = soap_call_ns__service_quessasaistopalarm(s, e, kAction, p[0], p[1], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_MULTIDATABASESOCKETOPERATION", 6, "sessionID, function, type, statement_len, statement, databaseport are needed", kMultidatabasesocketoperationLines, true,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_multidatabasesocketoperationResponse r;
         const int rc = soap_call_ns__service_multidatabasesocketoperation(s, e, kAction, p[0], p[1], p[2], p[3], p[4], p[5], w, r);
         a = {r.result, r.result_len, r.payload_len, r.payload};
         return rc;
     }},
    {"SERVICE_QUESSARUNPRODUCTTESTS", kNotRead, "", kNoLines, false,
     [](soap* s, const char* e, const Items&, const std::string&, Answer& a) {
         ns__service_quessarunproducttestsResponse r;
         const int rc = soap_call_ns__service_quessarunproducttests(s, e, kAction, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_RUNDAILYSCHEDULE", kNotRead, "", kNoLines, false,
     [](soap* s, const char* e, const Items&, const std::string& w, Answer& a) {
         ns__service_rundailyscheduleResponse r;
         const int rc = soap_call_ns__service_rundailyschedule(s, e, kAction, w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_RELOADALLDAILYSCHEDULE", kNotRead, "", kNoLines, false,
     [](soap* s, const char* e, const Items&, const std::string& w, Answer& a) {
         ns__service_reloadalldailyscheduleResponse r;
         const int rc = soap_call_ns__service_reloadalldailyschedule(s, e, kAction, w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_RELOADDAILYSCHEDULE", 1, "objectID is needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_reloaddailyscheduleResponse r;
         const int rc = soap_call_ns__service_reloaddailyschedule(s, e, kAction, p[0], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_LOGINDATARELOAD", kNotRead, "", kNoLines, false,
     [](soap* s, const char* e, const Items&, const std::string& w, Answer& a) {
         ns__service_logindatareloadResponse r;
         const int rc = soap_call_ns__service_logindatareload(s, e, kAction, w, r);
         a = {r.results};
         return rc;
     }},
    {"SERVICE_CHECKLOGGED", 2, "Username, SessionID are needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_checkloggedResponse r;
         const int rc = soap_call_ns__service_checklogged(s, e, kAction, p[0], p[1], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_FLUSHONDEMAND", 1, "payload is needed", kNoLines, false,
     [](soap* s, const char* e, const Items& p, const std::string& w, Answer& a) {
         ns__service_flushondemandResponse r;
         // No session: the web service lets a caller on the box flush without one.
         const int rc = soap_call_ns__service_flushondemand(s, e, kAction, "", p[0], w, r);
         a = {r.result};
         return rc;
     }},
    {"SERVICE_RELOADKNXFLATDATA", 0, "no parameter is needed", kNoLines, false,
     [](soap* s, const char* e, const Items&, const std::string& w, Answer& a) {
         ns__service_reloadknxflatdataResponse r;
         const int rc = soap_call_ns__service_reloadknxflatdata(s, e, kAction, w, r);
         a = {r.result};
         return rc;
     }},
};

// runonelement: the command-line tool is its call source; on the box itself
// no session is needed, and "NO-SESSIONID" stands in for one.
int call_runonelement(soap* s, const std::string& endpoint, const Items& given, const std::string& waittime,
                      Answer& answer) {
    const bool local = is_local_endpoint(endpoint);
    Items p = given;
    if (local && p.size() == 5) p.insert(p.begin(), "NO-SESSIONID");
    if (p.size() != 6) {
        error("%s%s", kCountMessage,
              local ? "idobject, operation, payload, optionals, hashcode are needed"
                    : "sessionID, idobject, operation, payload, optionals, hashcode are needed");
        return -1;
    }
    ns__service_runonelementResponse r;
    const int rc = soap_call_ns__service_runonelement(s, endpoint.c_str(), kAction, p[0], p[1], p[2], p[3], p[4], p[5],
                                                      "COMMANDLINETOOL", waittime, r);
    answer = {r.result};
    return rc;
}

// The engine for one call, released on every path.
class SoapEngine {
public:
    SoapEngine() {
        soap_init(&soap_);
        soap_.connect_timeout = kConnectTimeoutSeconds;
        soap_.send_timeout = kSendTimeoutSeconds;
    }
    ~SoapEngine() {
        soap_destroy(&soap_);
        soap_end(&soap_);
        soap_done(&soap_);
    }
    SoapEngine(const SoapEngine&) = delete;
    SoapEngine& operator=(const SoapEngine&) = delete;
    soap* get() { return &soap_; }

private:
    soap soap_;
};

}  // namespace

bool is_local_endpoint(std::string_view endpoint) {
    return lineproto::equals_nocase(endpoint, "http://127.0.0.1/cgi-bin/hvraws") ||
           lineproto::equals_nocase(endpoint, "http://localhost/cgi-bin/hvraws");
}

int make_webservice_request(const std::string& endpoint, std::string_view function,
                            const std::optional<std::string>& parameters, int waittime) {
    const std::string waittime_text = std::to_string(waittime);
    const bool runonelement = lineproto::equals_nocase(function, "SERVICE_RUNONELEMENT");
    const SoapCall* call = nullptr;
    for (const SoapCall& c : kCalls)
        if (lineproto::equals_nocase(function, c.name)) call = &c;
    if (call == nullptr && !runonelement) return HVCM_NOT_SUPPORTED;

    Items items;
    if (runonelement || call->items != kNotRead) {
        const std::optional<Items> parsed = parse_parameters(parameters);
        if (!parsed) return HVCM_MALFORMED;
        items = *parsed;
        if (!runonelement && items.size() != static_cast<size_t>(call->items)) {
            error("%s%s", kCountMessage, std::string(call->tail).c_str());
            return HVCM_MALFORMED;
        }
    }

    SoapEngine engine;
    // Whatever the core is given to wait, the service answers after it.
    engine.get()->recv_timeout = kAnswerMarginSeconds + std::max(waittime, 0);
    // Run by the GET CGI for a caller of its own (client_address.h). An
    // empty value, one of blanks only (the service reads a blank header as
    // none), or one that could end the header line, is refused: dropping it
    // would make the call the box's own. Tabs are control characters, which
    // plain_field_value refuses.
    std::string forwarded_header;
    if (const char* forwarded = std::getenv(hvraws::kForwardedForVariable); forwarded != nullptr) {
        const std::string_view named(forwarded);
        if (named.find_first_not_of(' ') == std::string_view::npos || !lineproto::plain_field_value(named)) {
            error("soapcallsclientutil->make_webservice_request error: invalid %s value, nothing sent",
                  hvraws::kForwardedForVariable);
            return HVCM_MALFORMED;
        }
        forwarded_header = std::string("X-Forwarded-For: ") + forwarded;
        engine.get()->http_extra_header = forwarded_header.c_str();
    }
    Answer answer;
    int rc = SOAP_OK;
    if (runonelement) {
        rc = call_runonelement(engine.get(), endpoint, items, waittime_text, answer);
        if (rc < 0) return HVCM_MALFORMED;
    } else {
        rc = call->stub(engine.get(), endpoint.c_str(), items, waittime_text, answer);
    }
    // The members start empty: a call that brought no answer leaves them so.
    if (rc != SOAP_OK) soap_print_fault(engine.get(), stderr);

    if (call != nullptr && call->missing_result_is_508 && answer[0].empty()) return HVCM_NO_ANSWER;
    if (call != nullptr) {
        for (size_t i = 0; i < call->lines.size() && i + 1 < answer.size(); ++i) {
            std::string value = answer[i + 1];
            if (call->name == "SERVICE_VERSIONINFO") value += kClientVersion;
            verbose_info("[hvracmd] %s: %s", std::string(call->lines[i]).c_str(), value.c_str());
        }
    }
    return decode_result_string(answer[0].c_str());
}

}  // namespace hvracmd
