// The RPN stack: loading puts the expression's first number on top, the
// stack refuses pushes beyond its capacity and pops when empty, and an
// evaluation needs its three elements.
#include <gtest/gtest.h>

#include "RPNutil.h"

namespace {

TEST(RPNStack, LoadsFirstNumberOnTopAndPopsInOrder) {
    rpnstack stack = rpnstackinit();
    EXPECT_EQ(stack.Sp, -1);
    EXPECT_EQ(stack.Top, 0);
    ASSERT_EQ(hvra_rpn_loadstack("1:2:3", stack), 0);
    int value = 0;
    for (const int expected : {1, 2, 3}) {
        ASSERT_EQ(hvra_rpn_stackpop(stack, value), 0);
        EXPECT_EQ(value, expected);
    }
    EXPECT_EQ(hvra_rpn_stackpop(stack, value), -1);
    // Full at its capacity.
    ASSERT_EQ(hvra_rpn_stackpush(stack, 7), 0);
    ASSERT_EQ(hvra_rpn_stackpush(stack, 8), 0);
    ASSERT_EQ(hvra_rpn_stackpush(stack, 9), 0);
    EXPECT_EQ(hvra_rpn_stackpush(stack, 10), -1);
}

TEST(RPNStack, RefusesWhatItCannotLoadOrEvaluate) {
    rpnstack stack = rpnstackinit();
    EXPECT_EQ(hvra_rpn_loadstack("1:x", stack), -1);
    EXPECT_EQ(hvra_rpn_stackpush(stack, 1), -1);  // a new stack has no room
    ASSERT_EQ(hvra_rpn_loadstack("4:5", stack), 0);
    int result = -1;
    EXPECT_EQ(hvra_rpn_evaluatestack(stack, result), -1);
    ASSERT_EQ(hvra_rpn_loadstack("4:5:1", stack), 0);
    EXPECT_EQ(hvra_rpn_evaluatestack(stack, result), 0);
    EXPECT_EQ(result, 0);
}

}  // namespace
