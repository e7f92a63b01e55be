#!/usr/bin/env python3
"""The board's files for the host's programs: micom-sim --mount.

Programs that nobody here wrote (coreutils, sh, Python) work on the files
of a mount that micom-sim makes, and what they see and do is what the same
steps show in the board shell: each case runs its steps on the mount of one
micom-sim and in the shell of another, both fresh, and then looks at both
boards the same way (wire, slave log, evtest). Besides: the event node, the
modes that the host's kernel enforces, two readers at once, a reader that
is interrupted, a real line under the mount (micom-slave on a pty), the
errors of a mount point that is missing or busy, the unmount on umount,
Ctrl-D, SIGINT and SIGTERM, and the board script of docs/mount.md.

The standard programs of the event node (evtest, python3-evdev, a client
built on libevdev, evemu-describe) see the remote and its keys as the shell
of a second board does.

Usage: mount_test.py --sim MICOM_SIM --slave MICOM_SLAVE --board-script demo/board-check.sh
                     --man-page docs/man/micom-sim.1 [--libevdev-reader LIBEVDEV_READER]
Exits 77 (skipped) where /dev/fuse is missing or micom-sim has no FUSE,
unless CI is set.
"""
import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from premise import Premised, outcome  # noqa: E402

ARGS = None
LIMIT = 10  # seconds for anything to happen
NOBODY = 65534  # a user and group of no rights

# A reader of the event node as a program would write one: whole records of
# this machine's struct input_event, unpacked with struct.
READER = r"""
import os, struct, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
print("open", flush=True)
size = struct.calcsize("llHHi")
count = 0
while count < int(sys.argv[2]):
    data = os.read(fd, 64 * size)
    for at in range(0, len(data), size):
        sec, usec, kind, code, value = struct.unpack_from("llHHi", data, at)
        print("Event: time %d.%06d, type %d, code %d, value %d" % (sec, usec, kind, code, value), flush=True)
        count += 1
"""


def mounted(path):
    path = os.path.realpath(path)
    with open("/proc/self/mounts") as f:
        return any(line.split()[1] == path for line in f)


def unmount(path):
    for command in (["fusermount3", "-u", "-z", path], ["umount", "-l", path]):
        if mounted(path) and shutil.which(command[0]):
            subprocess.run(command, capture_output=True)


def nonblocking(stream):
    fcntl.fcntl(stream, fcntl.F_SETFL, fcntl.fcntl(stream, fcntl.F_GETFL) | os.O_NONBLOCK)


