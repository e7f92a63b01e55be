#!/usr/bin/env python3
"""The Wireshark dissector against the board shell's own trace.

micom-sim runs a script with the trace on and --pcap; tshark decodes the
capture with tools/wireshark/micom.lua. Every piece that the dissector finds
(frame, bad sum, bytes that make no frame, lock code bytes) must be what the
trace showed for the same run, in the same order: direction, bytes and
meaning. Runs for the demo tour, and for a script of the cases that the
tour has not: noise, wrong sums, a wrong-sum run that swallows a frame, lock
code bytes that look like heads and tails, every remote key byte, every
report of the slave and every command of the module.

Usage: wireshark_test.py --sim MICOM_SIM --dissector micom.lua --demo tour.msh --confirm-byte 0x5A
Exits 77 (skipped) when tshark is not installed, unless CI is set.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

ARGS = None

# What the tour does not show, each command complete on the line when it ends
# (the trace prints what is left in a window after every command).
CASES = """
cat /proc/driver/charger
cat /proc/driver/power
slave raw 00 11 55 C0 00 02 C2 FE
slave raw 55 C0 00 02 C3 FE
slave raw 55 AA 55 C0 00 FE BE FE 55 D0 00 07 D7 FE
slave garble on
cat /proc/driver/charger
slave garble off
slave lockcode 55FE0102030405FE55
hexdump /proc/driver/keeloq
slave raw 55 E5 00 00 E5 FE 55 02 03 04 05 06 07 08 FE
remote 1C 1D 1E 1F 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31
slave send 2B 00 22
slave send 2A 02 22
slave send 2B 00 30
slave send off
slave send A2 01 00
slave send A2 00 05
slave send E0 00 00
slave send C1 00 01
slave send E4 00 FF
slave send B0 00 02
slave send 77 01 02
slave send C2 00 FF
slave send C2 00 05
slave send C2 00 00
slave send C0 00 07
slave send C0 00 80
slave send D0 00 F6
slave send E5 00 FF
slave send E5 00 07
echo 5000,40 > /proc/driver/beep
echo 200,1000 > /proc/driver/beep
echo 0x1234 > /proc/driver/restart
echo 9 > /proc/driver/power
echo 4 > /proc/driver/power
echo 215 > /proc/driver/power
echo 1 > /proc/driver/power
"""


def run_traced(script):
    """Runs the script with the trace on; returns the trace lines and the capture's path."""
    capture = os.path.join(ARGS.tmp, "line-%d.pcapng" % len(os.listdir(ARGS.tmp)))
    # setkeycode changes how the module maps a key, not a byte on the line:
    # the trace would name a key by the map of the moment, the dissector by
    # the default map, all that a capture has.
    commands = "trace on\n" + "".join(l + "\n" for l in script.splitlines()
                                      if not l.startswith("trace ") and not l.startswith("setkeycode "))
    r = subprocess.run([ARGS.sim, "--pcap", capture, "-"], input=commands.encode(), capture_output=True)
    if r.returncode != 0:
        raise AssertionError("micom-sim ended with %d: %s" % (r.returncode, r.stderr.decode()))
    trace = [l for l in r.stdout.decode().splitlines() if l.startswith("-> ") or l.startswith("<- ")]
    return trace, capture


def tshark(capture, fields, *options):
    """The fields of every record that completes a piece, one list of values a piece."""
    cmd = ["tshark", "-r", capture, "-X", "lua_script:" + ARGS.dissector,
           "-o", "micom.confirm_byte:" + ARGS.confirm_byte, *options,
           "-Y", "micom.info", "-T", "fields", "-E", "occurrence=a", "-E", "aggregator=|"]
    for field in fields:
        cmd += ["-e", field]
    r = subprocess.run(cmd, capture_output=True)
    if r.returncode != 0:
        raise AssertionError("tshark ended with %d: %s" % (r.returncode, r.stderr.decode()))
    pieces = []
    for line in r.stdout.decode().splitlines():
        columns = [c.split("|") for c in line.split("\t")]
        pieces += [list(values) for values in zip(*columns)]
    return pieces


