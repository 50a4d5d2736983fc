// The rows of the panel, I/O, SMS, infrared and audio gateways (see
// gateway_clients.h). Each row reads against its gateway's client: names
// for the log lines, the answer's prefix and the width of its format word,
// the code block, the request names and the tag lines in the order sent.
// A gateway whose requests carry different tag lines has a row per form;
// its first row also answers the names no form serves (base + 1).
#include "gateway_clients.h"

#include "gateway_request_client.h"

#include <algorithm>

#include "gateway_requests.h"
#include "line_protocol.h"

namespace {

using gwclient::GatewayRow;
using gwclient::local_request;
using gwclient::serves;
using Names = std::string_view;

// The names and code block of a gateway whose rows differ only in the
// requests they serve and the tag lines they send.
struct GatewayNames {
    Names log_file;
    Names log_function;
    Names gateway_name;
    Names prefix;
    int code_base;
    int digits = 4;
};
constexpr GatewayRow named_row(const GatewayNames& names, std::span<const Names> requests,
                               std::span<const Names> tags) {
    return {.log_file = names.log_file,
            .log_function = names.log_function,
            .gateway_name = names.gateway_name,
            .prefix = names.prefix,
            .code_base = names.code_base,
            .requests = requests,
            .tags = tags,
            .digits = names.digits};
}

// One request name per form, with its tag lines.
struct RequestForm {
    Names request;
    std::span<const Names> tags;
};

// The request on the row of its form; a name no form serves goes to the
// first form's row with its own name, which answers base + 1. The form takes
// as many of `values` as it has tag lines, from the first.
int form_request(const GatewayNames& names, std::span<const RequestForm> forms, const std::string& socket,
                 std::string_view function, std::span<const Names> values,
                 std::chrono::milliseconds answer_timeout = gwclient::kAnswerTimeout) {
    const RequestForm* form = &forms[0];
    for (const auto& f : forms)
        if (lineproto::equals_nocase(f.request, function)) form = &f;
    const Names served[] = {form->request};
    return local_request(named_row(names, served, form->tags), socket, function,
                         values.first(std::min(values.size(), form->tags.size())), answer_timeout);
}

// ---- Alarm panels -----------------------------------------------------------------------
constexpr Names kBentelRequests[] = {gwreq::SENDBENTELCOMMANDDATAGRAM};
constexpr Names kBentelTags[] = {"SectionName: ", "UserCode: ", "Command: ", "Payload: "};
// The Bentel gateway answers BENG, not its block's BENT.
constexpr GatewayRow kBentel{.log_file = "BENTELGatewayutil",
                             .log_function = "bentelgateway_local_request",
                             .gateway_name = "BENTELGateway",
                             .prefix = "BENG-",
                             .code_base = 1300,
                             .requests = kBentelRequests,
                             .tags = kBentelTags,
                             .digits = 4};

constexpr Names kEdpRequests[] = {gwreq::SENDEDPAREACOMMANDDATAGRAM, gwreq::SENDEDPZONECOMMANDDATAGRAM,
                                  gwreq::SENDEDPOUTPUTCOMMANDDATAGRAM, gwreq::SENDEDPDOORCOMMANDDATAGRAM};
constexpr Names kEdpTags[] = {"SectionName: ", "Command: ", "ObjectID: ", "ObjectNUM: "};
constexpr GatewayRow kEdp{.log_file = "EDPGatewayutil",
                          .log_function = "edpgateway_local_request",
                          .gateway_name = "EDPGateway",
                          .prefix = "EDPG-",
                          .code_base = 2800,
                          .requests = kEdpRequests,
                          .tags = kEdpTags,
                          .digits = 4,
                          .names_socket = true};

constexpr Names kTecnoutRequests[] = {gwreq::SENDTECNOUTCOMMANDDATAGRAM};
constexpr Names kTecnoutTags[] = {"SectionName: ", "UserCode: ", "Command: ", "Payload: "};
// TECG on the wire, TECN in the block.
constexpr GatewayRow kTecnout{.log_file = "TECNOUTGatewayutil",
                              .log_function = "tecnoutgateway_local_request",
                              .gateway_name = "TECNOUTGateway",
                              .prefix = "TECG-",
                              .code_base = 1200,
                              .requests = kTecnoutRequests,
                              .tags = kTecnoutTags,
                              .digits = 4};

constexpr Names kSecurforceRequests[] = {gwreq::SENDSECURFORCECOMMANDDATAGRAM};
constexpr Names kSecurforceTags[] = {"SectionName: ", "Command: ", "PartitionID: ", "Payload: "};
constexpr GatewayRow kSecurforce{.log_file = "SECURFORCEGatewayutil",
                                 .log_function = "securforcegateway_local_request",
                                 .gateway_name = "SECURFORCEGateway",
                                 .prefix = "SFG-",
                                 .code_base = 2900,
                                 .requests = kSecurforceRequests,
                                 .tags = kSecurforceTags,
                                 .digits = 4};

constexpr Names kPessRequests[] = {
    gwreq::SENDPESSAREASTATUSCOMMANDDATAGRAM,   gwreq::SENDPESSFUNCTIONSTATUSCOMMANDDATAGRAM,
    gwreq::SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM, gwreq::SENDPESSAREALOCKCOMMANDDATAGRAM,
    gwreq::SENDPESSFUNCTIONLOCKCOMMANDDATAGRAM, gwreq::SENDPESSH24ALARMENABLECOMMANDDATAGRAM,
    gwreq::SENDPESSINPUTENABLECOMMANDDATAGRAM,  gwreq::SENDPESSPANELFLAGCOMMANDDATAGRAM};
constexpr Names kPessTags[] = {"SectionName: ", "ObjectID: ", "Payload: "};
constexpr GatewayRow kPess{.log_file = "PESSGatewayutil",
                           .log_function = "pessgateway_local_request",
                           .gateway_name = "PESSGateway",
                           .prefix = "PESG-",
                           .code_base = 3100,
                           .requests = kPessRequests,
                           .tags = kPessTags,
                           .digits = 4,
                           .names_socket = true};

constexpr Names kHesanxRequests[] = {gwreq::SENDHESANXCOMMANDDATAGRAM};
constexpr Names kHesanxTags[] = {"SectionName: ", "UserCode: ", "Command: ", "ObjectID: ", "Payload: "};
constexpr GatewayRow kHesanx{.log_file = "HESANXGatewayutil",
                             .log_function = "hesanxgateway_local_request",
                             .gateway_name = "HESANXGateway",
                             .prefix = "HNXG-",
                             .code_base = 1800,
                             .requests = kHesanxRequests,
                             .tags = kHesanxTags,
                             .digits = 4};

constexpr Names kHesaevoRequests[] = {gwreq::SENDHESAEVOCOMMANDDATAGRAM};
constexpr Names kHesaevoTags[] = {"SectionName: ", "UserCode: ", "Header: ", "Command: ", "ObjectID: ", "Payload: "};
constexpr GatewayRow kHesaevo{.log_file = "HESAEVOGatewayutil",
                              .log_function = "hesaevogateway_local_request",
                              .gateway_name = "HESAEVOGateway",
                              .prefix = "HEVOG-",
                              .code_base = 2500,
                              .requests = kHesaevoRequests,
                              .tags = kHesaevoTags,
                              .digits = 4,
                              .names_socket = true};

constexpr Names kTechnolifesecRequests[] = {gwreq::SENDTECHNOLIFESECCOMMANDDATAGRAM};
constexpr Names kTechnolifesecTags[] = {"SectionName: ", "Command: ", "PartitionID: ", "Payload: "};
constexpr GatewayRow kTechnolifesec{.log_file = "TECHNOLIFEsecGatewayutil",
                                    .log_function = "technolifesecgateway_local_request",
                                    .gateway_name = "TECHNOLIFEsecGateway",
                                    .prefix = "TLSG-",
                                    .code_base = 1700,
                                    .requests = kTechnolifesecRequests,
                                    .tags = kTechnolifesecTags,
                                    .digits = 4};

// ---- Automation, I/O, infrared and SMS ----------------------------------------------------
constexpr Names kEchobusRequests[] = {gwreq::SENDECHOBUSDATAGRAM};
constexpr Names kEchobusTags[] = {"SectionName: ", "DeviceType: ", "CardNumber: ", "CommandType: ", "PortNumber: ",
                                  "Value: "};
constexpr GatewayRow kEchobus{.log_file = "ECHOBUSGatewayutil",
                              .log_function = "echobusgateway_local_request",
                              .gateway_name = "ECHOBUSGateway",
                              .prefix = "ECHG-",
                              .code_base = 200,
                              .requests = kEchobusRequests,
                              .tags = kEchobusTags,
                              .digits = 3,
                              .bare_function = true};
// Its TCP row: the same protocol; the lines name the internet form and quote the function.
constexpr GatewayRow kEchobusInternet = [] {
    GatewayRow row = kEchobus;
    row.log_function = "echobusgateway_internet_request";
    row.bare_function = false;
    return row;
}();

constexpr Names kIbsRequests[] = {gwreq::SENDIBSSETDATAGRAM};
constexpr Names kIbsTags[] = {"SectionName: ", "DestinationDevice: ", "DestinationChannel: ", "DestinationType: ",
                              "DataType: ", "Payload: "};
// Its lines name the function without "local".
constexpr GatewayRow kIbs{.log_file = "IBSGatewayutil",
                          .log_function = "ibsgateway_request",
                          .gateway_name = "IBSGateway",
                          .prefix = "IBSG-",
                          .code_base = 1400,
                          .requests = kIbsRequests,
                          .tags = kIbsTags,
                          .digits = 4};

constexpr Names kLintronicRequests[] = {gwreq::SENDLINTRONICDATAGRAM};
constexpr Names kLintronicTags[] = {"SectionName: ", "Device: ", "Command: ", "Payload: "};
constexpr GatewayRow kLintronic{.log_file = "LINTRONICGatewayutil",
                                .log_function = "lintronicgateway_local_request",
                                .gateway_name = "LINTRONICGateway",
                                .prefix = "LINT-",
                                .code_base = 1000,
                                .requests = kLintronicRequests,
                                .tags = kLintronicTags,
                                .digits = 4,
                                .reply_log_file = "LINTGatewayutil"};

// The Elkron gateway answers with the infrared gateway's prefix; its client
// tests no request name, and its prefix failure names the ELKG form.
constexpr GatewayRow kElkron{.log_file = "ELKRONGatewayutil",
                             .log_function = "elkrongateway_local_request",
                             .gateway_name = "ELKRONGateway",
                             .prefix = "LINT-",
                             .code_base = 1000,
                             .requests = {},
                             .tags = kLintronicTags,
                             .digits = 4,
                             .format_word = "ELKG-XXX",
                             .any_function = true};

constexpr Names kSmsSendRequests[] = {gwreq::SENDSMSTOOLDATAGRAM};
constexpr Names kSmsSendTags[] = {"SectionName: ", "To: ", "Msg: "};
constexpr Names kSmsReceiveRequests[] = {"RECVSMSTOOLDATAGRAM"};
constexpr Names kSmsReceiveTags[] = {"From: ", "Msg: "};
constexpr GatewayNames kSmsNames{"SMSTOOLGatewayutil", "smstoolgateway_local_request", "SMSTOOLGateway", "SMST-", 800,
                                 3};
constexpr GatewayRow kSmsSend = named_row(kSmsNames, kSmsSendRequests, kSmsSendTags);
constexpr GatewayRow kSmsReceive = named_row(kSmsNames, kSmsReceiveRequests, kSmsReceiveTags);

// ---- Audio ------------------------------------------------------------------------------------
// Every Vivaldi request carries its own "Command: " number after the central.
constexpr Names kVivaldiSetRequests[] = {gwreq::SENDVIVALDISETDATAGRAM};
constexpr Names kVivaldiSetTags[] = {"SectionName: ", "CentralNumber: ", "Command: ",    "RC20_Number: ",
                                     "RC20_OnOff: ",  "RC20_Volume: ",   "RC20_High: ",  "RC20_Low: ",
                                     "RC20_Channel: ", "RC20_Cd: ",      "RC20_Track: ", "RC20_Tuner: "};
constexpr Names kVivaldiGetRequests[] = {gwreq::SENDVIVALDIGETDATAGRAM};
constexpr Names kVivaldiGetTags[] = {"SectionName: ", "CentralNumber: ", "Command: ", "RC20_Number: "};
constexpr Names kVivaldiSceneRequests[] = {gwreq::SENDVIVALDIPLAYSCENEDATAGRAM};
constexpr Names kVivaldiSceneTags[] = {"SectionName: ", "CentralNumber: ", "Command: ", "Scene_Number: "};
constexpr Names kVivaldiRecordRequests[] = {gwreq::SENDVIVALDIRECORDIRCODEDATAGRAM};
constexpr Names kVivaldiPlayRequests[] = {gwreq::SENDVIVALDIPLAYIRCODEDATAGRAM};
constexpr Names kVivaldiIrCodeTags[] = {"SectionName: ", "CentralNumber: ", "Command: ", "IRCode_Number: "};

constexpr GatewayNames kVivaldiNames{"VIVALDIGatewayutil", "vivaldigateway_local_request", "VIVALDIGateway", "VIVG-",
                                     900};
constexpr GatewayRow kVivaldiSet = named_row(kVivaldiNames, kVivaldiSetRequests, kVivaldiSetTags);

// The requests of four values: the row and its command number.
struct VivaldiShortForm {
    GatewayRow row;
    Names command;
};
constexpr VivaldiShortForm kVivaldiShortForms[] = {
    {named_row(kVivaldiNames, kVivaldiGetRequests, kVivaldiGetTags), "2"},
    {named_row(kVivaldiNames, kVivaldiSceneRequests, kVivaldiSceneTags), "3"},
    {named_row(kVivaldiNames, kVivaldiRecordRequests, kVivaldiIrCodeTags), "4"},
    {named_row(kVivaldiNames, kVivaldiPlayRequests, kVivaldiIrCodeTags), "5"},
};

// The Tutondo gateways take the command before the zone; the get request has no payload.
constexpr Names kTutondoSetTags[] = {"SectionName: ", "Command: ", "Zone_Number: ", "Payload: "};
constexpr Names kTutondoGetTags[] = {"SectionName: ", "Command: ", "Zone_Number: "};
// The set form first: it answers the names neither serves.
constexpr RequestForm kTutondoForms[] = {
    {gwreq::SENDTUTONDOSETDATAGRAM, kTutondoSetTags},
    {gwreq::SENDTUTONDOGETDATAGRAM, kTutondoGetTags},
};
constexpr GatewayNames kTutondoNames{"TUTONDOGatewayutil", "tutondogateway_local_request", "TUTONDOGateway", "TUTG-",
                                     1500};
constexpr GatewayNames kTutondoMondotNames{"TUTONDOMondoTGatewayutil", "tutondomondotgateway_local_request",
                                           "TUTONDOMondoTGateway", "TUTG-", 1500};

// ---- Schedule manager ------------------------------------------------------------------------
// Its reload of one object carries the object's id; the other two requests
// carry nothing. The run's form also answers the names none serves.
constexpr Names kScheduleReloadTags[] = {"ObjectID: "};
constexpr RequestForm kScheduleForms[] = {
    {"SCHEDULEMANAGERRUN", {}},
    {"SCHEDULEMANAGERRELOADALLREQUEST", {}},
    {"SCHEDULEMANAGERRELOADREQUEST", kScheduleReloadTags},
};
constexpr GatewayNames kScheduleNames{"ScheduleManagerutil", "schedulemanagerutil_local_request", "ScheduleManager",
                                      "HSMG-", 2700};
// The manager answers a run or a reload only after it has sent every due
// operation to the core, each of which may wait for its own answer: the
// bound is the core clients' own, not a gateway's.
constexpr std::chrono::milliseconds kScheduleAnswerTimeout = std::chrono::seconds(300);

// ---- TECHNOLIFEdom, Solvo, Solvo audio, SAI --------------------------------------------------
constexpr Names kTechnolifeRequests[] = {"SENDTECHNOLIFEdomDATAGRAM"};
constexpr Names kTechnolifeTags[] = {"SectionName: ", "DeviceID: ",    "ChannelID: ",
                                     "PropertyID: ",  "CommandType: ", "Value: "};
constexpr GatewayRow kTechnolife{.log_file = "TECHNOLIFEdomGatewayutil",
                                 .log_function = "technolifedomgateway_local_request",
                                 .gateway_name = "TECHNOLIFEdomGateway",
                                 .prefix = "TLDG-",
                                 .code_base = 2100,
                                 .requests = kTechnolifeRequests,
                                 .tags = kTechnolifeTags,
                                 .digits = 4,
                                 .bare_function = true,
                                 // The gateway judges the request word (TLDG-2108); the client sends any.
                                 .any_function = true};
// Its TCP form sends other tag lines: no gateway serves it, so they were never
// brought in line with the local form's.
constexpr Names kTechnolifeInternetTags[] = {"SectionName: ", "DeviceType: ", "DeviceAddress: ",
                                             "CommandType: ", "PortNumber: ",  "Value: "};
constexpr GatewayRow kTechnolifeInternet = [] {
    GatewayRow row = kTechnolife;
    row.log_function = "technolifedomgateway_internet_request";
    row.tags = kTechnolifeInternetTags;
    return row;
}();

// ---- Lighting desk, ECHOBUS poller ----------------------------------------------------------
constexpr Names kMartinRequests[] = {gwreq::SENDLJMARTINDATAGRAM};
constexpr Names kMartinTags[] = {"SectionName: ", "LJCommand: ", "LJType: ", "Payload: "};
constexpr GatewayRow kMartin{.log_file = "MARTINGatewayutil",
                             .log_function = "martingateway_local_request",
                             .gateway_name = "MARTINGateway",
                             .prefix = "MARG-",
                             .code_base = 600,
                             .requests = kMartinRequests,
                             .tags = kMartinTags,
                             .digits = 3};

constexpr Names kPollerRequests[] = {"REFRESHPOLLINGLIST"};
constexpr GatewayRow kEchobusPoller{.log_file = "FSMCoreEchobusPollerutil",
                                    .log_function = "echobuspoller_local_request",
                                    .gateway_name = "EchobusPoller",
                                    .prefix = "ECHP-",
                                    .code_base = 1100,
                                    .requests = kPollerRequests,
                                    .tags = {},
                                    .digits = 4,
                                    .consecutive_codes = true};

constexpr Names kSolvoReadTags[] = {"SectionName: ", "Destination: "};
constexpr Names kSolvoWriteTags[] = {"SectionName: ", "Destination: ", "DPT: ", "Payload: "};
constexpr Names kSolvoPropReadTags[] = {"SectionName: ", "Source: ",       "Destination: ", "ObjectIndex: ",
                                        "PropertyID: ",  "StartAddress: ", "ElementCount: "};
constexpr Names kSolvoSectionOnly[] = {"SectionName: "};
constexpr Names kSolvoFuncPropTags[] = {"SectionName: ", "Source: ",     "Destination: ", "ObjectIndex: ",
                                        "PropertyID: ",  "DataLength: ", "Payload: "};
constexpr Names kSolvoObjectTags[] = {"SectionName: ", "Index: ", "ObjectId: ", "Payload: "};
constexpr Names kSolvoAlignTags[] = {"SectionName: ", "ObjectId: ", "Payload: "};

constexpr RequestForm kSolvoForms[] = {
    {gwreq::SENDSOLVOGROUPVALUEREADDATAGRAM, kSolvoReadTags},
    {gwreq::SENDSOLVOGROUPVALUEWRITEDATAGRAM, kSolvoWriteTags},
    {gwreq::SENDSOLVOPROPERTYREADDATAGRAM, kSolvoPropReadTags},
    {gwreq::SENDSOLVOPROPERTYWRITEDATAGRAM, kSolvoSectionOnly},
    {gwreq::SENDSOLVOFUNCTIONPROPERTYCOMMANDDATAGRAM, kSolvoFuncPropTags},
    {gwreq::SENDSOLVOFUNCTIONPROPERTYSTATEREADDATAGRAM, kSolvoFuncPropTags},
    {gwreq::SENDSOLVOOBJECTVALUEDATAGRAM, kSolvoObjectTags},
    {"ALIGNSOLVOOBJECTVALUE", kSolvoAlignTags},
};
constexpr RequestForm kSolvoAudioForms[] = {
    {gwreq::SENDSOLVOAUDIOGROUPVALUEREADDATAGRAM, kSolvoReadTags},
    {gwreq::SENDSOLVOAUDIOGROUPVALUEWRITEDATAGRAM, kSolvoWriteTags},
    {gwreq::SENDSOLVOAUDIOOBJECTVALUEDATAGRAM, kSolvoObjectTags},
    {"ALIGNSOLVOAUDIOOBJECTVALUE", kSolvoAlignTags},
};
constexpr Names kSaiValueTags[] = {"SectionName: ", "Pin: ", "PartializationID: ", "NewValue: "};
constexpr Names kSaiPinTags[] = {"SectionName: ", "Pin: "};
constexpr RequestForm kSaiForms[] = {
    {"SENDSAIPARTIALIZATIONSETVALUE", kSaiValueTags}, {"ALIGNSAIPARTIALIZATIONVALUE", kSaiValueTags},
    {"SENDSAIPARTIALIZATIONGETVALUE", kSaiPinTags},   {"SENDSAIPIN", kSaiPinTags},
    {"SENDSAISTOPALARM", kSaiPinTags},
};

constexpr GatewayNames kSolvoNames{"SolvoGatewayutil", "solvogateway_local_request", "SolvoGateway", "SOLVOG-", 2000};
constexpr GatewayNames kSolvoAudioNames{"SolvoAUDIOGatewayutil", "solvoaudiogateway_request", "SolvoAUDIOGateway",
                                        "SAUG-", 2300};
constexpr GatewayNames kSaiNames{"SAIGatewayutil", "saigateway_local_request", "SAIGateway", "SAIG-", 2200};

}  // namespace

