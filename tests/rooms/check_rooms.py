#!/usr/bin/env python3
"""Checks that every room of the product includes only what it may use.

The rooms stand on one another: common <- sonotrack/format <- sonotrack/wav <- sonotrack/write,
sonotrack/read <- job, verify <- cmd, web; cli (the command-line parser) stands beside the
format on common and is used by cmd alone. A room may include its own headers and those of the
rooms it stands on, nothing beside or above it. The tape library keeps no file directly in
sonotrack/ (its rooms are its folders).

Usage: check_rooms.py SOURCE_DIR. Prints one line per include that breaks the order and exits
with 1 when there is any.
"""
import os
import re
import sys

LIBRARY = {"sonotrack/format", "sonotrack/wav", "sonotrack/write", "sonotrack/read"}
# The rooms each room may include besides itself.
MAY_USE = {
    "common": set(),
    "cli": {"common"},
    "sonotrack/format": {"common"},
    "sonotrack/wav": {"common", "sonotrack/format"},
    "sonotrack/write": {"common", "sonotrack/format", "sonotrack/wav"},
    "sonotrack/read": {"common", "sonotrack/format", "sonotrack/wav"},
    "job": {"common"} | LIBRARY,
    "verify": {"common"} | LIBRARY,
    "cmd": {"common", "cli", "job", "verify"} | LIBRARY,
    "web": {"common", "job", "verify"} | LIBRARY,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of(path):
    """The room a path (relative to the source folder) lies in; for another folder of the
    tree (tests/, bench/) that folder, which no room may use; None for a header outside the
    tree ("sndfile.h")."""
    for room in sorted(MAY_USE, key=len, reverse=True):
        if path.startswith(room + "/"):
            return room
    top = path.split("/", 1)[0]
    return top if "/" in path else None


def main():
    root = sys.argv[1]
    faults = []
    for room in MAY_USE:
        for folder, _, files in os.walk(os.path.join(root, room)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                if room_of(rel) != room:
                    continue  # a room nested in this one is checked as itself
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for include in INCLUDE.findall(text):
                    other = room_of(include)
                    if other is None or other == room or other in MAY_USE[room]:
                        continue
                    faults.append(f"{rel} includes {include} ({room} may not use {other})")
    for name in sorted(os.listdir(os.path.join(root, "sonotrack"))):
        if os.path.isfile(os.path.join(root, "sonotrack", name)) and name not in ("CMakeLists.txt", "README.md"):
            faults.append(f"sonotrack/{name} lies outside the library's rooms")
    for line in faults:
        print(line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
