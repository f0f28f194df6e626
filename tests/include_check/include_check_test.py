#!/usr/bin/env python3
"""scripts/check-includes on small trees planted in a scratch folder: three folders src/low,
src/mid and src/high, lowest first, where only src/low lists its public headers. Each case
plants files over that tree and reads the check's exit code and output.

    include_check_test.py <scripts/check-includes>
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None

TABLE = """# the planted layers
layer src/low
layer src/mid
layer src/high
"""

TREE = {
    "scripts/include-layers.txt": TABLE,
    # A parenthesis in a comment of the call does not end it; the next keyword ends the list.
    "src/low/CMakeLists.txt": """# The low folder (its library)
kestrix_library(low DEPS base
    # what the others include (the rest is its own)
    PUBLIC_HEADERS
        api.h sub/more.h
    UNITY_BATCH 2)
kestrix_tests(low_tests DEPS low)
""",
    "src/low/api.h": '#pragma once\n#include "src/low/inner.h"\n',
    "src/low/inner.h": "#pragma once\n",
    "src/low/inner.cpp": '#include "src/low/inner.h"\n',
    "src/low/inner_test.cpp": '#include "src/low/inner.h"\n',
    "src/low/sub/more.h": '#pragma once\n#include "inner_two.h"\n',
    "src/low/sub/inner_two.h": "#pragma once\n",
    "src/low/detail/hidden.h": "#pragma once\n",
    "src/mid/CMakeLists.txt": "kestrix_library(mid DEPS low)\n",
    "src/mid/m.h": "#pragma once\n",
    "src/mid/m.cpp": '#include "src/low/api.h"\n#include "src/low/sub/more.h"\n',
    "src/high/CMakeLists.txt": "kestrix_library(high DEPS mid)\n",
    "src/high/view.h": "#pragma once\n",
    "src/high/view.cpp": '#include "src/mid/m.h"\n',
}

# src/low includes src/high: a loop of three folders, whose upward include is known.
LOOP = {
    "src/low/inner.cpp": '#include "src/low/inner.h"\n#include "src/high/view.h"\n',
    "scripts/include-layers.txt": TABLE + "known src/low/inner.cpp\n",
}
LOOP_LINES = ["folder cycle: src/high -> src/mid -> src/low -> src/high",
              "    src/high/view.cpp:1 includes src/mid/m.h",
              "    src/mid/m.cpp:1 includes src/low/api.h",
              "    src/low/inner.cpp:2 includes src/high/view.h"]
COUNT = "check-includes: 2 of 3 library folders list no public headers yet"

CASES = [
    # name, files planted over TREE, exit code, lines the output holds, lines it must not hold
    ("clean tree", {}, 0, [COUNT], ["folder cycle"]),
    ("private header from another folder",
     {"src/mid/n.cpp": '// reads the low folder\n#include "src/low/inner.h"\n'}, 1,
     ["src/mid/n.cpp:2: includes src/low/inner.h (not among the public headers of src/low)",
      "check-includes: 1 violation(s)"], []),
    ("private header of a sub-folder without a library of its own",
     {"src/high/v.cpp": '#include "src/low/sub/inner_two.h"\n'}, 1,
     ["src/high/v.cpp:1: includes src/low/sub/inner_two.h (not among the public headers of src/low)"], []),
    ("tests of another folder are held to the list",
     {"src/mid/m_test.cpp": '#include "src/low/inner.h"\n'}, 1,
     ["src/mid/m_test.cpp:1: includes src/low/inner.h (not among the public headers of src/low)"], []),
    ("a detail/ header stays private",
     {"src/mid/n.cpp": '#include "src/low/detail/hidden.h"\n'}, 1,
     ["src/mid/n.cpp:1: includes src/low/detail/hidden.h (private header of src/low)"], []),
    ("a folder without a list is all public",
     {"src/mid/helper_impl.h": "#pragma once\n", "src/high/w.cpp": '#include "src/mid/helper_impl.h"\n'},
     0, [COUNT], ["not among"]),
    ("a listed header that does not exist",
     {"src/mid/CMakeLists.txt": "kestrix_library(mid DEPS low\n    PUBLIC_HEADERS m.h gone.h)\n"}, 1,
     ["src/mid/CMakeLists.txt:2: public header src/mid/gone.h does not exist",
      "check-includes: 1 of 3 library folders list no public headers yet"], []),
    ("a list that names a variable",
     {"src/mid/CMakeLists.txt": "kestrix_library(mid PUBLIC_HEADERS ${headers})\n"}, 1,
     ["src/mid/CMakeLists.txt:1: public header ${headers} is not a file name "
      "(the list is read without CMake: no variables)"], []),
    ("a folder cycle", LOOP, 1,
     LOOP_LINES + ["src/low/inner.cpp:2: includes src/high/view.h (src/high is above src/low) [known]",
                   "check-includes: 1 violation(s)"], []),
    ("a listed cycle is reported",
     dict(LOOP, **{"scripts/include-layers.txt": LOOP["scripts/include-layers.txt"]
                   + "cycle src/low src/mid src/high\n"}), 0,
     [LOOP_LINES[0] + " [known]"] + LOOP_LINES[1:], []),
    ("a listed cycle that is gone",
     {"scripts/include-layers.txt": TABLE + "cycle src/low src/high\n"}, 1,
     ["scripts/include-layers.txt:5: the folders src/high src/low no longer form this cycle: "
      "delete or mend the line"], []),
    ("a listed cycle that another one replaced",
     dict(LOOP, **{"scripts/include-layers.txt": LOOP["scripts/include-layers.txt"]
                   + "cycle src/low src/high\n"}), 1,
     LOOP_LINES + ["scripts/include-layers.txt:6: the folders src/high src/low no longer form this "
                   "cycle: delete or mend the line", "check-includes: 2 violation(s)"], []),
]


# src/mid/view, a folder inside src/mid, on a layer of its own above src/high; tools/*, each
# folder in tools/ on one layer.
NESTED = TABLE + "layer src/mid/view\n"
PATTERN = TABLE + "layer tools/*\n"
CASES += [
    ("a nested folder on a layer of its own",
     {"scripts/include-layers.txt": NESTED,
      "src/mid/view/panel.h": '#pragma once\n#include "src/high/view.h"\n',
      "src/mid/view/parts/row.cpp": '#include "src/mid/view/panel.h"\n#include "src/mid/m.h"\n'},
     0, [COUNT], ["above", "folder cycle"]),
    ("a folder does not include the nested folder above it",
     {"scripts/include-layers.txt": NESTED,
      "src/mid/view/panel.h": '#pragma once\n#include "src/high/view.h"\n',
      "src/mid/n.cpp": '#include "src/mid/view/panel.h"\n',
      "src/high/w.cpp": '#include "src/mid/view/panel.h"\n'}, 1,
     ["src/mid/n.cpp:1: includes src/mid/view/panel.h (src/mid/view is above src/mid)",
      "src/high/w.cpp:1: includes src/mid/view/panel.h (src/mid/view is above src/high)"], []),
    ("a pattern names each folder in it, not the ones below",
     {"scripts/include-layers.txt": PATTERN,
      "tools/a/deep/x.cpp": '#include "tools/b/y.h"\n', "tools/b/y.h": "#pragma once\n"}, 1,
     ["tools/a/deep/x.cpp:1: includes tools/b/y.h (tools/a and tools/b sit side by side)"], []),
    ("a table that names a folder the tree does not have",
     {"scripts/include-layers.txt": PATTERN + "layer src/gone\nprivate src/old src/old/x.h\n"}, 1,
     ["scripts/include-layers.txt:5: tools/* names no folder of the tree",
      "scripts/include-layers.txt:6: src/gone names no folder of the tree",
      "scripts/include-layers.txt:7: src/old names no folder of the tree",
      "check-includes: 3 violation(s)"], []),
]

# src/high reaches src/mid/whole.h through interfaces: neither its files nor its tests include
# it, the other folders do.
AVOID = TABLE + "avoid src/high src/mid/whole.h\n"
CASES += [
    ("a header the folder avoids",
     {"scripts/include-layers.txt": AVOID, "src/mid/whole.h": "#pragma once\n",
      "src/high/panel.cpp": '#include "src/mid/m.h"\n#include "src/mid/whole.h"\n'}, 1,
     ["src/high/panel.cpp:2: includes src/mid/whole.h (src/high does not include it)",
      "check-includes: 1 violation(s)"], ["src/high/panel.cpp:1"]),
    ("a test of the folder that includes it",
     {"scripts/include-layers.txt": AVOID, "src/mid/whole.h": "#pragma once\n",
      "src/high/panel_test.cpp": '#include "src/mid/whole.h"\n'}, 1,
     ["src/high/panel_test.cpp:1: includes src/mid/whole.h (src/high does not include it)",
      "check-includes: 1 violation(s)"], []),
    ("the other folders include it",
     {"scripts/include-layers.txt": AVOID, "src/mid/whole.h": "#pragma once\n",
      "src/mid/n.cpp": '#include "src/mid/whole.h"\n',
      "src/mid/testdata/setup.cpp": '#include "src/mid/whole.h"\n'}, 0, [COUNT], ["whole.h"]),
    ("an avoid line that names a folder the tree does not have",
     {"scripts/include-layers.txt": TABLE + "avoid src/gone src/mid/m.h\n"}, 1,
     ["scripts/include-layers.txt:5: src/gone names no folder of the tree"], []),
]


def plant(root, files):
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as out:
            out.write(text)


class IncludeCheck(unittest.TestCase):
    def test_cases(self):
        for name, files, code, present, absent in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, dict(TREE, **files))
                run = subprocess.run([sys.executable, CHECK, "--root", root],
                                     capture_output=True, text=True)
                lines = run.stdout.splitlines()
                output = f"{run.stdout}{run.stderr}"
                self.assertEqual(run.returncode, code, output)
                for line in present:
                    self.assertIn(line, lines, output)
                for text in absent:
                    self.assertNotIn(text, run.stdout, output)

    def test_tree_without_table(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, {"src/low/api.h": "#pragma once\n"})
            run = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("include-layers.txt: no such file", run.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CHECK = sys.argv.pop(1)
    unittest.main()
