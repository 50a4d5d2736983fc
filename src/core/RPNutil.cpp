#include "RPNutil.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "logging.h"
#include "whole_number.h"

rpnstack rpnstackinit() { return rpnstack{}; }

int hvra_rpn_loadstack(const std::string& expression, rpnstack& stack) {
    // The non-empty runs between colons, as strtok gives them.
    std::vector<std::string_view> tokens;
    const std::string_view text(expression);
    for (size_t at = 0; at < text.size();) {
        const size_t colon = std::min(text.find(':', at), text.size());
        if (colon > at) tokens.push_back(text.substr(at, colon - at));
        at = colon + 1;
    }
    rpnstack loaded = rpnstackinit();
    loaded.Top = static_cast<int>(tokens.size());
    loaded.LifoStruct.assign(tokens.size(), 0);
    // From the last token to the first, so that the first ends on top.
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        const NumberRead n = whole_number(*it, NumberRule::Strtol32NotEmpty);
        if (!n.ok()) {
            error("RPNutil->hvra_rpn_loadstack error strtol with error '%s' for rpn value '%s'",
                  strerror(n.errno_value()), std::string(*it).c_str());
            return -1;
        }
        hvra_rpn_stackpush(loaded, static_cast<int>(n.value));
    }
    stack = std::move(loaded);
    return 0;
}

int hvra_rpn_stackpush(rpnstack& stack, int value) {
    if (stack.Sp + 1 >= stack.Top || stack.Sp + 1 >= static_cast<int>(stack.LifoStruct.size())) {
        error("RPNutil->hvra_rpn_stackpus error: no more elements to push into stack, stack full");
        return -1;
    }
    stack.LifoStruct[static_cast<size_t>(++stack.Sp)] = value;
    return 0;
}

int hvra_rpn_stackpop(rpnstack& stack, int& value) {
    if (stack.Sp < 0) {
        error("RPNutil->hvra_rpn_stackpop error: no more elements to pop from stack, stack empty");
        return -1;
    }
    value = stack.LifoStruct[static_cast<size_t>(stack.Sp--)];
    return 0;
}

int hvra_rpn_evaluatestack(rpnstack& stack, int& result) {
    const char* names[] = {"first operand", "second operand", "operator"};
    int popped = 0;
    for (const char* name : names) {
        if (hvra_rpn_stackpop(stack, popped) != 0) {
            error("RPNutil->hvra_rpn_evaluatestack error: cannot pop %s value from stack '%p'", name,
                  static_cast<const void*>(&stack));
            return -1;
        }
    }
    // No operator is defined yet: every complete step yields 0.
    result = 0;
    return 0;
}
