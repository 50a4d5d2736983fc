// Relation cycle detection: before a new logic relation (a parent object
// driving a child) is stored, the core's cycle-avoidance service asks whether
// the child is already the parent itself or one of its ancestors through the
// logic relations; storing it would then close a loop. The walk goes up the
// stored parent links through the main database manager's query path.
//
// Each object is visited once per check: relations can reach the database
// without this check, so the ancestors may already hold a loop of their own,
// and an ancestor reachable along several paths costs its queries only once.
// A check that cannot read the relations fails as a whole rather than answer
// "no loop" for a branch it could not see.
#pragma once

inline constexpr int DETECTCYCLES_LOOP = -1;
inline constexpr int DETECTCYCLES_NOLOOP = 0;
inline constexpr int DETECTCYCLES_FAILED = 1;

// The relation kinds that count: the logic relations.
inline constexpr const char* kCycleRelationKinds[] = {"LOGIC_IMPLICIT_RELATION", "LOGIC_CONDITION_RELATION",
                                                      "LOGIC_RELATION"};

// DETECTCYCLES_LOOP when `destobject_id` is `srcobject_id` or one of its
// ancestors, DETECTCYCLES_NOLOOP when not, DETECTCYCLES_FAILED when a query
// failed or its rows could not be read (logged).
int detectcycles(long srcobject_id, long destobject_id);
