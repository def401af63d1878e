#!/usr/bin/env python3
"""revenant-render driven end to end, as a user runs it: fixtures made with sox,
results checked in the files it writes, its exit status and its messages."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

EXE = None
VERSION = None


def sox(*args):
    subprocess.run(["sox", *args], check=True, capture_output=True)


def run(*args, cwd=None):
    p = subprocess.run([EXE, *args], capture_output=True, text=True, cwd=cwd, timeout=600)
    return p.returncode, p.stdout, p.stderr


def wav_frames(path):
    """(channels, rate, bits, raw frame bytes) of a WAV file."""
    with wave.open(path, "rb") as w:
        return w.getnchannels(), w.getframerate(), w.getsampwidth() * 8, w.readframes(w.getnframes())


def samples24(raw):
    return [struct.unpack("<i", raw[i:i + 3] + (b"\xff" if raw[i + 2] & 0x80 else b"\x00"))[0]
            for i in range(0, len(raw), 3)]


def listing(folder):
    return sorted(os.listdir(folder))


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="rv-cli-")
        os.environ["HOME"] = os.path.join(cls.tmp, "home")  # user presets stay in here
        cls.src = os.path.join(cls.tmp, "in")
        os.makedirs(cls.src)
        sox("-n", "-r", "48000", "-c", "2", "-b", "24", "-t", "wavpcm", os.path.join(cls.src, "vox.wav"),
            "synth", "1", "pluck", "220", "fade", "0", "1", "0.2", "vol", "0.5")
        sox("-n", "-r", "44100", "-c", "1", "-b", "16", os.path.join(cls.src, "hit.wav"),
            "synth", "0.5", "pinknoise", "fade", "0", "0.5", "0.4")
        with open(os.path.join(cls.src, "broken.wav"), "wb") as f:
            f.write(b"RIFF\x10\x00\x00\x00WAVEjunkjunkjunk")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def out(self, name):
        return os.path.join(self.tmp, name)


class BatchRuns(Fixture):
    SETTINGS = ["--preset", "Velvet Hall Reverse Bloom", "--bars", "1", "--bpm", "100",
                "--set", "reverb.decay=0.6", "--set", "fadeInSec=0.25", "--set", "damage=0.3"]

    def test_one_broken_file_two_wavs_and_status_1(self):
        code, stdout, stderr = run(*self.SETTINGS, "--jobs", "1", "--json", "-o", self.out("j1"), self.src)
        self.assertEqual(code, 1, stderr)
        wavs = [f for f in listing(self.out("j1")) if f.endswith(".wav")]
        self.assertEqual(wavs, ["hit_Revenant_VelvetHallReverseBloom_1bar.wav",
                                "vox_Revenant_VelvetHallReverseBloom_1bar.wav"])
        self.assertEqual(len([f for f in listing(self.out("j1")) if f.endswith(".rvmeta.json")]), 2)
        self.assertFalse([f for f in listing(self.out("j1")) if f.startswith(".")], "partial files left behind")
        self.assertIn("broken.wav: unreadable", stderr)

        summary = json.loads(stdout)
        self.assertEqual((summary["rendered"], summary["failed"]), (2, 1))
        by_name = {os.path.basename(f["input"]): f for f in summary["files"]}
        self.assertIsNone(by_name["broken.wav"]["output"])
        self.assertIn("unreadable", by_name["broken.wav"]["error"])
        vox = by_name["vox.wav"]
        channels, rate, bits, raw = wav_frames(vox["output"])
        self.assertEqual((channels, rate, bits), (2, 48000, 24))
        self.assertEqual(vox["samples"], len(raw) // 6)
        self.assertGreaterEqual(vox["samples"], 48000 * 60 * 4 // 100)  # one 4/4 bar at 100 BPM, then the ringout
        self.assertGreater(vox["peak"], 0.1)
        # The mono 44.1 kHz hit renders at its own rate, in stereo.
        self.assertEqual(wav_frames(by_name["hit.wav"]["output"])[:3], (2, 44100, 24))

        # --jobs 2 writes the same audio, byte for byte.
        code2, _, stderr2 = run(*self.SETTINGS, "--jobs", "2", "-q", "-o", self.out("j2"), self.src)
        self.assertEqual(code2, 1, stderr2)
        for name in wavs:
            self.assertEqual(wav_frames(os.path.join(self.out("j1"), name)),
                             wav_frames(os.path.join(self.out("j2"), name)), name)
            with open(os.path.join(self.out("j1"), name), "rb") as a, open(os.path.join(self.out("j2"), name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

        # The sidecar carries everything: the same input re-rendered from it is bit-identical.
        sidecar = os.path.join(self.out("j1"), "vox_Revenant_VelvetHallReverseBloom_1bar.rvmeta.json")
        with open(sidecar, encoding="utf-8") as f:
            meta = json.load(f)
        self.assertEqual(meta["edit"]["routing"], "reverb_swell")  # the existing keys stay
        self.assertAlmostEqual(meta["settings"]["reverb"]["params"]["decay"], 0.6, places=6)
        code3, _, stderr3 = run("--from-sidecar", sidecar, "-o", self.out("again"), os.path.join(self.src, "vox.wav"))
        self.assertEqual(code3, 0, stderr3)
        with open(os.path.join(self.out("j1"), wavs[1]), "rb") as a, open(os.path.join(self.out("again"), wavs[1]), "rb") as b:
            self.assertEqual(a.read(), b.read())

        # A second run into the same folder never overwrites: numbered names.
        before = {n: os.path.getmtime(os.path.join(self.out("j1"), n)) for n in wavs}
        code4, _, _ = run(*self.SETTINGS, "-q", "-o", self.out("j1"), os.path.join(self.src, "vox.wav"))
        self.assertEqual(code4, 0)
        self.assertEqual(len([f for f in listing(self.out("j1")) if f.startswith("vox_") and f.endswith(".wav")]), 2)
        for n, t in before.items():
            self.assertEqual(os.path.getmtime(os.path.join(self.out("j1"), n)), t)

    def test_with_source_lands_the_source_at_the_landing_point(self):
        code, stdout, stderr = run("--preset", "Velvet Hall Reverse Bloom", "--set", "ringout=0", "--set", "swell_level=0.3",
                                   "--with-source", "--json", "-o", self.out("mix"), os.path.join(self.src, "vox.wav"))
        self.assertEqual(code, 0, stderr)
        entry = json.loads(stdout)["files"][0]
        _, _, _, swell = wav_frames(entry["output"])
        _, _, _, mixed = wav_frames(entry["withSource"])
        _, _, _, source = wav_frames(os.path.join(self.src, "vox.wav"))
        landing = 2 * 4 * 60 * 48000 // 120  # two bars at 120 BPM, no ringout: the swell ends on the landing point
        self.assertEqual(len(swell) // 6, landing)
        self.assertEqual(len(mixed) // 6, landing + len(source) // 6)
        self.assertEqual(mixed[:len(swell)], swell)  # before the landing point only the swell
        self.assertEqual(mixed[len(swell):], source)  # from it on, the source, sample for sample


class BadInput(Fixture):
    def test_messages_and_exit_status(self):
        notes = os.path.join(self.src, "notes.txt")
        with open(notes, "w") as f:
            f.write("not audio")
        long_take = os.path.join(self.tmp, "long.wav")
        sox("-n", "-r", "8000", "-c", "1", long_take, "synth", "61", "sine", "440")
        a_file = os.path.join(self.tmp, "afile")
        open(a_file, "w").close()
        vox = os.path.join(self.src, "vox.wav")
        out = self.out("bad")
        cases = [
            (["-o", out, os.path.join(self.src, "missing.wav")], 1, "missing.wav: not found"),
            (["-o", out, notes], 1, "notes.txt: not audio"),
            (["-o", out, os.path.join(self.src, "broken.wav")], 1, "broken.wav: unreadable"),
            (["-o", out, long_take], 0, "long.wav: longer than 60 s (61.0 s): only its first 60 s were used"),
            (["-o", a_file, vox], 1, "is a file"),
            (["--preset", "No Such Preset", "-o", out, vox], 2, 'unknown preset "No Such Preset"'),
            (["--set", "wobble=1", "-o", out, vox], 2, 'unknown key "wobble"'),
            (["--set", "mix=1.5", "-o", out, vox], 2, "--set mix=1.5: out of range (from 0 to 1)"),
            (["--set", "delay.time=100", "-o", out, vox], 2, "the delay is off"),
            (["--set", "tail_type=Sideways", "-o", out, vox], 2, "--set tail_type=Sideways: expected"),
            (["--bars", "64", "-o", out, vox], 2, "--bars 64: expected a number from 0.03125 to 32"),
            (["--time-sig", "4/5", "-o", out, vox], 2, "--time-sig 4/5"),
            (["--jobs", "0", "-o", out, vox], 2, "--jobs 0"),
            ([vox], 2, "no output folder"),
            (["--frobnicate", "-o", out, vox], 2, "unknown option --frobnicate"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                code, stdout, stderr = run("-q", *args)
                self.assertEqual(code, status, stderr)
                self.assertIn(message, stderr)
                self.assertEqual(stdout, "")
        # Only the long take was written; nothing half-made anywhere.
        self.assertEqual([f for f in listing(out) if f.endswith(".wav")], ["long_Revenant_INIT-CleanRevenant_2bars.wav"])
        self.assertFalse([f for f in listing(out) if f.startswith(".")])

    def test_help_and_presets(self):
        code, stdout, _ = run("--help")
        self.assertEqual(code, 0)
        self.assertIn("--from-sidecar", stdout)
        code, stdout, _ = run("--version")
        self.assertEqual((code, stdout), (0, "revenant-render %s\n" % VERSION))
        code, stdout, _ = run("--list-presets")
        self.assertEqual(code, 0)
        names = stdout.splitlines()
        self.assertEqual(len(names), 58)
        self.assertEqual(names[0], "INIT - Clean Revenant")


if __name__ == "__main__":
    EXE = os.path.abspath(sys.argv.pop(1))
    VERSION = sys.argv.pop(1)
    unittest.main(verbosity=2)
