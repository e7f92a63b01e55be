#!/usr/bin/env python3
"""micom-sim --replay: the slave's bytes of a capture, to the module again.

Captures made by the tools themselves (micom-sim --pcap in virtual time,
micom-slave --pcap on a pseudo-terminal under micom-sim --serial) are
replayed: the trace shows the slave's frames as they were captured, the key
events come at the same distances from one another, and the files show what
the module last heard; damaged captures are an error and status 2.

Usage: replay_test.py --sim MICOM_SIM --slave MICOM_SLAVE
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from premise import Premised, outcome  # noqa: E402

ARGS = None
LIMIT = 20  # seconds for anything to happen

# What the original run does: keys, reports and a read, half a second apart.
STEPS = ("remote ENTER; sleep 0.5; slave send charger; slave charger 3; cat /proc/driver/charger; "
         "slave send off; remote UP MUTE")


def sim(*argv):
    return subprocess.run([ARGS.sim, *argv], capture_output=True, text=True, timeout=LIMIT)


def slave_frames(trace):
    """The frames of the slave in a trace, without the module's."""
    return [line for line in trace.splitlines() if line.startswith("<- ")]


def events(evtest):
    """Events as (time in microseconds, the rest of the line)."""
    found = re.findall(r"^Event: time (\d+)\.(\d{6}), (.*)$", evtest, re.M)
    return [(int(sec) * 1_000_000 + int(usec), rest) for sec, usec, rest in found]


def distances(timed):
    return [(b[0] - timed[0][0], b[1]) for b in timed]