int bentelgateway_local_request(const std::string& bentelgatewaysocket, std::string_view function,
                                std::string_view sectionname, std::string_view usercode, std::string_view command,
                                std::string_view payload) {
    const Names values[] = {sectionname, usercode, command, payload};
    return local_request(kBentel, bentelgatewaysocket, function, values);
}

int edpgateway_local_request(const std::string& edpgatewaysocket, std::string_view function,
                             std::string_view sectionname, std::string_view command, std::string_view objectid,
                             std::string_view objectnum) {
    const Names values[] = {sectionname, command, objectid, objectnum};
    return local_request(kEdp, edpgatewaysocket, function, values);
}

int tecnoutgateway_local_request(const std::string& tecnoutgatewaysocket, std::string_view function,
                                 std::string_view sectionname, std::string_view usercode, std::string_view command,
                                 std::string_view payload) {
    const Names values[] = {sectionname, usercode, command, payload};
    return local_request(kTecnout, tecnoutgatewaysocket, function, values);
}

int securforcegateway_local_request(const std::string& securforcegatewaysocket, std::string_view function,
                                    std::string_view sectionname, std::string_view command,
                                    std::string_view partitionid, std::string_view payload) {
    const Names values[] = {sectionname, command, partitionid, payload};
    return local_request(kSecurforce, securforcegatewaysocket, function, values);
}

