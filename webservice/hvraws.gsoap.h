// The SOAP interface of hvraws, read by soapcpp2 (gSOAP's generator) at build
// time: the server glue of hvraws and the client stubs are made from it.
//
// gSOAP's naming rules make the XML names: "ns__" puts a name in the "ns"
// namespace, and a single underscore becomes a hyphen, so
// ns__service_versioninfo reads "ns:service-versioninfo" and the member
// statement_len is "statement-len". Every member is an xsd:string and the
// answer's first member is the RPC result. The order of the operations and of
// their members is the interface: callers on the box depend on it.
//
// The last six operations are declared for the client side only: hvraws
// answers them with the fault of an operation it does not serve.

//gsoap ns service name: hvraws
//gsoap ns service style: rpc
//gsoap ns service encoding: encoded
//gsoap ns service namespace: urn:xmethods-hvraws
//gsoap ns service location: http://127.0.0.1/cgi-bin/hvraws
//gsoap ns schema namespace: urn:xmethods-hvraws

//gsoap ns service method-action: service_versioninfo "urn:xmethods-hvraws"
//gsoap ns service method-action: service_test "urn:xmethods-hvraws"
//gsoap ns service method-action: service_getelementstatus "urn:xmethods-hvraws"
//gsoap ns service method-action: service_getelementstatusarray "urn:xmethods-hvraws"
//gsoap ns service method-action: service_runonelement "urn:xmethods-hvraws"
//gsoap ns service method-action: service_installcrontab "urn:xmethods-hvraws"
//gsoap ns service method-action: service_elementhaschanged "urn:xmethods-hvraws"
//gsoap ns service method-action: service_swapondemand "urn:xmethods-hvraws"
//gsoap ns service method-action: service_uploadhvralfile "urn:xmethods-hvraws"
//gsoap ns service method-action: service_objectcyclesavoidance "urn:xmethods-hvraws"
//gsoap ns service method-action: service_search4neighbours "urn:xmethods-hvraws"
//gsoap ns service method-action: service_attach2neighbour "urn:xmethods-hvraws"
//gsoap ns service method-action: service_detach2neighbour "urn:xmethods-hvraws"
//gsoap ns service method-action: service_discover2neighbour "urn:xmethods-hvraws"
//gsoap ns service method-action: service_openobjectchannel "urn:xmethods-hvraws"
//gsoap ns service method-action: service_abbmacreadtagdata "urn:xmethods-hvraws"
//gsoap ns service method-action: service_databasesocketoperation "urn:xmethods-hvraws"
//gsoap ns service method-action: service_retrieveconfiguration "urn:xmethods-hvraws"
//gsoap ns service method-action: service_login "urn:xmethods-hvraws"
//gsoap ns service method-action: service_retrievemessages "urn:xmethods-hvraws"
//gsoap ns service method-action: service_flushondemand "urn:xmethods-hvraws"
//gsoap ns service method-action: service_quessaclimateeventgettimeschedule "urn:xmethods-hvraws"
//gsoap ns service method-action: service_quessaclimateeventsettimeschedule "urn:xmethods-hvraws"
//gsoap ns service method-action: service_quessasaigetusergrants "urn:xmethods-hvraws"
//gsoap ns service method-action: service_quessasaistopalarm "urn:xmethods-hvraws"
//gsoap ns service method-action: service_multidatabasesocketoperation "urn:xmethods-hvraws"
//gsoap ns service method-action: service_quessarunproducttests "urn:xmethods-hvraws"
//gsoap ns service method-action: service_rundailyschedule "urn:xmethods-hvraws"
//gsoap ns service method-action: service_reloadalldailyschedule "urn:xmethods-hvraws"
//gsoap ns service method-action: service_reloaddailyschedule "urn:xmethods-hvraws"
//gsoap ns service method-action: service_checklogged "urn:xmethods-hvraws"
//gsoap ns service method-action: service_logindatareload "urn:xmethods-hvraws"
//gsoap ns service method-action: service_reloadknxflatdata "urn:xmethods-hvraws"
//gsoap ns service method-action: service_urlhastoredirect "urn:xmethods-hvraws"
//gsoap ns service method-action: service_detachpendingtasks "urn:xmethods-hvraws"
//gsoap ns service method-action: sendeibsetdatagram "urn:xmethods-hvraws"
//gsoap ns service method-action: sendeibgetdatagram "urn:xmethods-hvraws"
//gsoap ns service method-action: sendechobusdatagram "urn:xmethods-hvraws"
//gsoap ns service method-action: refreshechobuspollinglist "urn:xmethods-hvraws"

// ---- Served operations ----------------------------------------------------

struct ns__service_versioninfoResponse {
    std::string result;
    std::string version;
};
int ns__service_versioninfo(std::string waittime, struct ns__service_versioninfoResponse& response);

