// Operand readers (see computed_operands.h).
#include "computed_operands.h"

#include <cstring>
#include <memory>

#include "computed_eval.h"
#include "object_loading.h"
#include "logging.h"

namespace {

// `value` is assigned only just before the two returns of 0, so after -1 the caller's variable
// keeps whatever it held. A reference such as $12.VAL, with object 12 currently at 21.5, yields
// 21.5.
int read_operand(const char* who, bool plain_failure_is_warning, const std::string& text, double& value) {
    const OperandText operand = classify_operand(text);
    switch (operand.kind) {
        case OperandKind::Number:
            value = operand.number;
            return 0;
        // Both loggers take the same arguments, so the flag changes the severity of the line and
        // nothing else: the result is -1 either way.
        case OperandKind::BadNumber:
            (plain_failure_is_warning ? warning : error)(
                "FSMCoreFunctions->%s strtod failed with error '%s' for Value, cannot convert into numeric value '%s'",
                who, strerror(operand.error), text.c_str());
            return -1;
        case OperandKind::NotInForm:
            error("FSMCoreFunctions->%s error: the value string '%s' is not in the form $ID.VAL", who, text.c_str());
            return -1;
        case OperandKind::Reference: break;
    }
    // The ID is still text at this point; a negative result means it was refused, and the object
    // is not looked up.
    const long id = validate_hvradobject_id(operand.id);
    if (id < 0) return -1;
    std::unique_ptr<hvrad_object> object;
    if (find_hvradobject_by_id(id, object) != 0) return -1;
    // The conversion goes into a local first, so a current value that is not numeric cannot leave
    // a partial result in `value`.
    double read = 0;
    if (const int rc = read_number(object->Current_Value, read); rc != 0) {
        error("FSMCoreFunctions->%s strtod failed with error '%s' for Value of object %ld, cannot convert into numeric "
              "value '%s'",
              who, strerror(rc), id, text.c_str());
        return -1;
    }
    value = read;
    return 0;
}

}  // namespace

int validate_condition_value(const std::string& text, double& value) {
    return read_operand("validate_condition_value", false, text, value);
}

int validate_mathoperand_value(const std::string& text, double& value) {
    return read_operand("validate_mathoperand_value", true, text, value);
}