class Replay(Premised):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="micom-replay-")

    def tearDown(self):
        for name in os.listdir(self.dir):
            os.unlink(os.path.join(self.dir, name))
        os.rmdir(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_a_capture_of_micom_sim_shows_the_same_frames_and_events(self):
        capture = self.path("sim.pcapng")
        original = sim("--pcap", capture, "-c", "trace on; " + STEPS + "; evtest")
        self.assertEqual(original.returncode, 0, original.stderr)
        replayed = sim("--replay", capture, "-c", "evtest; cat /proc/driver/charger /proc/driver/power")
        self.assertEqual((replayed.returncode, replayed.stderr), (0, ""))
        self.assertEqual(slave_frames(replayed.stdout), slave_frames(original.stdout))
        self.assertIn("replayed 36 bytes of the slave's in ", replayed.stdout)
        # The same events at the same distances (within the microsecond of
        # rounding each stamp).
        seen, wanted = distances(events(replayed.stdout)), distances(events(original.stdout))
        self.assertEqual([rest for _, rest in seen], [rest for _, rest in wanted])
        for (got, _), (want, _) in zip(seen, wanted):
            self.assertLessEqual(abs(got - want), 1)
        self.assertEqual(len(seen), 6)
        # The slave model is silent: the files show what the module heard last.
        self.assertIn("3:No DC charger, operating with battery\n", replayed.stdout)
        self.assertIn("-> 55 C0 00 00 C0 FE  charger query\n", replayed.stdout)

    def test_the_replay_command_takes_the_capture_s_time(self):
        capture = self.path("sim.pcapng")
        sim("--pcap", capture, "-c", STEPS)
        ran = sim("-c", "replay %s; evtest" % capture)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        timed = events(ran.stdout)
        self.assertEqual(len(timed), 6)
        self.assertGreaterEqual(timed[-1][0] - timed[0][0], 500_000)
        self.assertRegex(ran.stdout, r"replayed 36 bytes of the slave's in 0\.50\d+ s\n")

    def test_a_capture_of_micom_slave_on_a_real_line(self):
        capture = self.path("slave.pcapng")
        slave = subprocess.Popen([ARGS.slave, "--pty", "--pcap", capture], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        try:
            line = slave.stdout.readline()
            self.assertTrue(line.startswith("pty: "), line)
            board = subprocess.Popen([ARGS.sim, "--serial", line[5:].strip()], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
            board.stdin.write("echo up\n")
            board.stdin.flush()
            self.assertEqual(board.stdout.readline(), "up\n")
            # Reports and a key that the slave sends of itself: no answer
            # that must come within a wait of the module's.
            slave.stdin.write("slave send charger\nslave charger 2\nslave send charger\nremote LEFT\n")
            slave.stdin.flush()
            shown = ""
            deadline = time.time() + LIMIT
            while len(events(shown)) < 2 and time.time() < deadline:
                board.stdin.write("sleep 0.05\nevtest\necho ---\n")
                board.stdin.flush()
                for seen in iter(board.stdout.readline, "---\n"):
                    shown += seen
            board.stdin.close()
            board.wait(LIMIT)
            board.stdout.close()
            self.assertEqual(len(events(shown)), 2, shown)
        finally:
            slave.stdin.write("exit\n")
            slave.stdin.close()
            slave.wait(LIMIT)
            slave.stdout.close()
        replayed = sim("--replay", capture, "-c", "evtest; cat /proc/driver/charger")
        self.assertEqual((replayed.returncode, replayed.stderr), (0, ""))
        self.assertEqual(slave_frames(replayed.stdout),
                         ["<- 55 C0 00 01 C1 FE  charger: 1", "<- 55 C0 00 02 C2 FE  charger: 2",
                          "<- 55 2A 00 21 4B FE  remote key 21: KEY_LEFT"])
        self.assertEqual([rest for _, rest in events(replayed.stdout)], [rest for _, rest in events(shown)])
        self.assertIn("2:", replayed.stdout)

    def test_a_bad_capture_is_an_error(self):
        good = self.path("good.pcapng")
        sim("--pcap", good, "-c", "remote ENTER")
        with open(good, "rb") as f:
            data = f.read()
        shb_length = struct.unpack_from("<I", data, 4)[0]
        idb_at = shb_length
        first_record = idb_at + struct.unpack_from("<I", data, idb_at + 4)[0]
        other_link = bytearray(data)
        struct.pack_into("<H", other_link, idb_at + 8, 1)  # Ethernet
        no_direction = bytearray(data)
        # The record's flags option: its value is the block's last word
        # but the end of options and the closing length.
        record_length = struct.unpack_from("<I", data, first_record + 4)[0]
        struct.pack_into("<I", no_direction, first_record + record_length - 12, 0)
        cases = [
            ("missing", None, "No such file or directory"),
            ("empty", b"", "not a pcapng capture"),
            ("text", b"charger: 1\n" * 4, "not a pcapng capture"),
            ("cut", data[:-7], "cut short"),
            ("lengths", data[:-4] + b"\0\0\0\0", "its two lengths differ"),
            ("ethernet", bytes(other_link), "link type 1, not the micom line's"),
            ("direction", bytes(no_direction), "record 1: its flags say neither inbound nor outbound"),
            ("no interface", data[:idb_at] + data[first_record:], "record 1: interface 0 is not described"),
        ]
        for name, content, error in cases:
            with self.subTest(name):
                path = self.path(name.replace(" ", "-"))
                if content is not None:
                    with open(path, "wb") as f:
                        f.write(content)
                ran = sim("--replay", path, "-c", "echo never")
                self.assertEqual(ran.returncode, 2)
                self.assertNotIn("never", ran.stdout)
                self.assertRegex(ran.stderr, "^micom-sim: %s: .*%s" % (re.escape(path), re.escape(error)))
                ran = sim("-c", "replay " + path)
                self.assertEqual(ran.returncode, 1)
                self.assertIn(error, ran.stderr)
        ran = sim("--pcap", good, "--replay", good)
        self.assertEqual((ran.returncode, ran.stderr),
                         (2, "micom-sim: --pcap and --replay name the same file, %s\n" % good))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--slave", required=True)
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return outcome(result)


if __name__ == "__main__":
    sys.exit(main())
