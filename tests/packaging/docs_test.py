#!/usr/bin/env python3
"""What the packages install to explain revenant-render and revenant-render-farm
stays true to them: each manual page documents exactly the options its
program's --help lists, and bash completion offers revenant-render's options
and the preset names --list-presets prints.

    docs_test.py REVENANT_RENDER MAN_PAGE COMPLETION FARM FARM_MAN_PAGE"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

EXE = MAN = COMPLETION = FARM = FARM_MAN = None
OPTION = re.compile(r"(?<![\w-])(--?[a-z][a-z-]*)")


def help_options(exe=None):
    text = subprocess.run([exe or EXE, "--help"], capture_output=True, text=True, check=True).stdout
    block = text.split("Options:", 1)[1].split("\n\n", 1)[0]
    # The option column of each line: what comes before the first run of blanks.
    return {o for line in block.splitlines() for o in OPTION.findall(line.strip().split("  ")[0])}


class Docs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = dict(os.environ, HOME=tempfile.mkdtemp(prefix="rv-docs-"))

    def test_manual_pages_document_exactly_the_help_options(self):
        for exe, page in ((EXE, MAN), (FARM, FARM_MAN)):
            with self.subTest(page=os.path.basename(page)):
                options = help_options(exe)
                self.assertIn("--version", options)
                self.assertIn("-o", options)
                with open(page, encoding="utf-8") as f:
                    man = f.read().replace("\\-", "-")
                section = man.split(".SH OPTIONS", 1)[1].split(".SH", 1)[0]
                tagged = set()
                for tag in re.findall(r"^\.TP\n(.*)$", section, re.M):
                    tagged |= set(OPTION.findall(re.sub(r"\\f[BIR]", "", tag)))
                self.assertEqual(tagged, options)
                rendered = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                                          capture_output=True, text=True)
                self.assertEqual(rendered.returncode, 0, rendered.stderr)
                self.assertEqual(rendered.stderr, "")

    def complete(self, *words):
        script = (f'source "{COMPLETION}"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
                  '_revenant_render; printf "%s\\n" "${COMPREPLY[@]}"')
        done = subprocess.run(["bash", "-c", script, "bash", EXE, *words], capture_output=True, text=True, env=self.env,
                              cwd=self.env["HOME"])
        self.assertEqual(done.returncode, 0, done.stderr)
        return [w for w in done.stdout.splitlines() if w]

    def test_completion_offers_the_options_and_the_preset_names(self):
        self.assertEqual(set(self.complete("-")), help_options())
        self.assertEqual(self.complete("--ver"), ["--version"])
        listed = subprocess.run([EXE, "--list-presets"], capture_output=True, text=True, env=self.env).stdout.splitlines()
        self.assertEqual(self.complete("--preset", ""), listed)
        velvet = [n for n in listed if n.startswith("Velvet")]
        self.assertTrue(velvet)
        self.assertEqual(self.complete("--preset", "Velvet"), velvet)
        self.assertEqual(self.complete("-p", "'Velvet"), velvet)  # an open quote is not part of the name


if __name__ == "__main__":
    EXE, MAN, COMPLETION, FARM, FARM_MAN = (os.path.abspath(a) for a in sys.argv[1:6])
    del sys.argv[1:6]
    unittest.main(verbosity=2)
