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
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest

ARGS = None
LIMIT = 60  # seconds for anything to happen: a hang, not a slow machine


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
        # micom-sim on the line, in the middle of its commands.
        for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT):
            with self.subTest(program="micom-sim", signal=sig.name):
                p = subprocess.Popen([ARGS.sim, "--serial", self.name, "-c", "sleep 30"], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=self.env)
                self.programs.append(p)
                deadline = time.time() + LIMIT
                while not os.listdir(self.locks) or termios.tcgetattr(self.other) == self.found:
                    self.assertIsNone(p.poll())
                    self.assertLess(time.time(), deadline, "micom-sim did not take the line")
                    time.sleep(0.02)
                p.send_signal(sig)
                out, err = p.communicate(timeout=LIMIT)
                self.assertEqual(p.returncode, 128 + sig, err)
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
            os.write(terminal, b"slave delay 4000\r")  # forty seconds
            self.assertTrue(wait_for(b"micom# ", LIMIT), seen)
            os.write(terminal, b"cat /proc/driver/charger\r")
            self.assertTrue(wait_for(b"-1:Unknown", LIMIT), seen)  # the module gave up; the answer is still to come
            start = time.time()
            os.write(terminal, b"\x03")
            self.assertTrue(wait_for(b"micom# ", 20), seen)
            self.assertLess(time.time() - start, 20)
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
                result = run([ARGS.sim, "--pcap", path, "-c", "hexdump /proc/driver/keeloq"])
                self.assertEndedByItself(result, 0)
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


SEED = int(os.environ.get("MICOM_FAULTS_SEED", "0")) or random.randrange(1, 1 << 30)


def clean_end(test, returncode, stderr, statuses):
    """Ended by itself with one of `statuses`, no sanitizer's report."""
    text_err = stderr.decode(errors="replace") if isinstance(stderr, bytes) else stderr
    test.assertNotIn("Sanitizer", text_err)
    test.assertNotIn("runtime error:", text_err)
    test.assertIn(returncode, statuses, "seed %d: %s" % (SEED, text_err[-2000:]))