int pessgateway_local_request(const std::string& pessgatewaysocket, std::string_view sectionname,
                              std::string_view function, std::string_view objectid, std::string_view payload) {
    const Names values[] = {sectionname, objectid, payload};
    return local_request(kPess, pessgatewaysocket, function, values);
}

int hesanxgateway_local_request(const std::string& hesanxgatewaysocket, std::string_view function,
                                std::string_view sectionname, std::string_view usercode, std::string_view command,
                                std::string_view partitionid, std::string_view payload) {
    const Names values[] = {sectionname, usercode, command, partitionid, payload};
    return local_request(kHesanx, hesanxgatewaysocket, function, values);
}

int hesaevogateway_local_request(const std::string& hesaevogatewaysocket, std::string_view function,
                                 std::string_view sectionname, std::string_view usercode, std::string_view header,
                                 std::string_view command, std::string_view partitionid, std::string_view payload) {
    const Names values[] = {sectionname, usercode, header, command, partitionid, payload};
    return local_request(kHesaevo, hesaevogatewaysocket, function, values);
}

int technolifesecgateway_local_request(const std::string& technolifesecgatewaysocket, std::string_view function,
                                       std::string_view sectionname, std::string_view command,
                                       std::string_view partitionid, std::string_view payload) {
    const Names values[] = {sectionname, command, partitionid, payload};
    return local_request(kTechnolifesec, technolifesecgatewaysocket, function, values);
}

