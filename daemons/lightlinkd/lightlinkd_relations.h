// lightlinkd's second group of database functions: a runner's OPTIONALP
// into a map, the daemon's own path and interpreter written into its runner
// row at installation, and the objects related to one object (or to
// several parents) through HVRAD_OBJECT_RELATION, with each relation's
// TAG_COMPLEX_ELEMENT. Statements, logging and id rules as in
// lightlinkd_objects.h; the option texts are read by
// lightlinkd_optionalp_codec.
//
// A relation answer of another field count than expected is logged and
// reported as success with an empty list, as an answer without rows is:
// the daemon's start-up relies on an object without children being no
// failure.
#pragma once

#include <compare>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>

using OptionalText = std::optional<std::string>;
// One answered row: column name to text.
using RowMap = std::map<std::string, std::string>;

// The relation kinds through which lightlinkd finds its objects.
inline constexpr const char* kRunnerChildRelation = "FREENET_RUNNER_CHILD_RELATION";
inline constexpr const char* kRunnerDeviceRelation = "FREENET_RUNNER_DEVICE_RELATION";
inline constexpr const char* kDeviceChildRelation = "FREENET_DEVICE_CHILD_RELATION";

// The OPTIONALP of object `id` as keys and values (a key alone: an empty
// value). False for an invalid id, an answer other than one cell, or an
// item with two "=" outside quotes (the items before it stay in the map).
bool ReadRunnerOptions(const std::string& id, std::map<std::string, std::string>& options);
// The same with a key alone mapped to no value.
bool ReadOptionalp(const std::string& id, std::map<std::string, OptionalText>& options);

// Sets MSP to `path` and the interpreter option to 'c' in the CSCMD row
// `id`: false when there is no such row or the manager refused the write.
bool InstallRunnerCommand(int32_t id, const std::string& path);

// The objects related to `id` as children (or parents) with their columns
// and TAG_COMPLEX_ELEMENT, in answer order, through relations of
// `relationKind` (any kind for none). False for an invalid id.
bool GetRelatedChildren(const std::string& id, std::list<RowMap>& rows, const OptionalText& relationKind);
bool GetRelatedParents(const std::string& id, std::list<RowMap>& rows, const OptionalText& relationKind);
// The children of every listed parent, each row also carrying PARENTOBJ_ID.
// False for an empty list.
bool GetChildrenOfParents(const std::list<int64_t>& parents, std::list<RowMap>& rows, const OptionalText& relationKind);

// An object at the other end of a LOGIC_IMPLICIT_RELATION with the
// relation's TAG_COMPLEX_ELEMENT (empty without one).
struct ImplicitRelationKey {
    int32_t Id = 0;
    std::string Tag;
    auto operator<=>(const ImplicitRelationKey&) const = default;
};
// Adds (or replaces) the value of each implicit relation of `id`: with
// `resolve` set, ACTION_VALUE "NO-VALUE" gives an empty text and "$VAL" the
// object's CURRENT_VALUE; otherwise ACTION_VALUE as it stands. The map is
// not emptied first; a failed query adds nothing.
void GetImplicitChildren(const std::string& id, std::map<ImplicitRelationKey, std::string>& values, bool resolve);
void GetImplicitParents(const std::string& id, std::map<ImplicitRelationKey, std::string>& values, bool resolve);
