// Loading object-model rows into records through the main database manager's
// query socket, and the checks that turn the numeric texts of requests and
// rows into numbers (log texts "FSMCoreFunctions->..."). Used by the
// run-on-element engine and the core's services, which pass the codes on as
// their replies.
//
// Codes: 0 loaded; 13 the database exchange failed; 14 the reply's rows do
// not split into cells; 15 inconsistent data (two rows for one id, a numeric
// column that is not a number, a relation without a valid child or order);
// 16 nothing found. A loader that fails hands back no record.
#pragma once

#include <memory>
#include <string>

#include "fsmcore_codes.h"
#include "object_records.h"

// The 21 columns of the object `id`, in the record's order.
int find_hvradobject_by_id(int64_t id, std::unique_ptr<hvrad_object>& object);
// The CLIENTBROWSER object whose MSP is `caller_id` (17 columns: Is_Boolean,
// Has_Grant, Grant_HashCode and Track_Flag_OnRead keep a new record's values).
int find_hvradbrowserobject_by_callerid(const std::string& caller_id, std::unique_ptr<hvrad_object>& object);
// The relations whose parent is `parent_id`, ascending by ORDER_NUM. `count`
// is -1 unless the load succeeds.
int extract_hvradreletedobject(long parent_id, int& count, hvrad_recordarray<hvrad_object_relation>& relations);
// The twins for a Bentel panel's areas and zones (BENTEL_AREAZONE_RELATION,
// the area the parent): the zones of an area, or the areas of a zone (the
// area's id in `Obj_Id`), whose CURRENT_VALUE is 1, in no set order.
int extract_hvradreletedobject_as_bentelalarmzones(long area_id, int& count,
                                                   hvrad_recordarray<hvrad_object_relation>& relations);
int extract_hvradreletedobject_as_bentelalarmpartitions(long zone_id, int& count,
                                                        hvrad_recordarray<hvrad_object_relation>& relations);

// A whole decimal number (optional sign, nothing after it; the empty text is
// 0), or -1 with an error line naming the check and its field. A valid
// negative number comes back unchanged; callers treat any negative result as
// invalid.
int64_t validate_hvradobject_id(const std::string& text);
int64_t validate_hvradrequest_id(const std::string& text);
int64_t validate_hvradrequest_statusid(const std::string& text);
int64_t validate_hvradrequest_expiredatetime(const std::string& text);
int64_t validate_hvradrequest_servantpid(const std::string& text);
int64_t validate_hvradresponse_id(const std::string& text);
int64_t validate_hvradresponse_statusid(const std::string& text);
int64_t validate_hvradresponse_ordernumber(const std::string& text);