int echobusgateway_local_request(const std::string& echobusgatewaysocket, std::string_view function,
                                 std::string_view sectionname, std::string_view devicetype,
                                 std::string_view cardnumber, std::string_view commandtype,
                                 std::string_view portnumber, std::string_view value) {
    const Names values[] = {sectionname, devicetype, cardnumber, commandtype, portnumber, value};
    return local_request(kEchobus, echobusgatewaysocket, function, values);
}

int echobusgateway_internet_request(const std::string& echobusgatewayaddress, int echobusgatewayport,
                                    std::string_view function, std::string_view sectionname,
                                    std::string_view devicetype, std::string_view cardnumber,
                                    std::string_view commandtype, std::string_view portnumber,
                                    std::string_view value) {
    const Names values[] = {sectionname, devicetype, cardnumber, commandtype, portnumber, value};
    return gwclient::internet_request(kEchobusInternet, echobusgatewayaddress, echobusgatewayport, function, values);
}

int ibsgateway_local_request(const std::string& ibsgatewaysocket, std::string_view function,
                             std::string_view sectionname, std::string_view destinationdevice,
                             std::string_view destinationchannel, std::string_view destinationtype,
                             std::string_view datatype, std::string_view payload) {
    const Names values[] = {sectionname, destinationdevice, destinationchannel, destinationtype, datatype, payload};
    return local_request(kIbs, ibsgatewaysocket, function, values);
}

