// The named clients of the panel, I/O, SMS, infrared and audio gateways: each
// is its gateway's row of the one gateway client (gateway_request_client.h) and a
// call. They return the gateway's number, or the client's failures in the
// gateway's block (base + 1, 5, 6, 7); arguments are in the order the
// gateway's callers pass them, whatever the order of the tag lines.
#pragma once

#include <string>
#include <string_view>

// Alarm panels.
int bentelgateway_local_request(const std::string& bentelgatewaysocket, std::string_view function,
                                std::string_view sectionname, std::string_view usercode, std::string_view command,
                                std::string_view payload);
int edpgateway_local_request(const std::string& edpgatewaysocket, std::string_view function,
                             std::string_view sectionname, std::string_view command, std::string_view objectid,
                             std::string_view objectnum);
int tecnoutgateway_local_request(const std::string& tecnoutgatewaysocket, std::string_view function,
                                 std::string_view sectionname, std::string_view usercode, std::string_view command,
                                 std::string_view payload);
int securforcegateway_local_request(const std::string& securforcegatewaysocket, std::string_view function,
                                    std::string_view sectionname, std::string_view command,
                                    std::string_view partitionid, std::string_view payload);
// The section name comes before the function here, as the PESS callers pass it.
int pessgateway_local_request(const std::string& pessgatewaysocket, std::string_view sectionname,
                              std::string_view function, std::string_view objectid, std::string_view payload);

// The partition (area or zone) id goes on the "ObjectID: " line.
int hesanxgateway_local_request(const std::string& hesanxgatewaysocket, std::string_view function,
                                std::string_view sectionname, std::string_view usercode, std::string_view command,
                                std::string_view partitionid, std::string_view payload);
int hesaevogateway_local_request(const std::string& hesaevogatewaysocket, std::string_view function,
                                 std::string_view sectionname, std::string_view usercode, std::string_view header,
                                 std::string_view command, std::string_view partitionid, std::string_view payload);
int technolifesecgateway_local_request(const std::string& technolifesecgatewaysocket, std::string_view function,
                                       std::string_view sectionname, std::string_view command,
                                       std::string_view partitionid, std::string_view payload);

// Automation, I/O, infrared and SMS.
int echobusgateway_local_request(const std::string& echobusgatewaysocket, std::string_view function,
                                 std::string_view sectionname, std::string_view devicetype,
                                 std::string_view cardnumber, std::string_view commandtype,
                                 std::string_view portnumber, std::string_view value);
// The same over TCP (nothing calls it: no build runs the ECHOBUS gateway's
// body, and it would serve a local socket).
int echobusgateway_internet_request(const std::string& echobusgatewayaddress, int echobusgatewayport,
                                    std::string_view function, std::string_view sectionname,
                                    std::string_view devicetype, std::string_view cardnumber,
                                    std::string_view commandtype, std::string_view portnumber,
                                    std::string_view value);
int ibsgateway_local_request(const std::string& ibsgatewaysocket, std::string_view function,
                             std::string_view sectionname, std::string_view destinationdevice,
                             std::string_view destinationchannel, std::string_view destinationtype,
                             std::string_view datatype, std::string_view payload);
int lintronicgateway_local_request(const std::string& lintronicgatewaysocket, std::string_view function,
                                   std::string_view sectionname, std::string_view device, std::string_view command,
                                   std::string_view payload);
// Any request name (none is tested), with the infrared gateway's tags; a "LINT-" answer.
int elkrongateway_local_request(const std::string& elkrongatewaysocket, std::string_view function,
                                std::string_view sectionname, std::string_view device, std::string_view command,
                                std::string_view payload);
// SENDSMSTOOLDATAGRAM sends the section, the number as "To: " and the
// message; RECVSMSTOOLDATAGRAM the number as "From: " and the message, no section.
int smstoolgateway_local_request(const std::string& smstoolgatewaysocket, std::string_view function,
                                 std::string_view sectionname, std::string_view phonenumber,
                                 std::string_view message);

