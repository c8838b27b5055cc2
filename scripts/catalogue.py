#!/usr/bin/env python3
"""The export registry and catalogue: one row per export of src/frame/velmora.def with
its ordinal, its group (the folder of src/ that defines it), its parameters as the
header declares them, the header's one-line description, the source file, the test
suites, the benchmark file and the tool operation.

    scripts/catalogue.py            rewrite the generated files below
    scripts/catalogue.py --check    fail (exit 1) when a generated file is out of date or
                                    a per-export table elsewhere misses an export, lists
                                    one twice or lists a name that is not an export

Generated (checked in):
    src/frame/export_registry.inc   VELMORA_EXPORT(ordinal, name, group, "kinds") rows for
                                    every C++ table (the host's ordinal table, the tool's
                                    resolved exports, the explainer's entries, the count)
    python/velmora/_registry.py     the same rows with the parameter names, for the package
    docs/exports.md                 the catalogue page
    tools/export_catalogue.inc      the rows of `velmora list --source`

Checked (kept by hand, each must name every export exactly once): the tool's
operations, the package's Python names, the explainer's entries, the tests' valid
calls, the fuzzer's cases, the battery and the benchmarks.
"""

import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEF = "src/frame/velmora.def"
HEADER = "include/velmora.h"
PAGE = "docs/exports.md"
TOOL_TABLE = "tools/export_catalogue.inc"
REGISTRY = "src/frame/export_registry.inc"
PY_REGISTRY = "python/velmora/_registry.py"
EXPLAIN_DEF = "explain/velmora_explain.def"
# Parameter kinds, one letter each: a pointer, int32_t, uint32_t (and PackedColor), double.
KINDS = {"int32_t": "i", "uint32_t": "u", "PackedColor": "u", "double": "d"}
# Suites that call every export (robustness harnesses), not the export's own tests.
SHARED_SUITES = {"library_test", "concurrency_test", "alloc_failure_test",
                 "tool_test", "explain_test"}
# The differential kernel tests, kernel_paths_<group>_internal_test, are shared too.
SHARED_SUITE_PREFIX = "kernel_paths_"
# A table row opening with an export's name: {"Name", ... or SomethingRow("Name", ...;
# benchmark variants add a suffix ("MedianFilter32_5x5").
EXPORT_NAME = re.compile(r'(?:\{|\w+Row\()\s*"([A-Z][A-Za-z0-9]+)(?:_\w+)?"\s*,')


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def files(pattern):
    return sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, pattern), recursive=True))


def def_exports():
    return [(m.group(1), int(m.group(2)))
            for m in re.finditer(r"^\s+(\w+)\s+@(\d+)\s+NONAME", read(DEF), re.M)]


def header_descriptions():
    """name -> first sentence of the comment just above its declaration."""
    text = read(HEADER)
    found = {}
    for m in re.finditer(r"(?:/\*((?:(?!\*/).)*)\*/\s*)?VELMORA_API\s+Result\s+(\w+)\s*\(", text, re.S):
        comment = " ".join(line.strip().lstrip("*").strip() for line in (m.group(1) or "").splitlines())
        comment = re.sub(r"\s+", " ", comment).strip()
        sentence = re.split(r"(?<=[a-z0-9)]\.)\s", comment, maxsplit=1)[0] if comment else ""
        found[m.group(2)] = sentence
    return found


def header_parameters():
    """name -> ((parameter name, kind), ...) from the header's declarations."""
    found = {}
    for m in re.finditer(r"VELMORA_API\s+Result\s+(\w+)\s*\(([^)]*)\)", read(HEADER)):
        parameters = []
        for declaration in m.group(2).split(","):
            declaration = " ".join(declaration.split())
            kind_text, name = declaration.rsplit(" ", 1)
            if "*" in declaration:
                kind = "p"
            else:
                kind = KINDS.get(kind_text.replace("const ", ""))
                if kind is None:
                    raise SystemExit("catalogue: %s: unknown parameter type in %s" % (HEADER, declaration))
            parameters.append((name.lstrip("*"), kind))
        found[m.group(1)] = tuple(parameters)
    return found


def sources_by_export():
    found = {}
    for path in files("src/**/*.cpp"):
        for name in re.findall(r"VELMORA_API\s+Result\s+(\w+)\s*\(", read(path)):
            found[name] = path
    return found


def suites_by_export(names):
    found = {name: [] for name in names}
    for path in files("tests/**/*_test.cpp"):
        suite = os.path.splitext(os.path.basename(path))[0]
        if suite in SHARED_SUITES or suite.startswith(SHARED_SUITE_PREFIX):
            continue
        text = read(path)
        for name in names:
            if re.search(r"\b%s\b" % name, text):
                found[name].append(path)
    return found


def names_in(pattern):
    """Export-like names opening a table row ({"Name", ...) in the files, and where."""
    found = {}
    for path in files(pattern):
        for name in EXPORT_NAME.findall(read(path)):
            found.setdefault(name, path)
    return found


def group_of(source):
    """The folder of src/ that holds the export's definition."""
    parts = source.split("/")
    return parts[1] if len(parts) > 2 else "?"


