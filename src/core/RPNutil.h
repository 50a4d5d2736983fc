// A small integer stack for expressions in reverse Polish notation, written
// as a colon-separated list of integers (log texts "RPNutil->..."). No other
// part of the daemon calls it yet.
#pragma once

#include <string>
#include <vector>

struct rpnstack {
    std::vector<int> LifoStruct;  // the storage, `Top` elements
    int Sp = -1;                  // index of the top element, -1 when empty
    int Top = 0;                  // capacity
};

// A new empty stack: no storage, Sp -1, Top 0.
rpnstack rpnstackinit();
// A new stack holding the expression's numbers, its first number on top; 0
// or -1 (a token that is not a whole decimal number, logged).
int hvra_rpn_loadstack(const std::string& expression, rpnstack& stack);
// 0, or -1 when the stack is full (logged).
int hvra_rpn_stackpush(rpnstack& stack, int value);
// 0 and the top value, or -1 when the stack is empty (logged).
int hvra_rpn_stackpop(rpnstack& stack, int& value);
// Pops the first operand, the second operand and the operator; the result is
// 0. 0, or -1 when a pop fails (logged).
int hvra_rpn_evaluatestack(rpnstack& stack, int& result);