int lintronicgateway_local_request(const std::string& lintronicgatewaysocket, std::string_view function,
                                   std::string_view sectionname, std::string_view device, std::string_view command,
                                   std::string_view payload) {
    const Names values[] = {sectionname, device, command, payload};
    return local_request(kLintronic, lintronicgatewaysocket, function, values);
}

int elkrongateway_local_request(const std::string& elkrongatewaysocket, std::string_view function,
                                std::string_view sectionname, std::string_view device, std::string_view command,
                                std::string_view payload) {
    const Names values[] = {sectionname, device, command, payload};
    return local_request(kElkron, elkrongatewaysocket, function, values);
}

int smstoolgateway_local_request(const std::string& smstoolgatewaysocket, std::string_view function,
                                 std::string_view sectionname, std::string_view phonenumber,
                                 std::string_view message) {
    if (serves(kSmsReceive, function)) {
        const Names values[] = {phonenumber, message};
        return local_request(kSmsReceive, smstoolgatewaysocket, function, values);
    }
    const Names values[] = {sectionname, phonenumber, message};
    return local_request(kSmsSend, smstoolgatewaysocket, function, values);
}

int vivaldigateway_local_request(const std::string& vivaldigatewaysocket, std::string_view function,
                                 std::string_view sectionname, std::string_view centralnumber,
                                 std::string_view fourth, std::string_view onoff, std::string_view volume,
                                 std::string_view high, std::string_view low, std::string_view channel,
                                 std::string_view cd, std::string_view track, std::string_view tuner) {
    for (const auto& form : kVivaldiShortForms)
        if (serves(form.row, function)) {
            const Names values[] = {sectionname, centralnumber, form.command, fourth};
            return local_request(form.row, vivaldigatewaysocket, function, values);
        }
    const Names values[] = {sectionname, centralnumber, "1", fourth, onoff, volume, high, low, channel, cd, track,
                            tuner};
    return local_request(kVivaldiSet, vivaldigatewaysocket, function, values);
}

