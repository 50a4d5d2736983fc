// Every named client of the panel, I/O, SMS, infrared and audio gateways and
// of the schedule manager against a fake gateway: the exact request text of
// each request form, the answer prefix it accepts, and its own failures with
// the log lines that name them (each gateway's file, function and format
// word).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake_gateway.h"
#include "gateway_clients.h"

namespace {

using namespace hvratest;

// All rows share this one path, so only one fake gateway may use it at a time; the loops below
// stop each gateway before the next one starts.
const std::string kRowsSocket = "/tmp/hvra_variables/sockets/gateway.socket";

// One request form of one client, with everything both table tests need to know about it. Rows are
// filled by position, so a new field belongs at the end with a default, as `consecutive` has, or
// every row must change.
struct Row {
    const char* name;
    // Only the request name is left open, so the same call can be made with the name the client
    // serves and with one it does not.
    std::function<int(std::string_view function)> call;  // on kRowsSocket, with fixed values
    const char* function;                                // the name served
    // The line order is the client's own and need not follow the arguments: the tutondo call
    // passes zone 3 before VOLUME, yet the Command line goes out before Zone_Number.
    std::string request;                                 // the text the gateway receives
    std::string prefix;
    // The client's own failures are this number plus an offset, while the number in a readable
    // answer is returned without it: for bentel an unreadable answer gives 1307, and BENG-0013
    // gives 13.
    int base;
    std::string head;          // "<file>-><function>" of the log lines
    // Equal to `head` in all rows but lintronic, whose number and extra-line failures are logged
    // under LINTGatewayutil.
    std::string reply_head;    // the head of the number and extra-line failures
    // This is log text only and sets no digit count: the answers 000 and 0013 are both accepted
    // for every row, whether the word ends in NNN or NNNN.
    std::string format;        // the format word of the prefix failure
    // Kept as a whole line because the wording differs between clients: some name the socket path,
    // some do not, and echobus leaves the function name unquoted.
    std::string open_failure;  // the whole connect-failure line
    std::string not_served;    // the whole not-served line for "SENDNOTHINGDATAGRAM"
    // Set only for the echobus poller.
    bool consecutive = false;  // failures base + 1, 2, 3, 4 instead of 1, 5, 6, 7
};

// The row's code of a failure named by its usual offset (1, 5, 6, 7).
int code(const Row& r, int failure) {
    // Offset 1 is the same in both numberings. With base 1300 an offset of 7 gives 1307; for the
    // consecutive poller with base 1100, offset 5 gives 1102 and 7 gives 1104.
    if (!r.consecutive || failure == 1) return r.base + failure;
    return r.base + failure - 3;
}

// The connect-failure wording most rows share. The edp, hesaevo, pess and echobus rows spell out
// their own line instead.
std::string open_line(const std::string& head, const std::string& gateway, const char* function) {
    return head + " error opening socket " + gateway + " clientside for function '" + function + "'";
}
// The name is fixed here and must stay the one OwnFailuresAndTheirLines passes to the call,
// otherwise no row would find its line.
std::string not_served_line(const std::string& head) {
    return head + " error function 'SENDNOTHINGDATAGRAM' not supported";
}

// Builds the whole table anew on each call. The heads are local strings, but each Row holds its
// own copies, so the result stays valid after the return.
std::vector<Row> rows() {
    const std::string bentel = "BENTELGatewayutil->bentelgateway_local_request";
    const std::string edp = "EDPGatewayutil->edpgateway_local_request";
    const std::string tecnout = "TECNOUTGatewayutil->tecnoutgateway_local_request";
    const std::string securforce = "SECURFORCEGatewayutil->securforcegateway_local_request";
    const std::string pess = "PESSGatewayutil->pessgateway_local_request";
    const std::string hesanx = "HESANXGatewayutil->hesanxgateway_local_request";
    const std::string hesaevo = "HESAEVOGatewayutil->hesaevogateway_local_request";
    const std::string tlsec = "TECHNOLIFEsecGatewayutil->technolifesecgateway_local_request";
    const std::string echobus = "ECHOBUSGatewayutil->echobusgateway_local_request";
    const std::string ibs = "IBSGatewayutil->ibsgateway_request";
    const std::string martin = "MARTINGatewayutil->martingateway_local_request";
    const std::string poller = "FSMCoreEchobusPollerutil->echobuspoller_local_request";
    const std::string lintronic = "LINTRONICGatewayutil->lintronicgateway_local_request";
    const std::string sms = "SMSTOOLGatewayutil->smstoolgateway_local_request";
    const std::string vivaldi = "VIVALDIGatewayutil->vivaldigateway_local_request";
    const std::string tutondo = "TUTONDOGatewayutil->tutondogateway_local_request";
    const std::string mondot = "TUTONDOMondoTGatewayutil->tutondomondotgateway_local_request";
    // All five vivaldi forms get the same full argument list and each sends only the part it
    // needs. The second number, 2, goes out as RC20_Number, Scene_Number or IRCode_Number
    // depending on the form. The Command number is not an argument: it follows from the request
    // name, such as 4 for SENDVIVALDIRECORDIRCODEDATAGRAM.
    auto vivaldi_call = [](std::string_view f) {
        return vivaldigateway_local_request(kRowsSocket, f, "V", "1", "2", "1", "50", "3", "4", "5", "6", "7", "8");
    };
    // Fills in what the vivaldi forms have in common, so the rows below differ only in name and
    // request text. It captures by reference, which holds because it is used only inside rows().
    auto vivaldi_row = [&](const char* function, const std::string& request) {
        return Row{"vivaldi",
                   vivaldi_call,
                   function,
                   request,
                   "VIVG-",
                   900,
                   vivaldi,
                   vivaldi,
                   "VIVG-NNNN",
                   open_line(vivaldi, "VIVALDIGateway", function),
                   not_served_line(vivaldi)};
    };
    const std::string schedule = "ScheduleManagerutil->schedulemanagerutil_local_request";
    // The object id 12 is passed for every form, so the two rows whose request lacks an ObjectID
    // line also show that the client drops it there.
    auto schedule_row = [&](const char* function, const std::string& request) {
        return Row{"schedule manager",
                   [](std::string_view f) { return schedulemanagerutil_local_request(kRowsSocket, f, "12"); },
                   function,
                   request,
                   "HSMG-",
                   2700,
                   schedule,
                   schedule,
                   "HSMG-NNNN",
                   open_line(schedule, "ScheduleManager", function),
                   not_served_line(schedule)};
    };
    // The expected request repeats the name in the spelling the row passes, upper, lower or mixed
    // case, so a client that changed the case before sending would fail its row.
    return {
        // The object id goes only with the reload of one object.
        schedule_row("SCHEDULEMANAGERRUN", "Request: SCHEDULEMANAGERRUN\n\n"),
        schedule_row("ScheduleManagerReloadAllRequest", "Request: ScheduleManagerReloadAllRequest\n\n"),
        schedule_row("SCHEDULEMANAGERRELOADREQUEST", "Request: SCHEDULEMANAGERRELOADREQUEST\nObjectID: 12\n\n"),
        {"bentel",
         [](std::string_view f) { return bentelgateway_local_request(kRowsSocket, f, "KYO", "1234", "ARM", "1"); },
         "SENDBENTELCOMMANDDATAGRAM",
         "Request: SENDBENTELCOMMANDDATAGRAM\nSectionName: KYO\nUserCode: 1234\nCommand: ARM\nPayload: 1\n\n",
         "BENG-", 1300, bentel, bentel, "BENG-NNNN",
         open_line(bentel, "BENTELGateway", "SENDBENTELCOMMANDDATAGRAM"), not_served_line(bentel)},
        {"edp",
         [](std::string_view f) { return edpgateway_local_request(kRowsSocket, f, "EDP1", "3", "120", "4"); },
         "SENDEDPZONECOMMANDDATAGRAM",
         "Request: SENDEDPZONECOMMANDDATAGRAM\nSectionName: EDP1\nCommand: 3\nObjectID: 120\nObjectNUM: 4\n\n",
         "EDPG-", 2800, edp, edp, "EDPG-NNNN",
         edp + " error opening socket '" + kRowsSocket +
             "' EDPGateway clientside for function 'SENDEDPZONECOMMANDDATAGRAM'",
         not_served_line(edp)},
        {"tecnout",
         [](std::string_view f) {
             // The command is a plain word here and goes out unchanged on the Command line, just
             // as the other clients' numbers and letters do.
             return tecnoutgateway_local_request(kRowsSocket, f, "TP", "123456", "ZONE_MANAGEMENT_REQUEST", "0");
         },
         "SENDTECNOUTCOMMANDDATAGRAM",
         "Request: SENDTECNOUTCOMMANDDATAGRAM\nSectionName: TP\nUserCode: 123456\nCommand: ZONE_MANAGEMENT_REQUEST\n"
         "Payload: 0\n\n",
         "TECG-", 1200, tecnout, tecnout, "TECG-NNNN",
         open_line(tecnout, "TECNOUTGateway", "SENDTECNOUTCOMMANDDATAGRAM"), not_served_line(tecnout)},
        {"securforce",
         [](std::string_view f) { return securforcegateway_local_request(kRowsSocket, f, "SF", "T", "55", "1"); },
         "SENDSECURFORCECOMMANDDATAGRAM",
         "Request: SENDSECURFORCECOMMANDDATAGRAM\nSectionName: SF\nCommand: T\nPartitionID: 55\nPayload: 1\n\n",
         "SFG-", 2900, securforce, securforce, "SFG-NNNN",
         open_line(securforce, "SECURFORCEGateway", "SENDSECURFORCECOMMANDDATAGRAM"), not_served_line(securforce)},
        // The partition id rides on the "ObjectID: " line.
        {"hesanx",
         [](std::string_view f) { return hesanxgateway_local_request(kRowsSocket, f, "NX", "NO-HASHCODE", "3C", "41", "03"); },
         "SENDHESANXCOMMANDDATAGRAM",
         "Request: SENDHESANXCOMMANDDATAGRAM\nSectionName: NX\nUserCode: NO-HASHCODE\nCommand: 3C\nObjectID: 41\n"
         "Payload: 03\n\n",
         "HNXG-", 1800, hesanx, hesanx, "HNXG-NNNN",
         open_line(hesanx, "HESANXGateway", "SENDHESANXCOMMANDDATAGRAM"), not_served_line(hesanx)},
        {"hesaevo",
         [](std::string_view f) {
             // This form has both a Header and a Command line; the values follow the order of the
             // tag lines, from the section name EVO to the payload.
             return hesaevogateway_local_request(kRowsSocket, f, "EVO", "1234", "A", "D", "51", "A");
         },
         "SENDHESAEVOCOMMANDDATAGRAM",
         "Request: SENDHESAEVOCOMMANDDATAGRAM\nSectionName: EVO\nUserCode: 1234\nHeader: A\nCommand: D\n"
         "ObjectID: 51\nPayload: A\n\n",
         "HEVOG-", 2500, hesaevo, hesaevo, "HEVOG-NNNN",
         hesaevo + " error opening socket '" + kRowsSocket +
             "' HESAEVOGateway clientside for function 'SENDHESAEVOCOMMANDDATAGRAM'",
         not_served_line(hesaevo)},
        {"technolifesec",
         [](std::string_view f) { return technolifesecgateway_local_request(kRowsSocket, f, "TL", "2", "61", "1"); },
         "SENDTECHNOLIFESECCOMMANDDATAGRAM",
         "Request: SENDTECHNOLIFESECCOMMANDDATAGRAM\nSectionName: TL\nCommand: 2\nPartitionID: 61\nPayload: 1\n\n",
         "TLSG-", 1700, tlsec, tlsec, "TLSG-NNNN",
         open_line(tlsec, "TECHNOLIFEsecGateway", "SENDTECHNOLIFESECCOMMANDDATAGRAM"), not_served_line(tlsec)},
        // The section name comes first, the request word second.
        {"pess",
         [](std::string_view f) { return pessgateway_local_request(kRowsSocket, "P1", f, "77", "1"); },
         "sendpessoutputstatuscommanddatagram",
         "Request: sendpessoutputstatuscommanddatagram\nSectionName: P1\nObjectID: 77\nPayload: 1\n\n",
         "PESG-", 3100, pess, pess, "PESG-NNNN",
         pess + " error opening socket '" + kRowsSocket +
             "' PESSGateway clientside for function 'sendpessoutputstatuscommanddatagram'",
         not_served_line(pess)},
        {"echobus",
         [](std::string_view f) {
             // The last two strings of this row are written out by hand because this client logs
             // the function name without quotes, which open_line and not_served_line would add.
             return echobusgateway_local_request(kRowsSocket, f, "EB", "PDS", "2", "SET", "3", "1");
         },
         "SENDECHOBUSDATAGRAM",
         "Request: SENDECHOBUSDATAGRAM\nSectionName: EB\nDeviceType: PDS\nCardNumber: 2\nCommandType: SET\n"
         "PortNumber: 3\nValue: 1\n\n",
         "ECHG-", 200, echobus, echobus, "ECHG-NNN",
         echobus + " error opening socket ECHOBUSGateway clientside for function SENDECHOBUSDATAGRAM",
         echobus + " error function SENDNOTHINGDATAGRAM not supported"},
        {"martin",
         [](std::string_view f) { return martingateway_local_request(kRowsSocket, f, "LJ", "LOAD", "2", "7|8"); },
         "sendljmartindatagram",
         "Request: sendljmartindatagram\nSectionName: LJ\nLJCommand: LOAD\nLJType: 2\nPayload: 7|8\n\n", "MARG-",
         600, martin, martin, "MARG-NNN", open_line(martin, "MARTINGateway", "sendljmartindatagram"),
         not_served_line(martin)},
        {"echobus poller",
         [](std::string_view f) { return echobuspoller_local_request(kRowsSocket, f); },
         "refreshpollinglist",
         "Request: refreshpollinglist\n\n", "ECHP-", 1100, poller, poller, "ECHP-NNNN",
         open_line(poller, "EchobusPoller", "refreshpollinglist"), not_served_line(poller), true},
        {"ibs",
         [](std::string_view f) {
             // The log head for this row ends in ibsgateway_request, although the function called
             // is ibsgateway_local_request. The heads are literal log text and cannot be derived
             // from the names of the calls.
             return ibsgateway_local_request(kRowsSocket, f, "CAN", "12", "3", "PDS4", "BOOL", "1");
         },
         "SENDIBSSETDATAGRAM",
         "Request: SENDIBSSETDATAGRAM\nSectionName: CAN\nDestinationDevice: 12\nDestinationChannel: 3\n"
         "DestinationType: PDS4\nDataType: BOOL\nPayload: 1\n\n",
         "IBSG-", 1400, ibs, ibs, "IBSG-NNNN", open_line(ibs, "IBSGateway", "SENDIBSSETDATAGRAM"),
         not_served_line(ibs)},
        {"lintronic",
         [](std::string_view f) { return lintronicgateway_local_request(kRowsSocket, f, "IR", "01", "023", "1"); },
         "SENDLINTRONICDATAGRAM",
         "Request: SENDLINTRONICDATAGRAM\nSectionName: IR\nDevice: 01\nCommand: 023\nPayload: 1\n\n", "LINT-",
         1000, lintronic, "LINTGatewayutil->lintronicgateway_local_request", "LINT-NNNN",
         open_line(lintronic, "LINTRONICGateway", "SENDLINTRONICDATAGRAM"), not_served_line(lintronic)},
        {"sms send",
         [](std::string_view f) { return smstoolgateway_local_request(kRowsSocket, f, "GSM", "+39333", "door open"); },
         "SENDSMSTOOLDATAGRAM", "Request: SENDSMSTOOLDATAGRAM\nSectionName: GSM\nTo: +39333\nMsg: door open\n\n",
         "SMST-", 800, sms, sms, "SMST-NNN", open_line(sms, "SMSTOOLGateway", "SENDSMSTOOLDATAGRAM"),
         not_served_line(sms)},
        {"sms receive",
         [](std::string_view f) { return smstoolgateway_local_request(kRowsSocket, f, "GSM", "+39333", "status"); },
         "RecvSmstoolDatagram", "Request: RecvSmstoolDatagram\nFrom: +39333\nMsg: status\n\n", "SMST-", 800, sms,
         sms, "SMST-NNN", open_line(sms, "SMSTOOLGateway", "RecvSmstoolDatagram"), not_served_line(sms)},
        vivaldi_row("SENDVIVALDISETDATAGRAM",
                    "Request: SENDVIVALDISETDATAGRAM\nSectionName: V\nCentralNumber: 1\nCommand: 1\nRC20_Number: 2\n"
                    "RC20_OnOff: 1\nRC20_Volume: 50\nRC20_High: 3\nRC20_Low: 4\nRC20_Channel: 5\nRC20_Cd: 6\n"
                    "RC20_Track: 7\nRC20_Tuner: 8\n\n"),
        vivaldi_row("SENDVIVALDIGETDATAGRAM",
                    "Request: SENDVIVALDIGETDATAGRAM\nSectionName: V\nCentralNumber: 1\nCommand: 2\nRC20_Number: 2\n\n"),
        vivaldi_row("SENDVIVALDIPLAYSCENEDATAGRAM", "Request: SENDVIVALDIPLAYSCENEDATAGRAM\nSectionName: V\n"
                                                    "CentralNumber: 1\nCommand: 3\nScene_Number: 2\n\n"),
        vivaldi_row("SENDVIVALDIRECORDIRCODEDATAGRAM", "Request: SENDVIVALDIRECORDIRCODEDATAGRAM\nSectionName: V\n"
                                                       "CentralNumber: 1\nCommand: 4\nIRCode_Number: 2\n\n"),
        vivaldi_row("sendvivaldiplayircodedatagram", "Request: sendvivaldiplayircodedatagram\nSectionName: V\n"
                                                     "CentralNumber: 1\nCommand: 5\nIRCode_Number: 2\n\n"),
        {"tutondo set",
         [](std::string_view f) { return tutondogateway_local_request(kRowsSocket, f, "MR", "3", "VOLUME", "40"); },
         "SENDTUTONDOSETDATAGRAM",
         "Request: SENDTUTONDOSETDATAGRAM\nSectionName: MR\nCommand: VOLUME\nZone_Number: 3\nPayload: 40\n\n",
         "TUTG-", 1500, tutondo, tutondo, "TUTG-NNNN",
         open_line(tutondo, "TUTONDOGateway", "SENDTUTONDOSETDATAGRAM"), not_served_line(tutondo)},
        {"tutondo get",
         [](std::string_view f) { return tutondogateway_local_request(kRowsSocket, f, "MR", "3", "VOLUME", "40"); },
         "SENDTUTONDOGETDATAGRAM", "Request: SENDTUTONDOGETDATAGRAM\nSectionName: MR\nCommand: VOLUME\nZone_Number: 3\n\n",
         "TUTG-", 1500, tutondo, tutondo, "TUTG-NNNN",
         open_line(tutondo, "TUTONDOGateway", "SENDTUTONDOGETDATAGRAM"), not_served_line(tutondo)},
        {"mondot set",
         [](std::string_view f) { return tutondomondotgateway_local_request(kRowsSocket, f, "MT", "2", "MUTE", "1"); },
         "SENDTUTONDOSETDATAGRAM",
         "Request: SENDTUTONDOSETDATAGRAM\nSectionName: MT\nCommand: MUTE\nZone_Number: 2\nPayload: 1\n\n", "TUTG-",
         1500, mondot, mondot, "TUTG-NNNN", open_line(mondot, "TUTONDOMondoTGateway", "SENDTUTONDOSETDATAGRAM"),
         not_served_line(mondot)},
        {"mondot get",
         [](std::string_view f) { return tutondomondotgateway_local_request(kRowsSocket, f, "MT", "2", "MUTE", "1"); },
         "SENDTUTONDOGETDATAGRAM", "Request: SENDTUTONDOGETDATAGRAM\nSectionName: MT\nCommand: MUTE\nZone_Number: 2\n\n",
         "TUTG-", 1500, mondot, mondot, "TUTG-NNNN",
         open_line(mondot, "TUTONDOMondoTGateway", "SENDTUTONDOGETDATAGRAM"), not_served_line(mondot)},
    };
}

// Prepares only the directory of the socket path. The gateways are started inside the tests,
// because some steps need the path without a listener.
class GatewayRows : public testing::Test {
protected:
    void SetUp() override { make_dirs("/tmp/hvra_variables/sockets"); }
};

// Looks for the complete line and not just a part of it: the text must follow the "[hvrad] " tag
// directly and be followed at once by an escape sequence (\33 is ESC in octal). Extra words at
// either end make it false, which a plain find of the line would miss.
bool logged(const std::string& console, const std::string& line) {
    return console.find("[hvrad] " + line + "\33[") != std::string::npos;
}

// Runs every row against five answers, two readable and three not. Each answer gets its own
// gateway and its own call, so a failure is traced to one row and one answer.
TEST_F(GatewayRows, EachRequestFormSendsItsTagLinesAndReadsItsPrefix) {
    for (const auto& r : rows()) {
        SCOPED_TRACE(std::string(r.name) + " " + r.function);
        // The foreign prefix must differ from the row's own, or the refusal case would be a valid
        // answer. No row uses EIBG- at present, so EIBG- is what they all get; the other choice
        // matters once such a row is added.
        const std::string other = r.prefix == "EIBG-" ? "DBMG-" : "EIBG-";
        // The table is built inside the loop because the answers and expected lines contain the
        // row's prefix, heads and function name. The answer 0013 must give 13, so the digits are
        // read as decimal; octal would give 11. The three refused answers fail on the prefix, on a
        // character after the digits and on a second line, and all share offset 7.
        const struct {
            std::string answer;
            int result;
            // Compared as a part of the output, so it may start or stop in mid-line; the
            // extra-line case ends before the gateway's name. The '\\n' in that case is a
            // backslash and an n in the log, not a line break.
            std::string line;  // the failure line, "" for none
        } answers[] = {
            {"Response Status: " + r.prefix + "000\n\n", 0, ""},
            {"Response Status: " + r.prefix + "0013\n", 13, ""},
            {"Response Status: " + other + "000\n\n", code(r, 7),
             " response not in the " + r.format + " format for function '" + r.function + "'"},
            {"Response Status: " + r.prefix + "000x\n", code(r, 7),
             r.reply_head + " error strtol with error 'Invalid argument' for function '" + r.function + "'"},
            {"Response Status: " + r.prefix + "000\nPayload: 1\n", code(r, 7),
             r.reply_head + " strtok parsing '\\n' response tag failed, not a well formed response from "},
        };
        for (const auto& a : answers) {
            SCOPED_TRACE(a.answer);
            // A fresh gateway for each answer starts with no recorded requests, so the comparison
            // below also proves that the call sent exactly one.
            FakeGateway gateway;
            // A fatal failure inside start() only leaves start(); the macro is what ends the test
            // here, before a call is made to a gateway that is not there.
            ASSERT_NO_FATAL_FAILURE(gateway.start(kRowsSocket, a.answer));
            int result = -1;
            const std::string console = capture_stdout([&] { result = r.call(r.function); });
            EXPECT_EQ(result, a.result);
            if (a.line.empty()) {
                // A readable answer must leave the log silent, also when its number is not 0: a
                // code sent by the gateway is not a failure of the client.
                EXPECT_EQ(console, "");
            } else {
                EXPECT_NE(console.find(a.line), std::string::npos) << console;
            }
            // The request must have arrived before the list is read, so this check stays ahead of
            // the comparison.
            ASSERT_TRUE(gateway.received(1));
            // Checked for the refused answers as well, since what the client sends cannot depend
            // on what comes back.
            EXPECT_EQ(gateway.requests(), std::vector<std::string>{r.request});
            gateway.stop();
        }
    }
}

// Covers the two failures in which no request is sent: no gateway to connect to, then a gateway
// that is there but a name the client refuses.
TEST_F(GatewayRows, OwnFailuresAndTheirLines) {
    for (const auto& r : rows()) {
        SCOPED_TRACE(std::string(r.name) + " " + r.function);
        int result = -1;
        // This call has to come before the gateway is started, and it relies on the previous row's
        // gateway having been stopped; with a listener on the path the connect would succeed.
        std::string console = capture_stdout([&] { result = r.call(r.function); });
        // For example 2705 for the schedule manager, but 1102 for the poller with its consecutive
        // codes.
        EXPECT_EQ(result, code(r, 5));
        EXPECT_TRUE(logged(console, r.open_failure)) << console;

        FakeGateway gateway;
        // The gateway is ready to answer with success, so a client that did send the unknown name
        // would return 0 and not the expected code.
        ASSERT_NO_FATAL_FAILURE(gateway.start(kRowsSocket, "Response Status: " + r.prefix + "000\n"));
        console = capture_stdout([&] { result = r.call("SENDNOTHINGDATAGRAM"); });
        // Offset 1 gives base + 1 in both numberings, such as 1301 for bentel and 1101 for the
        // poller.
        EXPECT_EQ(result, code(r, 1));
        EXPECT_TRUE(logged(console, r.not_served)) << console;
        // The connection was opened, and closed with nothing sent.
        ASSERT_TRUE(gateway.received(1));
        // One empty entry stands for a connection without data; an empty list would mean that no
        // connection was made. A client that judged the name before connecting would therefore
        // fail here.
        EXPECT_EQ(gateway.requests(), std::vector<std::string>{""});
        gateway.stop();
    }
}

// The TECHNOLIFEdom and Elkron clients send any request word: their
// gateways judge it, so no name of theirs answers base + 1.
TEST_F(GatewayRows, ClientsThatSendAnyRequestWord) {
    // These clients have no not-served line and so do not fit Row; this smaller table holds just
    // what their two checks need.
    const struct {
        const char* name;
        std::function<int(std::string_view function)> call;
        std::string request;  // the text the gateway receives for "SENDOTHERDATAGRAM"
        // The elkron case has the same prefix and base as the lintronic row above, LINT- and 1000,
        // so its codes alone do not tell the two clients apart.
        std::string prefix;
        int base;
        // The technolifedom line has the function name without quotes, the elkron line with them.
        std::string open_failure;
    } cases[] = {
        {"technolifedom",
         [](std::string_view f) {
             // The three ids 5, 6 and 7 are all different, so swapping two of them would show in
             // the request text.
             return technolifedomgateway_local_request(kRowsSocket, f, "TLD1", "5", "6", "7", "SET", "1");
         },
         "Request: SENDOTHERDATAGRAM\nSectionName: TLD1\nDeviceID: 5\nChannelID: 6\nPropertyID: 7\n"
         "CommandType: SET\nValue: 1\n\n",
         "TLDG-", 2100,
         "TECHNOLIFEdomGatewayutil->technolifedomgateway_local_request error opening socket TECHNOLIFEdomGateway "
         "clientside for function SENDOTHERDATAGRAM"},
        {"elkron",
         [](std::string_view f) { return elkrongateway_local_request(kRowsSocket, f, "IR", "01", "023", "1"); },
         "Request: SENDOTHERDATAGRAM\nSectionName: IR\nDevice: 01\nCommand: 023\nPayload: 1\n\n", "LINT-", 1000,
         "ELKRONGatewayutil->elkrongateway_local_request error opening socket ELKRONGateway clientside for function "
         "'SENDOTHERDATAGRAM'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        // Called without a gateway first, as in the test above, so the result is base + 5: 2105
        // and 1005.
        std::string console = capture_stdout([&] { result = c.call("SENDOTHERDATAGRAM"); });
        EXPECT_EQ(result, c.base + 5);
        EXPECT_TRUE(logged(console, c.open_failure)) << console;

        FakeGateway gateway;
        // The answer carries 13 and not 0, so the result below can only match if the number was
        // really read from the answer.
        ASSERT_NO_FATAL_FAILURE(gateway.start(kRowsSocket, "Response Status: " + c.prefix + "0013\n"));
        console = capture_stdout([&] { result = c.call("SENDOTHERDATAGRAM"); });
        EXPECT_EQ(result, 13);
        EXPECT_EQ(console, "");
        ASSERT_TRUE(gateway.received(1));
        // The name that no table lists arrives unchanged, which shows that the client did not
        // judge it.
        EXPECT_EQ(gateway.requests(), std::vector<std::string>{c.request});
        gateway.stop();
    }
}

}  // namespace
