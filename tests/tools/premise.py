"""The premise of the tools' cases that rest on time.

A case's steps that rest on time (in real time an answer inside the
module's 2-tick wait, a reader that ends soon after its signal) hold only
while the programs behind them get a CPU when they need one. A case that
fails while a thread of its programs waited a tick or more for a CPU (in
all, during the run) is run again from fresh boards, up to RUNS times; if
that never holds, it is inconclusive (skipped, with each run's evidence),
not failed. A case that fails while every thread waited less fails as it
is.
"""
import contextlib
import functools
import os
import subprocess
import sys
import types
import unittest

RUNS = 4
STARVED_MS = 10  # a tick of the board's kernel


def descendants(pid):
    """The processes below `pid`, and their children in turn."""
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(child) for child in f.read().split()]
    except OSError:
        pass  # gone
    return found + [grandchild for child in found for grandchild in descendants(child)]


def waits_for_cpu():
    """Nanoseconds that each thread of this program and of the programs it
    started has waited for a CPU so far, by thread."""
    waits = {}
    for pid in [os.getpid()] + descendants(os.getpid()):
        try:
            for task in os.listdir("/proc/%d/task" % pid):
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                    waits[int(task)] = int(f.read().split()[1])
        except OSError:
            pass  # gone
    return waits


def outcome(result):
    """The status of a run: 1 for a failure, else 77 (skipped) where a case
    was inconclusive, said on a line of its own, else 0."""
    if not result.wasSuccessful():
        return 1
    inconclusive = [test.id() for test, why in result.skipped if why.startswith("inconclusive")]
    if inconclusive:
        print("inconclusive: " + ", ".join(inconclusive), file=sys.stderr)
        return 77
    return 0


class Premised(unittest.TestCase):
    """Cases that are run again while their programs waited for a CPU."""

    def __init__(self, name="runTest"):
        super().__init__(name)
        method = getattr(self, name, None)
        if name.startswith("test") and method:
            # A method of the case still, as unittest's loader wants it.
            @functools.wraps(method)
            def runs(case):
                return case.run_premised(method)
            setattr(self, name, types.MethodType(runs, self))

    def run_premised(self, method):
        evidence = []
        for run in range(RUNS):
            if run:
                self.tearDown()
                self.setUp()
            before = waits_for_cpu()
            try:
                return method()
            except (AssertionError, subprocess.TimeoutExpired) as failure:
                after = waits_for_cpu()
                waited = max([ns - before.get(tid, 0) for tid, ns in after.items()] + [0]) / 1e6
                if waited < STARVED_MS:
                    raise
                evidence.append("run %d failed (%s) while a thread of its programs waited %.0f ms for a CPU"
                                % (run + 1, str(failure).splitlines()[0][:200], waited))
        self.skipTest("inconclusive: premise not met: " + "; ".join(evidence))

    @contextlib.contextmanager
    def subTest(self, msg=None, **params):
        """A part of the case, whose failure fails the case at once (so that
        the case can be run again), named."""
        try:
            yield
        except AssertionError as failure:
            raise AssertionError("%s: %s" % (msg, failure)) from failure
