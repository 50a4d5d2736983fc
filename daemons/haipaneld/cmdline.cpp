#include "cmdline.h"

#include "Tarsel02.h"

cmdline::cmdline(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string option = Tarsel02::ToLowerCase(args[i]);
        const bool has_value = i + 1 < args.size();
        // A value that reads as 0 is not consumed: it may be the next option.
        auto number = [&](long& field) {
            if (!has_value) return;
            const int32_t value = Tarsel02::StringToInteger(args[i + 1]);
            if (value == 0) return;
            field = value;
            ++i;
        };
        if (option == "--id") {
            number(runnerid);
        } else if (option == "--caller") {
            number(callerid);
        } else if (option == "--timer") {
            number(timer);
        } else if (option == "--input") {
            if (has_value) callervalue += args[++i];
        } else if (option == "--loop") {
            loop = 1;
        } else if (option == "-v") {
            version = 1;
        }
    }
}
