#!/usr/bin/env python3
"""scripts/check-layers.py refuses each fault of layering planted in a throw-away copy of the tree,
and accepts the copy as it stands. Each case plants its fault the way a developer would: the link
in the folder's CMakeLists.txt, with or without an include of the linked folder's header.
Usage: CheckLayersTest.py <project root>
"""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ".").resolve()
SCRIPT = ROOT / "scripts" / "check-layers.py"


def library_of(tree, folder):
    text = (tree / folder / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"pimo_add_library\(\s*(\S+)", text).group(1)


def plant_link(tree, folder, linked_folder):
    """Adds the library of `linked_folder` to the links of `folder`'s library; returns its name."""
    linked = library_of(tree, linked_folder)
    cmake = tree / folder / "CMakeLists.txt"
    cmake.write_text(cmake.read_text(encoding="utf-8").replace("LINKS ", f"LINKS {linked} ", 1), encoding="utf-8")
    return linked


def plant_bare_include(tree, folder, linked_folder):
    """Includes one of the headers of `linked_folder` in a source of `folder`, without the link."""
    header = sorted((tree / linked_folder).glob("*.h"))[0].relative_to(tree)
    source = sorted((tree / folder).glob("*.cpp"))[0]
    source.write_text(f'#include "{header}"\n' + source.read_text(encoding="utf-8"), encoding="utf-8")
    return library_of(tree, linked_folder)


def plant_include(tree, folder, linked_folder):
    """Links `linked_folder` and includes one of its headers in a source of `folder`."""
    plant_link(tree, folder, linked_folder)
    return plant_bare_include(tree, folder, linked_folder)


def plant_folder(tree, folder, linked_folder):
    """A new folder whose library links the one of `linked_folder`."""
    linked = library_of(tree, linked_folder)
    (tree / folder).mkdir(parents=True)
    (tree / folder / "Extra.cpp").write_text("int extra() { return 1; }\n", encoding="utf-8")
    (tree / folder / "CMakeLists.txt").write_text(
        f"pimo_add_library(pimo_extra SOURCES Extra.cpp LINKS {linked})\n", encoding="utf-8")
    return "pimo_extra"


def check(tree):
    run = subprocess.run([sys.executable, str(SCRIPT), str(tree)], capture_output=True, text=True, timeout=300)
    return run.returncode, run.stdout


class CheckLayersTest(unittest.TestCase):
    def copy(self):
        """A throw-away copy of the tree's sources, gone at the end of the test."""
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        tree = pathlib.Path(work.name) / "tree"
        shutil.copytree(ROOT, tree, ignore=shutil.ignore_patterns(".git", "build"))
        return tree

    def test_accepts_the_tree_as_it_stands(self):
        status, output = check(self.copy())
        self.assertEqual(status, 0, output)

    def test_refuses_each_planted_fault(self):
        # (what is planted, in which folder, of which folder, the words of the fault)
        cases = [
            (plant_link, "widget/host", "app/agent", "widget may not link"),
            (plant_link, "widget/host", "corvane/runtime", "widget may not link"),
            (plant_link, "widget/todayplan", "platform/views", None),
            (plant_include, "app/knowledge", "app/automation", "beside it on its floor"),
            (plant_bare_include, "app/knowledge", "app/automation", "is not linked by"),
            (plant_include, "app/ui/settings", "app/ui/chat", "beside it on its floor"),
            (plant_include, "app/ui/kit", "app/ui/chat", "higher floor"),
            (plant_link, "app/agent", "app/automation/schedule", "higher floor"),
            (plant_include, "app/agent/tools", "app/agent/memory", "higher floor"),
            (plant_link, "app/agent/vendor", "app/agent/tools", "beside it on its floor"),
            (plant_link, "app/agent/memory", "app/agent", "higher floor"),
            (plant_link, "corvane/runtime", "corvane/clients", "higher floor"),
            (plant_link, "corvane/clients", "corvane/skills", "beside it on its floor"),
            (plant_link, "app/shell", "widget/host", "beside the floors"),
            (plant_folder, "app/extra", "app/shell", "folder of no floor"),
            (plant_folder, "app/extra", "corvane/base", "folder of no floor"),
        ]
        for plant, folder, linked_folder, fault in cases:
            with self.subTest(folder=folder, links=linked_folder):
                tree = self.copy()
                planted = plant(tree, folder, linked_folder)
                status, output = check(tree)
                if fault is None:
                    self.assertEqual(status, 0, output)
                    continue
                self.assertEqual(status, 1, output)
                lines = [line for line in output.splitlines() if planted in line and fault in line]
                self.assertTrue(lines, f"no fault naming {planted} and '{fault}' in:\n{output}")


if __name__ == "__main__":
    unittest.main()
