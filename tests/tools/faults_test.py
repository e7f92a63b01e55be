#!/usr/bin/env python3
"""The tools under faults and bad input: micom-sim, micom-slave, micom-attach.

Each case is a way in which a board engineer's use of the tools once went
wrong: a mount that FUSE refuses, a mount left behind by a program that was
killed, and the like. Each runs the programs as a user would (options,
commands on standard input, a pseudo-terminal, a mount) and checks that
they end by themselves, with a message and a status, and leave nothing
behind. A case whose premise this machine lacks (/dev/fuse, a user
namespace) says so and is skipped; the others still run.

Usage: faults_test.py --sim MICOM_SIM --slave MICOM_SLAVE --attach MICOM_ATTACH
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

ARGS = None
LIMIT = 20  # seconds for anything to happen


def mounted(path):
    path = os.path.realpath(path)
    with open("/proc/self/mounts") as f:
        return any(line.split()[1] == path for line in f)


def unmount(path):
    for command in (["fusermount3", "-u", "-z", path], ["umount", "-l", path]):
        if mounted(path) and shutil.which(command[0]):
            subprocess.run(command, capture_output=True)


def run(argv, stdin=b"", **kwargs):
    """A program to its end: the completed process (bytes)."""
    return subprocess.run(argv, input=stdin, capture_output=True, timeout=LIMIT, **kwargs)


def text(data):
    return data.decode(errors="replace")


def can_fuse():
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    if b"without FUSE" in run([ARGS.sim, "-c", "mount /"]).stderr:
        return "micom-sim has no FUSE"
    return None


def refused_by_fuse():
    """A prefix that runs a program as a user whom FUSE refuses, or None."""
    if not shutil.which("unshare"):
        return None
    probe = run(["unshare", "-U", "-r", "true"])
    return ["unshare", "-U", "-r"] if probe.returncode == 0 else None


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="micom-faults-")
        self.mounts = []

    def tearDown(self):
        for path in self.mounts:
            unmount(path)
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def mount_point(self, name="board"):
        path = self.path(name)
        os.makedirs(path, exist_ok=True)
        self.mounts.append(path)
        return path

    def assertEndedByItself(self, result, status):
        """Ended with `status`, not by a signal (a crash is a negative code)."""
        self.assertEqual(result.returncode, status, "%r\nstdout %r\nstderr %r" % (result.args, result.stdout,
                                                                                  result.stderr))


class RefusedMounts(Case):
    """A mount that FUSE refuses is an error message and a status; the board
    and its shell go on."""

    def setUp(self):
        super().setUp()
        reason = can_fuse()
        if reason:
            self.skipTest(reason)
        self.refused = refused_by_fuse()
        if not self.refused:
            self.skipTest("no user namespace (unshare -U -r) for a user whom FUSE refuses")

    def test_mount_option(self):
        board = self.mount_point()
        result = run(self.refused + [ARGS.sim, "--mount", board, "-c", "cat /proc/driver/lbo"])
        self.assertEndedByItself(result, 2)
        self.assertIn(b"micom-sim: mount " + board.encode() + b": ", result.stderr)
        self.assertFalse(mounted(board))

    def test_mount_command(self):
        board = self.mount_point()
        for script in ("mount %s; echo goes on; cat /proc/driver/lbo" % board,
                       "mount %s; mount %s; mount; echo goes on; cat /proc/driver/lbo" % (board, board)):
            with self.subTest(script=script):
                result = run(self.refused + [ARGS.sim, "-c", script])
                self.assertEndedByItself(result, 1)
                self.assertIn(b"sh: mount: mount " + board.encode() + b": ", result.stderr)
                self.assertEqual(result.stdout, b"goes on\nunknown\n")


class StaleMounts(Case):
    """The mount of a micom-sim that was killed is refused with advice that
    works as written, from any directory, whatever the name."""

    def setUp(self):
        super().setUp()
        reason = can_fuse()
        if reason:
            self.skipTest(reason)

    def test_advice_works(self):
        for name in ("board", "my board", "it's"):
            with self.subTest(name=name):
                board = self.mount_point(name)
                sim = subprocess.Popen([ARGS.sim, "--mount", name, "-c", "echo ready"], cwd=self.dir,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(sim.stdout.readline(), b"ready\n")
                sim.kill()
                sim.communicate()
                result = run([ARGS.sim, "--mount", name, "-c", "echo no"], cwd=self.dir)
                self.assertEndedByItself(result, 2)
                message = text(result.stderr)
                self.assertIn("the mount of a program that has ended is still there", message)
                advice = message.split("); ", 1)[1].rsplit(" takes it away", 1)[0]
                self.assertTrue(advice.startswith("fusermount3 -u "), message)
                done = subprocess.run(["sh", "-c", advice], cwd="/", capture_output=True, timeout=LIMIT)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertFalse(mounted(board))


class CommandLines(Case):
    """Command lines that were once taken wrongly: each is refused with the
    reason and status 2, before anything starts."""

    def test_refused(self):
        for tool, argv, message in (
                ("slave", ["--pty", "/dev/ttyS0"], "micom-slave: a DEVICE and --pty exclude each other"),
                ("slave", ["--pty", "--pcap", ""], "micom-slave: --pcap needs a file, not an empty word"),
                ("sim", ["--mount", "", "-c", "echo"], "micom-sim: --mount needs a directory, not an empty word"),
                ("sim", ["--pcap", "", "-c", "echo"], "micom-sim: --pcap needs a file, not an empty word"),
                ("sim", ["--serial", "-c", "echo"], "micom-sim: --serial needs a device, not the option -c"),
        ):
            with self.subTest(argv=argv):
                program = {"sim": ARGS.sim, "slave": ARGS.slave, "attach": ARGS.attach}[tool]
                result = run([program] + argv, cwd=self.dir)
                self.assertEndedByItself(result, 2)
                self.assertTrue(text(result.stderr).startswith(message + "\n"), result.stderr)
                self.assertEqual(os.listdir(self.dir), [])


class SerialLines(Case):
    """A line that another program holds, or that a program gives back."""

    def setUp(self):
        super().setUp()
        self.master, self.other = os.openpty()
        self.name = os.ttyname(self.other)
        self.locks = self.path("locks")
        os.mkdir(self.locks)
        self.env = dict(os.environ, MICOM_LOCK_DIR=self.locks)
        # A line as a terminal leaves it: cooked, echoing, at 9600 baud.
        attrs = termios.tcgetattr(self.other)
        attrs[3] |= termios.ECHO | termios.ICANON
        attrs[4] = attrs[5] = termios.B9600
        termios.tcsetattr(self.other, termios.TCSANOW, attrs)
        self.found = termios.tcgetattr(self.other)
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            if p.poll() is None:
                p.kill()
            p.communicate()
        os.close(self.master)
        os.close(self.other)
        super().tearDown()

    def slave(self, *argv, env=None):
        """A micom-slave on the line, once it holds it."""
        p = subprocess.Popen([ARGS.slave, self.name, *argv], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env or self.env)
        self.programs.append(p)
        deadline = time.time() + LIMIT
        while not os.listdir(self.locks) or termios.tcgetattr(self.other) == self.found:
            self.assertIsNone(p.poll(), p.stderr.read() if p.poll() is not None else "")
            self.assertLess(time.time(), deadline, "micom-slave did not take the line")
            time.sleep(0.02)
        return p

    def test_refused_program_leaves_the_line_alone(self):
        self.slave("--baud", "115200")
        held = termios.tcgetattr(self.other)
        self.assertEqual(held[4], termios.B115200)
        for program in ([ARGS.slave, self.name, "--baud", "1200"],
                        [ARGS.sim, "--serial", self.name, "--baud", "1200", "-c", "echo no"]):
            with self.subTest(program=program[0]):
                result = run(program, env=self.env)
                self.assertEndedByItself(result, 1)
                self.assertIn(b": in use by process ", result.stderr)
                self.assertEqual(termios.tcgetattr(self.other), held)

    def test_stop_signals_give_the_line_back(self):
        for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                p = self.slave()
                p.send_signal(sig)
                out, err = p.communicate(timeout=LIMIT)
                self.assertEqual(p.returncode, 0, err)
                self.assertEqual(os.listdir(self.locks), [])
                self.assertEqual(termios.tcgetattr(self.other), self.found)

    def test_lock_directory_missing(self):
        env = dict(self.env, MICOM_LOCK_DIR=self.path("missing"))
        for program in ([ARGS.slave, self.name], [ARGS.sim, "--serial", self.name, "-c", "echo no"]):
            with self.subTest(program=program[0]):
                result = run(program, env=env)
                self.assertEndedByItself(result, 1)
                self.assertIn(b": cannot make the lock file " + self.path("missing").encode(), result.stderr)
                self.assertEqual(termios.tcgetattr(self.other), self.found)


class SlaveInput(Case):
    """micom-slave's standard input: commands after exit, and a capture that
    cannot be made, end the program cleanly (its reader of standard input
    once outlived it)."""

    def test_commands_after_exit(self):
        flood = b"exit\n" + b"slave show\n" * 20000
        for pcap, status in ((None, 0), (self.path("missing/line.pcapng"), 1)):
            for attempt in range(5):
                with self.subTest(pcap=pcap, attempt=attempt):
                    argv = [ARGS.slave, "--pty"] + (["--pcap", pcap] if pcap else [])
                    result = run(argv, stdin=flood)
                    self.assertEndedByItself(result, status)
                    self.assertNotIn(b"Sanitizer", result.stderr)
                    if pcap:
                        self.assertIn(b"micom-slave: " + pcap.encode() + b": No such file", result.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--slave", required=True)
    parser.add_argument("--attach", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
