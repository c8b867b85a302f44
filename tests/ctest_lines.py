#!/usr/bin/env python3
"""Fits ctest's progress lines into 120 columns: ctest pads every test name to the longest one,
so one long name (a parameterised case) widens every line. Here each line keeps its number,
its status and its time in place, and a name too long for the room left is cut in its middle.
Other lines pass unchanged; the exit status is ctest's, given by the caller's pipefail.

    ctest ... | python3 tests/ctest_lines.py
"""

import re
import sys

WIDTH = 120
RESULT = re.compile(r"^(\s*\d+/\d+ Test\s+#\d+: )(\S+) \.*\s*((?:\*\*\*)?\S+.*sec)\s*$")
START = re.compile(r"^(\s*Start\s+\d+: )(\S+)\s*$")


def cut(name, room):
    """`name` in at most `room` characters, its middle replaced by '...' when it is longer."""
    if len(name) <= room:
        return name
    keep = room - 3
    return name[:keep - keep // 3] + "..." + name[len(name) - keep // 3:]


def fit(line):
    m = RESULT.match(line)
    if m:
        head, name, status = m.groups()
        status = " " + status.rjust(21)
        room = WIDTH - len(head) - len(status) - 4
        name = cut(name, room)
        return head + name + " " + "." * (room - len(name) + 2) + status
    m = START.match(line)
    if m:
        head, name = m.groups()
        return head + cut(name, WIDTH - len(head))
    return line


def main():
    for line in sys.stdin:
        print(fit(line.rstrip("\n")), flush=True)


if __name__ == "__main__":
    main()
