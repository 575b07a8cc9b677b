#!/usr/bin/env python3
"""Checks that the code's quoted #includes follow the module order.

Every folder src/<module>/ is one module. A module may include its own files and the modules
below it in ORDER, never one above it. The folders outside src/ have a rule each in OUTSIDE:
either the modules they may use or ANY. Angle-bracket includes are system headers and are not
looked at.

Usage: check_layers.py [--root DIR] [--order]
Exit status: 0 when every include keeps the order, 1 on any violation, 2 when DIR has no src/.
"""
import argparse
import os
import posixpath
import re
import sys

# The modules of src/, bottom to top. A new folder under src/ must be placed here.
ORDER = ["platform", "config", "transport", "usb", "llf", "records", "station", "tools", "gui"]

# The folders outside src/ and what they may include besides their own files.
ANY = None
OUTSIDE = {
    "sim": ("platform", "config", "usb"),
    "apps": ANY,
    "tests": ANY,
    "bench": ANY,
    "fuzz": ANY,
}

SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp", ".tpp", ".c", ".cc", ".cpp", ".cxx")
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def order_text():
    return " < ".join(ORDER)


def layer_of(path):
    """The module or outside folder that holds a root-relative path; None for anything else."""
    parts = path.split("/")
    if parts[0] == "src":
        return parts[1] if len(parts) > 2 else None
    return parts[0] if parts[0] in OUTSIDE and len(parts) > 1 else None


def include_target(header, includer):
    """The root-relative path a quoted include names: module headers are relative to src/, a
    name without a slash is a file of the includer's folder, ./ and ../ are relative to it."""
    folder = posixpath.dirname(includer)
    if "/" not in header or header.startswith(("./", "../")):
        return posixpath.normpath(posixpath.join(folder, header))
    if header.split("/")[0] in ORDER:
        return "src/" + header
    return posixpath.normpath(header)


def why_not(layer, target, target_path):
    """None when `layer` may include `target`, else the reason it may not."""
    if target == layer:
        return None
    if layer in ORDER:
        if target in ORDER:
            if ORDER.index(target) < ORDER.index(layer):
                return None
            return f"{target} is above {layer}"
        if target == "sim":
            return "library code never includes sim/"
        if target is not None:
            return f"{target}/ is outside the module order"
        return f"{target_path.split('/')[0]} is not a module of the order"
    allowed = OUTSIDE[layer]
    if allowed is ANY or target in allowed:
        return None
    return f"{layer}/ may include only {', '.join(allowed)}"


def source_files(root, top):
    """Root-relative paths of the C and C++ files under root/top, in a stable order."""
    found = []
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
        dirnames.sort()
        rel = os.path.relpath(dirpath, root).replace(os.sep, "/")
        found += [f"{rel}/{name}" for name in sorted(filenames) if name.endswith(SOURCE_SUFFIXES)]
    return found


def check(root):
    """(number of files read, violation lines)."""
    problems = []
    src = os.path.join(root, "src")
    for name in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, name)) and name not in ORDER:
            problems.append(f"src/{name}/: module {name} is not in the order; "
                            f"place it in ORDER in scripts/check_layers.py")
    files = 0
    for top in ["src"] + list(OUTSIDE):
        for path in source_files(root, top):
            files += 1
            layer = layer_of(path)
            if layer is None:
                problems.append(f"{path}: file is not inside a module folder of src/")
                continue
            if top == "src" and layer not in ORDER:
                continue  # already reported with its folder
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = QUOTED_INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    target_path = include_target(header, path)
                    reason = why_not(layer, layer_of(target_path), target_path)
                    if reason:
                        problems.append(f'{path}:{number}: {layer} includes "{header}" ({reason})')
    return files, problems


def main():
    default_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Checks the includes against the module order.")
    parser.add_argument("--root", default=default_root, help="the project folder (default: %(default)s)")
    parser.add_argument("--order", action="store_true", help="print the order and exit")
    args = parser.parse_args()

    if args.order:
        print(order_text())
        for folder, allowed in OUTSIDE.items():
            print(f"{folder}/: {'anything' if allowed is ANY else ', '.join(allowed)}")
        return 0
    if not os.path.isdir(os.path.join(args.root, "src")):
        print(f"layering: {args.root} has no src/ folder", file=sys.stderr)
        return 2

    files, problems = check(args.root)
    for line in problems:
        print(line)
    if problems:
        print(f"layering: {files} files, order {order_text()}: {len(problems)} violations")
        return 1
    print(f"layering: {files} files, order {order_text()}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