// Audio. `fourth` is the RC20 number (set, get), the scene number (play
// scene) or the IR code number (record, play IR code); the values after it
// go only with the set request.
int vivaldigateway_local_request(const std::string& vivaldigatewaysocket, std::string_view function,
                                 std::string_view sectionname, std::string_view centralnumber,
                                 std::string_view fourth, std::string_view onoff, std::string_view volume,
                                 std::string_view high, std::string_view low, std::string_view channel,
                                 std::string_view cd, std::string_view track, std::string_view tuner);
// SENDTUTONDOSETDATAGRAM sends the payload; SENDTUTONDOGETDATAGRAM does not.
int tutondogateway_local_request(const std::string& tutondogatewaysocket, std::string_view function,
                                 std::string_view sectionname, std::string_view zonenumber, std::string_view command,
                                 std::string_view payload);
int tutondomondotgateway_local_request(const std::string& tutondomondotgatewaysocket, std::string_view function,
                                       std::string_view sectionname, std::string_view zonenumber,
                                       std::string_view command, std::string_view payload);

// The schedule manager's socket: SCHEDULEMANAGERRUN and
// SCHEDULEMANAGERRELOADALLREQUEST alone, SCHEDULEMANAGERRELOADREQUEST with
// the "ObjectID: " line (`object_id` is sent only with it). The manager's
// HSMG number, or 2701 another name, 2705 no connection, 2706 send failed,
// 2707 no answer or one not in the "HSMG-NNNN" form.
int schedulemanagerutil_local_request(const std::string& socket_path, std::string_view function,
                                      std::string_view object_id = {});

// TECHNOLIFEdom: SENDTECHNOLIFEdomDATAGRAM with its six values. The gateway
// reads the request word itself. Its number, or 2105, 2106, 2107.
int technolifedomgateway_local_request(const std::string& technolifedomgatewaysocket, std::string_view function,
                                       std::string_view sectionname, std::string_view deviceid,
                                       std::string_view channelid, std::string_view propertyid,
                                       std::string_view commandtype, std::string_view value);
// The same over TCP, with the device type, device address and port number
// lines of its own; no process of the suite serves this form.
int technolifedomgateway_internet_request(const std::string& technolifedomgatewayaddress, int technolifedomgatewayport,
                                          std::string_view function, std::string_view sectionname,
                                          std::string_view devicetype, std::string_view deviceaddress,
                                          std::string_view commandtype, std::string_view portnumber,
                                          std::string_view value);

// The Solvo and Solvo audio gateways: each request takes the section and as
// many of par1.. as it has tag lines; the rest are not sent. Their numbers,
// or 2001, 2005, 2006, 2007 (Solvo) and 2301, 2305, 2306, 2307 (audio).
int solvogateway_local_request(const std::string& solvogatewaysocket, std::string_view function,
                               std::string_view sectionname, std::string_view par1 = {}, std::string_view par2 = {},
                               std::string_view par3 = {}, std::string_view par4 = {}, std::string_view par5 = {},
                               std::string_view par6 = {});
int solvoaudiogateway_local_request(const std::string& solvoaudiogatewaysocket, std::string_view function,
                                    std::string_view sectionname, std::string_view par1 = {},
                                    std::string_view par2 = {}, std::string_view par3 = {});

// The SAI gateway: the set and align requests carry the PIN, the
// partialization and the new value; the others the PIN alone. Its number,
// or 2201, 2205, 2206, 2207. The PIN goes into no log line.
int saigateway_local_request(const std::string& saigatewaysocket, std::string_view function,
                             std::string_view sectionname, std::string_view pin, std::string_view partializationid = {},
                             std::string_view newvalue = {});

// The lighting desk: SENDLJMARTINDATAGRAM. Its number, or 601, 605, 606, 607.
int martingateway_local_request(const std::string& martingatewaysocket, std::string_view function,
                                std::string_view sectionname, std::string_view ljcommand, std::string_view ljtype,
                                std::string_view payload);
// The ECHOBUS poller: REFRESHPOLLINGLIST alone. Its ECHP number, or 1101
// another name, 1102 no connection, 1103 send failed, 1104 no answer or one
// not in the "ECHP-NNNN" form.
int echobuspoller_local_request(const std::string& echobuspollersocket, std::string_view function);
