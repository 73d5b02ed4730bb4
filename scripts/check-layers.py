#!/usr/bin/env python3
"""Checks the layering of the tree: every `#include "..."` of a target's sources must name a header
of the target itself or of a library that its CMakeLists.txt links directly, and no library may link,
directly or through others, a library that links it back (an upward dependency). Every .cpp and .h
file of a target's folder must be listed among its sources, so that none is silently left out.

Targets are the pimo_add_library, pimo_add_executable and pimo_add_tests calls; a header belongs to the library of the
deepest folder above it that defines one (or to the program of a folder without a library). Every target stands in a
room of FLOORS or ANNEXES, or in a folder of ABOVE; one in any other folder is a fault, so a new folder cannot escape
the check. Prints one line per fault and exits 1 when there is any.
Usage: scripts/check-layers.py [project root]
"""

import pathlib
import re
import sys

KEYWORDS = {"SOURCES", "LINKS", "PRIVATE_LINKS", "PROPERTIES", "QT", "DISPLAY", "TARGET"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
CALL = re.compile(r"\b(pimo_add_library|pimo_add_executable|pimo_add_tests)\s*\(([^)]*)\)", re.DOTALL)


# The floors, lowest first. A floor holds one or more rooms, each named by its folder (the deepest
# matching folder counts). A target may link the libraries of its own room and of the rooms on lower
# floors, but neither a room beside it on its own floor nor one above.
FLOORS = [
    ["corvane/base"],
    ["corvane/runtime"],
    ["corvane/clients", "corvane/skills"],
    ["platform"],
    ["app/workspace/snapshot"],
    ["app/workspace"],
    ["app/agent/vendor", "app/agent/tools"],
    ["app/agent/memory"],
    ["app/agent"],
    ["app/automation", "app/knowledge"],
    ["app/session"],
    ["app/ui/kit"],
    ["app/ui/chat", "app/ui/settings"],
    ["app/shell"],
]
# Rooms beside the floors, with the only rooms they may link; no room of the floors links them. The
# widget reads the file the application writes without any of the application's libraries.
ANNEXES = {
    "widget": ["platform", "corvane/base", "app/workspace/snapshot"],
}
# The tests and benchmarks stand above every floor and annex: they may link anything, and nothing
# links them.
ABOVE = ["tests", "bench"]


class Target:
    def __init__(self, name, folder, sources, links, kind):
        self.name = name
        self.folder = folder
        self.sources = sources
        self.links = links
        self.kind = kind


def room_of(folder):
    """The room of FLOORS, ANNEXES or ABOVE that a folder lies in (the deepest one), or None."""
    rooms = {room for floor in FLOORS for room in floor} | set(ANNEXES) | set(ABOVE)
    path = pathlib.PurePosixPath(folder)
    for parent in [path, *path.parents]:
        if str(parent) in rooms:
            return str(parent)
    return None


def level_of(room):
    return next(level for level, floor in enumerate(FLOORS) if room in floor)


def link_fault(room, linked):
    """Why a target of `room` may not link a library of `linked`, or None when it may."""
    if room == linked or room in ABOVE:
        return None
    if linked in ABOVE:
        return "which only the tests and benchmarks may link"
    if room in ANNEXES:
        return None if linked in ANNEXES[room] else f"which {room} may not link"
    if linked in ANNEXES:
        return f"which stands in {linked}, beside the floors"
    if level_of(linked) > level_of(room):
        return "which stands on a higher floor"
    if level_of(linked) == level_of(room):
        return f"which stands beside it on its floor ({linked})"
    return None


def arguments(text):
    words = re.sub(r"#[^\n]*", "", text).split()
    groups = {"": []}
    key = ""
    for word in words[1:]:
        if word in KEYWORDS:
            key = word
            groups.setdefault(key, [])
        else:
            groups[key].append(word)
    return words[0], groups


def targets_of(root):
    found = {}
    for cmake in sorted(root.rglob("CMakeLists.txt")):
        if "build" in cmake.relative_to(root).parts:
            continue
        folder = cmake.parent.relative_to(root)
        for kind, body in CALL.findall(cmake.read_text(encoding="utf-8")):
            name, groups = arguments(body)
            links = set(groups.get("LINKS", [])) | set(groups.get("PRIVATE_LINKS", []))
            if kind == "pimo_add_tests":
                name = groups["TARGET"][0] if groups.get("TARGET") else name + "_tests"
                main = "pimo_test_main_qt" if "QT" in groups else "pimo_test_main"
                links |= {"pimo_test_support", "pimo_test_main_qt_display" if "DISPLAY" in groups else main}
            sources = [folder / s for s in groups.get("SOURCES", [])]
            found[name] = Target(name, folder, sources, links, kind)
    return found


def unlisted(target, targets, root, folders):
    """The .cpp and .h files below the target's folder that neither it nor another target of the
    same folder lists (sub-folders that are targets of their own excepted)."""
    base = root / target.folder
    own = {root / s for t in targets.values() if t.folder == target.folder for s in t.sources}
    others = [root / f for f in folders if f != target.folder and (root / f).is_relative_to(base)]
    for path in sorted(base.rglob("*")):
        if path.suffix not in (".cpp", ".h") or path in own:
            continue
        if not any(path.is_relative_to(other) for other in others):
            yield path.relative_to(root)


def owner_of(header, owners):
    path = pathlib.PurePosixPath(header)
    for parent in [path.parent, *path.parent.parents]:
        if str(parent) in owners:
            return owners[str(parent)]
    return None


def closure(name, targets, seen=None):
    seen = set() if seen is None else seen
    for link in targets[name].links if name in targets else ():
        if link in targets and link not in seen:
            seen.add(link)
            closure(link, targets, seen)
    return seen


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    targets = targets_of(root)
    owners = {}
    for target in targets.values():
        # A folder's library owns its headers; a program owns those of a folder without one.
        folder = str(target.folder)
        if target.kind == "pimo_add_library" or (target.kind == "pimo_add_executable" and folder not in owners):
            owners[folder] = target.name
    faults = []
    folders = {t.folder for t in targets.values()}
    for target in targets.values():
        for path in unlisted(target, targets, root, folders):
            faults.append(f"{path}: not listed in the sources of {target.name}")
        if target.name in closure(target.name, targets):
            faults.append(f"{target.folder}: {target.name} links itself back through its libraries (upward link)")
        room = room_of(target.folder)
        if room is None:
            faults.append(f"{target.folder}: {target.name} stands in a folder of no floor")
        for link in sorted(link for link in target.links if link in targets):
            linked = room_of(targets[link].folder)
            fault = link_fault(room, linked) if room and linked else None
            if fault:
                faults.append(f"{target.folder}: {target.name} links {link}, {fault}")
        for source in target.sources:
            text = (root / source).read_text(encoding="utf-8", errors="replace")
            for header in INCLUDE.findall(text):
                owner = owner_of(header, owners)
                if header.startswith(str(target.folder) + "/") and owner in (None, target.name):
                    continue
                if owner is None:
                    if not (root / header).exists():
                        continue  # a generated or system header spelled with quotes
                    faults.append(f"{source}: includes {header}, which no library owns")
                elif owner != target.name and owner not in target.links:
                    upward = target.name in closure(owner, targets)
                    kind = "upward include of" if upward else "undeclared include of"
                    faults.append(f"{source}: {kind} {header} ({owner} is not linked by {target.name})")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} faults", file=sys.stderr)
        return 1
    print(f"check-layers: {len(targets)} targets, every include declared and no upward link")
    return 0


if __name__ == "__main__":
    sys.exit(main())
