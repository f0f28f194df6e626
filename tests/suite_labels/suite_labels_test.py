#!/usr/bin/env python3
"""The labels ctest -L selects one test program by: cmake/KestrixTestSuites.cmake on programs
planted in a scratch folder (one that lists its suites, one that cannot list them, one not
built), and the build's own listing, where the tests that run a program by hand carry its label
too.

    suite_labels_test.py <ctest> <cmake/KestrixTestSuites.cmake> <build folder>
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CTEST = SUITES = BUILD = None


def listed(folder, label):
    """The names of the tests ctest -N lists under the label, and its exit code."""
    run = subprocess.run([CTEST, "--test-dir", folder, "-N", "-L", label], capture_output=True, text=True)
    return re.findall(r"Test +#\d+: (\S+)", run.stdout), run.returncode


INCLUDE = """set(KESTRIX_SUITES_TARGET [==[{target}]==])
set(KESTRIX_SUITES_EXECUTABLE [==[{program}]==])
set(KESTRIX_SUITES_LAUNCHER [==[env;KESTRIX_TEST_SKIP_CODE=77]==])
set(KESTRIX_SUITES_DIRECTORY [==[{folder}]==])
set(KESTRIX_SUITES_FILE [==[{folder}/{target}_suites.cmake]==])
set(KESTRIX_SUITES_COSTS [==[]==])
set(KESTRIX_SUITES_LOCKS [==[]==])
set(KESTRIX_SUITES_INCLUDE [==[{folder}/CTestTestfile.cmake]==])
include([==[{suites}]==])
"""


class PlantedPrograms(unittest.TestCase):
    def plant(self, target, script):
        folder = tempfile.mkdtemp(prefix="suite_labels_")
        self.addCleanup(shutil.rmtree, folder)
        program = os.path.join(folder, target)
        if script is not None:
            with open(program, "w") as f:
                f.write("#!/bin/sh\n" + script)
            os.chmod(program, 0o755)
        with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
            f.write(INCLUDE.format(target=target, program=program, folder=folder, suites=SUITES))
        return folder

    def test_each_way_a_program_is_registered_carries_its_label(self):
        cases = [
            ("lists its suites", "printf 'Alpha.\\n  One\\n  Two\\nBeta/P.\\n  Three/0  # GetParam() = 1\\n'",
             ["Alpha", "Beta/P"]),
            ("cannot list its suites", "exit 3", ["planted_tests"]),
            # A program the build has not made yet: the label still finds its failing test, so
            # ctest -L never reports an empty selection as a success.
            ("is not built", None, ["planted_tests_NOT_BUILT"]),
        ]
        for what, script, tests in cases:
            with self.subTest(what):
                folder = self.plant("planted_tests", script)
                self.assertEqual(listed(folder, "^planted_tests$"), (tests, 0))
                self.assertEqual(listed(folder, "^other_tests$")[0], [])


class TheBuildsLabels(unittest.TestCase):
    def test_no_two_tests_share_a_name(self):
        # CTest sets a test's properties by name on every test of that name: a suite named as
        # another program's took that program's label, folder, cost, lock and skipping too.
        run = subprocess.run([CTEST, "--test-dir", BUILD, "-N", "--show-only=json-v1"], capture_output=True,
                             text=True, check=True)
        programs = {}
        for test in json.loads(run.stdout)["tests"]:
            programs.setdefault(test["name"], []).append(" ".join(test.get("command", ["?"])[-2:]))
        self.maxDiff = None
        shared = {name: where for name, where in programs.items() if len(where) > 1}
        self.assertEqual(shared, {}, "rename the suite in one of the programs")

    def test_a_programs_label_lists_its_own_tests_and_no_other_programs(self):
        cases = [
            # label, tests it must list, tests it must not
            ("^nebx_properties_tests$", ["OptionRows"], ["CoreTest"]),
            ("^kestrix_kernel_tests$", ["kestrix_kernels_embree_sse2"], ["softgpu_embree_sse2", "OptionRows"]),
            ("^softgpu_tests$", ["softgpu_embree_sse2"], ["kestrix_kernels_embree_sse2", "OptionRows"]),
        ]
        for label, present, absent in cases:
            with self.subTest(label):
                tests, code = listed(BUILD, label)
                self.assertEqual(code, 0)
                for name in present:
                    self.assertIn(name, tests)
                for name in absent:
                    self.assertNotIn(name, tests)
                self.assertEqual([t for t in tests if t.endswith("_NOT_BUILT")], [])


if __name__ == "__main__":
    CTEST = sys.argv[1]
    SUITES, BUILD = (os.path.abspath(a) for a in sys.argv[2:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
