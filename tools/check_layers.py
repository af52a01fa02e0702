#!/usr/bin/env python3
"""Lists the includes that run against the layers (a lower folder including a higher one) and
exits 1 when there are any. With --sizes it also lists, as information, the functions and the
source files over the length limits; they do not change the exit status.

    tools/check_layers.py            # the includes only (CI)
    tools/check_layers.py --sizes    # and the long functions and files

The layers, lowest first (README, Layout): each folder may include itself and the folders it
lists, and what those may include.
"""

import argparse
import os
import re
import sys

# folder -> the folders right under it
LAYERS = {
    "platform": [],
    "foundation": ["platform"],
    "ui": ["foundation"],
    "vocal/dsp": ["foundation"],
    "vocal/voices": ["vocal/dsp"],
    "vocal/engine": ["vocal/voices"],
    "vocal/take": ["vocal/engine"],
    "vocal/automation": ["vocal/take"],
    "vocal/mixauto": ["vocal/take"],
    "vocal/processor": ["vocal/automation", "vocal/mixauto", "ui"],
    "vocal/render": ["vocal/processor"],
    "vocal/ui": ["vocal/render", "ui"],
    "vocal": ["vocal/ui"],  # the plug-in's entry file
    "key": ["vocal/dsp", "ui"],
}
CODE_ROOTS = ["platform", "foundation", "ui", "vocal", "key"]
SIZE_ROOTS = CODE_ROOTS + ["tools", "bench", "tests"]
FUNCTION_LIMIT = 150
FILE_LIMIT = 1000
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def allowed_below(folder):
    seen, todo = set(), [folder]
    while todo:
        f = todo.pop()
        if f in seen:
            continue
        seen.add(f)
        todo.extend(LAYERS[f])
    return seen


def layer_of(path):
    """The layer a path inside the tree belongs to, or None outside the layers."""
    parts = path.split("/")
    if parts[0] == "vocal" and len(parts) > 2 and "vocal/" + parts[1] in LAYERS:
        return "vocal/" + parts[1]
    return parts[0] if parts[0] in LAYERS else None


def sources(root, roots):
    for top in roots:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    full = os.path.join(folder, name)
                    yield full, os.path.relpath(full, root)


def upward_includes(root):
    found = []
    for full, rel in sources(root, CODE_ROOTS):
        layer = layer_of(rel)
        if layer is None:
            continue
        below = allowed_below(layer)
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            target = layer_of(m.group(1))
            if target is not None and target not in below:
                line = text.count("\n", 0, m.start()) + 1
                found.append(f"{rel}:{line}: {layer} includes {m.group(1)} ({target} is above it)")
    return found


def code_only(text):
    """The text with comments, strings and character literals blanked, lines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            d = text.find("(", i + 2)
            end = ")" + text[i + 2 : d] + '"'
            j = text.find(end, d)
            j = n if j < 0 else j + len(end)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


FUNCTION_HEAD = re.compile(r"\)\s*(?:const|noexcept(?:\s*\([^)]*\))?|override|final|mutable|->\s*[\w:<>,\s*&]+|\s)*$")
NOT_A_FUNCTION = re.compile(r"^(?:if|for|while|switch|catch|do|else|return)\b")


def long_functions(text, limit):
    """(name, first line, lines) of every outermost function body over `limit` lines."""
    code = code_only(text)
    found, stack, head_start = [], [], 0
    for i, c in enumerate(code):
        if c == "{":
            head = code[head_start:i].strip()
            inside = any(kind == "function" for kind, _, _ in stack)
            is_function = (not inside and FUNCTION_HEAD.search(head) is not None
                           and NOT_A_FUNCTION.match(head) is None and "(" in head
                           and "=" not in head.split("(")[0].replace("operator", ""))
            start = head_start + (len(code[head_start:i]) - len(code[head_start:i].lstrip()))
            stack.append(("function" if is_function else "block", start, head))
            head_start = i + 1
        elif c == "}":
            if stack:
                kind, start, head = stack.pop()
                head = re.sub(r"__attribute__\s*\(\(.*?\)\)|\[\[.*?\]\]", "", head).strip()
                if kind == "function":
                    first = code.count("\n", 0, start) + 1
                    last = code.count("\n", 0, i) + 1
                    if last - first + 1 > limit:
                        name = re.search(r"([\w:~]+)\s*$", head.split("(")[0])
                        name = name.group(1) if name else "?"
                        if name.startswith("TEST"):  # a test is known by its suite and case
                            name += " " + re.sub(r"\s+", " ", head[head.find("(") :])
                        found.append((name, first, last - first + 1))
            head_start = i + 1
        elif c == ";":
            head_start = i + 1
        elif c == "#" and (i == 0 or code[i - 1] == "\n"):
            head_start = code.find("\n", i) + 1 or len(code)
    return found


def sizes(root):
    functions, files = [], []
    for full, rel in sources(root, SIZE_ROOTS):
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        lines = text.count("\n")
        if lines > FILE_LIMIT:
            files.append((lines, rel))
        for name, first, count in long_functions(text, FUNCTION_LIMIT):
            functions.append((count, f"{rel}:{first}", name))
    return sorted(functions, reverse=True), sorted(files, reverse=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", action="store_true",
                        help=f"also list functions over {FUNCTION_LIMIT} lines and files over {FILE_LIMIT}")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    upward = upward_includes(root)
    for line in upward:
        print(line)
    print(f"{len(upward)} include(s) against the layers")

    if args.sizes:
        functions, files = sizes(root)
        print(f"\nfunctions over {FUNCTION_LIMIT} lines (information): {len(functions)}")
        for count, where, name in functions:
            print(f"  {count:5d}  {name}  {where}")
        print(f"\nfiles over {FILE_LIMIT} lines (information): {len(files)}")
        for count, rel in files:
            print(f"  {count:5d}  {rel}")
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main())
