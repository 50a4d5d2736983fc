// The checks that choose the tracked and logged kinds of object, and the
// pattern test of action values.
#include <gtest/gtest.h>

#include <string>

#include "user_log.h"
#include "logging.h"

namespace {

TEST(UserLog, TypeChecksAndPatterns) {
    EXPECT_FALSE(check_objecttypeneedstrack("notify_video"));
    EXPECT_FALSE(check_objecttypeneedstrack(""));
    EXPECT_TRUE(check_objecttypeneedstrack("EIBGROUP"));
    EXPECT_TRUE(check_objecttypeneedslog("securforce_zone"));
    EXPECT_TRUE(check_objecttypeneedslog("TECHNOLIFEsec_CENTRALWARNING"));
    EXPECT_FALSE(check_objecttypeneedslog("SECURFORCE_CENTRAL"));
    EXPECT_FALSE(check_objecttypeneedslog(""));

    int matched = -1;
    EXPECT_EQ(evaluate_actionvalue_as_regularexpression("12", "^1", matched), 0);
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(evaluate_actionvalue_as_regularexpression("12", "^2", matched), 0);
    EXPECT_EQ(matched, 0);
    EXPECT_EQ(evaluate_actionvalue_as_regularexpression("12", "(", matched), -1);
}

}  // namespace
