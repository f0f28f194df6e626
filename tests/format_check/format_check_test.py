#!/usr/bin/env python3
"""scripts/check-format on small git repositories made in a scratch folder, each holding the
check and the tree's .clang-format. Each case commits or edits files and reads the check's exit
code and output.

    format_check_test.py <scripts/check-format> <.clang-format>
"""
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

CHECK = None
STYLE = None

GOOD = "int add(int a, int b) { return a + b; }\n"
BAD = "int add( int a,int b ){return a+b;}\n"
ENV = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
           GIT_COMMITTER_EMAIL="t@t", GIT_CONFIG_NOSYSTEM="1", HOME=tempfile.gettempdir())
ENV.pop("KESTRIX_FORMAT_BASE", None)
ENV.pop("KESTRIX_CLANG_FORMAT", None)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class Repo:
    def __init__(self, root):
        self.root = root
        self.git("init", "-q", "-b", "main")
        self.write({"scripts/check-format": read(CHECK), ".clang-format": read(STYLE)})
        os.chmod(os.path.join(root, "scripts/check-format"), 0o755)
        self.commit("the check")

    def git(self, *args):
        subprocess.run(["git", *args], cwd=self.root, env=ENV, check=True, capture_output=True)

    def write(self, files):
        for path, text in files.items():
            full = os.path.join(self.root, path)
            if text is None:
                os.remove(full)
                continue
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)

    def commit(self, message, files=None):
        self.write(files or {})
        self.git("add", "-A")
        self.git("commit", "-q", "-m", message)

    def check(self, **env):
        run = subprocess.run(["bash", "scripts/check-format"], cwd=self.root, env=dict(ENV, **env),
                             capture_output=True, text=True)
        return run.returncode, run.stdout.splitlines(), run.stdout + run.stderr


# name, steps, exit code, starts of lines the output holds, texts it must not hold. A step is
# ("commit", files), ("branch", name) or ("edit", files); a file whose text is None is deleted.
NO_FORMATTER = "without clang-format the check says so in one line and passes"
CASES = [
    ("a clean tree checks the last commit only",
     [("commit", {"src/old.cpp": BAD}), ("commit", {"src/new.cpp": GOOD, "src/new.h": GOOD})], 0,
     ["check-format: the 2 C++ file(s) changed by the last commit keep .clang-format"], ["old.cpp"]),
    ("a misformatted file in the last commit fails",
     [("commit", {"src/a.cpp": GOOD, "src/b.h": BAD, "src/c.cpp": BAD})], 1,
     ["    src/b.h", "    src/c.cpp", "check-format: fix them with: clang-format -i src/b.h src/c.cpp"],
     ["src/a.cpp"]),
    ("a branch checks every commit since main, not main's own files",
     [("commit", {"src/old.cpp": BAD}), ("branch", "topic"), ("commit", {"src/mine.h": BAD}),
      ("commit", {"src/later.cpp": GOOD})], 1,
     ["    src/mine.h", "check-format: fix them with: clang-format -i src/mine.h"],
     ["old.cpp", "later.cpp"]),
    ("a branch whose files are formatted passes",
     [("commit", {"src/old.cpp": BAD}), ("branch", "topic"), ("commit", {"src/mine.h": GOOD})], 0,
     ["check-format: the 1 C++ file(s) changed since the merge base with main keep .clang-format"], []),
    ("uncommitted edits and new files are checked, not the last commit",
     [("commit", {"src/old.cpp": BAD, "src/a.cpp": GOOD}),
      ("edit", {"src/a.cpp": BAD, "src/fresh.cpp": BAD, "notes.txt": "x\n"})], 1,
     ["check-format: 2 of the 2 C++ file(s) changed in the uncommitted edits differ from .clang-format",
      "    src/a.cpp", "    src/fresh.cpp"], ["old.cpp"]),
    ("a change without C++ files passes",
     [("commit", {"src/old.cpp": BAD}), ("commit", {"README.md": "text\n", "src/old.cpp": None})], 0,
     ["check-format: no C++ file changed by the last commit"], []),
    (NO_FORMATTER,
     [("commit", {"src/b.cpp": BAD})], 0,
     ["check-format: clang-format is not installed (scripts/setup installs it); skipped"], ["b.cpp"]),
]


class FormatCheck(unittest.TestCase):
    def run_case(self, root, steps, env):
        repo = Repo(root)
        for kind, arg in steps:
            if kind == "commit":
                repo.commit("a step", arg)
            elif kind == "branch":
                repo.git("checkout", "-q", "-b", arg)
            else:
                repo.write(arg)
        return repo

    def test_cases(self):
        for name, steps, code, present, absent in CASES:
            env = {"KESTRIX_CLANG_FORMAT": "/nonexistent/clang-format"} if name == NO_FORMATTER else {}
            if not env and not shutil.which("clang-format"):
                self.skipTest("clang-format is not installed")
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                repo = self.run_case(root, steps, env)
                rc, lines, output = repo.check(**env)
                self.assertEqual(rc, code, output)
                # One line on a pass; on a failure, the count, a line per file and the fix.
                listed = sum(line.startswith("    ") for line in lines)
                self.assertEqual(len(lines), 1 if code == 0 else 2 + listed, output)
                for line in present:
                    self.assertTrue(any(l.startswith(line) for l in lines), f"{line!r} not in:\n{output}")
                for text in absent:
                    self.assertNotIn(text, output)

    def test_printed_command_mends_the_files(self):
        if not shutil.which("clang-format"):
            self.skipTest("clang-format is not installed")
        with tempfile.TemporaryDirectory() as root:
            repo = self.run_case(root, [("commit", {"src/a b.cpp": BAD, "src/c.h": BAD})], {})
            rc, lines, output = repo.check()
            self.assertEqual(rc, 1, output)
            fix = lines[-1].split(": ", 2)[-1]
            self.assertTrue(fix.startswith("clang-format -i "), output)
            subprocess.run(shlex.split(fix), cwd=root, check=True)
            repo.commit("formatted")
            repo.git("reset", "-q", "--soft", "HEAD~2")
            repo.git("commit", "-q", "-m", "the files, formatted")
            rc, lines, output = repo.check()
            self.assertEqual(rc, 0, output)
            with open(os.path.join(root, "src/c.h"), encoding="utf-8") as f:
                self.assertEqual(f.read(), GOOD)


if __name__ == "__main__":
    import sys
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    CHECK, STYLE = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
