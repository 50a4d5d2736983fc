// The gSOAP side of the operations: each function the generated dispatcher
// calls hands its request members, in order, to the runner of
// soapcallsutil.h and copies the answer into its response. Every outcome,
// failures included, travels in the answer's members: the functions always
// return SOAP_OK, except the six operations the interface declares for its
// client stubs only, which hvraws does not serve.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "soapH.h"
#include "soapcallsutil.h"

namespace {

// The fault of an element the service does not know, naming the element
// (the engine would name the last tag it read): nothing is sent to any peer.
int not_served(struct soap* soap, std::string_view function) {
    std::string element = "ns:" + std::string(function);
    for (char& c : element)
        if (c == '_') c = '-';
    // Cut to the tag's room and ended, as the engine's own copy does.
    const size_t n = std::min(element.size(), sizeof soap->tag - 1);
    std::memcpy(soap->tag, element.data(), n);
    soap->tag[n] = '\0';
    return soap->error = SOAP_NO_METHOD;
}

// An operation without a row is not served yet: the engine's fault, as for
// an element it does not know.
int answer(struct soap* soap, std::string_view function, std::vector<std::string> in,
           std::initializer_list<std::string*> out) {
    const hvraws::Operation* op = hvraws::find_operation(function);
    if (op == nullptr) return not_served(soap, function);
    const hvraws::Answer answer = hvraws::run_operation(*op, in);
    auto member = out.begin();
    **member++ = answer.result;
    for (const std::string& value : answer.data) {
        if (member == out.end()) break;
        **member++ = value;
    }
    return SOAP_OK;
}

}  // namespace

int ns__service_versioninfo(struct soap* soap, std::string waittime, struct ns__service_versioninfoResponse& response) {
    return answer(soap, "service_versioninfo", {waittime}, {&response.result, &response.version});
}

int ns__service_test(struct soap* soap, std::string waittime, struct ns__service_testResponse& response) {
    return answer(soap, "service_test", {waittime}, {&response.result});
}

int ns__service_getelementstatus(struct soap* soap, std::string sessionid, std::string idobject,
                                 std::string retrivefromdevice, std::string waittime,
                                 struct ns__service_getelementstatusResponse& response) {
    return answer(soap, "service_getelementstatus", {sessionid, idobject, retrivefromdevice, waittime},
                  {&response.result, &response.status, &response.currentvalue});
}

int ns__service_getelementstatusarray(struct soap* soap, std::string sessionid, std::string idobjects,
                                      std::string waittime,
                                      struct ns__service_getelementstatusarrayResponse& response) {
    return answer(soap, "service_getelementstatusarray", {sessionid, idobjects, waittime},
                  {&response.result, &response.currentstate, &response.currentvalues});
}

int ns__service_runonelement(struct soap* soap, std::string sessionid, std::string idobject, std::string operation,
                             std::string payload, std::string optionals, std::string hashcode, std::string callsource,
                             std::string waittime, struct ns__service_runonelementResponse& response) {
    return answer(soap, "service_runonelement",
                  {sessionid, idobject, operation, payload, optionals, hashcode, callsource, waittime},
                  {&response.result});
}

int ns__service_installcrontab(struct soap* soap, std::string sessionid, std::string newcrontabfile,
                               std::string waittime, struct ns__service_installcrontabResponse& response) {
    return answer(soap, "service_installcrontab", {sessionid, newcrontabfile, waittime}, {&response.result});
}

int ns__service_elementhaschanged(struct soap* soap, std::string idobject, std::string idcaller,
                                  std::string currentvalue, std::string waittime,
                                  struct ns__service_elementhaschangedResponse& response) {
    return answer(soap, "service_elementhaschanged", {idobject, idcaller, currentvalue, waittime},
                  {&response.result, &response.currentvalue});
}

int ns__service_swapondemand(struct soap* soap, std::string sessionid, std::string payload, std::string waittime,
                             struct ns__service_swapondemandResponse& response) {
    return answer(soap, "service_swapondemand", {sessionid, payload, waittime}, {&response.result});
}

int ns__service_uploadhvralfile(struct soap* soap, std::string sessionid, std::string hvralfile, std::string waittime,
                                struct ns__service_uploadhvralfileResponse& response) {
    return answer(soap, "service_uploadhvralfile", {sessionid, hvralfile, waittime}, {&response.result});
}

int ns__service_objectcyclesavoidance(struct soap* soap, std::string idobject_source, std::string idobject_destination,
                                      std::string waittime,
                                      struct ns__service_objectcyclesavoidanceResponse& response) {
    return answer(soap, "service_objectcyclesavoidance", {idobject_source, idobject_destination, waittime},
                  {&response.result});
}

