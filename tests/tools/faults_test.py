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
import pty
import re
import select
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
    unescape = lambda field: re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), field)
    with open("/proc/self/mounts") as f:
        return any(unescape(line.split()[1]) == path for line in f)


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


def shell(script, *options):
    """micom-sim on a script (a file): the completed process."""
    with tempfile.NamedTemporaryFile("wb", suffix=".msh", delete=False) as f:
        f.write(script.encode() if isinstance(script, str) else script)
    try:
        return run([ARGS.sim, *options, f.name])
    finally:
        os.unlink(f.name)


class ShellMends(Case):
    """The board shell's commands where they once did what they should not."""

    def test_failed_user_says_as_whom_the_commands_run(self):
        for script, whom in (("user x\n", "root"), ("user 70000\n", "root"), ("user 1000\nuser -1\n", "user 1000")):
            with self.subTest(script=script):
                result = shell(script + "hexdump /proc/driver/keeloq\n")
                self.assertIn(b"user: usage: user UID (0 to 65535); the commands still run as " + whom.encode() + b"\n",
                              result.stderr)
                # The lock code file is root's: as user 1000 it stays shut.
                self.assertEqual(b"0000000a" in result.stdout, whom == "root", result)

    def test_modules_are_roots(self):
        result = shell("user 1000\nrmmod micom\ninsmod micom\nuser 0\nlsmod\n")
        self.assertEndedByItself(result, 1)
        self.assertIn(b"rmmod: can't unload 'micom': Operation not permitted", result.stderr)
        self.assertIn(b"insmod: can't insert 'micom': Operation not permitted", result.stderr)
        self.assertIn(b"\nmicom ", result.stdout)

    def test_special_parameters_are_refused(self):
        for line in ("echo $?", "echo $$", 'echo "$#"', "echo $!", "echo $*", "echo $@", "echo $-", "echo $0"):
            with self.subTest(line=line):
                result = run([ARGS.sim, "-c", line + "; echo ran"])
                self.assertEndedByItself(result, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"syntax error: '$' and '`' are not supported here", result.stderr)
        result = run([ARGS.sim, "-c", "echo 5$ '$?' \\$$ \"a$\""])
        self.assertEqual(result.stdout, b"5$ $? $$ a$\n")

    def test_printf_of_long_fields(self):
        for size in (511, 512, 100000):
            with self.subTest(size=size):
                result = run([ARGS.sim, "-c", "printf '%s|%-3s|' " + "x" * size + " y"])
                self.assertEndedByItself(result, 0)
                self.assertEqual(result.stdout, b"x" * size + b"|y  |")
        result = run([ARGS.sim, "-c", "printf '%99999999d' 1"])
        self.assertEndedByItself(result, 1)
        self.assertEqual(result.stderr, b"sh: printf: %99999999d: field too wide\n")

    def test_output_to_a_file_of_the_pc(self):
        target = self.path("out")
        result = run([ARGS.sim, "-c", "echo hi > %s; echo hi > /proc/driver/nope" % target])
        self.assertEndedByItself(result, 1)
        self.assertEqual(text(result.stderr).splitlines(), [
            "sh: can't create %s: the board has no such file (its files are under /proc and /dev; the PC's "
            "files take no output here)" % target,
            "sh: can't create /proc/driver/nope: No such file or directory"])
        self.assertFalse(os.path.exists(target))

    def test_errors_show_control_characters_escaped(self):
        result = shell(b"\x1b[2J\x1b[H\x07\nslave raw \x1b[31m\ncat /proc/driver/\x1b[0m\n")
        self.assertNotIn(b"\x1b", result.stderr)
        self.assertNotIn(b"\x07", result.stderr)
        self.assertIn(b"\\x1b[2J\\x1b[H\\x07: not found", result.stderr)
        self.assertIn(b"cat: /proc/driver/\\x1b[0m: No such file or directory", result.stderr)
        bad = run([ARGS.sim, "--\x1b[31m"])
        self.assertEndedByItself(bad, 2)
        self.assertEqual(bad.stderr.splitlines()[0], b"micom-sim: unknown option --\\x1b[31m")

    def test_trace_names_keys_by_the_present_map(self):
        result = run([ARGS.sim, "-c", "setkeycode 5 KEY_A; trace on; remote ENTER UP; evtest"])
        self.assertEndedByItself(result, 0)
        lines = text(result.stdout).splitlines()
        self.assertEqual(lines[0], "<- 55 2A 00 22 4C FE  remote key 22: KEY_A")
        self.assertRegex(lines[1], r"^<- 55 2A 00 .. .. FE  remote key ..: KEY_UP$")
        self.assertIn(", code 30 (KEY_A), value 1", lines[2])

    def test_trace_marks_a_query_left_without_answer(self):
        result = run([ARGS.sim, "-c", "trace on; slave silent on; cat /proc/driver/charger; hexdump /proc/driver/keeloq;"
                      "slave silent off; cat /proc/driver/charger; slave delay 5; cat /proc/driver/power; sleep 1"])
        self.assertEndedByItself(result, 0)
        self.assertEqual([l for l in text(result.stdout).splitlines() if not l.startswith("0000")], [
            "-> 55 C0 00 00 C0 FE  charger query",
            "-- no answer: charger query",
            "-1:Unknown",
            "-> 55 E5 00 00 E5 FE  lock code query",
            "-- no answer: lock code query",
            "-> 55 C0 00 00 C0 FE  charger query",
            "<- 55 C0 00 01 C1 FE  charger: 1",
            "1:DC charger is plugged in and battery is fully charged",
            "-> 55 C2 00 00 C2 FE  power source query",
            "-- no answer: power source query",
            "0:ON  :X:UNKNOWN",
            "<- 55 C2 00 01 C3 FE  power source: 1",  # late: after the read, and no mark
        ])

    def test_records_are_bounded(self):
        beeps = 12000  # 72,000 bytes on the line
        result = shell("echo 1000,10 > /proc/driver/beep\n" * beeps + "wire\nremote" + " ENTER" * 35000 + "\nevtest\n",
                       "--baud", "none")
        self.assertEndedByItself(result, 0)
        lines = text(result.stdout).splitlines()
        dropped = beeps * 6 - 65536
        self.assertEqual(lines[0], "(%d earlier bytes not kept)" % dropped)
        wire = lines[1:lines.index("(4464 earlier events not kept)")]
        self.assertEqual(sum(len(l.split()) for l in wire), 65536)
        self.assertEqual(len(lines) - len(wire) - 2, 65536)


