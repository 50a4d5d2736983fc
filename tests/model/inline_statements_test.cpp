// The composed statements of the inline object-model writes, golden: for
// every row a request and the exact text posted, with quotes doubled, numbers
// read by their leading digits, Ids refused, the FIFO limit counted as the
// FIFO sees it, and the swapper table as a quoted identifier.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dbsettings_core.h"
#include "dbsettings_swapper.h"
#include "fsmcore_requests.h"
#include "inline_statements.h"

namespace {

using inlinesql::Refusal;

// Builds the parameter list that compose and progress_line take from the strings a table row owns.
// The result holds views, not copies, so the vector passed in must outlive every use of them. The
// loops below meet this because their rows stay alive for the whole iteration.
std::vector<std::string_view> views(const std::vector<std::string>& params) {
    // The braces pick the vector's iterator-range constructor, as a string iterator does not
    // convert to a string_view. Each element becomes one view in the same order, so slot numbers
    // in the views match those in the row. An empty vector gives an empty list, which is how
    // requests without parameters are called.
    return {params.begin(), params.end()};
}

// One expectation: the request, its parameters in slot order and the texts that compose must
// return for them. A request may have several rows when its parameters select different
// statements. UPDATEINTEGRATORSTATUS has three, for an MSP that is given, left out by "NO-CHANGE",
// and written as the plain word "no-change".
struct Golden {
    // Serves both as the lookup key handed to compose and as the mark of coverage for its row. It
    // is a view, so the characters behind it must live as long as the table does.
    std::string_view request;
    // Raw values as a caller sends them, before quoting or number parsing. The slot order belongs
    // to the request and the Id is not always first: DELETERUNNINGPENDINGREQUESTS takes the caller
    // and then the object, and UPDATETUTONDOSOURCESTATEOBJECTSTATUS takes the value and then the
    // program number. Some slots are counted but leave no trace in the text, such as the "987" of
    // DELETETRACKFORCED.
    std::vector<std::string> params;
    // Expected texts in posting order, each with its closing line feed. Order is part of the
    // expectation: DELETEREQUESTRESPONSE with "1" and "2" must remove response 2 first and request
    // 1 second. An empty list means that the request is accepted and writes nothing, as for
    // UPDATETECNOUTZONEIDSTATUS, which differs from a refusal.
    std::vector<std::string> statements;
};

// Expected text of the plain value write, with spaces round the equals signs, an unquoted Id and a
// closing semicolon. The helper does no escaping: the literal has to arrive with its outer quotes
// and its inner quotes doubled, so that the row itself spells out what compose should have
// produced.
std::string set_value(const std::string& id, const std::string& literal) {
    // For Id "12" and literal "'O''N'" the text ends in CURRENT_VALUE = 'O''N' WHERE ID = 12; and
    // a line feed. The Id goes in as given, so a row testing leading zeros passes "004" as
    // parameter but "4" here. RefusalsComposeNothing also measures this text, so a change in its
    // wording moves the lengths used there.
    return "UPDATE HVRAD_OBJECT SET CURRENT_VALUE = " + literal + " WHERE ID = " + id + ";\n";
}

// The bus families' value and status-id shapes.
std::string current_value(const std::string& id, const std::string& literal) {
    // Differs from set_value in having no spaces round the equals signs and no semicolon, while
    // the Id is still unquoted. The comparison is made character by character, so the helpers
    // cannot stand in for one another even though the SQL would mean the same. Literal "'it''s'"
    // with Id "40" gives CURRENT_VALUE='it''s' WHERE ID=40.
    return "UPDATE HVRAD_OBJECT SET CURRENT_VALUE=" + literal + " WHERE ID=" + id + "\n";
}
// Takes the status first and the Id second, the reverse of the value helpers. Both are strings, so
// swapped arguments would compile and only show up as a failed comparison. In the Tutondo rows the
// UPDATE requests expect status 2 and the RESET requests status 1, although neither number is
// among the parameters sent.
std::string status_id(const std::string& status, const std::string& id) {
    // Adds the quotes round both values itself, unlike the value helpers, which receive a finished
    // literal. The arguments must therefore be bare and free of quotes: status_id("2", "40") gives
    // STATUS_ID='2' WHERE ID='40' and a line feed, with no semicolon.
    return "UPDATE HVRAD_OBJECT SET STATUS_ID='" + status + "' WHERE ID='" + id + "'\n";
}

// The write-backs' value shape: the literal as composed, the Id quoted.
std::string writeback(const std::string& id, const std::string& literal) {
    // Its rows show how numbers are read before they are quoted. Hexadecimal rows turn "1A" into
    // 26 (1 x 16 + 10), "3g" into 3 and "zz" into 0. Decimal rows stop at the first character that
    // is no digit, so "1A" gives 1, "0x10" gives 0 and "1.9" gives 1. Real rows keep two decimals,
    // so "-3.14159" gives -3.14 and "21.5" gives 21.50. The literal passed here is the already
    // converted result.
    return "UPDATE HVRAD_OBJECT SET CURRENT_VALUE=" + literal + " WHERE ID='" + id + "'\n";
}

// The tail of the statement that sets the flag, without UPDATE and the table name, because the two
// tests that use it expect different tables in front. It must stay defined above kGolden: objects
// in one source file are initialised in order of definition, and the table's initialiser reads
// this string. Moved below, it would be read before it was constructed.
const std::string kSwapperFlag = "SET VALUE = '1' WHERE NAME = 'HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG';\n";

// clang-format off
const std::vector<Golden> kGolden = {
    // ---- Object values and states ----
    {fsmreq::UPDATEEIBGROUPOBJECTSTATUS, {"1", "21.5"}, {set_value("1", "'21.5'")}},
    {fsmreq::UPDATEEIBOBJECTSTATUS, {"12", "O'N", "7"},
     {set_value("12", "'O''N'"),
      "UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'O''N' WHERE TYPE = 'EIBGROUP' COLLATE NOCASE AND ID <> 7 AND ID IN "
      "(SELECT R.CHILDOBJ_ID FROM HVRAD_OBJECT_RELATION R WHERE R.PARENTOBJ_ID = 12 AND R.ACCESS_MODE = "
      "'READ-WRITE');\n"}},
    {fsmreq::UPDATELOGICCONDITIONOBJECTVALUE, {"2", "1"}, {set_value("2", "'1'")}},
    {fsmreq::UPDATELOGICOBJECTVALUE, {"3", "it's 'on'"}, {set_value("3", "'it''s ''on'''")}},
    // An Id with leading zeros names the row of its value.
    {fsmreq::UPDATECLOCKOBJECTSTATUS, {"004", "08:00"}, {set_value("4", "'08:00'")}},
    {fsmreq::UPDATETIMESETOBJECTSTATUS, {"5", "ACTIVE"}, {set_value("5", "'ACTIVE'")}},
    {fsmreq::UPDATESCENARIOOBJECTSTATUS, {"11", "2x"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID = 2 WHERE ID = 11;\n"}},
    {fsmreq::UPDATETECNOALARMCENTRALSTATUS, {"6", "ARMED"}, {set_value("6", "'ARMED'")}},
    {fsmreq::UPDABENTELCENTRALSTATUS, {"7", "DISARMED"}, {set_value("7", "'DISARMED'")}},
    {fsmreq::RESETEIBDEVICESURRENTSTATE, {}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='0' WHERE TYPE='EIBDEVICE'\n"}},
    {fsmreq::UPDATEEIBDEVICESURRENTSTATE, {"31", "3"}, {set_value("31", "'3'")}},
    {fsmreq::UPDATEPBXELEMENTSURRENTSTATE, {"32", "it's"}, {set_value("32", "'it''s'")}},
    {fsmreq::UPDATECLIENTBROWSERSTATUS, {"33", "{\"url\":\"/it's\"[COMMA] \"timestamp\":1}"},
     {set_value("33", "'{\"url\":\"/it''s\"[COMMA] \"timestamp\":1}'")}},
    {fsmreq::UPDATEABBMACREADERSTATUS, {"12", "TAG-7", "3"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'TAG-7', STATUS_ID = 3 WHERE ID = 12;\n"}},
    // A room keeps the status it leaves; "6" returns to the kept one.
    {fsmreq::UPDATEABBMACENVIRONMENTOBJECTSTATUS, {"21", "2", "5"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '5', STATUS_ID = '2' WHERE ID = 21;\n"}},
    {fsmreq::UPDATEABBMACENVIRONMENTOBJECTSTATUS, {"21", "2", "6"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '2', STATUS_ID = '2' WHERE ID = 21;\n"}},
    {fsmreq::UPDATEINTEGRATORSTATUS, {"13", "5.5", "4.5", "1.0"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '5.5', MIN_VALUE = '4.5', MSP = '1.0' WHERE ID = 13;\n"}},
    // f(t) "NO-CHANGE" keeps MSP; the word in another case is a value.
    {fsmreq::UPDATEINTEGRATORSTATUS, {"13", "5.5", "4.5", "NO-CHANGE"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '5.5', MIN_VALUE = '4.5' WHERE ID = 13;\n"}},
    {fsmreq::UPDATEINTEGRATORSTATUS, {"13", "5.5", "4.5", "no-change"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '5.5', MIN_VALUE = '4.5', MSP = 'no-change' WHERE ID = 13;\n"}},
    {fsmreq::UPDATEADDERSTATUS, {"8", "42"}, {set_value("8", "'42'")}},
    {fsmreq::UPDATETRACKFLAGONREAD, {"15", "1"}, {"UPDATE HVRAD_OBJECT SET TRACK_FLAG = 1 WHERE ID = 15;\n"}},
    {fsmreq::RESETTRACKFLAGONREAD, {"16", "0"}, {"UPDATE HVRAD_OBJECT SET TRACK_FLAG = 0 WHERE ID = 16;\n"}},
    {fsmreq::UPDATECOMBINATORIALMATHOBJECTVALUE, {"9", "7.25"}, {set_value("9", "'7.25'")}},
    {fsmreq::RESETCOMBINATORIALMATHOBJECTVALUE, {"17"}, {set_value("17", "'0'")}},
    {fsmreq::UPDATETRIGGEROBJECTVALUE, {"19", "it's on"}, {set_value("19", "'it''s on'")}},
    // A value written to break out of its literal stays a value.
    {fsmreq::UPDATECUSTOMSCRIPTOBJECTVALUE, {"10", "x'); DELETE FROM HVRAD_OBJECT; --"},
     {set_value("10", "'x''); DELETE FROM HVRAD_OBJECT; --'")}},
    // The quote of a zone value is doubled; the IBS mark sets 2 whatever it is given.
    {fsmreq::UPDATEECHOBUSZONESTATUS, {"61", "it's"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='it''s' WHERE ID=61\n"}},
    {fsmreq::UPDATEECHOBUSCHANNELSTATUS, {"62", "1"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='1' WHERE ID=62\n"}},
    {fsmreq::UPDATEVIRTUALOBJECTSTATUS, {"63", "x"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='x' WHERE ID=63\n"}},
    {fsmreq::UPDATETECNOUTZONESTATUS, {"64", "5"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='5' WHERE ID=64\n"}},
    {fsmreq::UPDATETECNOUTPROGRAMSTATUS, {"65", "6"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='6' WHERE ID=65\n"}},
    {fsmreq::UPDATETECNOUTOUTPUTSTATUS, {"66", "7"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='7' WHERE ID=66\n"}},
    {fsmreq::UPDATEBENTELZONESTATUS, {"80", "1"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='1' WHERE ID=80\n"}},
    {fsmreq::UPDATEBENTELPARTITIONSTATUS, {"81", "2"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='2' WHERE ID=81\n"}},
    {fsmreq::UPDATEBENTELOUTPUTSTATUS, {"82", "0"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='0' WHERE ID=82\n"}},
    {fsmreq::UPDATEBENTELCENTRALWARNINGSTATUS, {"83", "4"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='4' WHERE ID=83\n"}},
    {fsmreq::UPDATEBENTELZONEIDSTATUS, {"80", "2"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID=80\n"}},
    {fsmreq::UPDATEBENTELPARTITIONIDSTATUS, {"81", "2'"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2''' WHERE ID=81\n"}},
    {fsmreq::UPDATEBENTELOUTPUTIDSTATUS, {"82", "2"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID=82\n"}},
    {fsmreq::UPDATEBENTELCENTRALWARNINGIDSTATUS, {"83", "1"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID=83\n"}},
    {fsmreq::RESETBENTELZONEIDSTATUS, {}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE TYPE='BENTEL_ZONE'\n"}},
    {fsmreq::RESETBENTELPARTITIONIDSTATUS, {}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE TYPE='BENTEL_AREA'\n"}},
    {fsmreq::RESETBENTELOUTPUTIDSTATUS, {"82"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='82'\n"}},
    {fsmreq::RESETBENTELCENTRALWARNINGIDSTATUS, {},
     {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE TYPE='BENTEL_CENTRALWARNING'\n"}},
    // EDP ids are placed as sent, quoted.
    {fsmreq::UPDATEEDPPANELSTATUS, {"90", "3"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='3' WHERE ID='90'\n"}},
    {fsmreq::UPDATEEDPPANELSTATUSID, {"90", "2"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='90'\n"}},
    {fsmreq::UPDATEEDPAREASTATUS, {"091", "1"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='1' WHERE ID='091'\n"}},
    {fsmreq::UPDATEEDPAREASTATUSID, {"91", "1"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='91'\n"}},
    {fsmreq::UPDATEEDPZONESTATUS, {"9'2", "0"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='0' WHERE ID='9''2'\n"}},
    {fsmreq::UPDATEEDPZONESTATUSID, {"92", "2"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='92'\n"}},
    {fsmreq::UPDATEEDPPANELFLAGSTATUS, {"93", "5"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='5' WHERE ID='93'\n"}},
    {fsmreq::UPDATEEDPPANELFLAGSTATUSID, {"93", "1"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='93'\n"}},
    {fsmreq::RESETEDPALLSTATUSID, {},
     {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE TYPE IN ('EDP_PANEL', 'EDP_AREA', 'EDP_ZONE')\n"}},
    // Securforce bytes come in hexadecimal and are stored in decimal, a
    // zone's status-byte child keeps the text; no hexadecimal digit is 0.
    {fsmreq::UPDATESECURFORCEZONESTATUS, {"40", "14"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='20' WHERE ID='40'\n"}},
    {fsmreq::UPDATESECURFORCEZONESTATUSBYTESTATUS, {"041", "1'4"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='1''4' WHERE ID='41'\n"}},
    {fsmreq::UPDATESECURFORCEZONEALARMSTATUS, {"42", "3"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='3' WHERE ID='42'\n"}},
    {fsmreq::UPDATESECURFORCEZONEOPENSTATUS, {"43", "x'"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='0' WHERE ID='43'\n"}},
    {fsmreq::UPDATESECURFORCEPARTITIONSTATUS, {"44", "Ff"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='255' WHERE ID='44'\n"}},
    {fsmreq::UPDATESECURFORCEPARTITIONREADYSTATUS, {"45", "1"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='1' WHERE ID='45'\n"}},
    {fsmreq::UPDATESECURFORCEPARTITIONANOMALYSTATUS, {"46", "0"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='0' WHERE ID='46'\n"}},
    {fsmreq::UPDATESECURFORCEPARTITIONEXCLZONESSTATUS, {"47", "1"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='1' WHERE ID='47'\n"}},
    {fsmreq::UPDATESECURFORCEPARTITIONP1STATUS, {"48", "1"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='1' WHERE ID='48'\n"}},
    {fsmreq::UPDATESECURFORCEPARTITIONP2STATUS, {"49", "10"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='16' WHERE ID='49'\n"}},
    {fsmreq::UPDATESECURFORCEPARTITIONTOTSTATUS, {"50", "0x1a"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='26' WHERE ID='50'\n"}},
    {fsmreq::UPDATESECURFORCEPARTITIONALARMSTATUS, {"51", "1"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='1' WHERE ID='51'\n"}},
    {fsmreq::UPDATESECURFORCECENTRALWARNINGSTATUS, {"52", "c"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='12' WHERE ID='52'\n"}},
    {fsmreq::RESETALLSECURFORCEPARTITIONIDSTATUSID, {},
     {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE TYPE='SECURFORCE_AREA'\n",
      "UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE TYPE='SECURFORCE_PARTITION_CHILD' AND MSP IN "
      "('SECURFORCE_PARTITION_P1', 'SECURFORCE_PARTITION_P2', 'SECURFORCE_PARTITION_TOT')\n"}},
    {fsmreq::UPDATESECURFORCEPARTITIONIDSTATUSID, {"7", "2'"},
     {"UPDATE HVRAD_OBJECT SET STATUS_ID='2''' WHERE ID='7'\n",
      "UPDATE HVRAD_OBJECT SET STATUS_ID='2''' WHERE ID IN ( SELECT CHILDOBJ_ID FROM HVRAD_OBJECT_RELATION WHERE "
      "PARENTOBJ_ID='7' AND RELATION_WEB_TIPOLOGY IN ( 'SECURFORCE_PARTITIONP1_RELATION', "
      "'SECURFORCE_PARTITIONP2_RELATION', 'SECURFORCE_PARTITIONTOT_RELATION') );\n"}},
    {fsmreq::RESETSECURFORCEPARTITIONIDSTATUSID, {"7"},
     {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='7'\n",
      "UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID IN ( SELECT CHILDOBJ_ID FROM HVRAD_OBJECT_RELATION WHERE "
      "PARENTOBJ_ID='7' AND RELATION_WEB_TIPOLOGY IN ( 'SECURFORCE_PARTITIONP1_RELATION', "
      "'SECURFORCE_PARTITIONP2_RELATION', 'SECURFORCE_PARTITIONTOT_RELATION') );\n"}},
    // ---- Status write-backs: texts, hexadecimal, decimal and real forms ----
    {fsmreq::UPDATESOLVOTEMPERATUREVALUESTATUS, {"60", "21.5"}, {writeback("60", "'21.5'")}},
    {fsmreq::UPDATESOLVOEVENTSTATESTATUS, {"061", "it's"}, {writeback("61", "'it''s'")}},
    {fsmreq::UPDATESOLVOEVENTTIMINGTYPESTATUS, {"62", "2"}, {writeback("62", "'2'")}},
    {fsmreq::UPDATETESOLVOAUDIOOBJECTSTATUS, {"63", "VOL 12"}, {writeback("63", "'VOL 12'")}},
    {fsmreq::UPDATESAIPARTIALIZATIONSTATUSVALUE, {"64", "0101"}, {writeback("64", "'0101'")}},
    {fsmreq::UPDATESAIEMAILNOTIFICATIONBODY, {"65", "Hall's door"}, {writeback("65", "'Hall''s door'")}},
    // ---- SAI settings and event log: every value a quoted text ----
    {fsmreq::UPDATESAIWEBSERVERADDRESSVALUE, {"11'FA"},
     {"UPDATE HVRAD_OBJECT SET MSP = '11''FA' WHERE NAME = 'CUSTOM_WEBSERVER' AND TYPE = 'SOLVODEV';\n"}},
    {fsmreq::UPDATESAIGROUPADDRESSVALUE, {"DPTSAIEnable'", " 1/2/  3"},
     {"UPDATE HVRAD_OBJECT SET MSP = ' 1/2/  3' WHERE NAME = 'CUSTOM_WEBSERVER' AND TYPE = 'SOLVOFBGA' AND "
      "CURRENT_VALUE = 'DPTSAIEnable''';\n"}},
    {fsmreq::UPDATESAIFSMSTATUSVALUE, {"4"},
     {"UPDATE HVRA_SAI_CONFIGURATION SET VALUE = '4' WHERE NAME = 'HVRA_SAI_FSMSTATE';\n"}},
    // Zone, device, line: 1.1.250 as its sender splits it.
    {fsmreq::UPDATEEIBDSOURCEADDRESSVALUE, {"1", "250", "1'"},
     {"UPDATE HVRA_EIBD_CONFIGURATION SET VALUE = '1' WHERE NAME = 'HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_ZONE';\n",
      "UPDATE HVRA_EIBD_CONFIGURATION SET VALUE = '250' WHERE NAME = 'HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_DEVICE';\n",
      "UPDATE HVRA_EIBD_CONFIGURATION SET VALUE = '1''' WHERE NAME = 'HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_LINE';\n"}},
    {fsmreq::INSERTSAIEVENTNOTIFICATION,
     {"1700000000", "31", "3", "Hall's", "21", "1", "Ground", "-1", "11FA", "_HVRA_DBCONSTANT_SAI_WEBSERVER_NAME",
      "_HVRA_DBCONSTANT_EVENT_SAI_CLASS_07", "7", "SAI"},
     {"INSERT INTO HVRAD_SOLVO_LOG (TIMESTAMP, ZONE_ID, ZONE_NUMBER, ZONE_NAME, PARTIALIZATION_ID, "
      "PARTIALIZATION_NUMBER, PARTIALIZATION_NAME, DEVICE_ID, DEVICE_ADDRESS, DEVICE_NAME, MESSAGE, EVENT_TYPE, "
      "CATEGORY) VALUES ('1700000000', '31', '3', 'Hall''s', '21', '1', 'Ground', '-1', '11FA', "
      "'_HVRA_DBCONSTANT_SAI_WEBSERVER_NAME', '_HVRA_DBCONSTANT_EVENT_SAI_CLASS_07', '7', 'SAI');\n"}},
    {fsmreq::UPDATETECHNOLIFEsecZONESTATUS, {"66", "1A"}, {writeback("66", "'26'")}},
    {fsmreq::UPDATETECHNOLIFEsecZONEALARMSTATUS, {"67", "ff"}, {writeback("67", "'255'")}},
    {fsmreq::UPDATETECHNOLIFEsecPARTITIONSTATUS, {"68", "zz"}, {writeback("68", "'0'")}},
    {fsmreq::UPDATETECHNOLIFEsecPARTITIONREADYSTATUS, {"69", "0x1f"}, {writeback("69", "'31'")}},
    {fsmreq::UPDATETECHNOLIFEsecPARTITIONANOMALYSTATUS, {"70", "-a"}, {writeback("70", "'-10'")}},
    {fsmreq::UPDATETECHNOLIFEsecPARTITIONEXCLZONESSTATUS, {"71", "3g"}, {writeback("71", "'3'")}},
    {fsmreq::UPDATETECHNOLIFEsecPARTITIONP1STATUS, {"72", "1"}, {writeback("72", "'1'")}},
    {fsmreq::UPDATETECHNOLIFEsecPARTITIONP2STATUS, {"73", "10"}, {writeback("73", "'16'")}},
    {fsmreq::UPDATETECHNOLIFEsecPARTITIONTOTSTATUS, {"74", "0"}, {writeback("74", "'0'")}},
    {fsmreq::UPDATETECHNOLIFEsecPARTITIONALARMSTATUS, {"75", "80"}, {writeback("75", "'128'")}},
    {fsmreq::UPDATETECHNOLIFEsecCENTRALWARNINGSTATUS, {"76", "7F"}, {writeback("76", "'127'")}},
    {fsmreq::UPDATEHESANXZONESTATUS, {"77", "1A"}, {writeback("77", "'26'")}},
    {fsmreq::UPDATEHESANXZONEFAULTEDSTATUS, {"78", "1"}, {writeback("78", "'1'")}},
    {fsmreq::UPDATEHESANXZONEBYPASSEDSTATUS, {"79", "b"}, {writeback("79", "'11'")}},
    {fsmreq::UPDATEHESANXZONETROUBLESTATUS, {"80", "x"}, {writeback("80", "'0'")}},
    {fsmreq::UPDATEHESANXZONEALARMMEMORYSTATUS, {"81", "C0"}, {writeback("81", "'192'")}},
    {fsmreq::UPDATEHESANXPARTITIONSTATUS, {"82", "0xFF"}, {writeback("82", "'255'")}},
    {fsmreq::UPDATEHESANXPARTITIONARMEDSTATUS, {"83", "2"}, {writeback("83", "'2'")}},
    {fsmreq::UPDATEHESANXPARTITIONREADYSTATUS, {"84", "e"}, {writeback("84", "'14'")}},
    {fsmreq::UPDATEHESANXPARTITIONSTAYMODESTATUS, {"85", "100"}, {writeback("85", "'256'")}},
    {fsmreq::UPDATEHESANXPARTITIONCHIMEMODESTATUS, {"86", "d"}, {writeback("86", "'13'")}},
    {fsmreq::UPDATEHESANXPARTITIONPREVIOUSALARMSTATUS, {"87", "+4"}, {writeback("87", "'4'")}},
    {fsmreq::UPDATEHESANXPARTITIONAWAYMODESTATUS, {"88", "a0"}, {writeback("88", "'160'")}},
    {fsmreq::UPDATEHESANXPARTITIONNIGHTMODESTATUS, {"89", "f1"}, {writeback("89", "'241'")}},
    {fsmreq::UPDATEHESANXPARTITIONFIREPANICSTATUS, {"90", "20"}, {writeback("90", "'32'")}},
    {fsmreq::UPDATEHESANXPARTITIONMEDICALPANICSTATUS, {"91", "c"}, {writeback("91", "'12'")}},
    {fsmreq::UPDATEHESANXPARTITIONPOLICEPANICSTATUS, {"92", "ab"}, {writeback("92", "'171'")}},
    {fsmreq::UPDATEHESANXCENTRALWARNINGSTATUS, {"93", "40"}, {writeback("93", "'64'")}},
    {fsmreq::UPDATEHESAEVOZONESTATUS, {"94", "1A"}, {writeback("94", "'1'")}},
    {fsmreq::UPDATEHESAEVOZONESTATUSSTATUS, {"95", "12"}, {writeback("95", "'12'")}},
    {fsmreq::UPDATEHESAEVOZONEALARMSTATUS, {"96", "A1"}, {writeback("96", "'0'")}},
    {fsmreq::UPDATEHESAEVOZONEFIREALARMSTATUS, {"97", "-3"}, {writeback("97", "'-3'")}},
    {fsmreq::UPDATEHESAEVOZONELOWBATTERYSTATUS, {"98", "0x10"}, {writeback("98", "'0'")}},
    {fsmreq::UPDATEHESAEVOZONESUPERVISIONLOSTSTATUS, {"99", "007"}, {writeback("99", "'7'")}},
    {fsmreq::UPDATEHESAEVOPARTITIONSTATUS, {"100", "255"}, {writeback("100", "'255'")}},
    {fsmreq::UPDATEHESAEVOPARTITIONARMEDSTATUS, {"101", "1.9"}, {writeback("101", "'1'")}},
    {fsmreq::UPDATEHESAEVOPARTITIONREADYSTATUS, {"102", "2"}, {writeback("102", "'2'")}},
    {fsmreq::UPDATEHESAEVOPARTITIONREGULARARMSTATUS, {"103", "3"}, {writeback("103", "'3'")}},
    {fsmreq::UPDATEHESAEVOPARTITIONFORCEARMSTATUS, {"104", "4"}, {writeback("104", "'4'")}},
    {fsmreq::UPDATEHESAEVOPARTITIONSTAYARMSTATUS, {"105", "5"}, {writeback("105", "'5'")}},
    {fsmreq::UPDATEHESAEVOPARTITIONINSTANTARMSTATUS, {"106", "6"}, {writeback("106", "'6'")}},
    {fsmreq::UPDATEHESAEVOPARTITIONTROUBLESTATUS, {"107", "7"}, {writeback("107", "'7'")}},
    {fsmreq::UPDATEHESAEVOPARTITIONALARMSTATUS, {"108", "8"}, {writeback("108", "'8'")}},
    {fsmreq::UPDATEHESAEVOCENTRALWARNINGSTATUS, {"109", "9"}, {writeback("109", "'9'")}},
    {fsmreq::UPDATETECHNOLIFEdomDEVICESTATUS, {"110", "-3.14159"}, {writeback("110", "'-3.14'")}},
    {fsmreq::UPDATETECHNOLIFEdomPROPERTYSTATUS, {"111", "21.5"}, {writeback("111", "'21.50'")}},
    {fsmreq::UPDATETECHNOLIFEdomCUSTOMSEASONSTATUS, {"112", "1.9"}, {writeback("112", "'1'")}},
    {fsmreq::UPDATETECHNOLIFEdomCUSTOMMODESTATUS, {"113", "x"}, {writeback("113", "'0'")}},
    {fsmreq::UPDATETECHNOLIFEsecZONESTATUSBYTESTATUS, {"114", "1'A"}, {writeback("114", "'1''A'")}},
    {fsmreq::UPDATETECHNOLIFEdomCHANNELSTATUS, {"115", "ON"}, {writeback("115", "'ON'")}},
    {fsmreq::BACKUPTECHNOLIFEdomCHANNELSTATUS, {"130"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID=CURRENT_VALUE WHERE ID='130'\n"}},
    {fsmreq::RESTORETECHNOLIFEdomCHANNELSTATUS, {"130"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID=0 WHERE ID='130'\n"}},
    {fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID, {"7", "2'"},
     {"UPDATE HVRAD_OBJECT SET STATUS_ID='2''' WHERE ID='7'\n",
      "UPDATE HVRAD_OBJECT SET STATUS_ID='2''' WHERE ID IN ( SELECT CHILDOBJ_ID FROM HVRAD_OBJECT_RELATION WHERE "
      "PARENTOBJ_ID='7' AND RELATION_WEB_TIPOLOGY IN ( 'TECHNOLIFEsec_PARTITIONP1_RELATION', "
      "'TECHNOLIFEsec_PARTITIONP2_RELATION', 'TECHNOLIFEsec_PARTITIONTOT_RELATION') );\n"}},
    {fsmreq::RESETTECHNOLIFEsecPARTITIONIDSTATUSID, {"7"},
     {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='7'\n",
      "UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID IN ( SELECT CHILDOBJ_ID FROM HVRAD_OBJECT_RELATION WHERE "
      "PARENTOBJ_ID='7' AND RELATION_WEB_TIPOLOGY IN ( 'TECHNOLIFEsec_PARTITIONP1_RELATION', "
      "'TECHNOLIFEsec_PARTITIONP2_RELATION', 'TECHNOLIFEsec_PARTITIONTOT_RELATION') );\n"}},
    {fsmreq::RESETALLTECHNOLIFEsecPARTITIONIDSTATUSID, {},
     {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE TYPE='TECHNOLIFEsec_AREA'\n",
      "UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE TYPE='TECHNOLIFEsec_PARTITION_CHILD' AND MSP IN "
      "('TECHNOLIFEsec_PARTITION_P1', 'TECHNOLIFEsec_PARTITION_P2', 'TECHNOLIFEsec_PARTITION_TOT')\n"}},
    // PESS ids are placed as sent, quoted, as EDP's.
    {fsmreq::UPDATEPESSPANELSTATUS, {"80", "3"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='3' WHERE ID='80'\n"}},
    {fsmreq::UPDATEPESSPANELSTATUSID, {"80", "2"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='80'\n"}},
    {fsmreq::UPDATEPESSAREASTATUS, {"081", "5"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='5' WHERE ID='081'\n"}},
    {fsmreq::UPDATEPESSAREASTATUSID, {"81", "1"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='81'\n"}},
    {fsmreq::UPDATEPESSAREACHILDSTATUS, {"8'2", "1"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='1' WHERE ID='8''2'\n"}},
    {fsmreq::UPDATEPESSFUNCTIONSTATUS, {"83", "it's"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='it''s' WHERE ID='83'\n"}},
    {fsmreq::UPDATEPESSFUNCTIONSTATUSID, {"83", "2"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='83'\n"}},
    {fsmreq::UPDATEPESSFUNCTIONCHILDSTATUS, {"84", "0"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='0' WHERE ID='84'\n"}},
    {fsmreq::UPDATEPESSH24ALARMSTATUS, {"85", "2"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='2' WHERE ID='85'\n"}},
    {fsmreq::UPDATEPESSH24ALARMSTATUSID, {"85", "2"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='85'\n"}},
    {fsmreq::UPDATEPESSH24ALARMCHILDSTATUS, {"86", "1"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='1' WHERE ID='86'\n"}},
    {fsmreq::UPDATEPESSINPUTSTATUS, {"87", "3"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='3' WHERE ID='87'\n"}},
    {fsmreq::UPDATEPESSINPUTSTATUSID, {"87", "2"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='87'\n"}},
    {fsmreq::UPDATEPESSINPUTCHILDSTATUS, {"88", "3"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='3' WHERE ID='88'\n"}},
    {fsmreq::UPDATEPESSOUTPUTSTATUS, {"89", "1"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='1' WHERE ID='89'\n"}},
    {fsmreq::UPDATEPESSOUTPUTSTATUSID, {"89", "2"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='89'\n"}},
    {fsmreq::UPDATEPESSPANELFLAGSTATUS, {"79", "0"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='0' WHERE ID='79'\n"}},
    {fsmreq::RESETPESSALLSTATUSID, {},
     {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE TYPE IN ('PESS_PANEL', 'PESS_AREA', 'PESS_FUNCTION', "
      "'PESS_H24ALARM', 'PESS_INPUT', 'PESS_OUTPUT')\n"}},
    // Vivaldi: the tuner's reported value is its future value too; the status
    // mark takes the central number after the id and does not read it.
    {fsmreq::UPDATEVIVALDIONOFFOBJECTSTATUS, {"41", "it's"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='it''s' WHERE ID=41\n"}},
    {fsmreq::UPDATEVIVALDIONOFFOBJECTIDSTATUS, {"41", "1"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='41'\n"}},
    {fsmreq::RESETVIVALDIONOFFOBJECTIDSTATUS, {"41"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='41'\n"}},
    {fsmreq::UPDATEVIVALDIVOLUMEOBJECTSTATUS, {"42", "it's"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='it''s' WHERE ID=42\n"}},
    {fsmreq::UPDATEVIVALDIVOLUMEOBJECTIDSTATUS, {"42", "1"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='42'\n"}},
    {fsmreq::RESETVIVALDIVOLUMEOBJECTIDSTATUS, {"42"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='42'\n"}},
    {fsmreq::UPDATEVIVALDIVOLUMEOBJECTFUTUREVALUE, {"42", "5'"},
     {"UPDATE HVRAD_OBJECT SET VALUES_TYPE='5''' WHERE ID='42'\n"}},
    {fsmreq::RESETVIVALDIVOLUMEOBJECTFUTUREVALUE, {"42", "5'"},
     {"UPDATE HVRAD_OBJECT SET VALUES_TYPE='5''' WHERE ID='42'\n"}},
    {fsmreq::UPDATEVIVALDIHIGHOBJECTSTATUS, {"43", "it's"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='it''s' WHERE ID=43\n"}},
    {fsmreq::UPDATEVIVALDIHIGHOBJECTIDSTATUS, {"43", "1"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='43'\n"}},
    {fsmreq::RESETVIVALDIHIGHOBJECTIDSTATUS, {"43"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='43'\n"}},
    {fsmreq::UPDATEVIVALDIHIGHOBJECTFUTUREVALUE, {"43", "5'"},
     {"UPDATE HVRAD_OBJECT SET VALUES_TYPE='5''' WHERE ID='43'\n"}},
    {fsmreq::RESETVIVALDIHIGHOBJECTFUTUREVALUE, {"43", "5'"},
     {"UPDATE HVRAD_OBJECT SET VALUES_TYPE='5''' WHERE ID='43'\n"}},
    {fsmreq::UPDATEVIVALDILOWOBJECTSTATUS, {"44", "it's"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='it''s' WHERE ID=44\n"}},
    {fsmreq::UPDATEVIVALDILOWOBJECTIDSTATUS, {"44", "1"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='44'\n"}},
    {fsmreq::RESETVIVALDILOWOBJECTIDSTATUS, {"44"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='44'\n"}},
    {fsmreq::UPDATEVIVALDILOWOBJECTFUTUREVALUE, {"44", "5'"},
     {"UPDATE HVRAD_OBJECT SET VALUES_TYPE='5''' WHERE ID='44'\n"}},
    {fsmreq::RESETVIVALDILOWOBJECTFUTUREVALUE, {"44", "5'"},
     {"UPDATE HVRAD_OBJECT SET VALUES_TYPE='5''' WHERE ID='44'\n"}},
    {fsmreq::UPDATEVIVALDICHANNELOBJECTSTATUS, {"45", "it's"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='it''s' WHERE ID=45\n"}},
    {fsmreq::UPDATEVIVALDICHANNELOBJECTIDSTATUS, {"45", "1"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='45'\n"}},
    {fsmreq::RESETVIVALDICHANNELOBJECTIDSTATUS, {"45"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='45'\n"}},
    {fsmreq::UPDATEVIVALDICHANNELOBJECTFUTUREVALUE, {"45", "5'"},
     {"UPDATE HVRAD_OBJECT SET VALUES_TYPE='5''' WHERE ID='45'\n"}},
    {fsmreq::RESETVIVALDICHANNELOBJECTFUTUREVALUE, {"45", "5'"},
     {"UPDATE HVRAD_OBJECT SET VALUES_TYPE='5''' WHERE ID='45'\n"}},
    {fsmreq::UPDATEVIVALDICDOBJECTSTATUS, {"46", "it's"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='it''s' WHERE ID=46\n"}},
    {fsmreq::UPDATEVIVALDICDOBJECTIDSTATUS, {"46", "1"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='46'\n"}},
    {fsmreq::RESETVIVALDICDOBJECTIDSTATUS, {"46"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='46'\n"}},
    {fsmreq::UPDATEVIVALDITRACKOBJECTSTATUS, {"47", "it's"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='it''s' WHERE ID=47\n"}},
    {fsmreq::UPDATEVIVALDITRACKOBJECTIDSTATUS, {"47", "1"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='47'\n"}},
    {fsmreq::RESETVIVALDITRACKOBJECTIDSTATUS, {"47"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='47'\n"}},
    {fsmreq::UPDATEVIVALDITUNEROBJECTSTATUS, {"48", "88.5"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='88.5', VALUES_TYPE='88.5' WHERE ID=48\n"}},
    {fsmreq::UPDATEVIVALDITUNEROBJECTIDSTATUS, {"48", "1"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='48'\n"}},
    {fsmreq::RESETVIVALDITUNEROBJECTIDSTATUS, {"48"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='48'\n"}},
    {fsmreq::UPDATEVIVALDITUNEROBJECTFUTUREVALUE, {"48", "5'"},
     {"UPDATE HVRAD_OBJECT SET VALUES_TYPE='5''' WHERE ID='48'\n"}},
    {fsmreq::RESETVIVALDITUNEROBJECTFUTUREVALUE, {"48", "5'"},
     {"UPDATE HVRAD_OBJECT SET VALUES_TYPE='5''' WHERE ID='48'\n"}},
    // Taken and answered; nothing to write.
    {fsmreq::UPDATETECNOUTZONEIDSTATUS, {"64", "2"}, {}},
    {fsmreq::UPDATETECNOUTPROGRAMIDSTATUS, {"65", "2"}, {}},
    {fsmreq::RESETTECNOUTZONEIDSTATUS, {}, {}},
    {fsmreq::RESETTECNOUTPROGRAMIDSTATUS, {}, {}},
    {fsmreq::UPDATEIBSCHANNELOBJECTSTATUSID, {"071"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='71'\n"}},
    {fsmreq::UPDATEIBSCHANNELOBJECTSTATUS, {"72", "O'N"}, {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='O''N' WHERE ID=72\n"}},
    {fsmreq::RESETIBSCHANNELOBJECTSTATUSID, {"73"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='73'\n"}},
    // Tutondo: the controls' values, their awaited and idle marks, the source states.
    {fsmreq::UPDATETUTONDOONOFFOBJECTSTATUS, {"40", "it's"}, {current_value("40", "'it''s'")}},
    {fsmreq::UPDATETUTONDOSTANDBYOBJECTSTATUS, {"41", "it's"}, {current_value("41", "'it''s'")}},
    {fsmreq::UPDATETUTONDOMUTEOBJECTSTATUS, {"42", "it's"}, {current_value("42", "'it''s'")}},
    {fsmreq::UPDATETUTONDOSLEEPOBJECTSTATUS, {"43", "it's"}, {current_value("43", "'it''s'")}},
    {fsmreq::UPDATETUTONDOLOUDOBJECTSTATUS, {"44", "it's"}, {current_value("44", "'it''s'")}},
    {fsmreq::UPDATETUTONDOVOLUMEOBJECTSTATUS, {"45", "it's"}, {current_value("45", "'it''s'")}},
    {fsmreq::UPDATETUTONDOHIGHOBJECTSTATUS, {"46", "it's"}, {current_value("46", "'it''s'")}},
    {fsmreq::UPDATETUTONDOLOWOBJECTSTATUS, {"47", "it's"}, {current_value("47", "'it''s'")}},
    {fsmreq::UPDATETUTONDOBALANCEOBJECTSTATUS, {"48", "it's"}, {current_value("48", "'it''s'")}},
    {fsmreq::UPDATETUTONDOPROGRAMOBJECTSTATUS, {"49", "it's"}, {current_value("49", "'it''s'")}},
    {fsmreq::UPDATETUTONDOSUPERSOURCEOBJECTSTATUS, {"50", "it's"}, {current_value("50", "'it''s'")}},
    {fsmreq::UPDATETUTONDOONOFFOBJECTIDSTATUS, {"40"}, {status_id("2", "40")}},
    {fsmreq::RESETTUTONDOONOFFOBJECTIDSTATUS, {"40"}, {status_id("1", "40")}},
    {fsmreq::UPDATETUTONDOSTANDBYOBJECTIDSTATUS, {"41"}, {status_id("2", "41")}},
    {fsmreq::RESETTUTONDOSTANDBYOBJECTIDSTATUS, {"41"}, {status_id("1", "41")}},
    {fsmreq::UPDATETUTONDOMUTEOBJECTIDSTATUS, {"42"}, {status_id("2", "42")}},
    {fsmreq::RESETTUTONDOMUTEOBJECTIDSTATUS, {"42"}, {status_id("1", "42")}},
    {fsmreq::UPDATETUTONDOSLEEPOBJECTIDSTATUS, {"43"}, {status_id("2", "43")}},
    {fsmreq::RESETTUTONDOSLEEPOBJECTIDSTATUS, {"43"}, {status_id("1", "43")}},
    {fsmreq::UPDATETUTONDOLOUDOBJECTIDSTATUS, {"44"}, {status_id("2", "44")}},
    {fsmreq::RESETTUTONDOLOUDOBJECTIDSTATUS, {"44"}, {status_id("1", "44")}},
    {fsmreq::UPDATETUTONDOVOLUMEOBJECTIDSTATUS, {"45"}, {status_id("2", "45")}},
    {fsmreq::RESETTUTONDOVOLUMEOBJECTIDSTATUS, {"45"}, {status_id("1", "45")}},
    {fsmreq::UPDATETUTONDOHIGHOBJECTIDSTATUS, {"46"}, {status_id("2", "46")}},
    {fsmreq::RESETTUTONDOHIGHOBJECTIDSTATUS, {"46"}, {status_id("1", "46")}},
    {fsmreq::UPDATETUTONDOLOWOBJECTIDSTATUS, {"47"}, {status_id("2", "47")}},
    {fsmreq::RESETTUTONDOLOWOBJECTIDSTATUS, {"47"}, {status_id("1", "47")}},
    {fsmreq::UPDATETUTONDOBALANCEOBJECTIDSTATUS, {"48"}, {status_id("2", "48")}},
    {fsmreq::RESETTUTONDOBALANCEOBJECTIDSTATUS, {"48"}, {status_id("1", "48")}},
    {fsmreq::UPDATETUTONDOPROGRAMOBJECTIDSTATUS, {"49"}, {status_id("2", "49")}},
    {fsmreq::RESETTUTONDOPROGRAMOBJECTIDSTATUS, {"49"}, {status_id("1", "49")}},
    {fsmreq::UPDATETUTONDOSOURCESTATEOBJECTSTATUS, {"it's on", "3"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE='it''s on' WHERE ID IN (SELECT OO.ID FROM HVRAD_OBJECT OO, "
      "HVRAD_OBJECT_RELATION ROO WHERE OO.TYPE='TUTONDO_SOURCESTATE' AND OO.ID=ROO.CHILDOBJ_ID AND ROO.PARENTOBJ_ID IN "
      "(SELECT RO.PARENTOBJ_ID FROM HVRAD_OBJECT O, HVRAD_OBJECT_RELATION RO WHERE O.TYPE='TUTONDO_PROGRAM' AND "
      "O.ID=RO.CHILDOBJ_ID AND O.CURRENT_VALUE='3'));\n"}},
    // Every source state of the zone, not one of them.
    {fsmreq::RESETTUTONDOSOURCESTATEOBJECTSTATUS, {"49"},
     {"UPDATE HVRAD_OBJECT SET CURRENT_VALUE=' ' WHERE ID IN (SELECT O.ID FROM HVRAD_OBJECT O, HVRAD_OBJECT_RELATION "
      "RO WHERE O.ID=RO.CHILDOBJ_ID AND O.TYPE='TUTONDO_SOURCESTATE' AND RO.PARENTOBJ_ID IN (SELECT ROO.PARENTOBJ_ID "
      "FROM HVRAD_OBJECT_RELATION ROO WHERE ROO.CHILDOBJ_ID=49 AND ROO.RELATION_WEB_TIPOLOGY='TUTONDO_ZONE_RELATION'));\n"}},
    {fsmreq::UPDATETESOLVOOBJECTSTATUS, {"30", "it's"}, {set_value("30", "'it''s'")}},
    {fsmreq::UPDATECUSTOMSCRIPTOBJECTSTATUSID, {"18", "3"}, {"UPDATE HVRAD_OBJECT SET STATUS_ID = '3' WHERE ID = 18;\n"}},
    {fsmreq::UPDATECUSTOMSCRIPTOBJECTPROCESSID, {"18", "4242"},
     {"UPDATE HVRAD_OBJECT SET VALUES_TYPE = '4242' WHERE ID = 18;\n"}},
    {fsmreq::UPDATECUSTOMSCRIPTOBJECTPORT, {"18", "50123"}, {"UPDATE HVRAD_OBJECT SET MIN_VALUE = '50123' WHERE ID = 18;\n"}},
    {fsmreq::UPDATEREMOTABLEINTERFACE_VALUE, {"22", "1"}, {set_value("22", "'1'")}},

    // ---- Pending requests and responses ----
    // "No object" arrives as a word and is written as object 0.
    {fsmreq::INSERTREQUEST, {"NO-VALUE", "SAIPIN", "100", "1700000005", "4322", "O'Hara"},
     {"INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, PARAM_NUM, PARAMETERS, "
      "OPTIONAL, CALLER_ID) VALUES (0, 'SAIPIN', 100, 1700000005, 4322, 0, NULL, NULL, 'O''Hara');\n"}},
    {fsmreq::INSERTRESPONSE, {"1", "5", "T'R", "104"},
     {"INSERT INTO HVRAD_RESPONSE (REQUEST_ID, OBJECT_ID, TYPE, STATUS_ID, ORDER_NUMBER, PARAM_NUM, PARAMETERS, "
      "OPTIONAL) VALUES (1, 5, 'T''R', 104, 1, 0, NULL, NULL);\n"}},
    {fsmreq::INSERTRESPONSEHAVINGPARAMETERS, {"1", "5", "T", "104", "3", "a'b,c"},
     {"INSERT INTO HVRAD_RESPONSE (REQUEST_ID, OBJECT_ID, TYPE, STATUS_ID, ORDER_NUMBER, PARAM_NUM, PARAMETERS, "
      "OPTIONAL) VALUES (1, 5, 'T', 104, 1, 3, 'a''b,c', NULL);\n"}},
    {fsmreq::INSERTBROWSERRESPONSE, {"2", "0", "BROWSERREDIRECT", "104", "http://box/?p='1'", "CALLER-B"},
     {"INSERT INTO HVRAD_RESPONSE (REQUEST_ID, OBJECT_ID, TYPE, STATUS_ID, ORDER_NUMBER, PARAM_NUM, PARAMETERS, "
      "OPTIONAL, CALLER_ID) VALUES (2, 0, 'BROWSERREDIRECT', 104, 1, 1, 'http://box/?p=''1''', NULL, 'CALLER-B');\n"}},
    {fsmreq::UPDATEREQUESTSTATUS, {"3", "101"}, {"UPDATE HVRAD_REQUEST SET STATUS_ID = 101 WHERE ID = 3;\n"}},
    // The answer goes before its request.
    {fsmreq::DELETEREQUESTRESPONSE, {"1", "2"},
     {"DELETE FROM HVRAD_RESPONSE WHERE ID = 2;\n", "DELETE FROM HVRAD_REQUEST WHERE ID = 1;\n"}},
    {fsmreq::DELETEPENDINGREQUESTS, {"O'Hara"},
     {"DELETE FROM HVRAD_REQUEST WHERE CALLER_ID = 'O''Hara' AND TYPE = 'SCENARIOEXECUTION';\n"}},
    {fsmreq::DELETERUNNINGPENDINGREQUESTS, {"NO-VALUE", "7"},
     {"DELETE FROM HVRAD_REQUEST WHERE CALLER_ID = 'NO-VALUE' AND OBJECT_ID = 7 AND TYPE = 'SCENARIOEXECUTION';\n"}},
    {fsmreq::DELETEPENDINGRESPONSES, {"CALLER-B"}, {"DELETE FROM HVRAD_RESPONSE WHERE CALLER_ID = 'CALLER-B';\n"}},
    {fsmreq::DELETEEXPIREDREQUESTS, {"CALLER-A"},
     {"DELETE FROM HVRAD_REQUEST WHERE CALLER_ID = 'CALLER-A' AND STATUS_ID = 101;\n"}},

    // ---- Log entries ----
    // A message that arrives escaped keeps its pairs; a lone quote is doubled.
    {fsmreq::INSERTLOGMESSAGE, {"ALARM", "1", "it''s armed", "1700000000", "12", "O'Type", "{\"a\":\"b'c\"}"},
     {"INSERT INTO HVRA_LOG (TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE, ARGUMENTS) VALUES ('ALARM', "
      "'1', 'it''s armed', '1700000000', '12', 'O''Type', '{\"a\":\"b''c\"}')\n"}},
    {fsmreq::INSERTLOGMESSAGE, {"INFO", "2", "it's 'x' '''", "1", "P", "PT", "NO-VALUE"},
     {"INSERT INTO HVRA_LOG (TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE, ARGUMENTS) VALUES ('INFO', "
      "'2', 'it''s ''x'' ''''', '1', 'P', 'PT', 'NO-VALUE')\n"}},
    {fsmreq::INSERTTECNOALARMLOGRECORD, {"TECNO", "3", "zone 'a' open", "1700000002x", "4", "TECNOUT"},
     {"INSERT INTO HVRA_LOG (TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE) VALUES ('TECNO', '3', "
      "'zone ''a'' open', 1700000002, '4', 'TECNOUT');\n"}},
    {fsmreq::INSERTPESSLOGRECORD, {"PESS_LOG_RECORD", "0", "it's 12", "1700000003", "SERVICE", "AUTOMATIC"},
     {"INSERT INTO HVRA_LOG (ID, TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE) VALUES (NULL, "
      "'PESS_LOG_RECORD', '0', 'it''s 12', 1700000003, 'SERVICE', 'AUTOMATIC')\n"}},
    {fsmreq::DELETELOGFORCED, {"NO-VALUE"},
     {"DELETE FROM HVRA_LOG WHERE ID IN (SELECT ID FROM HVRA_LOG WHERE 1 LIMIT 0,5000)\n"}},
    {fsmreq::DELETETRACKFORCED, {"987"},
     {"DELETE FROM HVRAD_TRACK WHERE ID IN (SELECT ID FROM HVRAD_TRACK WHERE 1 LIMIT 0,"
      "MIN(50000, MAX(0, (SELECT COUNT(*) FROM HVRAD_TRACK) - 250000)))\n"}},

    // ---- Process and swapper state ----
    {fsmreq::UPDATEPROCESSSTATUS, {"FSMCore", "1700000000"},
     {"UPDATE HVRAD_PROCESS_CONFIGURATION SET PROCESS_LASTKEEPALIVETIMESTAMP = '1700000000' WHERE PROCESS_NAME = "
      "'FSMCore';\n"}},
    {fsmreq::UPDATESQLITESWAPPERPERIODICFLAG, {}, {"UPDATE \"HVRA_SQLITESWAPPER_CONFIGURATION\" " + kSwapperFlag}},
    {fsmreq::RESETSQLITESWAPPERPERIODICFLAG, {},
     {"UPDATE \"HVRA_SQLITESWAPPER_CONFIGURATION\" SET VALUE = '0' WHERE NAME = "
      "'HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG';\n"}},

    // ---- Neighbour list ----
    {fsmreq::INSERTNEIGHBOURELEMENT,
     {"8x", "3.0.18", "10.0.0.2", "45199", "OFFLINE", "1700000000", "NO-VALUE", "Hall's", "NO-VALUE"},
     {"INSERT INTO HVRAD_NEIGHBOUR (PRODUCTOR_TAG_ID, SOFTWARE_VERSION, HOST_IP_ADDRESS, HOST_PORT, HOST_STATUS, "
      "LAST_ACCESS, HOST_UID, HOST_NAME, HOST_OPTIONALS) VALUES (8, '3.0.18', '10.0.0.2', 45199, 'OFFLINE', "
      "1700000000, 'NO-VALUE', 'Hall''s', 'NO-VALUE');\n"}},
    // The UID slot and the NO-CHANGE slots stay out.
    {fsmreq::UPDATENEIGHBOURELEMENT,
     {"0", "NO-CHANGE", "10.0.0.3", "NO-CHANGE", "ONLINE", "NO-CHANGE", "uid", "NO-CHANGE", "x", "4"},
     {"UPDATE HVRAD_NEIGHBOUR SET PRODUCTOR_TAG_ID = 0, HOST_IP_ADDRESS = '10.0.0.3', HOST_STATUS = 'ONLINE', "
      "HOST_OPTIONALS = 'x' WHERE ID = 4;\n"}},
    {fsmreq::DELETENEIGHBOURELEMENT, {"4"}, {"DELETE FROM HVRAD_NEIGHBOUR WHERE ID = 4;\n"}},

    // ---- Remotable interfaces ----
    {fsmreq::INSERTREMOTABLEINTERFACE, {"Hall's lamp", "REMOTABLEINTERFACE", "BOOLEAN", "0"},
     {"INSERT INTO HVRAD_OBJECT (NAME, TYPE, VALUES_TYPE, STATUS_ID) VALUES ('Hall''s lamp', 'REMOTABLEINTERFACE', "
      "'BOOLEAN', 0);\n"}},
    {fsmreq::INSERTREMOTABLEINTERFACERELATIONS, {"7", "3", "NO-CONDITION", "SETVALUE", "CHANGEVALUE", "$VAL", "it's"},
     {"INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, "
      "ORDER_NUM) VALUES (7, 3, 'NO-CONDITION', 'SETVALUE', '$VAL', 1);\n",
      "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, "
      "ORDER_NUM, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES (3, 7, 'NO-CONDITION', 'CHANGEVALUE', '$VAL', 2, "
      "'CLIENTSIDE', 'it''s');\n"}},
    {fsmreq::UPDATEREMOTABLEINTERFACE, {"7", "1", "12", "3"},
     {"UPDATE HVRAD_OBJECT SET STATUS_ID = 1, MSP = '12', OPTIONALP = 3 WHERE ID = 7;\n"}},
    // The status is always written, even from a slot that reads "NO-CHANGE".
    {fsmreq::UPDATEREMOTABLEINTERFACE, {"7", "NO-CHANGE", "NO-CHANGE", "NO-CHANGEx"},
     {"UPDATE HVRAD_OBJECT SET STATUS_ID = 0 WHERE ID = 7;\n"}},
    {fsmreq::UPDATEREMOTABLEINTERFACE, {"7", "0", "no-change", "NO-CHANGE"},
     {"UPDATE HVRAD_OBJECT SET STATUS_ID = 0, MSP = 'no-change' WHERE ID = 7;\n"}},
};
// clang-format on

TEST(InlineStatements, EveryRowComposesItsGoldenText) {
    // Collects the requests that have at least one row, for the check after the loop. A set suits
    // this because several rows may share a request. The views it holds point at text that
    // outlives the test body, and they are compared by content, not by address.
    std::set<std::string_view> covered;
    // First direction of the comparison: each row in the table must be accepted and give its text.
    // A row whose request has no entry on the other side fails here too, since compose answers
    // UnknownRequest for it.
    for (const auto& g : kGolden) {
        // Names the request and its first parameter in a failure message. The empty check has to
        // come first because requests such as RESETEDPALLSTATUSID have no slot 0 to read. Rows
        // that share both, like the two UPDATEABBMACENVIRONMENTOBJECTSTATUS rows for "21", carry
        // the same trace and are told apart by the statements printed with it.
        SCOPED_TRACE(std::string(g.request) + (g.params.empty() ? "" : " " + g.params[0]));
        // Held in a named variable so that the views stay valid while compose reads them; the
        // strings behind them belong to the row.
        const auto params = views(g.params);
        // One call validates the parameters and builds the texts; nothing is posted or run against
        // a database. The result carries the refusal, if there was one, next to the statements, so
        // both have to be looked at.
        const inlinesql::Composed composed = inlinesql::compose(g.request, params);
        // Needed beside the text comparison, because a refused request has an empty statement list
        // as well. Without it a row that expects no statements, such as RESETTECNOUTZONEIDSTATUS,
        // would also pass if its request were refused. It is an EXPECT, so one bad row does not
        // hide the rows after it.
        EXPECT_EQ(composed.refusal, std::nullopt);
        // Compares the number of statements, their order and every character, including spacing, a
        // closing semicolon or its absence, and the final line feed. Changing only the layout of a
        // statement therefore needs its row changed too.
        EXPECT_EQ(composed.statements, g.statements);
        // Runs whether or not the expectations above held, so a request with a wrong text is
        // reported once for its text and not a second time as having no golden row.
        covered.insert(g.request);
    }
    // The other direction: each entry of the statement table needs a golden row. Someone who adds
    // an entry without extending kGolden gets a failure here that names the request. The check
    // counts requests, not variants, so a second form chosen by a parameter value, like "6" for
    // the room status, needs its own row by the author's care.
    for (const auto& row : inlinesql::rows()) EXPECT_TRUE(covered.count(row.request)) << "no golden text: " << row.request;
}

// Covers refusal for an unknown request, a wrong parameter count, an unusable Id and a text that
// is too long. In these cases a bad Id reports the slot it came from, an excess length reports the
// size reached, and the other two leave both at their defaults. In no case may any statement come
// back, even when an earlier statement of the same request could have been composed.
TEST(InlineStatements, RefusalsComposeNothing) {
    // The literal is just the two outer quotes, so base counts everything except the value: 40
    // characters up to the literal, 2 quotes, 12 for the condition, 2 for the Id "10", and the
    // semicolon with its line feed, 58 in all. A value of n characters without quotes or line
    // feeds then gives a statement of 58 + n. The length cases below must keep using Id "10" for
    // this to hold.
    const size_t base = set_value("10", "''").size();  // the statement around an empty value
    // With base at 58 there are 4038 characters left for the value, which is 2019 pairs. Were the
    // rest odd, the halving further down would drop one character and the text could not fill the
    // limit exactly. The ASSERT stops the test at once, so a changed statement wording is reported
    // here and not as a confusing length mismatch later.
    ASSERT_EQ((4096 - base) % 2, 0u) << "the longest value below is made of quote pairs";
    // Each case gives the input and the complete outcome expected for it. The last two members
    // have defaults, so cases that concern neither a slot nor a size can leave them out of the
    // initialiser.
    const struct {
        // Only labels the failure output. Several cases share a request, UPDATELOGICOBJECTVALUE
        // above all, so the request alone would not say which case failed.
        const char* what;
        // A plain view and not a table entry, so that a case may name something the statement
        // table does not hold. "NO_SUCH_REQUEST" is such a name, and RESUMEPROCESS is one that has
        // a constant yet must be answered as unknown here.
        std::string_view request;
        // The long values are sized from base so that they pass the limit by exactly one. With
        // 4039 letters the statement is 58 + 4039 = 4097. In the line feed case there are 4025
        // letters, which makes 4083 with the base, and the line feed has to count as 14 to reach
        // 4097. Its plain length would be only 4084, so the case fails if the raw characters are
        // counted.
        std::vector<std::string> params;
        // A plain value and not an optional, since each case here must be refused. Parameters with
        // more than one possible objection are avoided, so the cases do not fix which check comes
        // first.
        Refusal refusal;
        // Index into the parameters, counted from 0, of the Id that was refused; it is not the
        // number of the statement. DELETEREQUESTRESPONSE shows the difference: its first statement
        // uses the response Id from slot 1, so "one" there reports 1, while "one" as the request
        // Id reports 0. The default of -1 means that no single slot is to blame.
        int slot = -1;
        // The length that broke the limit, or 0 when length was not the reason. For the interface
        // inserts the figure runs up to the semicolon and leaves out the line feed: 402 letters
        // with the 110 characters round them make 512. In the relations case the 400 letters stand
        // in the second statement, and 598 is the size of that statement alone, not of the pair.
        size_t size = 0;
    } cases[] = {
        {"no such row", "NO_SUCH_REQUEST", {}, Refusal::UnknownRequest},
        {"a core request of its own kind", fsmreq::RESUMEPROCESS, {"1"}, Refusal::UnknownRequest},
        {"too few", fsmreq::UPDATELOGICOBJECTVALUE, {"1"}, Refusal::WrongCount},
        {"too many", fsmreq::UPDATELOGICOBJECTVALUE, {"1", "x", "y"}, Refusal::WrongCount},
        {"none allowed", fsmreq::UPDATESQLITESWAPPERPERIODICFLAG, {"1"}, Refusal::WrongCount},
        {"one needed though unused", fsmreq::DELETELOGFORCED, {}, Refusal::WrongCount},
        {"Id not a number", fsmreq::UPDATELOGICOBJECTVALUE, {"abc", "x"}, Refusal::InvalidId, 0},
        {"Id with letters after it", fsmreq::UPDATELOGICOBJECTVALUE, {"1abc", "x"}, Refusal::InvalidId, 0},
        {"empty Id", fsmreq::UPDATEREQUESTSTATUS, {"", "101"}, Refusal::InvalidId, 0},
        {"Id of the first statement", fsmreq::DELETEREQUESTRESPONSE, {"1", "one"}, Refusal::InvalidId, 1},
        // The first statement would compose; neither is given.
        {"Id of the second statement", fsmreq::DELETEREQUESTRESPONSE, {"one", "2"}, Refusal::InvalidId, 0},
        {"one character beyond the FIFO's write", fsmreq::UPDATELOGICOBJECTVALUE,
         {"10", std::string(4097 - base, 'x')}, Refusal::TooLong, -1, 4097},
        // A line feed inside a value is written out on the FIFO, and counted so.
        {"a line feed counted as the FIFO writes it", fsmreq::UPDATELOGICOBJECTVALUE,
         {"10", std::string(4096 - base - 13, 'x') + "\n"}, Refusal::TooLong, -1, 4097},
        // An interface's insert is composed in 512 characters, whole or not at all.
        {"an interface name beyond the insert's 511 characters", fsmreq::INSERTREMOTABLEINTERFACE,
         {std::string(402, 'n'), "REMOTABLEINTERFACE", "BOOLEAN", "0"}, Refusal::TooLong, -1, 512},
        {"the second relation's Id", fsmreq::INSERTREMOTABLEINTERFACERELATIONS,
         {"7", "3x", "C", "A", "B", "V", "W"}, Refusal::InvalidId, 1},
        {"the relations' second statement too long", fsmreq::INSERTREMOTABLEINTERFACERELATIONS,
         {"7", "3", "C", "A", std::string(400, 'b'), "V", "W"}, Refusal::TooLong, -1, 598},
        {"an interface Id not a number", fsmreq::UPDATEREMOTABLEINTERFACE, {"seven", "1", "2", "3"},
         Refusal::InvalidId, 0},
    };
    // All cases share one set of checks, and each expectation is made for every case. A refusal
    // with the right reason but the wrong slot or size therefore fails too.
    for (const auto& c : cases) {
        // The label is put on every failure raised in this iteration, which the expectations below
        // need because they print only bare values.
        SCOPED_TRACE(c.what);
        // The views point into the case's own strings, including the values of some four thousand
        // characters, so nothing is copied for the call.
        const auto params = views(c.params);
        // The same entry point as for valid requests. Refusals come back in the result, which lets
        // the expectations look at reason, slot, size and statements together.
        const inlinesql::Composed composed = inlinesql::compose(c.request, params);
        // Compares an optional with a plain value: an empty optional equals no value at all, so a
        // request that was accepted by mistake fails here as well as one refused for another
        // reason.
        EXPECT_EQ(composed.refusal, c.refusal);
        // Also checked when the reason is not an Id, where it must still be -1. A leftover slot
        // number would point a caller at a parameter that is not at fault.
        EXPECT_EQ(composed.slot, c.slot);
        // The exact size matters more than the mere refusal, because it shows how characters were
        // counted. If a line feed inside the value were counted as one character, that case would
        // come to 4084, fit the limit and not be refused at all.
        EXPECT_EQ(composed.size, c.size);
        // All or nothing: in the relations case the first statement is short enough and only the
        // second is too long, yet neither may be returned. A caller that posted what it was given
        // would otherwise store half of a pair.
        EXPECT_TRUE(composed.statements.empty());
    }
    // The longest statement that fits is posted whole.
    const std::string longest(4096 - base, '\'');
    // The value as sent, before compose doubles it: 2019 single quotes, which become the 4038 held
    // in longest. Its own statement length would be 58 + 2019 = 2077, so this input reaches the
    // limit only when the size is taken after the quotes are doubled.
    const std::string doubled((4096 - base) / 2, '\'');
    // The vector passed to views is a temporary that lives until the end of this statement, long
    // enough for compose to read it. What is used afterwards is only the result, whose statements
    // are strings of their own. The views themselves must not be kept in a variable here, as they
    // would point at destroyed strings.
    const auto fits = inlinesql::compose(fsmreq::UPDATELOGICOBJECTVALUE, views({"10", doubled}));
    // An ASSERT and not an EXPECT, because the last line reads the first statement by index. After
    // a refusal the list is empty and that access would be out of bounds.
    ASSERT_EQ(fits.refusal, std::nullopt);
    // The outer quotes are added here because set_value expects a finished literal. Comparing the
    // whole list shows that a text filling the limit is neither cut short nor split into two
    // statements.
    EXPECT_EQ(fits.statements, std::vector<std::string>{set_value("10", "'" + longest + "'")});
    // States the limit as a number: 4096 characters, the final line feed included, are still
    // accepted, while the case above with 4097 is refused. Together the two fix the boundary to
    // the character.
    EXPECT_EQ(fits.statements[0].size(), 4096u);
}

// The table name is a setting: whatever its spelling, it names one table.
TEST(InlineStatements, SwapperTableIsOneQuotedIdentifier) {
    // A copy of the text, taken before the setting is overwritten. The setting is a global shared
    // with the golden test, so this test has to put back whatever it found there.
    const std::string saved = ghvra_sqliteswapperconf_table;
    // The name has spaces, double quotes and a semicolon followed by another statement. Placed in
    // the text without quoting, it would end the UPDATE early and begin a DROP TABLE; as a quoted
    // identifier it is merely an odd name.
    ghvra_sqliteswapperconf_table = "my \"odd\" table; DROP TABLE HVRAD_OBJECT";
    // The setting has to be in place at this call, as the expected text contains the new name. A
    // table name remembered from an earlier call would make the comparison below fail.
    const auto composed = inlinesql::compose(fsmreq::UPDATESQLITESWAPPERPERIODICFLAG, {});
    // Put back straight after the call and before the expectation, so the outcome of the
    // comparison has no bearing on it. The golden rows for the swapper flag expect the name
    // HVRA_SQLITESWAPPER_CONFIGURATION and would fail if they ran after this test with the odd
    // name still set.
    ghvra_sqliteswapperconf_table = saved;
    // The whole name stands between one pair of double quotes and each double quote inside it is
    // written twice, so "odd" becomes ""odd"". SQL reads such a pair as one quote character within
    // the identifier, which keeps the semicolon and the words after it part of the name. The
    // single quotes of the flag text follow the other rule, for string values.
    EXPECT_EQ(composed.statements,
              std::vector<std::string>{"UPDATE \"my \"\"odd\"\" table; DROP TABLE HVRAD_OBJECT\" " + kSwapperFlag});
}

// Checks the text shown for a request, which is built apart from its SQL. Values appear as they
// were sent, so O'N keeps its single quote where the statement doubles it. Where a parameter may
// hold something private, such as a response payload or a log message, the line has Not-printed in
// its place, and these cases would fail if the value showed up.
TEST(InlineStatements, ProgressLinesShowWhatTheRowShows) {
    // A selection of line shapes, not one per request: quoted fields, withheld fields, a request
    // without parameters, converted numbers and a text that depends on a parameter. An entry added
    // to the statement table gets no check of its line here unless a case is added for it.
    const struct {
        // Has to name an entry of the statement table, since the loop below uses the looked-up
        // entry without testing for its absence.
        std::string_view request;
        // Chosen so that conversion can be seen. "1E" must appear as 30 (1 x 16 + 14) in the zone
        // status but stay "1e" in the status byte, which is kept as text. "040x" must appear as
        // 40: the leading zero does not make it octal, which would give 32, and reading stops at
        // the x.
        std::vector<std::string> params;
        // The complete line with its prefix and without a line feed at the end. The two ABB MAC
        // cases differ only in the last parameter: "5" is shown as the NEW status 5, while "6" is
        // shown as the OLD status 2, taken from the middle slot. That matches the value which the
        // golden rows for the same parameters write.
        const char* line;
    } cases[] = {
        {fsmreq::UPDATEEIBOBJECTSTATUS, {"12", "O'N", "7"},
         "[hvrad] Updating Halvora object (EIBOBJECT) status: Id->'12', CurrentValue->'O'N', ChildId->'7'"},
        // An answer's payload and a log message are not shown.
        {fsmreq::INSERTRESPONSEHAVINGPARAMETERS, {"1", "5", "T", "104", "1", "PIN 1234"},
         "[hvrad] Inserting Halvora response: RequestId->'1', ObjectId->'5', Type->'T', Status->'104', "
         "ParametersNumber->'1', Parameters->Not-printed"},
        {fsmreq::INSERTLOGMESSAGE, {"A", "1", "code 1234", "1700000000", "12", "P", "{}"},
         "[hvrad] Inserting log message: Type->'A', Level->'1', Message->Not-printed, TimeStamp->'1700000000', "
         "Poster->'12', Poster_Type->'P'"},
        {fsmreq::UPDATESQLITESWAPPERPERIODICFLAG, {}, "[hvrad] Setting SQLite swapper periodic swap flag"},
        {fsmreq::UPDATEABBMACENVIRONMENTOBJECTSTATUS, {"21", "2", "5"},
         "[hvrad] Setting Halvora object (ABB MAC ENVIRONMENT) NEW status 5 (ObjId 21)"},
        {fsmreq::UPDATEABBMACENVIRONMENTOBJECTSTATUS, {"21", "2", "6"},
         "[hvrad] Setting Halvora object (ABB MAC ENVIRONMENT) OLD status 2 (ObjId 21)"},
        // The id as strtol reads it, the byte in decimal.
        {fsmreq::UPDATESECURFORCEZONESTATUS, {"040x", "1E"}, "[hvrad] Updating Securforce Zone status (ObjId 40) value 30"},
        {fsmreq::UPDATESECURFORCEZONESTATUSBYTESTATUS, {"41", "1e"},
         "[hvrad] Updating Securforce Zone status byte (ObjId 41) value 1e"},
        {fsmreq::UPDATESECURFORCEPARTITIONIDSTATUSID, {"7", "2"},
         "[hvrad] Updating Securforce Partition status id (ObjId 7) value 2"},
    };
    // Each line is built without composing the statement first, so the cases say nothing about
    // whether the request would be accepted. An Id such as "040x" can be shown here for that
    // reason.
    for (const auto& c : cases) {
        // Gives the request only, so the two ABB MAC cases have the same trace and are told apart
        // by the expected line printed on failure.
        SCOPED_TRACE(c.request);
        // Parameters go in by slot just as for compose, so both functions can be given the same
        // list for a request.
        const auto params = views(c.params);
        // The lookup result is dereferenced at once, which requires that each request listed above
        // has an entry. The comparison covers the full line, so a changed label, quote or space in
        // the wording needs its case changed as well.
        EXPECT_EQ(inlinesql::progress_line(*inlinesql::find_row(c.request), params), c.line);
    }
}

}  // namespace