struct ns__service_testResponse {
    std::string result;
};
int ns__service_test(std::string waittime, struct ns__service_testResponse& response);

struct ns__service_getelementstatusResponse {
    std::string result;
    std::string status;
    std::string currentvalue;
};
int ns__service_getelementstatus(std::string sessionid, std::string idobject, std::string retrivefromdevice, std::string waittime, struct ns__service_getelementstatusResponse& response);

struct ns__service_getelementstatusarrayResponse {
    std::string result;
    std::string currentstate;
    std::string currentvalues;
};
int ns__service_getelementstatusarray(std::string sessionid, std::string idobjects, std::string waittime, struct ns__service_getelementstatusarrayResponse& response);

struct ns__service_runonelementResponse {
    std::string result;
};
int ns__service_runonelement(std::string sessionid, std::string idobject, std::string operation, std::string payload, std::string optionals, std::string hashcode, std::string callsource, std::string waittime, struct ns__service_runonelementResponse& response);

struct ns__service_installcrontabResponse {
    std::string result;
};
int ns__service_installcrontab(std::string sessionid, std::string newcrontabfile, std::string waittime, struct ns__service_installcrontabResponse& response);

struct ns__service_elementhaschangedResponse {
    std::string result;
    std::string currentvalue;
};
int ns__service_elementhaschanged(std::string idobject, std::string idcaller, std::string currentvalue, std::string waittime, struct ns__service_elementhaschangedResponse& response);

struct ns__service_swapondemandResponse {
    std::string result;
};
int ns__service_swapondemand(std::string sessionid, std::string payload, std::string waittime, struct ns__service_swapondemandResponse& response);

struct ns__service_uploadhvralfileResponse {
    std::string result;
};
int ns__service_uploadhvralfile(std::string sessionid, std::string hvralfile, std::string waittime, struct ns__service_uploadhvralfileResponse& response);

struct ns__service_objectcyclesavoidanceResponse {
    std::string result;
};
int ns__service_objectcyclesavoidance(std::string idobject_source, std::string idobject_destination, std::string waittime, struct ns__service_objectcyclesavoidanceResponse& response);

struct ns__service_search4neighboursResponse {
    std::string result;
    std::string neighbourlist;
};
int ns__service_search4neighbours(std::string ipmcast, std::string port, std::string waittime, struct ns__service_search4neighboursResponse& response);

struct ns__service_attach2neighbourResponse {
    std::string result;
};
int ns__service_attach2neighbour(std::string remoteip, std::string remoteport, std::string neighbouruid, std::string neighbourname, std::string neighbouroptionals, std::string waittime, struct ns__service_attach2neighbourResponse& response);

struct ns__service_detach2neighbourResponse {
    std::string result;
};
int ns__service_detach2neighbour(std::string remoteip, std::string remoteport, std::string neighbouruid, std::string waittime, struct ns__service_detach2neighbourResponse& response);

struct ns__service_discover2neighbourResponse {
    std::string result;
    std::string interfacesidlist;
    std::string interfacesnamelist;
    std::string interfacestypelist;
    std::string interfacesvaluelist;
    std::string interfacesaccessmodelist;
};
int ns__service_discover2neighbour(std::string remoteip, std::string remoteport, std::string neighbouruid, std::string waittime, struct ns__service_discover2neighbourResponse& response);

struct ns__service_openobjectchannelResponse {
    std::string result;
};
int ns__service_openobjectchannel(std::string remoteip, std::string remoteport, std::string idremoteinterface, std::string nameremoteinterface, std::string typeremoteinterface, std::string idlocalinterface, std::string waittime, struct ns__service_openobjectchannelResponse& response);

struct ns__service_abbmacreadtagdataResponse {
    std::string result;
    std::string tagnumber;
    std::string tagtype;
    std::string tagtypeoptionals;
    std::string tagplantcode;
    std::string isblank;
    std::string hasvalidplantcode;
    std::string expiredatetime;
    std::string ispresent;
};
int ns__service_abbmacreadtagdata(std::string sessionid, std::string idobject, std::string waittime, struct ns__service_abbmacreadtagdataResponse& response);

struct ns__service_databasesocketoperationResponse {
    std::string result_len;
    std::string result;
    std::string payload_len;
    std::string payload;
};
int ns__service_databasesocketoperation(std::string sessionid, std::string function, std::string type, std::string statement_len, std::string statement, std::string waittime, struct ns__service_databasesocketoperationResponse& response);

struct ns__service_retrieveconfigurationResponse {
    std::string result;
    std::string url;
};
int ns__service_retrieveconfiguration(std::string sessionid, std::string waittime, struct ns__service_retrieveconfigurationResponse& response);

struct ns__service_loginResponse {
    std::string result;
};
int ns__service_login(std::string user, std::string pass, std::string waittime, struct ns__service_loginResponse& response);

