#!/usr/bin/env python3
"""The manual pages and the shell's reference in step with the programs.

For each tool: the options that --help lists are the options that the
page's OPTIONS section lists, the synopsis names the same forms as the
usage lines, and the page's version is the one that --version prints. For
micom-sim also: the commands that 'help' lists are those of the page's
COMMANDS section, and those of the reference in docs/shell.md, each in the
form that help gives it (the slave's settings as help lists them).

Usage: man_test.py --man-dir docs/man --shell-doc docs/shell.md TOOL=PATH...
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

    def test_usage_names_every_option(self):
        """A usage line that lists options lists them all (help and version aside)."""
        for tool, path in ARGS.tools.items():
            with self.subTest(tool=tool):
                help_text = run(path, "--help")
                words = {w for form in usage_forms(help_text) for w in form}
                if "[OPTION...]" in words:
                    continue
                named = set(OPTION.findall(" ".join(words)))
                self.assertEqual(help_options(help_text) - {"-h", "--help", "--version"} - named, set())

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


def help_commands():
    """The commands that micom-sim's help lists, as (usage form, words), and its lines on the slave."""
    lines = run(ARGS.tools["micom-sim"], "-c", "help").splitlines()
    assert lines[0] == "Commands:", lines[0]
    commands, rest = [], []
    for line in lines[1:]:
        if line.startswith("  ") and not rest:
            commands.append(re.split(r"\s{2,}", line.strip())[0])
        else:
            rest.append(line)
    return commands, " ".join(rest)


def reference_forms():
    """The forms in the first column of docs/shell.md's tables of commands (not of options)."""
    with open(ARGS.shell_doc) as f:
        text = f.read()
    forms = []
    for line in text.splitlines():
        m = re.match(r"^\| (`[^|]*?`(?:, `[^|]*?`)*) \|", line.replace("\\|", "\x00"))
        if m:
            forms += [form.strip("`").replace("\x00", "|") for form in m.group(1).split(", ")]
    return [form for form in forms if not form.startswith("-")]


class ShellReference(unittest.TestCase):
    def test_every_command_of_help_in_its_form(self):
        commands, slave_text = help_commands()
        forms = reference_forms()
        self.assertEqual(sorted({c.split()[0] for c in commands}), sorted({f.split()[0] for f in forms}))
        for command in commands:
            if not command.startswith("slave "):
                self.assertIn(command, forms)
        # Each of the slave's rows is one that help names (a setting, send, raw, log, show).
        for form in forms:
            if form.startswith("slave "):
                self.assertIn(form.split()[1], slave_text, form)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--man-dir", required=True)
    parser.add_argument("--shell-doc", required=True)
    parser.add_argument("tools", nargs="+", metavar="TOOL=PATH")
    ARGS, rest = parser.parse_known_args()
    ARGS.tools = dict(t.split("=", 1) for t in ARGS.tools)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