int ns__service_search4neighbours(struct soap* soap, std::string ipmcast, std::string port, std::string waittime,
                                  struct ns__service_search4neighboursResponse& response) {
    return answer(soap, "service_search4neighbours", {ipmcast, port, waittime},
                  {&response.result, &response.neighbourlist});
}

int ns__service_attach2neighbour(struct soap* soap, std::string remoteip, std::string remoteport,
                                 std::string neighbouruid, std::string neighbourname, std::string neighbouroptionals,
                                 std::string waittime, struct ns__service_attach2neighbourResponse& response) {
    return answer(soap, "service_attach2neighbour",
                  {remoteip, remoteport, neighbouruid, neighbourname, neighbouroptionals, waittime},
                  {&response.result});
}

int ns__service_detach2neighbour(struct soap* soap, std::string remoteip, std::string remoteport,
                                 std::string neighbouruid, std::string waittime,
                                 struct ns__service_detach2neighbourResponse& response) {
    return answer(soap, "service_detach2neighbour", {remoteip, remoteport, neighbouruid, waittime}, {&response.result});
}

int ns__service_discover2neighbour(struct soap* soap, std::string remoteip, std::string remoteport,
                                   std::string neighbouruid, std::string waittime,
                                   struct ns__service_discover2neighbourResponse& response) {
    return answer(soap, "service_discover2neighbour", {remoteip, remoteport, neighbouruid, waittime},
                  {&response.result, &response.interfacesidlist, &response.interfacesnamelist,
                   &response.interfacestypelist, &response.interfacesvaluelist, &response.interfacesaccessmodelist});
}

int ns__service_openobjectchannel(struct soap* soap, std::string remoteip, std::string remoteport,
                                  std::string idremoteinterface, std::string nameremoteinterface,
                                  std::string typeremoteinterface, std::string idlocalinterface, std::string waittime,
                                  struct ns__service_openobjectchannelResponse& response) {
    return answer(
        soap, "service_openobjectchannel",
        {remoteip, remoteport, idremoteinterface, nameremoteinterface, typeremoteinterface, idlocalinterface, waittime},
        {&response.result});
}

int ns__service_abbmacreadtagdata(struct soap* soap, std::string sessionid, std::string idobject, std::string waittime,
                                  struct ns__service_abbmacreadtagdataResponse& response) {
    return answer(
        soap, "service_abbmacreadtagdata", {sessionid, idobject, waittime},
        {&response.result, &response.tagnumber, &response.tagtype, &response.tagtypeoptionals, &response.tagplantcode,
         &response.isblank, &response.hasvalidplantcode, &response.expiredatetime, &response.ispresent});
}

int ns__service_databasesocketoperation(struct soap* soap, std::string sessionid, std::string function,
                                        std::string type, std::string statement_len, std::string statement,
                                        std::string waittime,
                                        struct ns__service_databasesocketoperationResponse& response) {
    return answer(soap, "service_databasesocketoperation",
                  {sessionid, function, type, statement_len, statement, waittime},
                  {&response.result, &response.result_len, &response.payload_len, &response.payload});
}

int ns__service_retrieveconfiguration(struct soap* soap, std::string sessionid, std::string waittime,
                                      struct ns__service_retrieveconfigurationResponse& response) {
    return answer(soap, "service_retrieveconfiguration", {sessionid, waittime}, {&response.result, &response.url});
}

int ns__service_login(struct soap* soap, std::string user, std::string pass, std::string waittime,
                      struct ns__service_loginResponse& response) {
    return answer(soap, "service_login", {user, pass, waittime}, {&response.result});
}

int ns__service_retrievemessages(struct soap* soap, std::string sessionid, std::string type, std::string count,
                                 std::string from, std::string to, std::string waittime,
                                 struct ns__service_retrievemessagesResponse& response) {
    return answer(soap, "service_retrievemessages", {sessionid, type, count, from, to, waittime},
                  {&response.result, &response.messagecount, &response.message});
}

int ns__service_flushondemand(struct soap* soap, std::string sessionid, std::string payload, std::string waittime,
                              struct ns__service_flushondemandResponse& response) {
    return answer(soap, "service_flushondemand", {sessionid, payload, waittime}, {&response.result});
}

int ns__service_quessaclimateeventgettimeschedule(
    struct soap* soap, std::string sessionid, std::string idobject, std::string mode, std::string type,
    std::string weekday, std::string season, std::string waittime,
    struct ns__service_quessaclimateeventgettimescheduleResponse& response) {
    return answer(soap, "service_quessaclimateeventgettimeschedule",
                  {sessionid, idobject, mode, type, weekday, season, waittime}, {&response.result, &response.schedule});
}

