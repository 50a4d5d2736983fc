// A request to the core whose caller writes one failure line of its own when
// the result is not 0: the line is the caller's printf text, its last
// conversion the result code ("... The return value is %d"). The request is
// any of the clients (or a caller's wrapper of one); its result is handed in
// and back, so that
//
//     return fsmcore_logged(send_core_request(name, values),
//                           "FSMCoreFunctions->%s error: cannot send request '%s' onto fsmcommand socket. "
//                           "The return value is %d",
//                           fn, name.data());
//
// replaces the call, the test and the error() of each caller.
//
// The text is checked against the arguments when the caller is compiled, as
// the compiler checks a printf format (the code an int at the end): a text
// handed through a template would otherwise lose that check.
#pragma once

#include <cstddef>
#include <type_traits>

#include "logging.h"

namespace fsmcore_line {

// What one printf conversion takes, as far as the suite's lines use them.
enum class Takes { Int, Long, LongLong, Size, Text, Pointer, Double };

template <typename T>
constexpr bool takes(Takes t) {
    using U = std::remove_cv_t<std::remove_reference_t<T>>;
    switch (t) {
        // Types that promote to int, signed or not, as -Wformat lets through.
        case Takes::Int:
            return std::is_same_v<U, int> || std::is_same_v<U, unsigned> || std::is_same_v<U, short> ||
                   std::is_same_v<U, unsigned short> || std::is_same_v<U, char> || std::is_same_v<U, signed char> ||
                   std::is_same_v<U, unsigned char>;
        case Takes::Long: return std::is_same_v<U, long> || std::is_same_v<U, unsigned long>;
        case Takes::LongLong: return std::is_same_v<U, long long> || std::is_same_v<U, unsigned long long>;
        case Takes::Size: return std::is_same_v<U, size_t> || std::is_same_v<U, std::make_signed_t<size_t>>;
        case Takes::Text:
            return std::is_same_v<U, const char*> || std::is_same_v<U, char*> ||
                   (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>);
        case Takes::Pointer: return std::is_pointer_v<U>;
        case Takes::Double: return std::is_same_v<U, double> || std::is_same_v<U, float>;
    }
    return false;
}

// Called in a constant evaluation only when the text and the arguments
// disagree: not being constexpr, it stops the compilation there.
void text_and_arguments_disagree();

// A printf text whose conversions take `Args` in order, checked when made.
template <typename... Args>
class Text {
public:
    template <size_t N>
    consteval Text(const char (&text)[N]) : text_(text) {
        constexpr size_t count = sizeof...(Args);
        bool (*const checks[count + 1])(Takes) = {&accepts<Args>..., nullptr};
        size_t arg = 0;
        const auto take = [&](Takes t) {
            if (arg >= count || !checks[arg](t)) text_and_arguments_disagree();
            ++arg;
        };
        for (size_t i = 0; i + 1 < N; ++i) {
            if (text[i] != '%') continue;
            ++i;
            if (text[i] == '%') continue;
            while (text[i] == '-' || text[i] == '+' || text[i] == ' ' || text[i] == '#' || text[i] == '0') ++i;
            if (text[i] == '*') {
                take(Takes::Int);
                ++i;
            }
            while (text[i] >= '0' && text[i] <= '9') ++i;
            if (text[i] == '.') {
                ++i;
                if (text[i] == '*') {
                    take(Takes::Int);
                    ++i;
                }
                while (text[i] >= '0' && text[i] <= '9') ++i;
            }
            int longs = 0;
            bool size = false;
            while (text[i] == 'l' || text[i] == 'h' || text[i] == 'z') {
                if (text[i] == 'l') ++longs;
                if (text[i] == 'z') size = true;
                ++i;
            }
            switch (text[i]) {
                case 'd':
                case 'i':
                case 'u':
                case 'x':
                case 'X':
                case 'o':
                case 'c':
                    take(size ? Takes::Size : longs == 2 ? Takes::LongLong : longs == 1 ? Takes::Long : Takes::Int);
                    break;
                case 's': take(Takes::Text); break;
                case 'p': take(Takes::Pointer); break;
                case 'f':
                case 'g':
                case 'e': take(Takes::Double); break;
                default: text_and_arguments_disagree();
            }
        }
        if (arg != count) text_and_arguments_disagree();
    }

    const char* c_str() const { return text_; }

private:
    template <typename T>
    static constexpr bool accepts(Takes t) {
        return takes<T>(t);
    }

    const char* text_;
};

}  // namespace fsmcore_line

// `rc`, after writing `line` with `args` and `rc` at error level when it is
// not 0.
template <typename... Args>
int fsmcore_logged(int rc, fsmcore_line::Text<std::type_identity_t<Args>..., int> line, const Args&... args) {
    if (rc != 0) error(line.c_str(), args..., rc);
    return rc;
}