def registry(exports, parameters, sources):
    lines = ["// The exports, generated by scripts/catalogue.py from src/frame/velmora.def (ordinals",
             "// and names) and include/velmora.h (parameters): do not edit. One row per export,",
             "//   VELMORA_EXPORT(ordinal, name, group, kinds)",
             "// group: the folder of src/ that defines it; kinds: one letter per C parameter,",
             "// p a pointer, i int32_t, u uint32_t (PackedColor too), d double.",
             "// Define VELMORA_EXPORT, include this file, then #undef VELMORA_EXPORT."]
    for name, ordinal in exports:
        kinds = "".join(kind for _, kind in parameters.get(name, ()))
        lines.append('VELMORA_EXPORT(%d, %s, %s, "%s")' % (ordinal, name, group_of(sources.get(name, "")), kinds))
    return "\n".join(lines) + "\n"


def python_registry(exports, parameters, sources):
    lines = ['"""The exports, generated by scripts/catalogue.py from src/frame/velmora.def and',
             'include/velmora.h: do not edit. Rows of (ordinal, C name, group, parameters), each',
             'parameter a (name, kind) pair with the kinds p pointer, i int32_t, u uint32_t',
             '(PackedColor too), d double."""', "", "ROWS = ("]
    for name, ordinal in exports:
        params = ", ".join('("%s", "%s")' % p for p in parameters.get(name, ()))
        lines.append('    (%d, "%s", "%s", (%s%s)),' % (ordinal, name, group_of(sources.get(name, "")), params,
                                                  "," if len(parameters.get(name, ())) == 1 else ""))
    lines.append(")")
    return "\n".join(lines) + "\n"


def count_rows(path, pattern, names):
    """How often each name opens a row of the table in path (pattern's group 1)."""
    counts = {name: 0 for name in names}
    strays = []
    for name in re.findall(pattern, read(path)):
        if name in counts:
            counts[name] += 1
        else:
            strays.append(name)
    return counts, strays


# Hand-kept tables with one row per export: file, the pattern of a row (group 1 the
# export's name), and what the table is.
ROW_TABLES = (
    ("tools/operations.cpp", r'(?:\{|\w+\()\s*"([A-Z][A-Za-z0-9]+)"\s*,', "tool operation"),
    ("python/velmora/_exports.py", r'(?m)^\s*"([A-Z][A-Za-z0-9]+)"\s*:', "Python name"),
    ("explain/explain.cpp", r"const char \*Explain([A-Z][A-Za-z0-9]+)\(", "explainer entry"),
    ("tests/support/export_calls.h", r'\d+,\s*"([A-Z][A-Za-z0-9]+)"', "valid test call"),
    ("README.md", r"(?m)^\| \d+ \| `([A-Z][A-Za-z0-9]+)` \|", "row of the export table"),
    ("python/README.md", r"(?m)^\| \d+ \| `([A-Z][A-Za-z0-9]+)` \|", "row of the function table"),
)
# Tables whose rows give the ordinal too: (file, pattern with the ordinal and the name).
ORDINAL_TABLES = (
    ("tests/support/export_calls.h", r'(\d+),\s*"([A-Z][A-Za-z0-9]+)"'),
    ("README.md", r"(?m)^\| (\d+) \| `([A-Z][A-Za-z0-9]+)` \|"),
    ("python/README.md", r"(?m)^\| (\d+) \| `([A-Z][A-Za-z0-9]+)` \|"),
)
# Files that must call every export (a name used as an identifier is a call or the
# function handed to a helper).
CALLING_FILES = ("fuzz/exports_fuzzer.cpp", "tests/battery/battery_main.cpp")
FUZZER = "fuzz/exports_fuzzer.cpp"
# Prose that states the number of exports ("55 functions"), checked against the list
# (not the CHANGELOG: each release's entry keeps the number it had).
COUNTED_PAGES = ("README.md", "docs/*.md", "python/README.md")
COUNT_PHRASE = re.compile(r"\b(\d+)(?= (?:image-processing |exported )?(?:functions|exports|listed names)\b)"
                          r"|(?<=\(1 to )(\d+)|(?<=beyond the )(\d+)\b")


