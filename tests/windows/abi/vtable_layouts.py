#!/usr/bin/env python3
"""Compares the virtual-function tables of every public interface as an MSVC-built host sees them with
what the MinGW-built DLL implements, and checks the rules that keep them compatible: only pure virtual
functions, no virtual destructor, no overloaded virtual, and in signatures no long, size_t, wchar_t,
standard-library type, enum or struct by value.

Usage: vtable_layouts.py CLANG INCLUDE_DIR
"""
import pathlib
import re
import subprocess
import sys
import tempfile

TARGETS = {"msvc": "x86_64-pc-windows-msvc", "mingw": "x86_64-w64-windows-gnu"}
BY_VALUE = {"void", "bool", "char", "signed char", "unsigned char", "short", "unsigned short", "int",
            "unsigned int", "long long", "unsigned long long", "float", "double",
            "int8_t", "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t"}
FORBIDDEN = [(re.compile(r"(?<!long )\blong\b(?! long)"), "long"), (re.compile(r"\bsize_t\b"), "size_t"),
             (re.compile(r"\bwchar_t\b"), "wchar_t"), (re.compile(r"\bstd::"), "standard-library type")]


def interfaces(include_dir):
    names = []
    for header in sorted(pathlib.Path(include_dir, "bapdb").glob("*.h")):
        names += re.findall(r"^class\s+BAPDB_INTERFACE\s+(\w+)", header.read_text(), re.M)
    return names


def dump(clang, include_dir, target, names, work):
    # A derived class with a constructor makes the compiler emit (and dump) each interface's table.
    probe = pathlib.Path(work, "probe.cpp")
    probe.write_text('#include "bapdb/BapDb.h"\n' + "".join(
        f"struct Probe_{n} : BapDb::{n} {{ Probe_{n}(); }};\nProbe_{n}::Probe_{n}() {{}}\n" for n in names))
    stand_in = pathlib.Path(__file__).resolve().parent / "include"
    command = [clang, f"--target={target}", "-std=c++17", "-ffreestanding", "-nostdinc++", "-nostdlibinc",
               "-isystem", str(stand_in), "-I", include_dir, "-S", "-o", "/dev/null",
               "-Xclang", "-fdump-vtable-layouts", str(probe)]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"FAIL: {target} does not compile the headers:\n{result.stderr}")
    return result.stdout


def sections(text, title):
    """{class: [entry lines]} of the sections "<title> 'BapDb::X' (N entries)." of the class itself."""
    found = {}
    pattern = re.compile(rf"^{title} '(BapDb::\w+)' \(\d+ entr(?:y|ies)\)\.$")
    current = None
    for line in text.splitlines():
        match = pattern.match(line)
        if match:
            current = found.setdefault(match.group(1), [])
            continue
        if current is not None:
            entry = re.match(r"^\s*(\d+) \| (.*)$", line)
            if entry:
                current.append((int(entry.group(1)), entry.group(2)))
            elif not line.strip():
                current = None
    return found


def signature_problems(cls, entry):
    problems = []
    if "[pure]" not in entry:
        problems.append("not pure virtual")
    if "dtor" in entry or "~" in entry or "[deleting]" in entry or "[complete]" in entry:
        problems.append("virtual destructor")
    for pattern, what in FORBIDDEN:
        if pattern.search(entry):
            problems.append(what)
    match = re.match(r"^(.*?)\bBapDb::\w+::(\w+)\((.*)\)", entry)
    if match:
        kinds = [match.group(1)] + [p for p in match.group(3).split(",") if p.strip()]
        for kind in kinds:
            kind = kind.strip()
            if "*" in kind or "&" in kind:
                continue
            plain = kind.replace("const ", "").strip()
            if plain and plain not in BY_VALUE:
                problems.append(f"'{plain}' by value")
    return [f"{cls}: {entry}: {p}" for p in problems]


def main():
    clang, include_dir = sys.argv[1], sys.argv[2]
    names = interfaces(include_dir)
    if not names:
        sys.exit("FAIL: no interface classes found")
    with tempfile.TemporaryDirectory() as work:
        dumps = {abi: dump(clang, include_dir, target, names, work) for abi, target in TARGETS.items()}
    indices = {"msvc": sections(dumps["msvc"], "VFTable indices for"),
               "mingw": sections(dumps["mingw"], "VTable indices for")}
    tables = {"msvc": sections(dumps["msvc"], "VFTable for"), "mingw": sections(dumps["mingw"], "Vtable for")}
    failures = []
    for name in names:
        cls = f"BapDb::{name}"
        msvc, mingw = indices["msvc"].get(cls), indices["mingw"].get(cls)
        if not msvc or not mingw:
            failures.append(f"{cls}: no table dumped")
            continue
        if msvc != mingw:
            failures.append(f"{cls}: layouts differ\n  msvc:  {msvc}\n  mingw: {mingw}")
        methods = [re.search(r"::(\w+)\(", e).group(1) for _, e in msvc if re.search(r"::(\w+)\(", e)]
        for method in sorted({m for m in methods if methods.count(m) > 1}):
            failures.append(f"{cls}: overloaded virtual {method}")
        for abi in TARGETS:
            for _, entry in tables[abi].get(cls, []):
                if "RTTI" in entry or "offset_to_top" in entry:
                    continue
                failures += signature_problems(cls, entry)
    for failure in sorted(set(failures)):
        print("FAIL", failure)
    slots = sum(len(indices["msvc"].get(f"BapDb::{n}", [])) for n in names)
    print(f"{len(names)} interfaces, {slots} virtual functions: "
          + ("MSVC and MinGW layouts agree" if not failures else "layouts or rules broken"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