def pieces_in_tree(capture):
    """Every piece of the capture as tshark's tree has it: {field: value as shown}."""
    r = subprocess.run(["tshark", "-r", capture, "-X", "lua_script:" + ARGS.dissector,
                        "-o", "micom.confirm_byte:" + ARGS.confirm_byte, "-Y", "micom.info", "-T", "pdml"],
                       capture_output=True)
    if r.returncode != 0:
        raise AssertionError("tshark ended with %d: %s" % (r.returncode, r.stderr.decode()))
    pieces = []
    for proto in ElementTree.fromstring(r.stdout).iter("proto"):
        if proto.get("name") == "micom":
            pieces.append({f.get("name"): f.get("show") for f in proto.iter("field")})
    return pieces


def decoded(capture, *options):
    """The pieces as the trace prints them: "-> 55 C0 00 00 C0 FE  charger query"."""
    lines = []
    for direction, data, info in tshark(capture, ["micom.direction", "micom.bytes", "micom.info"], *options):
        arrow = {"0": "->", "1": "<-"}[direction]
        lines.append("%s %s  %s" % (arrow, data.upper(), info))
    return lines


class Dissector(unittest.TestCase):
    def assert_same(self, trace, decoded_lines):
        self.assertGreater(len(trace), 0)
        self.assertEqual(trace, decoded_lines)

    def test_tour_frame_for_frame(self):
        with open(ARGS.demo) as f:
            trace, capture = run_traced(f.read())
        self.assert_same(trace, decoded(capture))

    def test_cases_frame_for_frame(self):
        trace, capture = run_traced(CASES)
        self.assert_same(trace, decoded(capture))
        # The cases show each kind of piece at least once.
        kinds = {p[0] for p in tshark(capture, ["micom.kind"])}
        self.assertEqual(kinds, {"frame", "bad sum", "no frame", "lock code bytes"})

    def test_meanings(self):
        _, capture = run_traced(CASES)
        by_info = {}
        for piece in pieces_in_tree(capture):
            by_info.setdefault(piece["micom.info"], piece)
        cases = [
            ("charger: 1", "micom.charger.text", "DC charger is plugged in and battery is fully charged"),
            ("charger: 7", "micom.charger.text", "Unknown"),
            ("power source: 1", "micom.source.text", "REMOCON"),
            ("power source: 0", "micom.source.text", "POWER KEY"),
            ("power source: -1", "micom.source.text", "UNKNOWN"),
            ("power source: 5", "micom.source.text", "UNKNOWN"),
            ("remote key 22: KEY_ENTER", "micom.keycode", "28"),
            ("remote key 2F: KEY_MUTE", "micom.keyname", "KEY_MUTE"),
            ("power event: NAVI", "micom.power_state", "NAVI"),
            ("power event: OFF (E0)", "micom.power_state", "OFF"),
            ("beep 5000 Hz 40 ms", "micom.beep.hz", "5000"),
            ("beep 200 Hz 1000 ms", "micom.beep.ms", "1000"),
            ("restart 4660", "micom.restart", "4660"),
            ("power command 1 (A3): confirmed", "micom.confirmed", "1"),
            ("charger query", "micom.code", "0xc0"),
            ("bad sum", "micom.sum.ok", "0"),
            ("no frame", "micom.bytes", "00:11"),
            ("lock code bytes", "micom.lockcode.code", "55:fe:01:02:03:04:05:fe:55"),
        ]
        for info, field, want in cases:
            with self.subTest(info=info, field=field):
                self.assertIn(info, by_info)
                self.assertEqual(by_info[info][field], want)

    def test_confirmation_byte_is_a_preference(self):
        _, capture = run_traced("echo 1 > /proc/driver/power")
        cb = int(ARGS.confirm_byte, 0)
        other = "0x%02X" % (cb ^ 0xFF)
        self.assertEqual(decoded(capture, "-o", "micom.confirm_byte:" + other),
                         ["-> 55 A3 %02X %02X %02X FE  power command 1 (A3): bad confirmation %02X %02X"
                          % (cb, cb, (0xA3 + 2 * cb) % 256, cb, cb)])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--dissector", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--confirm-byte", required=True)
    ARGS, rest = parser.parse_known_args()
    if not shutil.which("tshark"):
        if os.environ.get("CI"):
            print("tshark is not installed, and CI needs it")
            return 1
        print("tshark is not installed: skipped")
        return 77
    with tempfile.TemporaryDirectory(prefix="micom-wireshark-") as tmp:
        ARGS.tmp = tmp
        result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
