#!/usr/bin/env python3
"""micom-sim at its prompt, on a pseudo-terminal, as a user types.

Ctrl-C cancels the line being typed, or the command that runs (a sleep in
real time), and the shell goes on, as sh's prompt does; each line is in the
history file as soon as it is typed, so that a board that dies keeps it;
the tab key completes the board's command names and the paths of its own
files, never the host's.

Usage: prompt_test.py --sim MICOM_SIM
Exits 77 (skipped) where micom-sim has no line editing (built without
readline), unless CI is set.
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
import time
import unittest

ARGS = None
LIMIT = 10  # seconds for anything to happen
PROMPT = b"micom# "


class Prompt:
    """A micom-sim on a terminal of its own, with HOME in a directory of its own."""

    def __init__(self, *options):
        self.home = tempfile.mkdtemp(prefix="micom-home-")
        self.pid, self.terminal = pty.fork()
        if self.pid == 0:
            os.environ["HOME"] = self.home
            os.environ["TERM"] = "dumb"
            os.execv(ARGS.sim, [ARGS.sim, *options])
        self.seen = b""
        self.wait_for(PROMPT)

    def wait_for(self, text, start=None):
        """Reads until `text` (bytes, or a compiled pattern) shows after `start`; what came since."""
        start = len(self.seen) if start is None else start
        deadline = time.time() + LIMIT
        found = lambda: (text.search(self.seen, start) if hasattr(text, "search") else text in self.seen[start:])
        while not found() and time.time() < deadline:
            if select.select([self.terminal], [], [], 0.05)[0]:
                try:
                    self.seen += os.read(self.terminal, 4096)
                except OSError:
                    break
        if not found():
            raise AssertionError("%r did not show; the terminal has: %r" % (text, self.seen[start:]))
        return self.seen[start:]

    def type(self, keys):
        os.write(self.terminal, keys)

    def running(self):
        return os.waitpid(self.pid, os.WNOHANG) == (0, 0)

    def end(self):
        """Ctrl-D at the prompt; the exit status."""
        self.type(b"\x04")
        deadline = time.time() + LIMIT
        while time.time() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                break
            if select.select([self.terminal], [], [], 0.05)[0]:
                try:
                    self.seen += os.read(self.terminal, 4096)
                except OSError:
                    pass
        else:
            os.kill(self.pid, signal.SIGKILL)
            pid, status = os.waitpid(self.pid, 0)
        os.close(self.terminal)
        shutil.rmtree(self.home)
        return os.waitstatus_to_exitcode(status)

    def history(self):
        with open(os.path.join(self.home, ".micom_sim_history")) as f:
            return f.read().splitlines()


class CtrlC(unittest.TestCase):
    def test_at_the_prompt_it_cancels_the_line(self):
        p = Prompt()
        p.type(b"echo typed but not run")
        p.wait_for(b"not run")
        start = len(p.seen)
        p.type(b"\x03")
        p.wait_for(PROMPT, start)
        p.type(b"echo after\r")
        after = p.wait_for(b"after\r\n" + PROMPT)
        self.assertNotIn(b"typed but not run\r\n", after)
        self.assertTrue(p.running())
        self.assertEqual(p.end(), 0)

    def test_during_a_real_time_sleep_it_ends_the_sleep_and_the_line(self):
        p = Prompt("--real-time")
        p.type(b"sleep 30; echo not after the sleep\r")
        p.wait_for(b"sleep 30; echo not after the sleep\r\n")
        time.sleep(0.2)
        began = time.time()
        start = len(p.seen)
        p.type(b"\x03")
        p.wait_for(PROMPT, start)
        self.assertLess(time.time() - began, 5)
        p.type(b"echo alive\r")
        p.wait_for(b"alive\r\n" + PROMPT)
        self.assertNotIn(b"not after the sleep\r\n", p.seen[start:])
        self.assertEqual(p.end(), 0)


class History(unittest.TestCase):
    def test_each_line_is_kept_as_soon_as_it_is_typed(self):
        p = Prompt()
        p.type(b"echo one\r")
        p.wait_for(b"one\r\n" + PROMPT)
        self.assertEqual(p.history(), ["echo one"])
        p.type(b"cat /proc/driver/lbo\r")
        p.wait_for(b"unknown\r\n" + PROMPT)
        self.assertEqual(p.history(), ["echo one", "cat /proc/driver/lbo"])
        # A board that is killed keeps its history; the next one reads it.
        os.kill(p.pid, signal.SIGKILL)
        os.waitpid(p.pid, 0)
        os.close(p.terminal)
        with open(os.path.join(p.home, ".micom_sim_history")) as f:
            self.assertEqual(f.read().splitlines(), ["echo one", "cat /proc/driver/lbo"])
        shutil.rmtree(p.home)


class Completion(unittest.TestCase):
    def listed(self, p, keys, last):
        """Types keys that end in two tabs; the names listed, up to the prompt drawn again after `last`."""
        start = len(p.seen)
        p.type(keys)
        shown = p.wait_for(re.compile(re.escape(last) + rb".*\r\n" + PROMPT, re.S), start)
        p.type(b"\x15")  # the line cut
        return sorted(shown[shown.index(b"\r\n"):shown.rindex(PROMPT)].split())

    def line_after(self, p, keys):
        """Types keys, then Enter; what the shell ran (its line echoed back)."""
        start = len(p.seen)
        p.type(keys + b"\r")
        return p.wait_for(PROMPT, start)

    def test_command_names_at_the_start_of_a_command(self):
        p = Prompt()
        shown = self.line_after(p, b"sla\t show")
        self.assertIn(b"charger 1", shown)  # 'slave show' ran
        shown = self.line_after(p, b"echo a; getk\t 5")
        self.assertIn(b"index 5: code 28 (KEY_ENTER)", shown)
        # Two tabs list the candidates, and only the board's commands.
        self.assertEqual(self.listed(p, b"e\t\t", b"exit"), [b"echo", b"evtest", b"exit"])
        self.assertEqual(p.end(), 0)

    def test_paths_of_the_board_not_of_the_host(self):
        p = Prompt()
        shown = self.line_after(p, b"cat /p\tdr\tch\t")
        self.assertIn(b"cat /proc/driver/charger", shown)
        self.assertIn(b"1:DC charger is plugged in", shown)
        shown = self.line_after(p, b"ls /d\t\t\t")
        self.assertIn(b"ls /dev/input/event0", shown)
        # The host has /etc; the board has no such file, and nothing comes.
        shown = self.line_after(p, b"ls /et\t")
        self.assertIn(b"ls: /et: No such file or directory", shown)
        # The names alone, as a list of files shows them.
        self.assertEqual(self.listed(p, b"cat /proc/driver/\t\t", b"usbhost"),
                         [b"beep", b"charger", b"keeloq", b"lbo", b"power", b"productname", b"restart", b"usbhost"])
        self.assertEqual(p.end(), 1)  # ls /et failed


def skip_reason():
    # Without readline the prompt reads plain lines, and a tab stays a tab:
    # the line runs as "sla<TAB>", which is not found.
    p = Prompt()
    start = len(p.seen)
    p.type(b"sla\t\r")
    shown = p.wait_for(PROMPT, start)
    p.end()
    if b"not found" in shown:
        return "micom-sim has no line editing (readline)"
    return None


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    ARGS, rest = parser.parse_known_args()
    reason = skip_reason()
    if reason:
        if os.environ.get("CI"):
            print(reason + ", and CI needs the prompt tests")
            return 1
        print(reason + ": the prompt tests are skipped")
        return 77
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