class Sim:
    """A micom-sim that reads commands from a pipe, answered one by one."""

    def __init__(self, *options, cwd=None):
        self.proc = subprocess.Popen([ARGS.sim, *options, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=cwd)
        self.marks = 0
        self.err = b""
        self.lock = threading.Lock()
        threading.Thread(target=self.gather_errors, daemon=True).start()

    def gather_errors(self):
        for line in self.proc.stderr:
            with self.lock:
                self.err += line

    def shell(self, commands):
        """Runs the commands; what they printed."""
        self.marks += 1
        mark = b"--- %d ---\n" % self.marks
        self.proc.stdin.write(commands.encode() + b"\necho " + mark)
        self.proc.stdin.flush()
        out = b""
        deadline = time.time() + LIMIT
        while not out.endswith(mark):
            if time.time() > deadline:
                raise AssertionError("micom-sim did not answer %r" % commands)
            line = self.proc.stdout.readline()
            if not line:
                raise AssertionError("micom-sim ended: %r" % self.errors())
            out += line
        return out[:-len(mark)]

    def errors(self):
        with self.lock:
            return self.err

    def end(self, sig=None):
        """Closes its input (or sends `sig`); the exit status."""
        if sig:
            self.proc.send_signal(sig)
        else:
            self.proc.stdin.close()
        try:
            return self.proc.wait(LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("micom-sim did not end")


class Hostile(Case):
    """A short loop of hostile use, the kind that once crashed or hung the
    tools: mounts that come and go under readers, signals in the middle of
    reads, garbage on the line from either end, floods on standard input.
    Random inputs come from a seed that a failure names (MICOM_FAULTS_SEED
    repeats it). Under the sanitizers a fault shows as their report."""

    def setUp(self):
        super().setUp()
        self.random = random.Random(SEED)

    def garbage(self, size, random_bytes=None):
        """Random bytes, with frames and pieces of frames among them (from
        `random_bytes`, else the case's generator)."""
        r = random_bytes or self.random
        pieces, total = [], 0
        while total < size:
            kind = r.randrange(4)
            if kind == 0:
                pieces.append(bytes([0x55, r.choice([0xC0, 0xC2, 0xE5, 0x2A, 0xE0, 0xD0, 0xA2]),
                                     r.randrange(256), r.randrange(256)]))
            elif kind == 1:
                pieces.append(b"\x55\xc0\x00\x01\xc1\xfe")
            else:
                pieces.append(r.randbytes(r.randrange(1, 64)))
            total += len(pieces[-1])
        return b"".join(pieces)[:size]

    def test_mount_churn(self):
        reason = can_fuse()
        if reason:
            self.skipTest(reason)
        board = self.mount_point()
        sim = Sim(cwd=self.dir)
        for cycle in range(20):
            sim.shell("mount %s" % board)
            self.assertTrue(mounted(board), sim.errors())
            with open(os.path.join(board, "lbo"), "rb") as f:
                self.assertEqual(f.read(), b"unknown\n")
            # A reader of the event node that the unmount leaves waiting.
            reader = subprocess.Popen([sys.executable, "-c", "import os, sys; os.read(os.open(sys.argv[1], "
                                       "os.O_RDONLY), 24)", os.path.join(board, "input", "event0")],
                                      stderr=subprocess.PIPE)
            time.sleep(self.random.random() * 0.05)
            sim.shell(self.random.choice(["umount", "umount %s" % board, "unplug; plug; umount"]))
            self.assertFalse(mounted(board))
            reader.communicate(timeout=LIMIT)
        clean_end(self, sim.end(), sim.errors(), (0,))

    def test_stop_signals_while_host_programs_read(self):
        reason = can_fuse()
        if reason:
            self.skipTest(reason)
        board = self.mount_point()
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP) * 2:
            with self.subTest(signal=sig.name):
                sim = Sim("--real-time", "--mount", board, cwd=self.dir)
                sim.shell("slave delay 200")  # two seconds an answer
                readers = [subprocess.Popen(["cat", os.path.join(board, name)], stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL) for name in ("charger", "input/event0")]
                time.sleep(0.1 + self.random.random() * 0.2)
                status = sim.end(sig)
                clean_end(self, status, sim.errors(), (128 + sig,))
                self.assertFalse(mounted(board))
                for r in readers:
                    r.wait(LIMIT)

    def test_signals_in_the_middle_of_reads(self):
        """A host program's read that a signal interrupts ends (the event
        node's always: no key comes; a file's where the signal comes before
        the answer), and the board goes on answering."""
        reason = can_fuse()
        if reason:
            self.skipTest(reason)
        board = self.mount_point()
        sim = Sim("--real-time", "--mount", board, cwd=self.dir)
        sim.shell("slave delay 1")  # answers within the module's two ticks, not at once
        program = r"""
import os, signal, sys
class Interrupted(Exception):
    pass
def interrupt(*_):
    raise Interrupted
signal.signal(signal.SIGALRM, interrupt)
for arg in sys.argv[1:]:
    path, delay = arg.rsplit("=", 1)
    fd = os.open(path, os.O_RDONLY)
    signal.setitimer(signal.ITIMER_REAL, float(delay))
    try:
        data = os.read(fd, 4096)
        signal.setitimer(signal.ITIMER_REAL, 0)
        print("read", len(data))
    except Interrupted:
        print("interrupted")
    os.close(fd)
"""
        reads = []
        for _ in range(12):
            name = self.random.choice(["charger", "power", "input/event0"])
            reads.append("%s=%.4f" % (os.path.join(board, name), 0.001 + self.random.random() * 0.03))
        result = run([sys.executable, "-c", program] + reads)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = text(result.stdout).splitlines()
        self.assertEqual(len(lines), len(reads), lines)
        for read, line in zip(reads, lines):
            if "event0" in read:
                self.assertEqual(line, "interrupted")
            else:
                self.assertRegex(line, r"^(read [1-9]\d*|interrupted)$")
        sim.shell("slave delay 0")
        with open(os.path.join(board, "charger"), "rb") as f:
            self.assertEqual(f.read(), b"1:DC charger is plugged in and battery is fully charged\n")
        clean_end(self, sim.end(signal.SIGTERM), sim.errors(), (128 + signal.SIGTERM,))

    # The driver's side of a line with garbage on it: the seed's commands
    # dealt out in turn to micom-sims that run side by side, each on a line
    # of its own; the reads of the lock code, which wait out their second
    # where no code comes, dealt out apart, so that they wait together.
    DRIVER_COMMANDS, DRIVER_PARTS = 60, 10

    def drive_through_garbage(self, commands, random_bytes):
        """micom-sim runs `commands` on a line whose far end sends garbage:
        its status and standard error."""
        master, other = os.openpty()
        name = os.ttyname(other)
        env = dict(os.environ, MICOM_LOCK_DIR=self.dir)
        try:
            sim = subprocess.Popen([ARGS.sim, "--serial", name, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env, cwd=self.dir)
            stop = threading.Event()

            def spray():
                while not stop.is_set():
                    try:
                        os.write(master, self.garbage(256, random_bytes))
                        while select.select([master], [], [], 0)[0]:
                            os.read(master, 4096)
                    except OSError:
                        return
                    time.sleep(0.002)

            sprayer = threading.Thread(target=spray)
            sprayer.start()
            try:
                out, err = sim.communicate(commands.encode(), timeout=LIMIT)
            finally:
                stop.set()
                sprayer.join()
            return sim.returncode, err
        finally:
            os.close(master)
            os.close(other)

    def test_garbage_to_the_driver(self):
        commands = [self.random.choice(["cat /proc/driver/charger\n", "cat /proc/driver/power\n",
                                        "hexdump /proc/driver/keeloq\n", "evtest\n", "wire\n", "trace on\n",
                                        "trace off\n", "cat /proc/driver/lbo\n"])
                    for _ in range(self.DRIVER_COMMANDS)]
        parts, dealt = [[] for _ in range(self.DRIVER_PARTS)], {}
        for command in commands:
            slow = "keeloq" in command
            parts[dealt.get(slow, 0) % len(parts)].append(command)
            dealt[slow] = dealt.get(slow, 0) + 1
        results = [None] * len(parts)

        def drive(k):
            try:
                results[k] = self.drive_through_garbage("".join(parts[k]), random.Random("%d/%d" % (SEED, k)))
            except Exception as e:  # a timeout: raised again below
                results[k] = e

        drivers = [threading.Thread(target=drive, args=(k,)) for k in range(len(parts))]
        for d in drivers:
            d.start()
        for d in drivers:
            d.join()
        for k, result in enumerate(results):
            if isinstance(result, Exception):
                raise result
            with self.subTest(part=k, commands=parts[k]):
                clean_end(self, result[0], result[1], (0, 1))

    def test_garbage_to_the_slave(self):
        """The slave model at the far end of a line that a driver fills
        with garbage."""
        master, other = os.openpty()
        name = os.ttyname(other)
        # Raw before the slave opens it: a new pseudo-terminal echoes, and
        # the echo of the query below would pass for the slave's answer.
        tty.setraw(other)
        env = dict(os.environ, MICOM_LOCK_DIR=self.dir)
        try:
            slave = subprocess.Popen([ARGS.slave, name, "--trace"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
            # The slave has taken its stop signals once it answers on the
            # line: a charger query, answered before the garbage comes, asked
            # again until then (opening the line flushes what came before).
            deadline = time.monotonic() + LIMIT
            while True:
                os.write(master, b"\x55\xc0\x00\x01\xc1\xfe")
                if select.select([master], [], [], 0.1)[0]:
                    break
                self.assertLess(time.monotonic(), deadline, "the slave never answered")
            for _ in range(50):
                os.write(master, self.garbage(512))
                while select.select([master], [], [], 0.001)[0]:
                    os.read(master, 4096)
            slave.send_signal(signal.SIGTERM)
            out, err = slave.communicate(timeout=LIMIT)
            clean_end(self, slave.returncode, err, (0,))
        finally:
            os.close(master)
            os.close(other)

    def floods(self, program, cases):
        """Each flood of standard input to `program` ends it with one of its
        statuses and leaves nothing behind."""
        for argv, data, statuses in cases:
            with self.subTest(argv=argv, data=data[:20]):
                result = run([program] + argv, stdin=data, cwd=self.dir)
                clean_end(self, result.returncode, result.stderr, statuses)
                self.assertEqual(os.listdir(self.dir), [])

    # The status is the last command's, whatever the garbage made of it
    # (a syntax error 2, a name that is no command 127).
    def test_floods_to_micom_sim(self):
        self.floods(ARGS.sim, (
            (["-"], self.garbage(1 << 20), (0, 1, 2, 127)),
            (["-"], b"echo " + b"x" * (1 << 20) + b"\necho done\n", (0,)),
            (["-"], b"remote" + b" ENTER" * 100000 + b"\nevtest\n", (0,)),
        ))

    def test_floods_to_micom_slave(self):
        self.floods(ARGS.slave, (
            (["--pty"], self.garbage(1 << 20) + b"\nexit\n", (0, 1, 2, 127)),
            (["--pty"], b"slave show\n" * 100000 + b"exit 3\n", (3,)),
        ))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--slave", required=True)
    parser.add_argument("--attach", required=True)
    ARGS, rest = parser.parse_known_args()
    print("faults_test: seed %d (MICOM_FAULTS_SEED repeats it)" % SEED, file=sys.stderr)
    for name in ("sim", "slave", "attach"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