class RealTime(Case):
    """Ctrl-C at the prompt in real time ends a wait for the slave's late
    answer at once, as it does in virtual time."""

    def test_interrupt_during_a_late_answer(self):
        pid, terminal = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "dumb"
            os.environ["HOME"] = self.dir
            os.execv(ARGS.sim, [ARGS.sim, "--real-time"])
        seen = b""

        def wait_for(what, limit):
            nonlocal seen
            start, deadline = len(seen), time.time() + limit
            while what not in seen[start:] and time.time() < deadline:
                if select.select([terminal], [], [], 0.05)[0]:
                    try:
                        seen += os.read(terminal, 4096)
                    except OSError:
                        break
            return what in seen[start:]

        try:
            self.assertTrue(wait_for(b"micom# ", LIMIT), seen)
            os.write(terminal, b"slave delay 1000\r")  # ten seconds
            self.assertTrue(wait_for(b"micom# ", LIMIT), seen)
            os.write(terminal, b"cat /proc/driver/charger\r")
            self.assertTrue(wait_for(b"-1:Unknown", LIMIT), seen)  # the module gave up; the answer is still to come
            start = time.time()
            os.write(terminal, b"\x03")
            self.assertTrue(wait_for(b"micom# ", 5), seen)
            self.assertLess(time.time() - start, 5)
        finally:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(terminal)


class Captures(Case):
    """Captures are their owner's alone, and never go onto the board's own
    mount, however the path leads there."""

    def test_mode(self):
        made, before = self.path("made.pcapng"), self.path("before.pcapng")
        with open(before, "w"):
            pass
        os.chmod(before, 0o644)
        for path in (made, before):
            with self.subTest(path=path):
                result = run([ARGS.sim, "--pcap", path, "-c", "cat /proc/driver/keeloq > /dev/null"])
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
                self.assertGreater(os.path.getsize(path), 0, result)
        result = run([ARGS.sim, "-c", "pcap %s; cat /proc/driver/lbo" % self.path("shell.pcapng")])
        self.assertEqual(os.stat(self.path("shell.pcapng")).st_mode & 0o777, 0o600)

    def test_links_into_the_mount(self):
        reason = can_fuse()
        if reason:
            self.skipTest(reason)
        board = self.mount_point()
        os.symlink(board, self.path("to-board"))
        os.symlink("board/charger", self.path("to-charger"))
        os.symlink("to-board", self.path("to-link"))
        os.symlink("loop", self.path("loop"))
        os.mkdir(self.path("dir"))
        paths = [self.path("to-board/x.pcapng"), self.path("to-charger"), self.path("to-link/input/x"),
                 self.path("dir/../board/x"), self.path("board/../board/../to-board/y"), board + "/x"]
        script = "".join("pcap %s\n" % p for p in paths) + "pcap %s\npcap %s\numount\necho done\n" % (
            self.path("loop"), self.path("dir/ok.pcapng"))
        sim = subprocess.Popen([ARGS.sim, "--mount", board, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        try:
            out, err = sim.communicate(script.encode(), timeout=LIMIT)
        except subprocess.TimeoutExpired:
            sim.kill()  # it waits for its own answer: the hang
            out, err = sim.communicate()
            self.fail("micom-sim hung on a capture into its own mount: %r" % err)
        finally:
            unmount(board)
        self.assertEqual(out, b"done\n")
        for p in paths:
            self.assertIn(("pcap: %s: on the board's mount, which takes no new files" % p).encode(), err)
        self.assertIn(b"loop: Too many levels of symbolic links", err)
        self.assertTrue(os.path.exists(self.path("dir/ok.pcapng")))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--slave", required=True)
    parser.add_argument("--attach", required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("sim", "slave", "attach"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