int tutondogateway_local_request(const std::string& tutondogatewaysocket, std::string_view function,
                                 std::string_view sectionname, std::string_view zonenumber, std::string_view command,
                                 std::string_view payload) {
    const Names values[] = {sectionname, command, zonenumber, payload};
    return form_request(kTutondoNames, kTutondoForms, tutondogatewaysocket, function, values);
}

int tutondomondotgateway_local_request(const std::string& tutondomondotgatewaysocket, std::string_view function,
                                       std::string_view sectionname, std::string_view zonenumber,
                                       std::string_view command, std::string_view payload) {
    const Names values[] = {sectionname, command, zonenumber, payload};
    return form_request(kTutondoMondotNames, kTutondoForms, tutondomondotgatewaysocket, function, values);
}

int schedulemanagerutil_local_request(const std::string& socket_path, std::string_view function,
                                      std::string_view object_id) {
    const Names values[] = {object_id};
    return form_request(kScheduleNames, kScheduleForms, socket_path, function, values, kScheduleAnswerTimeout);
}

int technolifedomgateway_local_request(const std::string& technolifedomgatewaysocket, std::string_view function,
                                       std::string_view sectionname, std::string_view deviceid,
                                       std::string_view channelid, std::string_view propertyid,
                                       std::string_view commandtype, std::string_view value) {
    const Names values[] = {sectionname, deviceid, channelid, propertyid, commandtype, value};
    return local_request(kTechnolife, technolifedomgatewaysocket, function, values);
}

