#!/usr/bin/env python3
# The layer check of scripts/layers against the top README's and src/'s
# tables with one fault put in: each must be refused with its own line, and
# the tables as they are must pass. The tables are made from the READMEs of
# the day, so a row added there keeps the cases true. Likewise its check of the
# includes: a source of the day with one include put in, and the tree as it is.
import os
import re
import shutil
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
        failed += verdict(what, layers.include_faults(root, {}), expected)
    return failed + verdict("the tree's includes as they are", layers.include_faults(), None)


# A small tree of the same shape as the product's, for the check of the
# include graph: low; eib over low, holding eib/process, which links eib and
# whose program also links high; high over low; side, which links nothing. low
# makes made.h at configure time, as src/platform makes box_places.h.
FIXTURE = {
    "CMakeLists.txt": "cmake_minimum_required(VERSION 3.20)\nproject(fixture LANGUAGES C)\n"
                      + "".join(f"add_subdirectory({d})\n" for d in ("low", "eib", "high", "side", "tool")),
    "low/CMakeLists.txt": "add_library(low STATIC low.c)\n"
                          "configure_file(made.h.in ${CMAKE_CURRENT_BINARY_DIR}/made.h)\n",
    "low/low.c": '#include "low.h"\n', "low/low.h": "", "low/made.h.in": "",
    "eib/CMakeLists.txt": "add_library(eib STATIC eib.c)\ntarget_link_libraries(eib PUBLIC low)\n"
                          "add_subdirectory(process)\n",
    "eib/eib.c": '#include "eib.h"\n#include "low.h"\n#include "made.h"\n#include <sys/socket.h>\n#include <sqlite3.h>\n',
    "eib/eib.h": "",
    "eib/process/CMakeLists.txt": "add_library(eib_process STATIC p.c)\ntarget_link_libraries(eib_process PUBLIC eib)\n"
                                  "add_executable(eibd main.c)\ntarget_link_libraries(eibd PRIVATE eib_process high)\n",
    "eib/process/p.c": '#include "p.h"\n#include "eib.h"\n#include <low.h>\n', "eib/process/p.h": "",
    "eib/process/main.c": '#include "p.h"\n#include "h.h"\n',
    "high/CMakeLists.txt": "add_library(high STATIC h.c)\ntarget_link_libraries(high PUBLIC low)\n",
    "high/h.c": '#include "h.h"\n', "high/h.h": "",
    "side/CMakeLists.txt": "add_library(side STATIC s.c)\n", "side/s.c": "#include <stdio.h>\n",
    "side/twice.h": "", "low/twice.h": "",
    "tool/CMakeLists.txt": "add_executable(tool main.c)\ntarget_link_libraries(tool PRIVATE high)\n",
    "tool/main.c": '#include "h.h"\n#include "low.h"\n', "tool/tool.h": "",
}

# (what, a file of the fixture, the line put at its end, a line the check must print; None: it passes)
GRAPH_CASES = [
    ("the fixture as it is", "low/low.c", "", None),
    ("a folder prefix in angle brackets into a library that links this one", "eib/eib.c", "#include <process/p.h>",
     "eib/eib.c:6: the include <process/p.h> is a header of eib/process, which eib does not link"),
    ("a bare quoted name of another library's header", "low/low.c", '#include "h.h"',
     "low/low.c:2: the include \"h.h\" is a header of high, which low does not link"),
    ("the same beside it, in a library that links neither", "side/s.c", '#include "eib.h"',
     "side/s.c:2: the include \"eib.h\" is a header of eib, which side does not link"),
    ("in a header named .hh", "low/inline.hh", '#include "p.h"',
     "low/inline.hh:1: the include \"p.h\" is a header of eib/process, which low does not link"),
    ("a path in a header named .hh", "low/inline.hh", '#include "../high/h.h"',
     'low/inline.hh:1: the include "../high/h.h" holds a path'),
    ("the same path, read from the header's own folder", "low/inline.hh", '#include "../high/h.h"',
     'low/inline.hh:1: the include "../high/h.h" is a header of high, which low does not link'),
    ("in a header named .ipp", "eib/eib.ipp", "#include <process/p.h>",
     "eib/eib.ipp:1: the include <process/p.h> is a header of eib/process, which eib does not link"),
    ("in a table of rows", "low/low_rows.def", '#include "eib.h"',
     "low/low_rows.def:1: the include \"eib.h\" is a header of eib, which low does not link"),
    ("a generated header of a library not linked", "side/s.c", '#include "made.h"',
     "side/s.c:2: the include \"made.h\" is a header of low, which side does not link"),
    ("a library's source, where its program links more", "eib/process/p.c", '#include "h.h"',
     "eib/process/p.c:4: the include \"h.h\" is a header of high, which eib_process does not link"),
    ("a program's header from a library", "high/h.c", '#include "tool.h"',
     "high/h.c:2: the include \"tool.h\" is a header of tool, which high does not link"),
    ("a header of a folder below its own that it links", "tool/main.c", "#include <process/p.h>",
     "tool/main.c:3: the include <process/p.h> is a header of eib/process, which tool does not link"),
    ("prose names what it likes", "low/README.md", '#include "h.h"', None),
    # Two libraries' headers of one name (which the tree's own rule forbids):
    # the compiler finds the one its links give.
    ("a name two headers share, one of a library linked", "high/h.c", '#include "twice.h"', None),
    ("a file that no target compiles", "loose.c", '#include "h.h"', None),
]


def plant(root, path, line):
    target = os.path.join(root, path)
    text = ""
    if os.path.exists(target):
        with open(target, encoding="utf-8") as f:
            text = f.read()
    with open(target, "w", encoding="utf-8") as f:
        f.write(text + (line + "\n" if line else ""))


def check_include_graph(folder):
    base = os.path.join(folder, "fixture")
    for path, text in FIXTURE.items():
        os.makedirs(os.path.join(base, os.path.dirname(path)), exist_ok=True)
        plant(base, path, text.rstrip("\n") if text else "")
    graph = layers.link_graph(base)
    failed = 0
    for number, (what, path, line, expected) in enumerate(GRAPH_CASES):
        root = os.path.join(folder, "graph-" + str(number))
        shutil.copytree(base, root)
        plant(root, path, line)
        faults = layers.include_faults(root, graph)
        # The fixture as it is passes, so a fault elsewhere is the check's own.
        stray = [fault for fault in faults if not fault.startswith(path + ":")]
        failed += verdict(what, stray, None) if stray else verdict(what, faults, expected)
    return failed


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
    with tempfile.TemporaryDirectory() as folder:
        failed += check_include_graph(folder)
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
