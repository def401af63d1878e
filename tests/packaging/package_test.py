#!/usr/bin/env python3
"""The release packages as a user gets them: the package target of the build
this runs in, the .deb listed and unpacked into a temporary root, its
revenant-render and VST3 bundle run from there, and the tarball's contents.

    package_test.py CMAKE BUILD_DIR VERSION HOST_TESTS

Exits 77 (skipped) when the Debian packaging tools are missing."""
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import wave

CMAKE = BUILD = VERSION = HOST_TESTS = None
PRODUCT = "Osmund 12s Revenant"
VST3 = f"usr/lib/vst3/{PRODUCT}.vst3"
LV2 = f"usr/lib/lv2/{PRODUCT}.lv2"

# Every file the .deb installs (directories aside), and which are programs.
DEB_FILES = {
    f"{VST3}/Contents/x86_64-linux/{PRODUCT}.so": False,
    f"{LV2}/lib{PRODUCT}.so": False,
    f"{LV2}/manifest.ttl": False,
    f"{LV2}/dsp.ttl": False,
    f"{LV2}/ui.ttl": False,
    "usr/bin/revenant": True,
    "usr/bin/revenant-render": True,
    "usr/share/man/man1/revenant-render.1.gz": False,
    "usr/share/man/man1/revenant.1.gz": False,
    "usr/share/applications/revenant.desktop": False,
    "usr/share/icons/hicolor/scalable/apps/revenant.svg": False,
    "usr/share/bash-completion/completions/revenant-render": False,
    "usr/share/doc/revenant/copyright": False,
    "usr/share/doc/revenant/changelog.gz": False,
}
TARBALL_FILES = {
    "INSTALL.txt", "COPYRIGHT", "bin/revenant", "bin/revenant-render",
    "share/man/man1/revenant-render.1.gz",
    f"lib/vst3/{PRODUCT}.vst3/Contents/x86_64-linux/{PRODUCT}.so",
    f"lib/lv2/{PRODUCT}.lv2/lib{PRODUCT}.so", f"lib/lv2/{PRODUCT}.lv2/manifest.ttl",
    f"lib/lv2/{PRODUCT}.lv2/dsp.ttl", f"lib/lv2/{PRODUCT}.lv2/ui.ttl",
}


