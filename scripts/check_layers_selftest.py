#!/usr/bin/env python3
"""Runs check_layers.py on the fixture trees of tests/layering/ and compares its whole output
and exit status with what each tree must give."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "tests", "layering")
ORDER = "order platform < config < transport < usb < llf < records < station < tools < gui"

# (root under tests/layering, exit status, stdout lines)
CASES = [
    # Own files by bare name, ./ and ../ paths, module prefixes, nested folders, angle brackets
    # and commented-out includes ignored, sim/ on its allowed modules, apps/ on anything.
    ("fixture-good", 0, [f"layering: 7 files, {ORDER}: ok"]),
    ("fixture-bad", 1, [
        "src/extra/: module extra is not in the order; place it in ORDER in scripts/check_layers.py",
        "src/Loose.h: file is not inside a module folder of src/",
        'src/config/Settings.cc:2: config includes "../llf/Run.h" (llf is above config)',
        'src/llf/Run.h:3: llf includes "tools/Tool.h" (tools is above llf)',
        'src/llf/Run.h:4: llf includes "tests/support/Fake.h" (tests/ is outside the module order)',
        'src/llf/Run.h:5: llf includes "extra/Thing.h" (extra is not a module of the order)',
        'src/platform/Backend.h:2: platform includes "sim/SimDrive.h" (library code never includes sim/)',
        'src/transport/X.h:4: transport includes "station/Y.h" (station is above transport)',
        'sim/SimX.h:3: sim includes "transport/X.h" (sim/ may include only platform, config, usb)',
        'sim/SimX.h:4: sim includes "station/Y.h" (sim/ may include only platform, config, usb)',
        f"layering: 8 files, {ORDER}: 10 violations",
    ]),
    # A wrong --root must not pass as a tree without violations.
    (".", 2, []),
]


def main():
    failures = 0
    for root, status, lines in CASES:
        result = subprocess.run(
            [sys.executable, os.path.join(HERE, "check_layers.py"), "--root", os.path.join(FIXTURES, root)],
            capture_output=True, text=True)
        got = result.stdout.splitlines()
        if result.returncode != status or got != lines:
            failures += 1
            print(f"{root}: expected exit {status} and:", *lines, sep="\n  ")
            print(f"{root}: got exit {result.returncode} and:", *got, sep="\n  ")
            if result.stderr:
                print(result.stderr, end="")
    print(f"layering self-test: {len(CASES) - failures} of {len(CASES)} fixtures as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
