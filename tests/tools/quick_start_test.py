#!/usr/bin/env python3
"""The README's quick start: scripts/demo and scripts/test install what they
lack on a fresh Debian machine (scripts/install-needs), as root with
apt-get, otherwise with the one apt-get line to run and a stop; and that
line is the README's.

The machine's package database and apt-get are stand-ins on PATH here: the
test installs nothing and runs no build.

Usage: quick_start_test.py --source-dir DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None

STUBS = {
    # What is installed: the lines of $INSTALLED, "NAME ARCH".
    "dpkg-query": r'''#!/bin/sh
for p; do :; done
awk -v p="$p" '$1 == p { print "ii  " $2; found = 1 } END { exit !found }' "$INSTALLED"
''',
    "dpkg": '#!/bin/sh\n[ "$1" = --print-architecture ] && echo amd64\n',
    "id": '#!/bin/sh\necho "$FAKE_UID"\n',
    "apt-get": '#!/bin/sh\necho "$*" >> "$APT_LOG"\n',
}


def readme_packages():
    with open(os.path.join(ARGS.source_dir, "README.md")) as f:
        lines = [l for l in f if l.startswith("apt-get install -y ")]
    assert len(lines) == 1, lines
    return lines[0].split()[3:]


class InstallNeeds(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="micom-quick-start-")
        stubs = os.path.join(self.dir, "bin")
        os.mkdir(stubs)
        for name, text in STUBS.items():
            path = os.path.join(stubs, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.installed = os.path.join(self.dir, "installed")
        self.apt_log = os.path.join(self.dir, "apt.log")
        self.env = dict(os.environ, PATH=stubs + ":" + os.environ["PATH"], INSTALLED=self.installed,
                        APT_LOG=self.apt_log)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_script(self, script, uid, installed, *args):
        with open(self.installed, "w") as f:
            f.writelines("%s %s\n" % p for p in installed)
        env = dict(self.env, FAKE_UID=str(uid))
        return subprocess.run([os.path.join(ARGS.source_dir, "scripts", script), *args], env=env,
                              capture_output=True, text=True, timeout=60)

    def apt_calls(self):
        if not os.path.exists(self.apt_log):
            return []
        with open(self.apt_log) as f:
            return f.read().splitlines()

    def test_fresh_machine_as_another_user(self):
        """The one line to run is the README's, and nothing is built."""
        for script in ("install-needs", "test", "demo"):
            with self.subTest(script=script):
                r = self.run_script(script, 1000, [])
                self.assertEqual(r.returncode, 1, r.stderr)
                lines = r.stderr.splitlines()
                self.assertRegex(lines[0], r"^\S+: packages missing; as root \(or with sudo\), run:$")
                self.assertEqual(lines[1].split(), "apt-get install -y".split() + readme_packages())
                self.assertEqual(len(lines), 2, "no build after the line: %r" % r.stderr)
                self.assertEqual(self.apt_calls(), [])

    def test_as_root_installs_what_is_missing(self):
        packages = readme_packages()
        have = [(p, "all" if p == "libcli11-dev" else "amd64") for p in packages if p not in ("g++", "fuse3")]
        # Another architecture's copy does not count.
        have.append(("g++", "mipsel"))
        r = self.run_script("install-needs", 0, have, "test")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "test: installing g++ fuse3 with apt-get (a few minutes)\n")
        self.assertEqual(self.apt_calls(), ["update -qq", "install -y -qq g++ fuse3"])

    def test_nothing_missing(self):
        for uid in (0, 1000):
            with self.subTest(uid=uid):
                r = self.run_script("install-needs", uid, [(p, "amd64") for p in readme_packages()])
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(self.apt_calls(), [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
