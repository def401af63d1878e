#!/usr/bin/env python3
"""revenant-render-farm through real ssh: two sshd on loopback addresses
(127.0.0.2 and 127.0.0.3), started here with a throw-away host key, client key
and authorized_keys, each login with its own home and PATH. Files with odd
names and a damaged one go out, every swell comes back byte-identical to a
render on this machine, and a swell that does not come back is a named error
that --resume mends.

    farm_ssh_test.py BUILD_DIR

Exits 77 (skipped) when sshd, ssh, rsync or GNU parallel are missing."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = None
SSHD = "/usr/sbin/sshd"
ADDRESSES = {"rfarm-a": "127.0.0.2", "rfarm-b": "127.0.0.3"}
# Names that break a command line unless every layer quotes them.
ODD_NAMES = ["$(touch pwned).wav", "a;b.wav", "--help.wav", "hit 1.wav", "it's \"quoted\".wav", "Ünïcødé take.wav",
             "Take.wav", "take.wav", "take.flac"]


def free_port(address, first):
    for port in list(range(first, first + 8)) + [0]:
        with socket.socket() as s:
            try:
                s.bind((address, port))
                return s.getsockname()[1]
            except OSError:
                continue
    raise RuntimeError(f"no free port on {address}")


def missing_tools():
    tools = {"sshd": SSHD if os.access(SSHD, os.X_OK) else None}
    for tool in ("ssh", "ssh-keygen", "rsync", "parallel"):
        tools[tool] = shutil.which(tool)
    return [t for t, path in tools.items() if path is None]


class FarmOverSsh(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="rv-farm-ssh-")
        cls.sshd = []
        try:
            cls.start_machines()
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def start_machines(cls):
        t = cls.tmp
        keygen = ["ssh-keygen", "-q", "-t", "ed25519", "-N", ""]
        subprocess.run(keygen + ["-f", f"{t}/host_key"], check=True)
        subprocess.run(keygen + ["-f", f"{t}/client_key"], check=True)
        shutil.copy(f"{t}/client_key.pub", f"{t}/authorized_keys")
        with open(f"{t}/host_key.pub", encoding="utf-8") as f:
            host_key = f.read().strip()
        if os.geteuid() == 0:
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # sshd's privilege separation folder
        user = subprocess.run(["id", "-un"], capture_output=True, text=True, check=True).stdout.strip()
        config, known = [], []
        cls.bins = {}
        for i, (name, address) in enumerate(ADDRESSES.items()):
            port = free_port(address, 22396 + 2 * i)
            home, bindir = f"{t}/home-{name}", f"{t}/bin-{name}"
            os.makedirs(home)
            os.makedirs(bindir)
            cls.bins[name] = bindir
            cls.link_programs(bindir)
            with open(f"{t}/sshd-{name}.conf", "w", encoding="utf-8") as f:
                f.write(f"ListenAddress {address}:{port}\nHostKey {t}/host_key\n"
                        f"AuthorizedKeysFile {t}/authorized_keys\nPidFile {t}/sshd-{name}.pid\n"
                        "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                        "PermitRootLogin prohibit-password\n"
                        f"SetEnv HOME={home} PATH={bindir}:/usr/bin:/bin\n"
                        # Each login works in its own home, as on its own machine.
                        'ForceCommand cd "$HOME" && exec /bin/sh -c "$SSH_ORIGINAL_COMMAND"\n')
            with open(f"{t}/sshd-{name}.log", "w", encoding="utf-8") as log:
                cls.sshd.append(subprocess.Popen([SSHD, "-D", "-e", "-f", f"{t}/sshd-{name}.conf"],
                                                 stdout=subprocess.DEVNULL, stderr=log))
            config.append(f"Host {name}\n  HostName {address}\n  Port {port}\n")
            known.append(f"[{address}]:{port} {host_key}\n")
        config.append(f"Host *\n  User {user}\n  IdentityFile {t}/client_key\n  IdentitiesOnly yes\n  BatchMode yes\n"
                      f"  UserKnownHostsFile {t}/known_hosts\n  StrictHostKeyChecking yes\n  ConnectTimeout 10\n")
        with open(f"{t}/ssh_config", "w", encoding="utf-8") as f:
            f.writelines(config)
        with open(f"{t}/known_hosts", "w", encoding="utf-8") as f:
            f.writelines(known)
        cls.ssh = f"ssh -F {t}/ssh_config"
        for name in ADDRESSES:
            for _ in range(100):
                if subprocess.run(cls.ssh.split() + [name, "true"], capture_output=True).returncode == 0:
                    break
                time.sleep(0.1)
            else:
                with open(f"{t}/sshd-{name}.log", encoding="utf-8") as f:
                    raise AssertionError(f"sshd for {name} did not answer:\n{f.read()}")

        cls.env = dict(os.environ, HOME=f"{t}/home-here", PATH=f"{t}/bin-here:" + os.environ["PATH"])
        os.makedirs(f"{t}/bin-here")
        cls.link_programs(f"{t}/bin-here")

    @staticmethod
    def link_programs(bindir):
        for program in ("revenant-render", "revenant-render-farm"):
            os.symlink(os.path.join(BUILD, program), os.path.join(bindir, program))

    @classmethod
    def tearDownClass(cls):
        for p in cls.sshd:
            p.terminate()
            p.wait(10)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="work-", dir=self.tmp)
        self.addCleanup(shutil.rmtree, self.work, True)

    def farm(self, *args):
        return subprocess.run(["revenant-render-farm", "--ssh", self.ssh, *args], cwd=self.work, env=self.env,
                              capture_output=True, text=True, timeout=300)

    def phrase(self, path, freq=220):
        full = os.path.join(self.work, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", full, "synth", "0.3", "pluck", str(freq),
                        "fade", "0", "0.3", "0.2"], check=True)

    def local_render(self, path, *options):
        ref = tempfile.mkdtemp(prefix="ref-", dir=self.tmp)
        self.addCleanup(shutil.rmtree, ref, True)
        done = subprocess.run(["revenant-render", "-q", "-j", "1", "--bars", "1", *options, "-o", ref, "--", path],
                              cwd=self.work, env=self.env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        (wav,) = [f for f in os.listdir(ref) if f.endswith(".wav")]
        with open(os.path.join(ref, wav), "rb") as f:
            return wav, f.read()

    def left_on_machines(self):
        return {name: [os.path.relpath(os.path.join(top, n), self.tmp)
                       for top, dirs, files in os.walk(f"{self.tmp}/home-{name}") for n in dirs + files]
                for name in ADDRESSES}

    def test_odd_names_come_back_identical_and_the_damaged_one_is_named(self):
        for i, name in enumerate(ODD_NAMES):
            self.phrase(os.path.join("stems", name), 110 + 30 * i)
        with open(os.path.join(self.work, "stems", "broken.wav"), "wb") as f:
            f.write(b"RIFF\x10\0\0\0WAVEjunk")

        # Three files a job: the damaged one and twins named alike travel with others.
        done = self.farm("-S", "2/rfarm-a,2/rfarm-b", "--files-per-job", "3", "--json", "--bars", "1", "-o", "swells",
                         "stems")
        self.assertEqual(done.returncode, 1, done.stderr)  # the damaged file
        self.assertIn("stems/broken.wav: unreadable", done.stderr)
        summary = json.loads(done.stdout)
        self.assertEqual((summary["rendered"], summary["failed"], summary["notRendered"]), (len(ODD_NAMES), 1, 0))
        self.assertEqual(set(summary["machines"]), set(ADDRESSES), "both machines rendered")
        outputs = {os.path.relpath(f["input"], self.work): f["output"] for f in summary["files"]}
        self.assertIsNone(outputs.pop("stems/broken.wav"))

        for name in ODD_NAMES:
            with self.subTest(name=name):
                stem = os.path.splitext(name)[0]
                ref_name, ref_audio = self.local_render(os.path.join("stems", name))
                if name == "take.wav":  # shares stems/take/ with take.flac (first in order), named as revenant-render names a twin
                    ref_name = ref_name.replace("take_", "take-2_", 1)
                output = outputs[os.path.join("stems", name)]
                self.assertEqual(os.path.relpath(output, self.work), os.path.join("swells", "stems", stem, ref_name))
                with open(output, "rb") as f:
                    self.assertEqual(f.read(), ref_audio, "the same audio as a render on this machine")
                self.assertTrue(os.path.isfile(output[:-4] + ".rvmeta.json"))

        for top, dirs, files in os.walk(self.tmp):
            self.assertNotIn("pwned", files, f"a file name ran as a command in {top}")
        self.assertEqual(self.left_on_machines(), {name: [] for name in ADDRESSES})
        self.assertFalse(os.path.exists(os.path.join(self.work, "swells", ".revenant-farm")))

    def user_preset(self, name):
        """A user preset on this machine only: the first factory one with a longer decay."""
        with tempfile.TemporaryDirectory(dir=self.tmp) as out:
            subprocess.run(["revenant-render", "-q", "-o", out, "vox/one.wav"], cwd=self.work, env=self.env, check=True)
            (sidecar,) = [f for f in os.listdir(out) if f.endswith(".rvmeta.json")]
            with open(os.path.join(out, sidecar), encoding="utf-8") as f:
                doc = json.load(f)["settings"]
        doc.update(name=name, category="User")
        doc["reverb"]["params"]["decay"] = 0.8
        folder = os.path.join(self.env["HOME"], "Music", "Revenant", "Presets")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8") as f:
            json.dump(doc, f)
        self.addCleanup(os.remove, os.path.join(folder, name + ".json"))

    def test_a_swell_that_does_not_come_back_is_named_and_resume_brings_it(self):
        self.phrase("vox/one.wav")
        self.phrase("vox/two words.wav", 330)
        # Known here only: the preset travels with the jobs.
        self.user_preset("Far Bloom")
        fake = os.path.join(self.bins["rfarm-b"], "revenant-render")
        real = os.path.join(BUILD, "revenant-render")

        def replace_renderer(script):
            os.remove(fake)
            with open(fake, "w", encoding="utf-8") as f:
                f.write("#!/bin/sh\n" + script)
            os.chmod(fake, 0o755)

        self.addCleanup(lambda: (os.remove(fake), os.symlink(real, fake)))
        # Another release there could render other audio: refused before anything is sent.
        replace_renderer(f'[ "$1" = --version ] && {{ echo "revenant-render 0.0.1"; exit 0; }}\nexec {real} "$@"\n')
        done = self.farm("-S", "1/rfarm-a,1/rfarm-b", "--bars", "1", "-o", "swells", "vox")
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertIn("rfarm-b: has revenant-render 0.0.1", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.work, "swells", "vox")))

        # The summary says rendered, but the swell is gone before it can travel back.
        replace_renderer(f'{real} "$@"; status=$?\nfind . -name "*.wav" -path "*/out/*" -delete\nexit $status\n')
        done = self.farm("-S", "2/rfarm-b", "--preset", "Far Bloom", "--bars", "1", "-o", "swells", "vox")
        self.assertEqual(done.returncode, 1, done.stderr)
        for stem in ("one", "two words"):
            self.assertIn(f"vox/{stem}.wav: {stem}_Revenant_FarBloom_1bar.wav rendered on rfarm-b "
                          "but did not come back", done.stderr)
        self.assertIn("--resume", done.stderr)
        self.assertEqual(self.left_on_machines()["rfarm-b"], [])

        os.remove(fake)
        os.symlink(real, fake)
        done = self.farm("-S", "2/rfarm-a,2/rfarm-b", "--resume", "-o", "swells")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("resuming: 0 of 2 files are back, 2 to render", done.stderr)
        for stem in ("one", "two words"):
            name, audio = self.local_render(os.path.join("vox", stem + ".wav"), "--preset", "Far Bloom")
            self.assertEqual(name, f"{stem}_Revenant_FarBloom_1bar.wav")
            with open(os.path.join(self.work, "swells", "vox", stem, name), "rb") as f:
                self.assertEqual(f.read(), audio)
        self.assertFalse(os.path.exists(os.path.join(self.work, "swells", ".revenant-farm")))


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv[1])
    del sys.argv[1]
    missing = missing_tools()
    if missing:
        print(f"SKIPPED: the farm test over ssh needs {', '.join(missing)} (scripts/deps installs them)")
        sys.exit(77)
    unittest.main(verbosity=2)
