#!/usr/bin/env python3
"""Writes every C and C++ example of the given Markdown files as a source file that a
compiler can check: a fenced block with a main function as it stands, one that defines
functions with an empty main after them, any other block as the body of a main
function (its #include lines before it).

    scripts/examples.py OUT_DIR README.md docs/windows.md

prints one line per file written: its path and whether it needs <windows.h>.
"""
import pathlib
import re
import sys

FENCE = re.compile(r"^```(c|cpp)\s*$\n(.*?)^```\s*$", re.MULTILINE | re.DOTALL)


def as_program(language, code):
    signature = "int main(void)" if language == "c" else "int main()"
    if re.search(r"\bint\s+main\s*\(", code):
        return code
    if re.search(r"^(?!(if|for|while|switch|else|do)\b)[A-Za-z_][\w \t*]*\b\w+\s*\([^;]*\)\s*\{\s*$",
                 code, re.MULTILINE):
        return code + "\n" + signature + " { return 0; }\n"
    lines = code.splitlines()
    includes = [line for line in lines if line.startswith("#include")]
    body = [line for line in lines if not line.startswith("#include")]
    return "\n".join(includes + ["", signature + " {"] + ["    " + line for line in body] +
                     ["    return 0;", "}", ""])


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for document in sys.argv[2:]:
        text = pathlib.Path(document).read_text(encoding="utf-8")
        stem = pathlib.Path(document).stem.lower()
        for number, match in enumerate(FENCE.finditer(text), start=1):
            language, code = match.group(1), match.group(2)
            path = out / f"{stem}_{number}.{language}"
            path.write_text(as_program(language, code), encoding="utf-8")
            print(path, "windows" if "<windows.h>" in code else "any")


if __name__ == "__main__":
    main()