struct ns__service_retrievemessagesResponse {
    std::string result;
    std::string messagecount;
    std::string message;
};
int ns__service_retrievemessages(std::string sessionid, std::string type, std::string count, std::string from, std::string to, std::string waittime, struct ns__service_retrievemessagesResponse& response);

struct ns__service_flushondemandResponse {
    std::string result;
};
int ns__service_flushondemand(std::string sessionid, std::string payload, std::string waittime, struct ns__service_flushondemandResponse& response);

struct ns__service_quessaclimateeventgettimescheduleResponse {
    std::string result;
    std::string schedule;
};
int ns__service_quessaclimateeventgettimeschedule(std::string sessionid, std::string idobject, std::string mode, std::string type, std::string weekday, std::string season, std::string waittime, struct ns__service_quessaclimateeventgettimescheduleResponse& response);

struct ns__service_quessaclimateeventsettimescheduleResponse {
    std::string result;
};
int ns__service_quessaclimateeventsettimeschedule(std::string sessionid, std::string idobject, std::string mode, std::string type, std::string schedule, std::string waittime, struct ns__service_quessaclimateeventsettimescheduleResponse& response);

struct ns__service_quessasaigetusergrantsResponse {
    std::string result;
    std::string partializationgrants;
};
int ns__service_quessasaigetusergrants(std::string sessionid, std::string pin, std::string waittime, struct ns__service_quessasaigetusergrantsResponse& response);

struct ns__service_quessasaistopalarmResponse {
    std::string result;
};
int ns__service_quessasaistopalarm(std::string sessionid, std::string pin, std::string waittime, struct ns__service_quessasaistopalarmResponse& response);

struct ns__service_multidatabasesocketoperationResponse {
    std::string result_len;
    std::string result;
    std::string payload_len;
    std::string payload;
};
int ns__service_multidatabasesocketoperation(std::string sessionid, std::string function, std::string type, std::string statement_len, std::string statement, std::string databaseport, std::string waittime, struct ns__service_multidatabasesocketoperationResponse& response);

struct ns__service_quessarunproducttestsResponse {
    std::string result;
};
int ns__service_quessarunproducttests(struct ns__service_quessarunproducttestsResponse& response);

struct ns__service_rundailyscheduleResponse {
    std::string result;
};
int ns__service_rundailyschedule(std::string waittime, struct ns__service_rundailyscheduleResponse& response);

struct ns__service_reloadalldailyscheduleResponse {
    std::string result;
};
int ns__service_reloadalldailyschedule(std::string waittime, struct ns__service_reloadalldailyscheduleResponse& response);

struct ns__service_reloaddailyscheduleResponse {
    std::string result;
};
int ns__service_reloaddailyschedule(std::string objectID, std::string waittime, struct ns__service_reloaddailyscheduleResponse& response);

struct ns__service_checkloggedResponse {
    std::string result;
};
int ns__service_checklogged(std::string username, std::string sessionid, std::string waittime, struct ns__service_checkloggedResponse& response);

struct ns__service_logindatareloadResponse {
    std::string results;
};
int ns__service_logindatareload(std::string waittime, struct ns__service_logindatareloadResponse& response);

struct ns__service_reloadknxflatdataResponse {
    std::string result;
};
int ns__service_reloadknxflatdata(std::string waittime, struct ns__service_reloadknxflatdataResponse& response);

// ---- Declared for the client stubs, not served -----------------------------

struct ns__service_urlhastoredirectResponse {
    std::string result;
    std::string urltoredirectto;
};
int ns__service_urlhastoredirect(std::string idcaller, std::string waittime, struct ns__service_urlhastoredirectResponse& response);

struct ns__service_detachpendingtasksResponse {
    std::string result;
};
int ns__service_detachpendingtasks(std::string idcaller, std::string waittime, struct ns__service_detachpendingtasksResponse& response);

struct ns__sendeibsetdatagramResponse {
    std::string result;
};
int ns__sendeibsetdatagram(std::string sectionname, std::string destination, std::string eistype, std::string payload, struct ns__sendeibsetdatagramResponse& response);

struct ns__sendeibgetdatagramResponse {
    std::string result;
};
int ns__sendeibgetdatagram(std::string sectionname, std::string destination, std::string eistype, struct ns__sendeibgetdatagramResponse& response);

struct ns__sendechobusdatagramResponse {
    std::string result;
};
int ns__sendechobusdatagram(std::string sectionname, std::string devicetype, std::string cardnumber, std::string commandtype, std::string portnumber, std::string value, std::string waittime, struct ns__sendechobusdatagramResponse& response);

struct ns__refreshechobuspollinglistResponse {
    std::string result;
};
int ns__refreshechobuspollinglist(std::string waittime, struct ns__refreshechobuspollinglistResponse& response);
