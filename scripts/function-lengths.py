#!/usr/bin/env python3
"""Lists the longest functions and files below source/ (or the folders given).

A function is a body whose opening brace stands on a line of its own (the code's clang-format
style) below a signature with a parenthesis; its length runs from the signature's first line to
the closing brace. Class, struct, enum and namespace bodies and braced tables are not functions.

    python3 scripts/function-lengths.py [--most N] [--over LINES] [FOLDER...]
"""
import argparse
import pathlib
import re
import sys

NOT_FUNCTION = re.compile(r"^\s*(namespace|class|struct|enum|union|extern)\b|=\s*$|=\s*\{?$")


def functions(path):
    lines = path.read_text(encoding="utf-8", errors="replace").split("\n")
    found = []
    for i, line in enumerate(lines):
        if line.strip() != "{":
            continue
        indent = len(line) - len(line.lstrip())
        # The signature: the lines above at the same indentation back to one that starts it.
        start = i - 1
        while start >= 0 and lines[start].strip() == "":
            start -= 1
        if start < 0:
            continue
        first = start
        while first > 0 and (len(lines[first]) - len(lines[first].lstrip())) > indent:
            first -= 1  # continuation lines of a long signature
        signature = " ".join(l.strip() for l in lines[first:start + 1])
        if "(" not in signature or NOT_FUNCTION.search(lines[first]) or signature.rstrip().endswith(("=", ",")):
            continue
        if re.match(r"^\s*(if|for|while|switch|else|do|case|return)\b", lines[first]):
            continue
        # The matching closing brace at the same indentation.
        end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith(" " * indent + "}")
                    and len(lines[j]) - len(lines[j].lstrip()) == indent), None)
        if end is None:
            continue
        name = re.sub(r"\s*\(.*", "", signature).split()[-1] if signature.split() else "?"
        found.append((end - first + 1, name, first + 1))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--most", type=int, default=15)
    parser.add_argument("--over", type=int, default=0, help="list every function longer than this")
    parser.add_argument("folders", nargs="*", default=["source"])
    args = parser.parse_args()

    files, rows = [], []
    for folder in args.folders:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            count = path.read_text(encoding="utf-8", errors="replace").count("\n")
            files.append((count, str(path)))
            rows += [(length, name, f"{path}:{line}") for length, name, line in functions(path)]

    print("Longest files:")
    for count, path in sorted(files, reverse=True)[: args.most]:
        print(f"  {count:5d}  {path}")
    print("Longest functions:")
    rows.sort(reverse=True)
    shown = [r for r in rows if r[0] > args.over] if args.over else rows[: args.most]
    for length, name, where in shown:
        print(f"  {length:5d}  {name}  {where}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