class Sim:
    """A micom-sim that reads its commands from a pipe."""

    def __init__(self, *options):
        self.proc = subprocess.Popen([ARGS.sim, *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        nonblocking(self.proc.stdout)
        nonblocking(self.proc.stderr)
        self.out = self.err = b""
        self.markers = 0
        self.shell("")  # the mount, if any, is there once the first command runs

    def pump(self, wait):
        ready, _, _ = select.select([self.proc.stdout, self.proc.stderr], [], [], wait)
        for stream in ready:
            data = stream.read() or b""
            if stream is self.proc.stdout:
                self.out += data
            else:
                self.err += data
        return bool(ready)

    def shell(self, commands):
        """Runs commands in the shell: what they printed on each stream."""
        self.markers += 1
        marker = b"--- %d ---\n" % self.markers
        self.proc.stdin.write(commands.encode() + b"\necho " + marker)
        self.proc.stdin.flush()
        deadline = time.time() + LIMIT
        while marker not in self.out:
            if time.time() > deadline or (self.proc.poll() is not None and not self.pump(0)):
                raise AssertionError("micom-sim did not answer %r: %r %r" % (commands, self.out, self.err))
            self.pump(0.05)
        while self.pump(0):
            pass
        out, self.out = self.out.split(marker, 1)
        err, self.err = self.err, b""
        return out.decode(errors="surrogateescape"), err.decode(errors="surrogateescape")

    def end(self, sig=signal.SIGTERM):
        """Sends `sig`; the exit status."""
        self.proc.send_signal(sig)
        return self.wait()

    def kill(self):
        """Ends it without a chance to unmount."""
        return self.end(signal.SIGKILL)

    def wait(self):
        try:
            status = self.proc.wait(LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("micom-sim did not end")
        finally:
            for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
                if not stream.closed:
                    stream.close()
        return status


def sh(command, uid=None):
    """A shell command of the host; with `uid`, as that user (and group)."""
    argv = ["sh", "-c", command]
    if uid:
        argv = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"] + argv
    return subprocess.run(argv, capture_output=True, text=True, errors="surrogateescape", timeout=LIMIT)


# A client of python3-evdev: the device's name and keys, then its events.
EVDEV_CLIENT = r"""
import sys, evdev
device = evdev.InputDevice(sys.argv[1])
print("Name:", device.name)
for code in device.capabilities()[evdev.ecodes.EV_KEY]:
    print("Key:", code)
print("open", flush=True)
count = 0
for e in device.read_loop():
    print("Event: time %d.%06d, type %d, code %d, value %d" % (e.sec, e.usec, e.type, e.code, e.value), flush=True)
    count += 1
    if count == int(sys.argv[2]):
        break
"""


def evdev_python():
    """A Python that has python3-evdev (Debian's, where another comes first)."""
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run([python, "-c", "import evdev"],
                                                     capture_output=True).returncode == 0:
            return python
    return None


def without_names(evtest):
    """The shell's evtest lines without the names of types and codes."""
    return re.sub(r" \([A-Z_]+\)", "", evtest)


class Mounted(Premised):
    """A case: a micom-sim with its files on a fresh mount, and one without."""

    options = ()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="micom-mount-")
        os.chmod(self.dir, 0o755)
        self.sim = Sim(*self.options, "--mount", self.dir)
        self.board = Sim(*self.options)

    def tearDown(self):
        for sim in (self.sim, self.board):
            if sim.proc.poll() is None:
                sim.end()
        unmount(self.dir)
        os.rmdir(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def same(self, program, commands, look="wire\nslave log", uid=None):
        """Runs `program` on the mount and `commands` in the other board's
        shell (as `uid`, or root); the two boards then look the same. The
        program's run, and what the shell printed."""
        ran = sh(program.format(d=self.dir), uid=uid)
        if uid:
            commands = "user %d\n%s\nuser 0" % (uid, commands)
        shell_out, shell_err = self.board.shell(commands)
        self.assertEqual(self.sim.shell(look), self.board.shell(look), program)
        return ran, shell_out, shell_err


class Programs(Mounted):
    # Ticks the slave waits before it answers two readers at once: one keeps
    # the first reader waiting while the second comes. In virtual time every
    # run is the same, and the answer comes within the 2-tick wait.
    answer_delay = 1

    def test_cat_reads_every_file_as_the_shell(self):
        for name in ("charger", "power", "lbo", "keeloq", "usbhost", "productname", "beep"):
            with self.subTest(name):
                ran, out, err = self.same("cat {d}/" + name, "cat /proc/driver/" + name)
                self.assertEqual((ran.stdout, ran.returncode), (out, 0))

    def test_head_and_dd_read_with_their_own_counts_and_offsets(self):
        ran, charger, _ = self.same("head -c 3 {d}/charger", "cat /proc/driver/charger")
        self.assertEqual(ran.stdout, charger[:3])
        # Byte by byte: the charger file answers a read at offset 1 with
        # nothing, the lbo file formats again at offset 1 and ends at 2.
        ran, charger, _ = self.same("dd if={d}/charger bs=1 status=noxfer", "cat /proc/driver/charger")
        self.assertEqual(ran.stdout, charger[:1])
        self.assertIn("1+0 records in", ran.stderr)
        ran, lbo, _ = self.same("dd if={d}/lbo bs=1 status=none", "cat /proc/driver/lbo")
        self.assertEqual(ran.stdout, lbo[:2])

    def test_modes_and_owners_are_the_boards(self):
        listed, _ = self.board.shell("ls -l")
        modes = dict(reversed(line.split()) for line in listed.splitlines())

        def octal(mode_text):
            return "%o" % int("".join("0" if c == "-" else "1" for c in mode_text[1:]), 2)

        for name, mode in modes.items():
            with self.subTest(name):
                self.assertEqual(sh("stat -c '%a %U' {}/{}".format(self.dir, name)).stdout,
                                 "%s root\n" % octal(mode))
        ls = sh("ls -l " + self.dir).stdout.splitlines()[1:]  # below "total 0"
        seen = {line.split()[-1]: line.split()[0] for line in ls}
        self.assertEqual(seen, dict(modes, input="drwxr-xr-x"))
        self.assertEqual(sh("stat -c '%a %U' {}/input/event0".format(self.dir)).stdout, "644 root\n")

    def test_redirections_write_once_a_call(self):
        ran, _, _ = self.same("echo 1000,200 > {d}/beep", "echo 1000,200 > /proc/driver/beep")
        self.assertEqual(ran.returncode, 0)
        self.same("printf 2150 > {d}/power", "printf 2150 > /proc/driver/power")
        # Four of the five bytes are taken and the write says so; echo then
        # writes the line end alone, which sends nothing.
        took, _, _ = self.same("python3 -c 'import os; print(os.write(os.open(\"{d}/power\", os.O_WRONLY), b\"2150\\n\"))'",
                               "echo 2150 > /proc/driver/power")
        self.assertEqual(took.stdout, "4\n")
        self.same("echo 2150 > {d}/power", "echo 2150 > /proc/driver/power; printf '\\n' > /proc/driver/power")
        ran, _, _ = self.same(": > {d}/usbhost; echo 1 > {d}/usbhost; cat {d}/usbhost",
                              "echo 1 > /proc/driver/usbhost; cat /proc/driver/usbhost", look="iolog")
        self.assertEqual(ran.stdout, "1:ON\n")

    def test_a_long_write_to_a_file_that_takes_a_little_a_call(self):
        # power takes four bytes a call. A program's write is answered as
        # the file answers it (4); a writer that offers the rest again (cat,
        # dd, a shell's echo) has it all taken in a few writes more, not one
        # a call, and the file sees every four bytes in their order, across
        # the host kernel's pieces of about 1 MiB, as the board's would.
        writer = ("python3 -c 'import os, sys\n"
                  "data = b\"4xxx\" + b\"x\" * ((1 << 20) - 8) + b\"2150\" + b\"x\" * (2 << 20) + b\"1xxx\"\n"
                  "fd = os.open(\"{d}/power\", os.O_WRONLY)\n"
                  "counts, rest = [], memoryview(data)\n"
                  "while rest and len(counts) < 64:\n"
                  "    counts.append(os.write(fd, rest))\n"
                  "    rest = rest[counts[-1]:]\n"
                  "print(counts[0], sum(counts) == len(data), len(counts))'")
        ran, _, _ = self.same(writer, "\n".join("printf %s > /proc/driver/power" % c for c in ("4xxx", "2150", "1xxx")))
        first, whole, writes = ran.stdout.split()
        self.assertEqual((first, whole), ("4", "True"), ran.stderr)
        self.assertLessEqual(int(writes), 8)
        # cat and dd, with the same bytes.
        with tempfile.NamedTemporaryFile() as data:
            data.write(b"4xxx" + b"x" * (3 << 20) + b"1xxx")
            data.flush()
            commands = "printf 4xxx > /proc/driver/power\nprintf 1xxx > /proc/driver/power"
            for program in ("cat %s > {d}/power", "dd if=%s of={d}/power bs=4M status=none"):
                with self.subTest(program.split()[0]):
                    ran, _, _ = self.same(program % data.name, commands)
                    self.assertEqual((ran.returncode, ran.stderr), (0, ""))

    def test_the_directories_take_no_new_names(self):
        for command, error in (("echo x > {d}/new", "Permission denied"), ("mkdir {d}/new", "Operation not permitted"),
                               ("rm {d}/beep", "Operation not permitted"), ("chmod 666 {d}/beep", "not permitted")):
            with self.subTest(command):
                ran = sh(command.format(d=self.dir))
                self.assertNotEqual(ran.returncode, 0)
                self.assertIn(error, ran.stderr)

    @unittest.skipUnless(os.geteuid() == 0, "another user's programs need root to start them")
    def test_the_hosts_kernel_refuses_keeloq_to_others(self):
        ran, _, err = self.same("cat {d}/keeloq", "cat /proc/driver/keeloq", uid=NOBODY)
        self.assertEqual(ran.returncode, 1)
        self.assertIn("Permission denied", ran.stderr)
        self.assertIn("Permission denied", err)
        ran, out, _ = self.same("cat {d}/charger", "cat /proc/driver/charger", uid=NOBODY)
        self.assertEqual(ran.stdout, out)

    def test_two_cats_at_once_are_both_answered(self):
        delay = "slave delay %d" % self.answer_delay
        self.sim.shell(delay)
        text, _ = self.board.shell(delay + "\ncat /proc/driver/charger")
        cats = [subprocess.Popen(["cat", self.path("charger")], stdout=subprocess.PIPE, text=True) for _ in range(2)]
        for cat in cats:
            self.assertEqual(cat.communicate(timeout=LIMIT)[0], text)

    def test_a_reader_of_the_event_node_sees_the_keys(self):
        readers = [subprocess.Popen([sys.executable, "-c", READER, self.path("input/event0"), "2"],
                                    stdout=subprocess.PIPE, text=True) for _ in range(2)]
        for reader in readers:
            self.assertEqual(reader.stdout.readline(), "open\n")
        time.sleep(0.2)  # both wait in their reads now
        self.assertEqual(self.sim.shell("remote ENTER"), ("", ""))
        shown, _ = self.sim.shell("evtest")
        self.assertIn("code 28 (KEY_ENTER), value 1\n", shown)
        self.assertIn("code 28 (KEY_ENTER), value 0\n", shown)
        for reader in readers:  # each opener its own queue: both see both
            self.assertEqual(reader.communicate(timeout=LIMIT)[0], without_names(shown))

    def test_a_reader_without_events_waits_unless_nonblocking(self):
        ran = sh("python3 -c 'import os; os.read(os.open(\"{}\", os.O_RDONLY | os.O_NONBLOCK), 24)'"
                 .format(self.path("input/event0")))
        self.assertIn("BlockingIOError", ran.stderr)
        reader = subprocess.Popen([sys.executable, "-c", READER, self.path("input/event0"), "1"],
                                  stdout=subprocess.PIPE, text=True)
        self.assertEqual(reader.stdout.readline(), "open\n")
        time.sleep(0.2)
        self.assertIsNone(reader.poll())
        # A signal to the reader ends its read, as it would on the board.
        started = time.time()
        reader.terminate()
        self.assertEqual(reader.wait(LIMIT), -signal.SIGTERM)
        self.assertLess(time.time() - started, 2)
        reader.stdout.close()


class ProgramsInRealTime(Programs):
    options = ("--real-time",)
    # In real time a read starts anywhere in a tick, and its 2-tick wait may
    # end after 10 ms, before an answer that waited a tick.
    answer_delay = 0


class Lifetime(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="micom-mount-")

    def tearDown(self):
        unmount(self.dir)
        os.rmdir(self.dir)

    def test_umount_and_mount_at_the_prompt(self):
        sim = Sim()
        self.assertEqual(sim.shell("mount " + self.dir + "\nmount"), (self.dir + "\n", ""))
        self.assertTrue(mounted(self.dir))
        self.assertRegex(sim.shell("mount " + self.dir)[1],
                         "^sh: line [0-9]+: mount: the board's files are mounted already, on %s\n$" % self.dir)
        self.assertEqual(sim.shell("umount"), ("", ""))
        self.assertFalse(mounted(self.dir))
        self.assertRegex(sim.shell("umount")[1], "^sh: line [0-9]+: umount: the board's files: not mounted\n$")
        self.assertEqual(sim.end(), 128 + signal.SIGTERM)

    def test_signals_unmount_and_end(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig.name):
                sim = Sim("--mount", self.dir)
                self.assertTrue(mounted(self.dir))
                self.assertEqual(sim.end(sig), 128 + sig)
                self.assertFalse(mounted(self.dir))

    def test_after_its_commands_the_mount_stays_until_a_signal(self):
        sim = subprocess.Popen([ARGS.sim, "--mount", self.dir, "-c", "slave charger 3"], stdin=subprocess.DEVNULL)
        deadline = time.time() + LIMIT
        while not mounted(self.dir) and time.time() < deadline:
            time.sleep(0.02)
        self.assertEqual(sh("cat {}/charger".format(self.dir)).stdout, "3:No DC charger, operating with battery\n")
        sim.terminate()
        self.assertEqual(sim.wait(LIMIT), 128 + signal.SIGTERM)
        self.assertFalse(mounted(self.dir))
        # The end of a standard input that is not a terminal leaves it too;
        # an unmount from outside ends it.
        sim = Sim("--mount", self.dir)
        sim.proc.stdin.close()
        time.sleep(0.1)
        self.assertIsNone(sim.proc.poll())
        subprocess.run(["fusermount3", "-u", self.dir] if shutil.which("fusermount3") else ["umount", self.dir],
                       check=True)
        self.assertEqual(sim.wait(), 0)

    def test_ctrl_d_at_the_prompt_unmounts(self):
        home = tempfile.mkdtemp(prefix="micom-home-")
        pid, terminal = pty.fork()
        if pid == 0:
            os.environ["HOME"] = home
            os.execv(ARGS.sim, [ARGS.sim, "--mount", self.dir])
        seen = b""
        deadline = time.time() + LIMIT
        while b"micom# " not in seen and time.time() < deadline:
            if select.select([terminal], [], [], 0.1)[0]:
                seen += os.read(terminal, 4096)
        self.assertIn(b"The board's files are mounted on " + self.dir.encode(), seen)
        self.assertEqual(sh("cat {}/lbo".format(self.dir)).stdout, "unknown\n")
        os.write(terminal, b"\x04")
        _, status = os.waitpid(pid, 0)
        os.close(terminal)
        shutil.rmtree(home)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertFalse(mounted(self.dir))

    def test_a_missing_or_busy_mount_point_is_an_error(self):
        cases = [(os.path.join(self.dir, "nope"), ": No such file or directory"),
                 (ARGS.sim, ": Not a directory")]
        for where, error in cases:
            ran = subprocess.run([ARGS.sim, "--mount", where, "-c", ""], capture_output=True, text=True, timeout=LIMIT)
            self.assertEqual((ran.returncode, ran.stderr), (2, "micom-sim: " + where + error + "\n"))
        first = Sim("--mount", self.dir)
        ran = subprocess.run([ARGS.sim, "--mount", self.dir, "-c", ""], capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual((ran.returncode, ran.stderr),
                         (2, "micom-sim: %s: busy: something is mounted there already\n" % self.dir))
        # A micom-sim that could not unmount leaves a mount without its
        # program, which the next one names.
        first.kill()
        ran = subprocess.run([ARGS.sim, "--mount", self.dir, "-c", ""], capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(ran.returncode, 2)
        self.assertIn("the mount of a program that has ended is still there", ran.stderr)
        self.assertIn("fusermount3 -u " + self.dir, ran.stderr)


class Background(unittest.TestCase):
    """--daemon: micom-sim returns once its mount serves; one mount on a
    directory however many start at once; the manual page's example as it
    is written."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="micom-mount-")

    def tearDown(self):
        unmount(self.dir)
        os.rmdir(self.dir)

    def daemon(self, *options):
        return subprocess.run([ARGS.sim, "--daemon", "--mount", self.dir, *options], capture_output=True, text=True,
                              timeout=LIMIT)

    def served_by(self):
        """The micom-sim that serves the mount, by the mount's device."""
        for line in open("/proc/self/mountinfo"):
            if line.split()[4] == os.path.realpath(self.dir):
                return line
        return None

    def test_the_daemon_returns_once_the_files_are_served(self):
        ran = self.daemon("-c", "slave charger 3; echo done")
        self.assertEqual((ran.returncode, ran.stdout, ran.stderr), (0, "done\n", ""))
        self.assertEqual(sh("cat {}/charger".format(self.dir)).stdout, "3:No DC charger, operating with battery\n")
        # An unmount from outside ends it.
        subprocess.run(["fusermount3", "-u", self.dir] if shutil.which("fusermount3") else ["umount", self.dir],
                       check=True)
        self.assertFalse(mounted(self.dir))

    def test_a_daemon_that_cannot_serve_returns_its_status(self):
        ran = self.daemon("-c", "nosuch")
        self.assertEqual((ran.returncode, ran.stderr), (127, "sh: nosuch: not found\n"))
        self.assertFalse(mounted(self.dir))
        ran = self.daemon("-c", "exit 3")
        self.assertEqual(ran.returncode, 3)
        self.assertFalse(mounted(self.dir))
        first = Sim("--mount", self.dir)
        ran = self.daemon()
        self.assertEqual((ran.returncode, ran.stderr),
                         (2, "micom-sim: %s: busy: something is mounted there already\n" % self.dir))
        first.end()
        for options, error in ((["--daemon"], "--daemon serves a mount: give --mount DIR"),
                               (["--daemon", "--foreground", "--mount", self.dir],
                                "--daemon and --foreground exclude each other")):
            ran = subprocess.run([ARGS.sim, *options], capture_output=True, text=True, timeout=LIMIT)
            self.assertEqual(ran.returncode, 2)
            self.assertIn(error, ran.stderr)

    def test_two_mounts_at_once_make_one(self):
        for attempt in range(8):
            with self.subTest(attempt=attempt):
                sims = [subprocess.Popen([ARGS.sim, "--daemon", "--mount", self.dir], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True) for _ in range(2)]
                results = sorted((sim.wait(LIMIT), sim.communicate()[1]) for sim in sims)
                self.assertEqual(results, [(0, ""), (2, "micom-sim: %s: busy: something is mounted there already\n"
                                                     % self.dir)])
                with open("/proc/self/mounts") as f:
                    self.assertEqual(sum(line.split()[1] == os.path.realpath(self.dir) for line in f), 1)
                unmount(self.dir)

    def test_the_manual_pages_example_runs_as_written(self):
        with open(ARGS.man_page) as f:
            page = f.read()
        example = page.split(".SH EXAMPLES\n")[1].split(".SH ")[0]
        lines = [line.replace("\\-", "-") for line in example.splitlines() if "/tmp/board" in line]
        self.assertTrue(lines)
        # The same steps, on a directory of this test's own and with this
        # build's micom-sim.
        script = "\n".join(lines).replace("/tmp/board", self.dir).replace("micom-sim", ARGS.sim)
        os.rmdir(self.dir)  # the example makes it
        ran = subprocess.run(["sh", "-e", "-c", script], capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual((ran.stdout, ran.stderr, ran.returncode),
                         ("3:No DC charger, operating with battery\n", "", 0))
        self.assertFalse(mounted(self.dir))


class RealLine(Premised):
    """micom-slave on a pseudo-terminal, micom-sim on its other side with the
    mount on top: the host's programs drive a real line."""

    def test_cat_through_the_mount_drives_the_slave(self):
        slave = subprocess.Popen([ARGS.slave, "--pty"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            line = slave.stdout.readline()
            self.assertTrue(line.startswith("pty: "), line)
            directory = tempfile.mkdtemp(prefix="micom-mount-")
            sim = Sim("--serial", line[5:].strip(), "--mount", directory)
            try:
                self.assertEqual(sh("cat {}/charger".format(directory)).stdout,
                                 "1:DC charger is plugged in and battery is fully charged\n")
                self.assertEqual(slave.stdout.readline(), "charger query\n")
                self.assertEqual(sh("echo 1000,200 > {}/beep".format(directory)).returncode, 0)
                self.assertEqual(slave.stdout.readline(), "beep 1000 Hz 200 ms\n")
            finally:
                sim.end()
                unmount(directory)
                os.rmdir(directory)
        finally:
            slave.terminate()
            slave.communicate(timeout=LIMIT)


class StandardPrograms(Mounted):
    """Programs of the host's input stack on the event node: evtest, a
    python3-evdev client, a libevdev client and evemu-describe see "Skelvane
    IrRemocon", the keys of its map and its events as the shell of a second
    board does."""

    def programs(self, count):
        """The programs that read `count` events: name and command line."""
        node = self.path("input/event0")
        found = {"evtest": shutil.which("evtest") and ["evtest", node],
                 "python3-evdev": evdev_python() and [evdev_python(), "-c", EVDEV_CLIENT, node, str(count)],
                 "libevdev": ARGS.libevdev_reader and [ARGS.libevdev_reader, node, str(count)]}
        missing = [name for name, argv in found.items() if not argv]
        if missing and os.environ.get("CI"):
            self.fail("missing in CI: " + ", ".join(missing))
        if missing:
            print("skipped, not installed: " + ", ".join(missing), file=sys.stderr)
        return {name: argv for name, argv in found.items() if argv}

    def start(self, argv):
        """A program on the node, once it has read the device and waits for events."""
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        seen = ""
        while not re.search(r"^(open|Testing \.\.\. \(interrupt to exit\))$", seen, re.M):
            line = proc.stdout.readline()
            if not line:
                raise AssertionError("%s ended: %s %s" % (argv[0], seen, proc.stderr.read()))
            seen += line
        return proc, seen

    def board_keys(self):
        """The key codes of the second board's map, from its shell."""
        shown, _ = self.board.shell("\n".join("getkeycode %d" % i for i in range(20)))
        return sorted({int(code) for code in re.findall(r"code (\d+)", shown)} - {0})

    def test_programs_name_the_remote_and_its_keys(self):
        keys = self.board_keys()
        for name, argv in self.programs(0).items():
            with self.subTest(name):
                proc, seen = self.start(argv)
                proc.kill()
                proc.communicate()
                if name == "evtest":
                    self.assertIn('Input device name: "Skelvane IrRemocon"\n', seen)
                    listed = seen.split("Event type 1 (EV_KEY)\n")[1].split("Properties:")[0]
                    codes = re.findall(r"Event code (\d+)", listed)
                else:
                    self.assertIn("Name: Skelvane IrRemocon\n", seen)
                    codes = re.findall(r"^Key: (\d+)", seen, re.M)
                self.assertEqual(sorted(int(c) for c in codes), keys)
        if not shutil.which("evemu-describe"):
            self.assertFalse(os.environ.get("CI"), "evemu-describe (evemu-tools) is missing in CI")
            print("skipped, not installed: evemu-describe", file=sys.stderr)
            return
        described = subprocess.run(["evemu-describe", self.path("input/event0")], capture_output=True, text=True,
                                   timeout=LIMIT).stdout
        self.assertIn("N: Skelvane IrRemocon\n", described)
        self.assertIn("I: 0013 0000 0000 0000\n", described)
        listed = described.split("Event type 1 (EV_KEY)\n")[1].split("# Properties")[0]
        self.assertEqual(sorted(int(c) for c in re.findall(r"Event code (\d+)", listed)), keys)

    def test_programs_see_the_keys_as_the_shell(self):
        keys = "remote ENTER\nremote UP\nremote MUTE"
        expected, _ = self.board.shell(keys + "\nevtest")
        self.assertEqual(len(expected.splitlines()), 6)
        programs = self.programs(6)
        started = {name: self.start(argv)[0] for name, argv in programs.items()}
        self.sim.shell(keys)
        for name, proc in started.items():
            with self.subTest(name):
                if name == "evtest":
                    try:
                        out = proc.communicate(timeout=0.5)[0]
                    except subprocess.TimeoutExpired:
                        proc.terminate()
                        out = proc.communicate(timeout=LIMIT)[0]
                    events = "".join(line + "\n" for line in out.splitlines() if line.startswith("Event:"))
                else:
                    out = proc.communicate(timeout=LIMIT)[0]
                    events = "".join(line + "\n" for line in out.splitlines() if line.startswith("Event:"))
                self.assertEqual(events, expected if name != "python3-evdev" else without_names(expected))

    def test_a_key_map_request_changes_the_boards_map(self):
        # EVIOCSKEYCODE with index 5 (the remote's ENTER) and KEY_A, as
        # setkeycode 5 KEY_A does in the shell. EVIOCGKEYCODE reaches the
        # mount without its index, and fails rather than answer another entry.
        ran = sh("python3 -c 'import fcntl, os, struct; fd = os.open(\"{}\", os.O_RDONLY); "
                 "fcntl.ioctl(fd, 0x40084504, struct.pack(\"II\", 5, 30)); "
                 "fcntl.ioctl(fd, 0x80084504, struct.pack(\"II\", 5, 0))'".format(self.path("input/event0")))
        self.assertIn("OSError: [Errno 5] Input/output error", ran.stderr)
        self.board.shell("setkeycode 5 KEY_A")
        look = "getkeycode 5\nremote ENTER\nevtest"
        seen = self.board.shell(look)
        self.assertIn("index 5: code 30 (KEY_A)", seen[0])
        self.assertEqual(self.sim.shell(look), seen)

    def test_a_reader_that_does_not_read_finds_its_events_dropped(self):
        fd = os.open(self.path("input/event0"), os.O_RDONLY | os.O_NONBLOCK)
        try:
            self.sim.shell("\n".join(["remote ENTER"] * 40))  # 80 events, where 63 fit
            size = struct.calcsize("llHHi")
            data = os.read(fd, 100 * size)
            events = [struct.unpack_from("llHHi", data, at)[2:] for at in range(0, len(data), size)]
            # The 64th event (a release) drops the 63 before it for
            # SYN_DROPPED; the 16 after it follow.
            self.assertEqual(events, [(0, 3, 0), (1, 28, 0)] + [(1, 28, 1), (1, 28, 0)] * 8)
        finally:
            os.close(fd)

    def test_a_waiting_reader_ends_when_the_device_goes(self):
        for step in ("unplug", "rmmod micom"):
            with self.subTest(step):
                readers = {"read": subprocess.Popen([sys.executable, "-c", READER, self.path("input/event0"), "1"],
                                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)}
                if ARGS.libevdev_reader:  # in a poll
                    readers["poll"] = self.start([ARGS.libevdev_reader, self.path("input/event0"), "1"])[0]
                self.assertEqual(readers["read"].stdout.readline(), "open\n")
                time.sleep(0.2)
                self.sim.shell(step)
                for how, reader in readers.items():
                    _, err = reader.communicate(timeout=LIMIT)
                    self.assertEqual(reader.returncode, 1, how)
                    self.assertIn("No such device", err, how)
                self.sim.shell("plug" if step == "unplug" else "insmod micom")


class BoardScript(Mounted):
    """The board script of docs/mount.md, unchanged: /proc/driver is the mount,
    in a mount namespace of its own."""

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "a mount namespace needs root")
    def test_board_script_runs_unchanged(self):
        self.sim.shell("slave charger 3")
        ran = subprocess.run(["unshare", "--mount", "sh", "-c",
                              'mount --bind "$1" /proc/driver && exec "$2"', "sh", self.dir, ARGS.board_script],
                             capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual((ran.stdout, ran.stderr, ran.returncode),
                         ("charger: No DC charger, operating with battery\n"
                          "power: ON, from REMOCON\n"
                          "usb host: 1:ON\n", "", 0))
        self.assertEqual(self.sim.shell("slave log"),
                         ("charger query\npower source query\nbeep 1666 Hz 80 ms\nbeep 1666 Hz 80 ms\n", ""))


def skip_reason():
    if not os.path.exists("/dev/fuse"):
        return "/dev/fuse is missing"
    ran = subprocess.run([ARGS.sim, "-c", "mount /"], capture_output=True, text=True, timeout=LIMIT)
    if "without FUSE" in ran.stderr:
        return "micom-sim was built without FUSE (libfuse3-dev)"
    if os.geteuid() != 0 and not shutil.which("fusermount3"):
        return "fusermount3 is missing (fuse3), which mounts for users other than root"
    return None


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--slave", required=True)
    parser.add_argument("--board-script", required=True)
    parser.add_argument("--libevdev-reader")
    parser.add_argument("--man-page", required=True)
    ARGS, rest = parser.parse_known_args()
    reason = skip_reason()
    if reason:
        if os.environ.get("CI"):
            print(reason + ", and CI needs the mount tests")
            return 1
        print(reason + ": the mount tests are skipped")
        return 77
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return outcome(result)


if __name__ == "__main__":
    sys.exit(main())
