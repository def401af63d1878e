#!/usr/bin/env python3
"""The README's revenant-render-farm command, run as written but on this machine
alone (-S 2/:): the swells in the folders the README promises; a sidecar that
travels with the jobs and the mix with the source that comes back; and a run
stopped with SIGINT that --resume finishes, every file there once.

    farm_local_test.py BUILD_DIR README

Exits 77 (skipped) when GNU parallel, rsync or ssh are missing."""
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = README = None


def readme_command():
    """The README's line that starts revenant-render-farm with a preset, as argv."""
    with open(README, encoding="utf-8") as f:
        blocks = re.findall(r"```sh\n(.*?)```", f.read(), re.S)
    line = next(l for b in blocks for l in b.splitlines() if l.startswith("revenant-render-farm") and "--preset" in l)
    return shlex.split(line)


class ThisMachine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="rv-farm-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        bindir = os.path.join(self.tmp, "bin")
        os.makedirs(bindir)
        for program in ("revenant-render", "revenant-render-farm"):
            os.symlink(os.path.join(BUILD, program), os.path.join(bindir, program))
        self.env = dict(os.environ, HOME=os.path.join(self.tmp, "home"), PATH=bindir + os.pathsep + os.environ["PATH"])

    def phrases(self, paths):
        for i, path in enumerate(paths):
            os.makedirs(os.path.join(self.tmp, os.path.dirname(path)), exist_ok=True)
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", os.path.join(self.tmp, path), "synth", "0.6",
                            "pluck", str(110 + 20 * i), "fade", "0", "0.6", "0.4"], check=True)

    def test_readme_command_on_two_local_jobs(self):
        command = readme_command()
        self.assertEqual(command[1:3], ["-S", "4/render1,4/render2"])
        command[2] = "2/:"
        inputs = ["stems/vox/lead.wav", "stems/vox/double.flac", "stems/drums/snare hit.aiff"]
        self.phrases(inputs)
        done = subprocess.run(command + ["--json"], cwd=self.tmp, env=self.env, capture_output=True, text=True,
                              timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr)
        summary = json.loads(done.stdout)
        self.assertEqual((summary["rendered"], summary["failed"], summary["machines"]), (3, 0, {":": 3}))
        rendered = {os.path.relpath(f["input"], self.tmp): f["output"] for f in summary["files"]}
        self.assertEqual(set(rendered), set(inputs))
        for path, output in rendered.items():
            stem = os.path.splitext(path)[0]
            with self.subTest(path=path):
                self.assertEqual(os.path.relpath(output, self.tmp), os.path.join(
                    "swells", stem, os.path.basename(stem) + "_Revenant_SnareSuckback_1bar.wav"))
                self.assertTrue(os.path.isfile(output[:-4] + ".rvmeta.json"))
        self.assertEqual(sorted(os.listdir(os.path.join(self.tmp, "swells"))), ["stems"], "no run state left")

    def test_a_sidecar_travels_and_the_mix_with_the_source_comes_back(self):
        self.phrases(["a/lead.wav", "b/hit.wav"])
        first = subprocess.run(["revenant-render", "-q", "--bars", "2", "--set", "reverb.decay=0.7", "-o", "first",
                                "a/lead.wav"], cwd=self.tmp, env=self.env, capture_output=True, text=True)
        self.assertEqual(first.returncode, 0, first.stderr)
        (sidecar,) = [f for f in os.listdir(os.path.join(self.tmp, "first")) if f.endswith(".rvmeta.json")]
        options = ["--from-sidecar", os.path.join("first", sidecar), "--with-source"]
        done = subprocess.run(["revenant-render-farm", "-S", "2/:", "--json", *options, "-o", "out", "a", "b"],
                              cwd=self.tmp, env=self.env, capture_output=True, text=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr)
        for f in json.loads(done.stdout)["files"]:
            with self.subTest(input=f["input"]):
                ref = tempfile.mkdtemp(dir=self.tmp)
                subprocess.run(["revenant-render", "-q", *options, "-o", ref, f["input"]], cwd=self.tmp, env=self.env,
                               check=True)
                for key in ("output", "withSource"):
                    self.assertEqual(os.path.dirname(f[key]), os.path.splitext(f["input"].replace(
                        self.tmp, os.path.join(self.tmp, "out"), 1))[0])
                    with open(f[key], "rb") as got, open(os.path.join(ref, os.path.basename(f[key])), "rb") as want:
                        self.assertEqual(got.read(), want.read(), key)

    def test_a_stopped_run_is_finished_by_resume(self):
        inputs = [f"takes/take {i}.wav" for i in range(12)]
        self.phrases(inputs)
        farm = ["revenant-render-farm", "-S", "1/:", "--bars", "1", "-o", "out"]
        run = subprocess.Popen(farm + ["takes"], cwd=self.tmp, env=self.env, stderr=subprocess.PIPE, text=True)
        ledger = os.path.join(self.tmp, "out", ".revenant-farm", "done.jsonl")
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and run.poll() is None:
            if os.path.exists(ledger):
                with open(ledger, encoding="utf-8") as f:
                    if len(f.readlines()) >= 2:
                        break
            time.sleep(0.05)
        run.send_signal(signal.SIGINT)
        said = run.communicate(timeout=120)[1]
        self.assertEqual(run.returncode, 130, said)
        self.assertIn("run again with --resume", said)
        back = [d for d in os.listdir(os.path.join(self.tmp, "out", "takes"))]
        self.assertLess(len(back), len(inputs), "stopped before the end")

        done = subprocess.run(farm[:-2] + ["--resume", "-o", "out"], cwd=self.tmp, env=self.env,
                              capture_output=True, text=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"resuming: {len(back)} of {len(inputs)} files are back", done.stderr)
        for path in inputs:
            stem = os.path.splitext(os.path.basename(path))[0]
            with self.subTest(path=path):
                # Once: nothing rendered twice under a numbered name.
                self.assertEqual(sorted(os.listdir(os.path.join(self.tmp, "out", "takes", stem))),
                                 [f"{stem}_Revenant_INIT-CleanRevenant_1bar.{ext}" for ext in ("rvmeta.json", "wav")])


if __name__ == "__main__":
    BUILD, README = (os.path.abspath(a) for a in sys.argv[1:3])
    del sys.argv[1:3]
    missing = [t for t in ("parallel", "rsync", "ssh") if shutil.which(t) is None]
    if missing:
        print(f"SKIPPED: revenant-render-farm needs {', '.join(missing)} (scripts/deps installs them)")
        sys.exit(77)
    unittest.main(verbosity=2)