def run(*args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=900, **kw)


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        built = run(CMAKE, "--build", BUILD, "--target", "package")
        if built.returncode != 0:
            raise AssertionError("package target failed:\n" + built.stdout[-4000:] + built.stderr[-4000:])
        cls.deb = os.path.join(BUILD, f"revenant_{VERSION}_amd64.deb")
        cls.tarball = os.path.join(BUILD, f"revenant-{VERSION}-linux-x86_64.tar.gz")
        cls.tmp = tempfile.mkdtemp(prefix="rv-pkg-")
        cls.root = os.path.join(cls.tmp, "root")
        unpacked = run("dpkg-deb", "-x", cls.deb, cls.root)
        if unpacked.returncode != 0:
            raise AssertionError(unpacked.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_deb_lists_every_artefact_where_it_belongs(self):
        listing = run("dpkg-deb", "-c", self.deb)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        files = {}
        for line in listing.stdout.splitlines():
            # "-rwxr-xr-x root/root 123 2026-01-01 00:00 ./usr/bin/revenant"
            mode, rest = line[:10], line.split(" ./", 1)[1]
            if not mode.startswith("d"):
                files[rest] = mode
        self.assertEqual(set(files), set(DEB_FILES), "unexpected or missing files")
        for path, program in DEB_FILES.items():
            with self.subTest(path=path):
                self.assertEqual(files[path], "-rwxr-xr-x" if program else "-rw-r--r--")
        self.assertEqual({line.split()[1] for line in listing.stdout.splitlines()}, {"root/root"})

    def test_deb_control_fields(self):
        fields = {}
        for name in ("Package", "Version", "Architecture", "Section", "Depends", "Description"):
            fields[name] = run("dpkg-deb", "-f", self.deb, name).stdout.strip()
        self.assertEqual(fields["Package"], "revenant")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Architecture"], "amd64")
        self.assertEqual(fields["Section"], "sound")
        # Computed from the binaries by dpkg-shlibdeps, with versions.
        for lib in ("libc6 (>=", "libzita-convolver4", "libfftw3-single3", "libasound2"):
            self.assertIn(lib, fields["Depends"])
        self.assertIn("Live Preverb", fields["Description"])

    def test_unpacked_renderer_reports_its_version_and_renders(self):
        exe = os.path.join(self.root, "usr/bin/revenant-render")
        env = dict(os.environ, HOME=os.path.join(self.tmp, "home"))
        version = run(exe, "--version", env=env)
        self.assertEqual((version.returncode, version.stdout), (0, f"revenant-render {VERSION}\n"), version.stderr)

        src = os.path.join(self.tmp, "hit.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "24", src,
                        "synth", "0.5", "pluck", "110", "fade", "0", "0.5", "0.3"], check=True)
        out = os.path.join(self.tmp, "out")
        rendered = run(exe, "-q", "--bars", "1", "-o", out, src, env=env)
        self.assertEqual(rendered.returncode, 0, rendered.stderr)
        wavs = [f for f in os.listdir(out) if f.endswith(".wav")]
        self.assertEqual(len(wavs), 1, os.listdir(out))
        with wave.open(os.path.join(out, wavs[0])) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (2, 3, 48000))
            self.assertGreaterEqual(w.getnframes(), 96000)  # one bar at 120 bpm rises to the landing
        self.assertTrue(os.path.exists(os.path.join(out, wavs[0][:-4] + ".rvmeta.json")))

    def test_lv2_data_carry_the_version(self):
        with open(os.path.join(self.root, LV2, "dsp.ttl"), encoding="utf-8") as f:
            self.assertIn(f'doap:revision "{VERSION}"', f.read())

    def test_unpacked_vst3_loads_in_a_host(self):
        env = dict(os.environ, REVENANT_VST3_BUNDLE=os.path.join(self.root, VST3),
                   HOME=os.path.join(self.tmp, "home"))
        hosted = run(HOST_TESTS, "--gtest_filter=HostLoad.IdentityAsTheHostSeesIt:"
                     "HostLoad.AudioPassesUnchangedAtEveryRateAndBlockSize:HostModule.ExportsOnlyItsEntryPoints",
                     env=env)
        self.assertEqual(hosted.returncode, 0, hosted.stdout[-4000:])
        self.assertIn("[  PASSED  ] 3 tests", hosted.stdout)

    def test_tarball_holds_the_bundles_programs_manual_and_install_text(self):
        top = f"revenant-{VERSION}-linux-x86_64"
        with tarfile.open(self.tarball) as t:
            members = {m.name: m for m in t.getmembers()}
            files = {name[len(top) + 1:] for name, m in members.items() if not m.isdir()}
            self.assertEqual(files, TARBALL_FILES)
            self.assertTrue(members[f"{top}/bin/revenant"].mode & 0o111)
            install = t.extractfile(f"{top}/INSTALL.txt").read().decode()
        for text in ("~/.vst3", "~/.lv2", "/usr/local", f"revenant-render {VERSION}"):
            self.assertIn(text, install)

    def test_lintian_finds_no_errors(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        checked = run("lintian", "--no-tag-display-limit", self.deb)
        errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], checked.stdout)


if __name__ == "__main__":
    CMAKE, BUILD, VERSION, HOST_TESTS = sys.argv[1:5]
    del sys.argv[1:5]
    if shutil.which("dpkg-deb") is None or shutil.which("dpkg-shlibdeps") is None:
        print("dpkg-deb or dpkg-shlibdeps missing: the packages cannot be built here")
        sys.exit(77)
    unittest.main(verbosity=2)