int ns__service_quessaclimateeventsettimeschedule(
    struct soap* soap, std::string sessionid, std::string idobject, std::string mode, std::string type,
    std::string schedule, std::string waittime,
    struct ns__service_quessaclimateeventsettimescheduleResponse& response) {
    return answer(soap, "service_quessaclimateeventsettimeschedule",
                  {sessionid, idobject, mode, type, schedule, waittime}, {&response.result});
}

int ns__service_quessasaigetusergrants(struct soap* soap, std::string sessionid, std::string pin, std::string waittime,
                                       struct ns__service_quessasaigetusergrantsResponse& response) {
    return answer(soap, "service_quessasaigetusergrants", {sessionid, pin, waittime},
                  {&response.result, &response.partializationgrants});
}

int ns__service_quessasaistopalarm(struct soap* soap, std::string sessionid, std::string pin, std::string waittime,
                                   struct ns__service_quessasaistopalarmResponse& response) {
    return answer(soap, "service_quessasaistopalarm", {sessionid, pin, waittime}, {&response.result});
}

int ns__service_multidatabasesocketoperation(struct soap* soap, std::string sessionid, std::string function,
                                             std::string type, std::string statement_len, std::string statement,
                                             std::string databaseport, std::string waittime,
                                             struct ns__service_multidatabasesocketoperationResponse& response) {
    return answer(soap, "service_multidatabasesocketoperation",
                  {sessionid, function, type, statement_len, statement, databaseport, waittime},
                  {&response.result, &response.result_len, &response.payload_len, &response.payload});
}

int ns__service_quessarunproducttests(struct soap* soap, struct ns__service_quessarunproducttestsResponse& response) {
    return answer(soap, "service_quessarunproducttests", {}, {&response.result});
}

int ns__service_rundailyschedule(struct soap* soap, std::string waittime,
                                 struct ns__service_rundailyscheduleResponse& response) {
    return answer(soap, "service_rundailyschedule", {waittime}, {&response.result});
}

int ns__service_reloadalldailyschedule(struct soap* soap, std::string waittime,
                                       struct ns__service_reloadalldailyscheduleResponse& response) {
    return answer(soap, "service_reloadalldailyschedule", {waittime}, {&response.result});
}

int ns__service_reloaddailyschedule(struct soap* soap, std::string objectID, std::string waittime,
                                    struct ns__service_reloaddailyscheduleResponse& response) {
    return answer(soap, "service_reloaddailyschedule", {objectID, waittime}, {&response.result});
}

int ns__service_checklogged(struct soap* soap, std::string username, std::string sessionid, std::string waittime,
                            struct ns__service_checkloggedResponse& response) {
    return answer(soap, "service_checklogged", {username, sessionid, waittime}, {&response.result});
}

int ns__service_logindatareload(struct soap* soap, std::string waittime,
                                struct ns__service_logindatareloadResponse& response) {
    return answer(soap, "service_logindatareload", {waittime}, {&response.results});
}

int ns__service_reloadknxflatdata(struct soap* soap, std::string waittime,
                                  struct ns__service_reloadknxflatdataResponse& response) {
    return answer(soap, "service_reloadknxflatdata", {waittime}, {&response.result});
}

int ns__service_urlhastoredirect(struct soap* soap, std::string, std::string,
                                 struct ns__service_urlhastoredirectResponse&) {
    return not_served(soap, "service_urlhastoredirect");
}

int ns__service_detachpendingtasks(struct soap* soap, std::string, std::string,
                                   struct ns__service_detachpendingtasksResponse&) {
    return not_served(soap, "service_detachpendingtasks");
}

int ns__sendeibsetdatagram(struct soap* soap, std::string, std::string, std::string, std::string,
                           struct ns__sendeibsetdatagramResponse&) {
    return not_served(soap, "sendeibsetdatagram");
}

int ns__sendeibgetdatagram(struct soap* soap, std::string, std::string, std::string,
                           struct ns__sendeibgetdatagramResponse&) {
    return not_served(soap, "sendeibgetdatagram");
}

int ns__sendechobusdatagram(struct soap* soap, std::string, std::string, std::string, std::string, std::string,
                            std::string, std::string, struct ns__sendechobusdatagramResponse&) {
    return not_served(soap, "sendechobusdatagram");
}

int ns__refreshechobuspollinglist(struct soap* soap, std::string, struct ns__refreshechobuspollinglistResponse&) {
    return not_served(soap, "refreshechobuspollinglist");
}
