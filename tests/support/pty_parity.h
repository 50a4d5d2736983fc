// Serial lines with parity or 7 data bits on this machine's pseudo-terminals,
// for the test programs whose code under test sets up such a UART line.
//
// A pseudo-terminal keeps neither parity nor a character size other than 8
// bits, and glibc reads a line's settings back after setting them and
// answers EINVAL when those bits did not stay. The wrapper below (it replaces
// tcsetattr in every process of the program: the gateways' children are its
// forks) then sets the line up again as 8 bits without parity; any other
// refusal stays a refusal.
//
// Once it has set a pseudo-terminal up, it notes the size and parity bits
// asked for (CSIZE, PARENB and PARODD of c_cflag, in decimal) in
// /tmp/asked-cflag-<pts number>, whatever the line then keeps. The read-back
// does not always tell: traced, one child of a gateway got EINVAL and the
// other got 0 for the same line with the same bits dropped, and a note
// written only on EINVAL was missing now and then. The note is written after
// the set-up, so a test that finds it knows the line is set; it goes to a
// file of its own first and is renamed into place, so a reader never finds
// it empty while a second process sets the same line up.
//
// Include in one source file of a test program only: it defines tcsetattr.
#pragma once

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "testsupport.h"

namespace hvratest {

// The note of the pseudo-terminal `terminal` ("/dev/pts/3").
inline std::string asked_cflag_note(const std::string& terminal) {
    return "/tmp/asked-cflag-" + terminal.substr(terminal.rfind('/') + 1);
}

}  // namespace hvratest

extern "C" int tcsetattr(int fd, int when, const struct termios* wanted) {
    using Real = int (*)(int, int, const struct termios*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    constexpr tcflag_t kDropped = CSIZE | PARENB | PARODD;
    int result = real(fd, when, wanted);
    if (result != 0 && errno == EINVAL && (wanted->c_cflag & kDropped) != CS8) {
        struct termios plain = *wanted;
        plain.c_cflag = (plain.c_cflag & ~kDropped) | CS8;
        result = real(fd, when, &plain);
    }
    const int cause = errno;
    char name[64] = {};
    if (ttyname_r(fd, name, sizeof name) == 0 && std::string(name).rfind("/dev/pts/", 0) == 0) {
        const std::string note = hvratest::asked_cflag_note(name);
        const std::string own = note + "." + std::to_string(getpid());
        hvratest::write_file(own, std::to_string(wanted->c_cflag & kDropped));
        rename(own.c_str(), note.c_str());
    }
    errno = cause;
    return result;
}
