#!/usr/bin/env python3
# The layer check of scripts/layers against the top README's and src/'s
# tables with one fault put in: each must be refused with its own line, and
# the tables as they are must pass. The tables are made from the READMEs of
# the day, so a row added there keeps the cases true. Likewise its check of the
# includes: a source of the day with one include put in, and the tree as it is.
import os
import re
import sys
import tempfile
from importlib.machinery import SourceFileLoader

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
layers = SourceFileLoader("layers", os.path.join(ROOT, "scripts", "layers")).load_module()


def verdict(what, faults, expected):
    """1 when `faults` lack the line `expected` (None: when there is any), after saying so."""
    ok = not faults if expected is None else any(expected in fault for fault in faults)
    print(("ok      " if ok else "FAILED  ") + what)
    if ok:
        return 0
    print("  expected: " + (expected or "no fault"))
    for fault in faults or ["(no fault)"]:
        print("  got: " + fault)
    return 1


def row(folder):
    return re.compile(r"^\| `" + re.escape(folder) + r"/?` \|.*\n", re.M)


def with_row_after(text, after, line):
    match = row(after).search(text)
    return text[:match.end()] + line + "\n" + text[match.end():]


def gateways_as_one(text):
    rows = re.compile(r"^\| `src/gateways/[^`]*` \|.*\n", re.M)
    first = rows.search(text)
    return text[:first.start()] + "| `src/gateways` | every gateway |\n" + rows.sub("", text[first.start():])


def moved_above(text, folder, above):
    line = row(folder).search(text).group(0)
    text = text.replace(line, "", 1)
    target = row(above).search(text)
    return text[:target.start()] + line + text[target.start():]


TOP = ("README.md", "")
SRC = ("src/README.md", "src/")
CASES = [
    # (what, the README a case starts from and the folder it stands for, the
    #  text made from it, a line the check must print; None: it passes)
    ("the table as it is", TOP, lambda t: t, None),
    ("a row for a folder that is not there", TOP, lambda t: with_row_after(t, "src/platform", "| `src/nowhere` | none |"),
     "a row for src/nowhere, which is no folder"),
    ("the gateways' rows as one row", TOP, gateways_as_one,
     "src/gateways/bentel links src/gateways/common, and the one row src/gateways holds both"),
    ("a row above what it links", TOP, lambda t: moved_above(t, "src/foundation", "src/platform"),
     "src/foundation links src/platform, whose row"),
    ("a library without a row", TOP, lambda t: row("src/x86").sub("", t), "no row for src/x86"),
    ("a parent's row for libraries that link one another", TOP,
     lambda t: row("daemons/shared").sub("", row("daemons/alarmbusd").sub("| `daemons` | the daemons |\n", t)),
     "daemons/alarmbusd links daemons/shared, and the one row daemons holds both"),
    ("below the top, a parent's row that its README orders", SRC, lambda t: t, None),
    ("below the top, a parent's row that its README does not order", SRC,
     lambda t: row("core/intake").sub("", row("core/services").sub("", t)),
     "src/core links src/core/intake, and the one row src/core holds both"),
]

# (what, a source of the tree, the include put in after its first one, a line the check must print; None: it passes)
INCLUDE_CASES = [
    ("a wrong-way include by a relative path", "src/knx/knx_frame.cpp", '#include "../gateways/common/bus_children.h"',
     'src/knx/knx_frame.cpp:3: the include "../gateways/common/bus_children.h" holds a path'),
    ("another library's header by a relative path", "daemons/shared/device_link.cpp",
     '#include "../alarmbusd/modbus_codec.h"', 'the include "../alarmbusd/modbus_codec.h" holds a path'),
    ("in a header too", "daemons/shared/device_link.h", '#include "../alarmbusd/modbus_codec.h"',
     "daemons/shared/device_link.h:"),
    ("a header by its folder", "src/knx/knx_frame.cpp", '#include "common/bus_children.h"',
     'the include "common/bus_children.h" holds a path'),
    ("indented after the hash", "src/knx/knx_frame.cpp", '#  include "../x/y.h"',
     'src/knx/knx_frame.cpp:3: the include "../x/y.h" holds a path'),
    ("indented before the hash", "src/knx/knx_frame.cpp", '  #include "../x/y.h"',
     'src/knx/knx_frame.cpp:3: the include "../x/y.h" holds a path'),
    ("without a blank before the name", "src/knx/knx_frame.cpp", '#include"x/y.h"',
     'src/knx/knx_frame.cpp:3: the include "x/y.h" holds a path'),
    ("a relative path in angle brackets", "src/knx/knx_frame.cpp", "#include <../gateways/common/bus_children.h>",
     "src/knx/knx_frame.cpp:3: the include <../gateways/common/bus_children.h> holds a relative path"),
    ("a relative path in angle brackets, indented", "src/knx/knx_frame.cpp", "#  include<./bus_children.h>",
     "src/knx/knx_frame.cpp:3: the include <./bus_children.h> holds a relative path"),
    ("a bare name", "src/knx/knx_frame.cpp", '#include "logging.h"', None),
    ("a system header by its folder", "src/knx/knx_frame.cpp", "#include <sys/socket.h>", None),
]


def with_include_after_first(text, include):
    lines = text.splitlines(keepends=True)
    first = next(i for i, line in enumerate(lines) if line.startswith("#include"))
    return "".join(lines[:first + 1] + [include + "\n"] + lines[first + 1:])


def check_includes(folder):
    failed = 0
    for number, (what, source, include, expected) in enumerate(INCLUDE_CASES):
        root = os.path.join(folder, "includes-" + str(number))
        os.makedirs(os.path.join(root, os.path.dirname(source)))
        with open(os.path.join(ROOT, source), encoding="utf-8") as f:
            text = with_include_after_first(f.read(), include)
        with open(os.path.join(root, source), "w", encoding="utf-8") as f:
            f.write(text)
        failed += verdict(what, layers.include_faults(root), expected)
    return failed + verdict("the tree's includes as they are", layers.include_faults(), None)


def main():
    links = layers.folder_links()
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for what, (source, base), make, expected in CASES:
            with open(os.path.join(ROOT, source), encoding="utf-8") as f:
                text = make(f.read())
            path = os.path.join(folder, "README.md")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            failed += verdict(what, layers.check(path, links, base=base), expected)
    # Every README with a table of folders is checked, these among them.
    found = {os.path.relpath(path, ROOT) for path in layers.checked_readmes(links)}
    for readme in ("README.md", "src/README.md", "src/gateways/README.md", "daemons/README.md"):
        ok = readme in found
        print(("ok      " if ok else "FAILED  ") + readme + " is checked")
        failed += 0 if ok else 1
    with tempfile.TemporaryDirectory() as folder:
        failed += check_includes(folder)
    # The whole check (no FILE) refuses an include with a path; a check of
    # given READMEs holds only them.
    layers.folder_links = lambda: links
    layers.include_faults = lambda: ["src/knx/knx_frame.cpp:3: the include \"../x.h\" holds a path"]
    for argv, status in ((["--check"], 1), (["--check", os.path.join(ROOT, "README.md")], 0)):
        ok = layers.main(argv) == status
        print(("ok      " if ok else "FAILED  ") + " ".join(["layers"] + argv[:1]) + (" FILE" if argv[1:] else "")
              + " ends with " + str(status))
        failed += 0 if ok else 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
