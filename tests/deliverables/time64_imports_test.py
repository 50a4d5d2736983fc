#!/usr/bin/env python3
"""scripts/time64-imports against programs whose imports are known: Debian 12's
own armhf gSOAP runtime, built with the 32-bit time_t and off_t, and its
libffi, built without large files, are refused with each old name they
import; a program without such imports, and every
program of a 64-bit target, pass; a bad command line is told. Needs the armhf
libraries that scripts/install-deps check installs."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "time64-imports")
ARMHF = "/usr/lib/arm-linux-gnueabihf"
HOST_LIBC = "/lib/x86_64-linux-gnu/libc.so.6"

CASES = [
    # label, libc, programs, status, names that must be told, names that must not
    ("the distribution's 32-bit gSOAP runtime", f"{ARMHF}/libc.so.6", [f"{ARMHF}/libgsoap++-2.8.124.so"], 1,
     ["time@", "mktime@", "gmtime_r@", "timegm@", "select@", "fcntl@"], [": imports __time64", ": imports memcpy@"]),
    # libffi (under gnutls, under curl) is built without large files on armhf.
    ("a library without large files", f"{ARMHF}/libc.so.6", [f"{ARMHF}/libffi.so.8"], 1,
     ["open@", "mmap@", "ftruncate@", "fopen@"], [": imports open64", ": imports memcpy@"]),
    ("a library without old names", f"{ARMHF}/libc.so.6", [f"{ARMHF}/libc.so.6"], 0, [], [": imports"]),
    ("a 64-bit target", HOST_LIBC, ["/bin/true", HOST_LIBC], 0, [], [": imports"]),
    ("no program", f"{ARMHF}/libc.so.6", [], 2, [], []),
]


def main():
    needed = (f"{ARMHF}/libc.so.6", f"{ARMHF}/libgsoap++-2.8.124.so", f"{ARMHF}/libffi.so.8", HOST_LIBC)
    missing = [p for p in needed if not os.path.exists(p)]
    if missing:
        print(f"missing {', '.join(missing)}: scripts/install-deps check installs the armhf libraries")
        return 1
    failed = 0
    for label, libc, programs, status, told, untold in CASES:
        run = subprocess.run([sys.executable, SCRIPT, libc, *programs], capture_output=True, text=True)
        lines = run.stdout.splitlines()
        faults = []
        if run.returncode != status:
            faults.append(f"status {run.returncode}, not {status}")
        for name in told:
            if not any(f": imports {name}" in line for line in lines):
                faults.append(f"{name} not told")
        for text in untold:
            if any(text in line for line in lines):
                faults.append(f"'{text}' told")
        if faults:
            failed += 1
            print(f"{label}: {'; '.join(faults)}\n{run.stdout}{run.stderr}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
