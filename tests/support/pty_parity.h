// Serial lines with parity on this machine's pseudo-terminals, for the test
// programs whose gateways set up an even- or odd-parity UART line.
//
// glibc reads a line's settings back after setting them and answers EINVAL
// when the parity bits did not stay, and a pseudo-terminal drops them. The
// wrapper below (it replaces tcsetattr in every process of the program: the
// gateways' children are its forks) then sets the line up again without the
// parity bits; any other refusal stays a refusal.
//
// Before it sets a pseudo-terminal up, it notes the parity bits asked for in
// /tmp/asked-cflag-<pts number>, whatever the line then keeps. The read-back
// does not always tell: traced, one child of a gateway got EINVAL and the
// other got 0 for the same line with the same bits dropped, and a note
// written only on EINVAL was missing now and then. The note goes to a file
// of its own first and is renamed into place, so a reader never finds it
// empty while a second process sets the same line up.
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

extern "C" int tcsetattr(int fd, int when, const struct termios* wanted) {
    using Real = int (*)(int, int, const struct termios*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    char name[64] = {};
    if (ttyname_r(fd, name, sizeof name) == 0 && std::string(name).rfind("/dev/pts/", 0) == 0) {
        const std::string note = "/tmp/asked-cflag-" + std::string(name + 9);
        const std::string own = note + "." + std::to_string(getpid());
        hvratest::write_file(own, std::to_string(wanted->c_cflag & (PARENB | PARODD)));
        rename(own.c_str(), note.c_str());
    }
    if (real(fd, when, wanted) == 0) return 0;
    if (errno != EINVAL || (wanted->c_cflag & PARENB) == 0) return -1;
    struct termios plain = *wanted;
    plain.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
    return real(fd, when, &plain);
}
