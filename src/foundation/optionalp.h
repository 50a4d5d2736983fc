// Optional parameters: the free-form "name=value|name=value" settings that
// objects carry in their OPTIONALP column and that service requests carry as
// optionals. The run-on-element engine, the core's start-up services and the
// gateway daemons parse them into a typed list, look parameters up by name and
// write the list back as text.
//
// Text form: a value holding a single quote is a text (written between single
// quotes); TRUE or FALSE in any case a boolean; a value with "." or "," a
// double; anything else a decimal long. Nothing is trimmed. The list holds the
// parameters in the reverse order of their text (the list adds at its head).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "linkedlist.h"

enum optionalpvariabletypes : int {
    OPTIONALP_NONE = 0,
    OPTIONALP_TEXT = 1,
    OPTIONALP_LONG = 2,
    OPTIONALP_DOUBLE = 3,
    OPTIONALP_BOOLEAN = 4,
};

struct optionalp_variable {
    std::string Name;
    optionalpvariabletypes Type = OPTIONALP_NONE;
    std::string Value;  // as written; for a quoted value the text between the quotes
    int32_t LongValue = 0;
    double DoubleValue = 0.0;
    int BoolValue = 0;
};

using optionalp_list = linkedlist_ptr<optionalp_variable>;

// A record with empty texts, type none and zero values.
std::unique_ptr<optionalp_variable> optionalpvariable_init();
// Empties the record's texts and resets every field; the record itself stays
// (the list releases it). The PreFree of every parameter list.
void optionalpvariable_deinit(optionalp_variable* variable);

// A new list, empty for a null or empty text; never null.
optionalp_list parse_optionalp_variables(const char* text);
// The text form, from the head; empty for a null or empty list. The stored
// Value is written, not the converted number ("05" stays "05").
std::string encode_optionalp_variables(const optionalp_list& list);
// The newest record whose Name equals `name` ignoring case; null also for a
// null list or name. The record stays owned by the list.
optionalp_variable* optionalp_variables_searchbyname(const optionalp_list& list, const char* name);
// Removes every record whose Name begins with `prefix` ignoring case; the
// number removed, -1 for a null list or prefix.
int optionalp_variables_deletebynameprefix(const optionalp_list& list, const char* prefix);
// Removes the records whose names begin with `name`, then adds `name`=`value`
// of `type` at the head; a value that does not convert to the type is logged
// and kept as a text. 0, or -1 for a null list, name or value or a type
// outside 0..4.
int optionalp_variables_insertorreplace(const optionalp_list& list, const char* name, const char* value,
                                        optionalpvariabletypes type);
