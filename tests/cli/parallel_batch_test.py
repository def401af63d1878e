#!/usr/bin/env python3
"""The README's many-machines recipe, run as written but on this machine alone
(GNU parallel with --sshlogin 2/:, two jobs): every file rendered by its own
revenant-render, the swells in the folders the README promises, the --json
summaries gathered on stdout.

    parallel_batch_test.py REVENANT_RENDER README"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

EXE = README = None


def recipe():
    """The README's shell block that calls parallel, without the jq line (jq is optional)."""
    with open(README, encoding="utf-8") as f:
        blocks = re.findall(r"```sh\n(.*?)```", f.read(), re.S)
    block = next(b for b in blocks if "parallel --sshlogin" in b)
    return "\n".join(line for line in block.splitlines() if not line.startswith("jq "))


class ParallelRecipe(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="rv-parallel-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        bindir = os.path.join(self.tmp, "bin")
        os.makedirs(bindir)
        os.symlink(EXE, os.path.join(bindir, "revenant-render"))
        self.env = dict(os.environ, HOME=os.path.join(self.tmp, "home"), PATH=bindir + os.pathsep + os.environ["PATH"])

    def test_readme_recipe_on_two_local_jobs(self):
        if shutil.which("parallel") is None:
            self.skipTest("GNU parallel is not installed")
        command = recipe()
        self.assertIn("--sshlogin 4/render1,4/render2", command)
        command = command.replace("--sshlogin 4/render1,4/render2", "--sshlogin 2/:")

        inputs = {"stems/vox/lead.wav": ["pluck", "220"], "stems/vox/double.flac": ["pluck", "330"],
                  "stems/drums/snare hit.aiff": ["pinknoise"]}
        for path, synth in inputs.items():
            os.makedirs(os.path.join(self.tmp, os.path.dirname(path)), exist_ok=True)
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", os.path.join(self.tmp, path), "synth", "0.6", *synth,
                            "fade", "0", "0.6", "0.4"], check=True)

        done = subprocess.run(["bash", "-euo", "pipefail", "-c", command], cwd=self.tmp, env=self.env,
                              capture_output=True, text=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr)

        # One summary per file, whole (parallel keeps each job's output together).
        with open(os.path.join(self.tmp, "summaries.json"), encoding="utf-8") as f:
            text, summaries, decoder = f.read(), [], json.JSONDecoder()
        pos = 0
        while text[pos:].strip():
            pos += len(text[pos:]) - len(text[pos:].lstrip())
            doc, pos = decoder.raw_decode(text, pos)
            summaries.append(doc)
        self.assertEqual(len(summaries), len(inputs))
        rendered = {}
        for s in summaries:
            self.assertEqual((s["rendered"], s["failed"], s["jobs"]), (1, 0, 1), s)
            rendered[os.path.relpath(s["files"][0]["input"], self.tmp)] = s["files"][0]["output"]

        self.assertEqual(set(rendered), set(inputs))
        for path, output in rendered.items():
            stem = os.path.splitext(path)[0]
            name = os.path.basename(stem)
            with self.subTest(path=path):
                self.assertEqual(os.path.relpath(output, self.tmp),
                                 os.path.join("swells", stem, name + "_Revenant_SnareSuckback_1bar.wav"))
                self.assertTrue(os.path.isfile(output))
                self.assertTrue(os.path.isfile(output[:-4] + ".rvmeta.json"))


if __name__ == "__main__":
    EXE, README = (os.path.abspath(a) for a in sys.argv[1:3])
    del sys.argv[1:3]
    unittest.main(verbosity=2)
