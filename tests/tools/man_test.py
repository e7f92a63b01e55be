#!/usr/bin/env python3
"""The manual pages in step with the programs.

For each tool: the options that --help lists are the options that the
page's OPTIONS section lists, the synopsis names the same forms as the
usage lines, and the page's version is the one that --version prints. For
micom-sim also: the commands that 'help' lists are those of the page's
COMMANDS section.

Usage: man_test.py --man-dir docs/man TOOL=PATH...
"""
import argparse
import os
import re
import subprocess
import sys
import unittest

ARGS = None

OPTION = re.compile(r"(?<![\w-])(--?[a-zA-Z][\w-]*)")


def run(*argv):
    r = subprocess.run(list(argv), capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError("%s ended with %d: %s" % (" ".join(argv), r.returncode, r.stderr))
    return r.stdout


def page(tool):
    with open(os.path.join(ARGS.man_dir, tool + ".1")) as f:
        return f.read()


def roff_text(line):
    """A roff line as words: font escapes and macros dropped, \\- as -."""
    line = re.sub(r"^\.[A-Z]+\s?", "", line)
    line = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-").replace('"', "")
    return line


def section(text, name):
    """The lines of a section of the page, up to the next one."""
    lines, inside = [], False
    for line in text.splitlines():
        if line.startswith(".SH "):
            inside = line[4:].strip() == name
            continue
        if inside:
            lines.append(line)
    return lines


def tagged(lines):
    """The first lines of the .TP items: what each item is about."""
    return [roff_text(lines[i + 1]) for i, line in enumerate(lines[:-1]) if line.startswith(".TP")]


def help_options(help_text):
    """The options of the --help text: the words that start its indented option lines."""
    options = set()
    for line in help_text.splitlines():
        m = re.match(r"^  (-\S.*?)(?:\s{2,}|$)", line)
        if m:
            options |= set(OPTION.findall(m.group(1)))
    return options


def usage_forms(help_text):
    """The usage lines, as words."""
    forms = []
    for line in help_text.splitlines():
        m = re.match(r"^(?:usage:)?\s+(micom-\S+ .*)$", line) or re.match(r"^usage: (micom-\S+ .*)$", line)
        if m and (line.startswith("usage:") or forms):
            forms.append(m.group(1).split())
        elif forms:
            break
    return forms


def synopsis_forms(text):
    forms, current = [], []
    for line in section(text, "SYNOPSIS"):
        if line.startswith(".br"):
            forms.append(current)
            current = []
            continue
        current += roff_text(line).split()
    forms.append(current)
    return forms


class Pages(unittest.TestCase):
    def test_options_match_help(self):
        for tool, path in ARGS.tools.items():
            with self.subTest(tool=tool):
                documented = set()
                for item in tagged(section(page(tool), "OPTIONS")):
                    documented |= set(OPTION.findall(item))
                self.assertEqual(help_options(run(path, "--help")), documented)

    def test_synopsis_matches_usage(self):
        for tool, path in ARGS.tools.items():
            with self.subTest(tool=tool):
                self.assertEqual(usage_forms(run(path, "--help")), synopsis_forms(page(tool)))

    def test_version(self):
        for tool, path in ARGS.tools.items():
            with self.subTest(tool=tool):
                version = run(path, "--version").strip()
                self.assertRegex(version, r"^%s \(micom\) \d+\.\d+\.\d+$" % re.escape(tool))
                header = page(tool).splitlines()[0]
                self.assertIn('"micom %s"' % version.split()[-1], header)

    def test_shell_commands_match_help(self):
        lines = run(ARGS.tools["micom-sim"], "-c", "help").splitlines()
        self.assertEqual(lines[0], "Commands:")
        listed = []
        for line in lines[1:]:
            if not line.startswith("  "):
                break
            listed.append(line.split()[0])
        documented = [item.split()[0] for item in tagged(section(page("micom-sim"), "COMMANDS"))]
        self.assertEqual(listed, documented)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--man-dir", required=True)
    parser.add_argument("tools", nargs="+", metavar="TOOL=PATH")
    ARGS, rest = parser.parse_known_args()
    ARGS.tools = dict(t.split("=", 1) for t in ARGS.tools)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