int technolifedomgateway_internet_request(const std::string& technolifedomgatewayaddress, int technolifedomgatewayport,
                                          std::string_view function, std::string_view sectionname,
                                          std::string_view devicetype, std::string_view deviceaddress,
                                          std::string_view commandtype, std::string_view portnumber,
                                          std::string_view value) {
    const Names values[] = {sectionname, devicetype, deviceaddress, commandtype, portnumber, value};
    return gwclient::internet_request(kTechnolifeInternet, technolifedomgatewayaddress, technolifedomgatewayport,
                                      function, values);
}

int solvogateway_local_request(const std::string& solvogatewaysocket, std::string_view function,
                               std::string_view sectionname, std::string_view par1, std::string_view par2,
                               std::string_view par3, std::string_view par4, std::string_view par5,
                               std::string_view par6) {
    const Names values[] = {sectionname, par1, par2, par3, par4, par5, par6};
    return form_request(kSolvoNames, kSolvoForms, solvogatewaysocket, function, values);
}

int solvoaudiogateway_local_request(const std::string& solvoaudiogatewaysocket, std::string_view function,
                                    std::string_view sectionname, std::string_view par1, std::string_view par2,
                                    std::string_view par3) {
    const Names values[] = {sectionname, par1, par2, par3};
    return form_request(kSolvoAudioNames, kSolvoAudioForms, solvoaudiogatewaysocket, function, values);
}

int saigateway_local_request(const std::string& saigatewaysocket, std::string_view function,
                             std::string_view sectionname, std::string_view pin, std::string_view partializationid,
                             std::string_view newvalue) {
    const Names values[] = {sectionname, pin, partializationid, newvalue};
    return form_request(kSaiNames, kSaiForms, saigatewaysocket, function, values);
}

int martingateway_local_request(const std::string& martingatewaysocket, std::string_view function,
                                std::string_view sectionname, std::string_view ljcommand, std::string_view ljtype,
                                std::string_view payload) {
    const Names values[] = {sectionname, ljcommand, ljtype, payload};
    return local_request(kMartin, martingatewaysocket, function, values);
}

int echobuspoller_local_request(const std::string& echobuspollersocket, std::string_view function) {
    return local_request(kEchobusPoller, echobuspollersocket, function, {});
}
