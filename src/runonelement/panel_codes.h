// The codes of the intrusion panels, read from the panel object that an
// acting object belongs to: the supervisor code a Tecnoalarm, Bentel or HESA
// panel takes as user code, and the code a Technolife security, Securforce,
// EDP or PESS panel checks callers against. Each names itself in its log
// lines; none ever writes the code.
//
// Results: 0 found (`code` holds it); 13 the query failed; 15 more than one
// panel; 16 none. On 16 `code` is emptied, except by the EDP lookup, which
// leaves it as it was; on 13 and 15 it is left as it was.
#pragma once

#include <string>

int extract_hvradsupervisorcode(long object_id, std::string& code);             // TECNOALARM_TP256
int extract_hvradsupervisorcodebentelarea(long object_id, std::string& code);   // BENTEL_KYO320
int extract_hvradsupervisorcodebenteloutput(long object_id, std::string& code);
// By TYPE alone: the one BENTEL_KYO320 of the database.
int extract_hvradsupervisorcodebentelzone(long object_id, std::string& code);
// The central of the area of a HESA command object.
int extract_hvradsupervisorcodehesanxarea(long object_id, std::string& code);
int extract_hvradsupervisorcodehesaevoarea(long object_id, std::string& code);
int extract_hvradsupervisorcodetechnolifesec(long object_id, std::string& code);  // of a TECHNOLIFEsec_AREA
int extract_hvradsupervisorcodesecurforce(long object_id, std::string& code);     // of a SECURFORCE_AREA
int extract_hvradsupervisorcodeedp(long object_id, std::string& code);            // of an EDP_AREA or EDP_ZONE
int extract_hvradsupervisorcodepess(long object_id, std::string& code);           // GRANT_HASHCODE of the PESS_PANEL

using PanelCodeLookup = int (*)(long object_id, std::string& code);
