// Relation cycle detection against the real main database manager: the
// walk up the logic relations, the kinds that do not count, loops already
// stored among the ancestors, and a manager that cannot be asked.
#include <gtest/gtest.h>

#include "model_fixture.h"
#include "relation_cycles.h"

using namespace coretest;

namespace {

class RelationCycles : public ModelFixture {};

TEST_F(RelationCycles, AnAncestorAsChildClosesALoop) {
    // Without a manager: a self link needs no query, anything else cannot be judged.
    EXPECT_EQ(detectcycles(7, 7), DETECTCYCLES_LOOP);
    EXPECT_EQ(detectcycles(3, 1), DETECTCYCLES_FAILED);

    ASSERT_NO_FATAL_FAILURE(start_manager());
    // 1 -> 2 -> 3 (two logic kinds, the second one stored twice); 1 -> 4 as
    // a container; 10 <-> 11 already a loop, above 12; 20 -> 22 and
    // 21 -> 22 and 20 -> 21: an ancestor reached along two paths.
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES "
                  "(1, 2, 'LOGIC_RELATION'), (2, 3, 'LOGIC_IMPLICIT_RELATION'), (2, 3, 'LOGIC_IMPLICIT_RELATION'),"
                  "(1, 4, 'CONTAINER_RELATION'),"
                  "(10, 11, 'LOGIC_CONDITION_RELATION'), (11, 10, 'LOGIC_RELATION'), (11, 12, 'LOGIC_RELATION'),"
                  "(20, 22, 'LOGIC_RELATION'), (21, 22, 'LOGIC_RELATION'), (20, 21, 'LOGIC_RELATION');"),
              "");
    const struct {
        long src;
        long dst;
        int expected;
    } cases[] = {
        {3, 1, DETECTCYCLES_LOOP},   {3, 2, DETECTCYCLES_LOOP},   {1, 3, DETECTCYCLES_NOLOOP},
        {4, 1, DETECTCYCLES_NOLOOP}, {12, 10, DETECTCYCLES_LOOP}, {12, 99, DETECTCYCLES_NOLOOP},
        {10, 99, DETECTCYCLES_NOLOOP}, {22, 20, DETECTCYCLES_LOOP}, {22, 99, DETECTCYCLES_NOLOOP},
        {-1, 3, DETECTCYCLES_NOLOOP},
    };
    for (const auto& c : cases) EXPECT_EQ(detectcycles(c.src, c.dst), c.expected) << c.src << " -> " << c.dst;
}

}  // namespace
