// The operand readers of the computed objects: a plain number or $ID.VAL,
// the current value of object ID, loaded through the main database manager.
// Conditions, integrators and adders read with `validate_condition_value`;
// math objects with its twin `validate_mathoperand_value`, whose plain-text
// failure is only a warning because the expression's operators pass through
// it too.
#pragma once

#include <string>

// 0 with the value, or -1 (logged).
int validate_condition_value(const std::string& text, double& value);
int validate_mathoperand_value(const std::string& text, double& value);