def table_problems(exports):
    problems = []
    names = [n for n, _ in exports]
    for path, pattern, what in ROW_TABLES:
        counts, strays = count_rows(path, pattern, names)
        for name in names:
            if counts[name] != 1:
                problems.append("%s: %s %s %s" % (path, counts[name] and "%d rows of" % counts[name] or "no", what, name))
        for name in sorted(set(strays)):
            problems.append("%s: %s is not an export of %s" % (path, name, DEF))
    ordinal_of = dict(exports)
    for path, pattern in ORDINAL_TABLES:
        for ordinal, name in re.findall(pattern, read(path)):
            if name in ordinal_of and int(ordinal) != ordinal_of[name]:
                problems.append("%s: %s has ordinal %s, not %d" % (path, name, ordinal, ordinal_of[name]))
    for path in CALLING_FILES:
        text = read(path)
        for name in names:
            if not re.search(r"\b%s\b" % name, text):
                problems.append("%s: %s is never called" % (path, name))
    # The cases of the switch that picks the export.
    switch = read(FUZZER).split("void RunExport(", 1)[-1]
    cases = [int(c) for c in re.findall(r"\bcase (\d+):", switch)]
    for _, ordinal in exports:
        if cases.count(ordinal) != 1:
            problems.append("%s: %d cases for ordinal %d" % (FUZZER, cases.count(ordinal), ordinal))
    for ordinal in sorted(set(cases) - {o for _, o in exports}):
        problems.append("%s: case %d is no ordinal" % (FUZZER, ordinal))
    for pattern in COUNTED_PAGES:
        for path in files(pattern):
            for m in COUNT_PHRASE.finditer(read(path)):
                if int(m.group(m.lastindex)) != len(exports):
                    line = read(path).count("\n", 0, m.start()) + 1
                    problems.append("%s:%d: says %s exports; the list has %d" % (path, line, m.group(m.lastindex), len(exports)))
    return problems


def catalogue():
    exports = def_exports()
    names = [n for n, _ in exports]
    return exports, header_descriptions(), sources_by_export(), suites_by_export(names), \
        names_in("bench/*.cpp"), names_in("tools/operations*.cpp")


def disagreements(exports, header, sources, suites, benches, tools):
    problems = []
    names = [n for n, _ in exports]
    ordinals = [o for _, o in exports]
    if ordinals != list(range(1, len(exports) + 1)):
        problems.append("%s: ordinals are not 1..%d in order" % (DEF, len(exports)))
    for where, seen in ((HEADER, header), ("src/", sources), ("bench/", benches), ("tools/", tools)):
        for name in names:
            if name not in seen:
                problems.append("%s: no %s" % (where, name))
        for name in sorted(set(seen) - set(names)):
            problems.append("%s: %s is not an export of %s" % (seen.get(name) if where != HEADER else HEADER, name, DEF))
    for name in names:
        if not suites[name]:
            problems.append("tests/: no suite calls %s" % name)
    return problems


def page(exports, header, sources, suites, benches, tools):
    lines = ["# Exports", "",
             "Generated by `scripts/catalogue.py` from `src/frame/velmora.def`; CI fails when it is",
             "out of date or when the header, the tool, the benchmarks and the export list",
             "disagree. `velmora list --source` prints the same table.", "",
             "| ordinal | export | what it does | source | tests | benchmark | tool |",
             "|---:|---|---|---|---|---|---|"]
    for name, ordinal in exports:
        tests = ", ".join("`%s`" % os.path.basename(p) for p in suites[name])
        lines.append("| %d | `%s` | %s | `%s` | %s | `%s` | `velmora run %s` |" % (
            ordinal, name, header.get(name, "").replace("|", "\\|"), sources.get(name, "?"), tests,
            os.path.basename(benches.get(name, "?")), name))
    return "\n".join(lines) + "\n"


def tool_table(exports, sources, suites, benches):
    lines = ["// Generated by scripts/catalogue.py from src/frame/velmora.def: do not edit.",
             "// {ordinal, export, source file, test suites, benchmark file}"]
    for name, ordinal in exports:
        tests = " ".join(os.path.basename(p) for p in suites[name])
        lines.append('{%d, "%s", "%s", "%s", "%s"},' % (
            ordinal, name, sources.get(name, ""), tests, os.path.basename(benches.get(name, ""))))
    return "\n".join(lines) + "\n"


def explain_def(exports):
    """The export list of VelmoraExplain.dll, from which the MSVC import library
    VelmoraExplain.lib is made: its Explain entries, by name."""
    lines = ["; The entries of VelmoraExplain.dll, generated by scripts/catalogue.py from",
             "; src/frame/velmora.def: do not edit. One ExplainName per export Name, by name.",
             "LIBRARY VelmoraExplain.dll",
             "EXPORTS"]
    lines += ["    Explain%s" % name for name, _ in exports]
    return "\n".join(lines) + "\n"


def main():
    check = "--check" in sys.argv[1:]
    exports, header, sources, suites, benches, tools = catalogue()
    parameters = header_parameters()
    outputs = {PAGE: page(exports, header, sources, suites, benches, tools),
               TOOL_TABLE: tool_table(exports, sources, suites, benches),
               REGISTRY: registry(exports, parameters, sources),
               PY_REGISTRY: python_registry(exports, parameters, sources),
               EXPLAIN_DEF: explain_def(exports)}
    if not check:
        for path, text in outputs.items():
            with open(os.path.join(ROOT, path), "w", encoding="utf-8") as f:
                f.write(text)
        return 0
    problems = disagreements(exports, header, sources, suites, benches, tools) + table_problems(exports)
    for path, text in outputs.items():
        if not os.path.exists(os.path.join(ROOT, path)) or read(path) != text:
            problems.append("%s is out of date: run scripts/catalogue.py" % path)
    for p in problems:
        print("catalogue: " + p, file=sys.stderr)
    if not problems:
        print("catalogue: %d exports agree across the .def, header, sources, tests, benchmarks, "
              "tool, Python table, explainer, fuzzer and battery" % len(exports))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
