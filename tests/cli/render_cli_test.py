#!/usr/bin/env python3
"""revenant-render driven end to end, as a user runs it: fixtures made with sox,
results checked in the files it writes, its exit status and its messages."""
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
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


def first_bytes(src, dst, n):
    """The first n bytes of a file: its header still promises the whole take."""
    with open(src, "rb") as f:
        data = f.read(n)
    with open(dst, "wb") as f:
        f.write(data)
    return dst


def wait_for(predicate, timeout=300):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out")
        time.sleep(0.02)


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
        nobody = os.path.join(self.tmp, "nobody.wav")
        os.mkfifo(nobody)
        vox = os.path.join(self.src, "vox.wav")
        out = self.out("bad")
        cases = [
            (["-o", out, os.path.join(self.src, "missing.wav")], 1, "missing.wav: not found"),
            (["-o", out, notes], 1, "notes.txt: not audio"),
            (["-o", out, os.path.join(self.src, "broken.wav")], 1, "broken.wav: unreadable"),
            (["-o", out, long_take], 0, "long.wav: longer than 60 s (61.0 s): only its first 60 s were used"),
            (["-o", out, "/dev/zero"], 1, "/dev/zero: not audio"),
            (["--input-timeout", "1", "-o", out, nobody], 1, "nobody.wav: no data for 1 s (is anything writing into it?)"),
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


class StreamsAndSignals(Fixture):
    def render_json(self, *args, **kw):
        p = subprocess.run([EXE, "-q", "--json", *args], capture_output=True, text=True, timeout=300, **kw)
        self.assertEqual(p.returncode, 0, p.stderr)
        return json.loads(p.stdout)["files"][0]

    def test_pipes_fifos_and_stdin_render_as_the_file_does(self):
        vox = os.path.join(self.src, "vox.wav")
        expected = wav_frames(self.render_json("-o", self.out("file"), vox)["output"])
        as_wav_stream = ["sox", vox, "-t", "wav", "-"]  # its header's length is a placeholder

        # An anonymous pipe by its /dev/fd name, as <(...) hands it over.
        r, w = os.pipe()
        writer = subprocess.Popen(as_wav_stream, stdout=w, stderr=subprocess.DEVNULL)
        os.close(w)
        fd_entry = self.render_json("-o", self.out("fd"), "/dev/fd/%d" % r, pass_fds=(r,))
        os.close(r)
        writer.wait()

        # Standard input.
        writer = subprocess.Popen(as_wav_stream, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        stdin_entry = self.render_json("-o", self.out("stdin"), "-", stdin=writer.stdout)
        writer.wait()
        writer.stdout.close()

        # A FIFO whose writer only comes after the renderer opened it.
        fifo = os.path.join(self.tmp, "late.wav")
        os.mkfifo(fifo)
        reader = subprocess.Popen([EXE, "-q", "--json", "-o", self.out("fifo"), fifo], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        time.sleep(0.5)
        subprocess.run(["sox", vox, "-t", "wav", fifo], check=True, capture_output=True)
        stdout, stderr = reader.communicate(timeout=300)
        self.assertEqual(reader.returncode, 0, stderr)
        fifo_entry = json.loads(stdout)["files"][0]

        self.assertTrue(os.path.basename(fd_entry["output"]).startswith("pipe_Revenant_"))
        for entry in (fd_entry, stdin_entry, fifo_entry):
            with self.subTest(input=entry["input"]):
                self.assertIsNone(entry["warning"])
                self.assertEqual(wav_frames(entry["output"]), expected)

    def test_signals_end_the_batch_at_once_and_leave_nothing_half_made(self):
        vox = os.path.join(self.src, "vox.wav")
        for sig, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130)):
            with self.subTest(signal=sig):
                # One worker: vox renders, then the worker waits on a FIFO nobody writes into.
                out = self.out("wait%d" % status)
                fifo = os.path.join(self.tmp, "never%d.wav" % status)
                os.mkfifo(fifo)
                proc = subprocess.Popen([EXE, "-q", "--jobs", "1", "-o", out, vox, fifo],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                wait_for(lambda: any(f.endswith(".rvmeta.json") for f in os.listdir(out)) if os.path.isdir(out) else False)
                time.sleep(0.3)
                started = time.monotonic()
                proc.send_signal(sig)
                _, stderr = proc.communicate(timeout=10)
                elapsed = time.monotonic() - started
                print("exit %.3f s after signal %d (waiting on a FIFO)" % (elapsed, sig), file=sys.stderr)
                self.assertEqual(proc.returncode, status, stderr)
                self.assertLess(elapsed, 1.0)
                self.assertEqual(len([f for f in listing(out) if f.endswith(".wav")]), 1)  # the finished file stays

        # Interrupted while rendering and writing: whatever it stopped in, every
        # swell left has its sidecar and its mix, and no partial file remains.
        # Long takes, so that writing the mix takes a while.
        copies = os.path.join(self.tmp, "copies")
        os.makedirs(copies)
        sox("-n", "-r", "48000", "-c", "2", "-b", "24", os.path.join(copies, "take0.wav"), "synth", "40", "pinknoise", "vol", "0.3")
        for i in range(1, 3):
            shutil.copy(os.path.join(copies, "take0.wav"), os.path.join(copies, "take%d.wav" % i))
        out = self.out("busy")
        proc = subprocess.Popen([EXE, "-q", "--jobs", "1", "--with-source", "-o", out, copies],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # The first swell is in place: its worker is writing the sidecar and the mix now.
        wait_for(lambda: os.path.isdir(out) and any(f.endswith(".wav") and not f.startswith(".") for f in os.listdir(out)))
        started = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=10)
        elapsed = time.monotonic() - started
        print("exit %.3f s after SIGTERM (writing)" % elapsed, file=sys.stderr)
        self.assertEqual(proc.returncode, 143)
        self.assertLess(elapsed, 1.0)
        names = listing(out)
        self.assertFalse([f for f in names if f.startswith(".")], names)
        swells = [f[:-4] for f in names if f.endswith(".wav") and "_with_source" not in f]
        self.assertLess(len(swells), 3)
        for stem in swells:
            self.assertIn(stem + ".rvmeta.json", names)
            self.assertIn(stem + "_with_source.wav", names)
        self.assertEqual(len(names), 3 * len(swells), names)


class DamagedAudio(Fixture):
    def test_cut_files_are_named_and_empty_ones_refused(self):
        whole = os.path.join(self.tmp, "whole.wav")
        sox("-n", "-r", "24000", "-c", "2", "-b", "24", "-t", "wavpcm", whole, "synth", "2", "pluck", "220")
        cut = first_bytes(whole, os.path.join(self.tmp, "cut.wav"), 100000)
        header = first_bytes(whole, os.path.join(self.tmp, "header.wav"), 44)
        with open(header, "rb") as f:
            huge = bytearray(f.read())
        struct.pack_into("<I", huge, 4, 11000 * 24000 * 6 + 36)
        struct.pack_into("<I", huge, 40, 11000 * 24000 * 6)
        claims_11000 = os.path.join(self.tmp, "claims11000.wav")
        with open(claims_11000, "wb") as f:
            f.write(huge)

        code, stdout, stderr = run("-q", "--json", "-o", self.out("damaged"), cut, header, claims_11000)
        self.assertEqual(code, 1, stderr)
        note = "truncated: header says 2.00 s, data holds 0.69 s"
        self.assertIn("cut.wav: " + note, stderr)
        self.assertIn("header.wav: unreadable (no audio data: header says 2.00 s, data holds none)", stderr)
        self.assertIn("claims11000.wav: unreadable (no audio data: header says 11000.00 s, data holds none)", stderr)
        by_name = {os.path.basename(f["input"]): f for f in json.loads(stdout)["files"]}
        self.assertEqual(by_name["cut.wav"]["warning"], note)
        self.assertIsNotNone(by_name["cut.wav"]["output"])
        for name in ("header.wav", "claims11000.wav"):
            self.assertIsNone(by_name[name]["output"])
            self.assertIn("no audio data", by_name[name]["error"])
        self.assertEqual(len([f for f in listing(self.out("damaged")) if f.endswith(".wav")]), 1)

        # Through a pipe the same cut is named too: only a placeholder length is no claim.
        cat = subprocess.Popen(["cat", cut], stdout=subprocess.PIPE)
        p = subprocess.run([EXE, "-q", "-o", self.out("damaged-pipe"), "-"], stdin=cat.stdout, capture_output=True, text=True)
        cat.wait()
        cat.stdout.close()
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("stdin: " + note, p.stderr)

    def test_hostile_numbers_in_a_sidecar_are_clamped(self):
        vox = os.path.join(self.src, "vox.wav")
        code, stdout, stderr = run("-q", "--json", "-o", self.out("sig"), vox)
        self.assertEqual(code, 0, stderr)
        sidecar = json.loads(stdout)["files"][0]["output"][:-4] + ".rvmeta.json"
        with open(sidecar, encoding="utf-8") as f:
            meta = json.load(f)
        meta["settings"]["render"]["timeSig"] = "@"
        template = json.dumps(meta)
        for i, (written, expected) in enumerate((("[1e20, 4]", [64, 4]),
                                                 ("[99999999999999999999, 4]", [64, 4]),
                                                 ("[7, 1e999999999]", [7, 64]),
                                                 ("[-1e999999999, 8]", [1, 8]))):
            with self.subTest(timeSig=written):
                hostile = os.path.join(self.tmp, "hostile%d.rvmeta.json" % i)
                with open(hostile, "w", encoding="utf-8") as f:
                    f.write(template.replace('"@"', written))
                code, stdout, stderr = run("-q", "--json", "--from-sidecar", hostile, "-o", self.out("hostile%d" % i), vox)
                self.assertEqual(code, 0, stderr)
                written_sidecar = json.loads(stdout)["files"][0]["output"][:-4] + ".rvmeta.json"
                with open(written_sidecar, encoding="utf-8") as f:
                    self.assertEqual(json.load(f)["settings"]["render"]["timeSig"], expected)


if __name__ == "__main__":
    EXE = os.path.abspath(sys.argv.pop(1))
    VERSION = sys.argv.pop(1)
    unittest.main(verbosity=2)
