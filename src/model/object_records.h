// Records of the object model: one row of HVRAD_OBJECT, HVRAD_OBJECT_RELATION
// (and its two widened views), HVRAD_REQUEST and HVRAD_RESPONSE, held by the
// code that works on one row at a time. The loaders (object_loading.h) fill
// them in the field order given here, and the writers of the tables rely on
// the same order and on the initial values of a new record.
//
// A record is made by its init function and released by its free function;
// an array of records is a table of `count` owning references, empty until a
// loader fills them. Text fields own their text; an empty text means "no
// value". Integer fields are 32-bit on every target.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json_text.h"

struct hvrad_object {
    int32_t Id = -1;
    std::string Name;
    std::string Description;
    std::string Type;
    std::string Min_Value;
    std::string Max_Value;
    std::string Current_Value;
    std::string Values_Type;
    int32_t Status_Id = -1;
    int32_t Is_Readable = 0;
    int32_t Is_Writable = 0;
    int32_t Is_Visible = 0;
    int32_t Is_Stoppable = 0;
    std::string Msp;
    std::string Optionalp;
    int32_t CommunicationSection_Id = -1;
    int32_t Track_Flag = 0;
    int32_t Is_Boolean = 0;
    int32_t Has_Grant = 0;
    std::string Grant_HashCode;
    int32_t Track_Flag_OnRead = 0;
};

// A relation seen from one end: Obj_Id is the child when walked from the
// parent, the parent when walked from the child.
struct hvrad_object_relation {
    int32_t Obj_Id = -1;
    std::string Relation_Condition;
    std::string Action;
    std::string Action_Value;
    int32_t ChildObj_Order = -1;
    std::string Access_Mode;
    std::string Optional;
    std::string Web_Tipology;
};

// The relation with four fields of the object at the other end (EIB group
// objects, audio merges).
struct hvrad_eibobject_relation : hvrad_object_relation {
    std::string Parent_Type;
    int32_t Parent_Track_Flag = 0;
    std::string Parent_Msp;
    int32_t Parent_Track_Flag_OnRead = 0;
};

struct hvrad_clockobject_relation {
    int32_t Obj_Id = -1;
    std::string Parent_Type;
    int32_t Parent_Track_Flag = 0;
};

// A request that waits for an answer; STATUS_ID 100 pending, 101 expired, 102 answered.
struct hvrad_request {
    int32_t Id = -1;
    int32_t Object_Id = -1;
    std::string Type;
    int32_t Status_Id = -1;
    // Seconds since the epoch: 64 bits, since a request made after January
    // 2038 expires beyond what 32 bits hold.
    int64_t ExpireDateTime = -1;
    int32_t Servant_Pid = -1;
    int32_t Param_Num = -1;
    std::string Parameters;
    std::string Optional;
    std::string Caller_Id;
};

// An answer stored for a pending request; STATUS_ID 104 waiting to be read.
struct hvrad_response {
    int32_t Id = -1;
    int32_t Request_Id = -1;
    int32_t Object_Id = -1;
    std::string Type;
    int32_t Status_Id = -1;
    int32_t Order_Number = -1;
    int32_t Param_Num = -1;
    std::string Parameters;
    std::string Optional;
    std::string Caller_Id;
};

template <class Record>
using hvrad_recordarray = std::vector<std::unique_ptr<Record>>;

// Init: a new record with the initial values above. Free: releases the record
// and empties the reference; 0, or -1 when given no record.
// Array init: `count` empty references (none for a negative count).
// Array free: releases every record of the first `count` references (empty
// ones allowed) and the table; 0, or -1 when the table holds fewer than
// `count` references (no table of that size was made).
std::unique_ptr<hvrad_object> hvrad_objectinit();
int hvrad_objectfree(std::unique_ptr<hvrad_object>& object);
hvrad_recordarray<hvrad_object> hvrad_objectarrayinit(int count);
int hvrad_objectarrayfree(hvrad_recordarray<hvrad_object>& array, int count);

std::unique_ptr<hvrad_object_relation> hvrad_object_relationinit();
int hvrad_object_relationfree(std::unique_ptr<hvrad_object_relation>& relation);
hvrad_recordarray<hvrad_object_relation> hvrad_object_relationarrayinit(int count);
int hvrad_object_relationarrayfree(hvrad_recordarray<hvrad_object_relation>& array, int count);

std::unique_ptr<hvrad_eibobject_relation> hvrad_eibobject_relationinit();
int hvrad_eibobject_relationfree(std::unique_ptr<hvrad_eibobject_relation>& relation);
hvrad_recordarray<hvrad_eibobject_relation> hvrad_eibobject_relationarrayinit(int count);
int hvrad_eibobject_relationarrayfree(hvrad_recordarray<hvrad_eibobject_relation>& array, int count);

std::unique_ptr<hvrad_clockobject_relation> hvrad_clockobject_relationinit();
int hvrad_clockobject_relationfree(std::unique_ptr<hvrad_clockobject_relation>& relation);
hvrad_recordarray<hvrad_clockobject_relation> hvrad_clockobject_relationarrayinit(int count);
int hvrad_clockobject_relationarrayfree(hvrad_recordarray<hvrad_clockobject_relation>& array, int count);

std::unique_ptr<hvrad_request> hvrad_requestinit();
int hvrad_requestfree(std::unique_ptr<hvrad_request>& request);
hvrad_recordarray<hvrad_request> hvrad_requestarrayinit(int count);
int hvrad_requestarrayfree(hvrad_recordarray<hvrad_request>& array, int count);

std::unique_ptr<hvrad_response> hvrad_responseinit();
int hvrad_responsefree(std::unique_ptr<hvrad_response>& response);
hvrad_recordarray<hvrad_response> hvrad_responsearrayinit(int count);
int hvrad_responsearrayfree(hvrad_recordarray<hvrad_response>& array, int count);

// The JSON object of an object record, members in the order "id", "type",
// "name", "description", "current_value", "msp"; none when given no record.
// "current_value" and "msp" are typed by is_numeric: a decimal text becomes an
// integer, a text with hexadecimal letters an integer read in base 16, a text
// with one decimal point a double, anything else (a sign included) a string.
// This JSON leaves the process (log rows, mails), so it carries no secret:
// the MSP of a USER object (its password) and of an intrusion panel's
// central (its supervisor code) reads "***", and the grant code is never a
// member.
std::optional<JsonValue> hvrad_object_to_json(const hvrad_object* object);
