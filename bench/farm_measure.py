#!/usr/bin/env python3
"""revenant-render-farm against real logins, measured: N short phrases (a
quarter of them with odd names: spaces, quotes, non-ASCII letters, $(...), ;,
a leading dash) rendered on the machines given, and the same files rendered
here by one revenant-render with as many jobs in total; files per second of
each, every returned swell compared byte for byte with its render here, what
is left on the machines. With --stop-pid, the sshd with that pid (and its
sessions) is ended once a third of the files are back, and --resume is run
after it is started again with --restart.

    farm_measure.py --ssh "ssh -F CONFIG" -S 4/a,4/b [--files 1000] [--jobs 8]
                    [--seconds 0.25] [--check-home a=/home/rfarm1 ...]
                    [--stop-pid PIDFILE --restart "CMD"] WORKDIR

Not part of the test suite: it needs logins on other machines (or sshd on
loopback addresses, as the closing note of the farm describes)."""
import argparse
import json
import os
import shlex
import subprocess
import sys
import time

ODD = ["take {i}", "it's {i}", 'say "{i}"', "Ünïcødé {i}", "$(touch pwned) {i}", "a;b {i}", "--{i}", "café crème {i}"]


def make_phrases(root, count, seconds):
    paths = []
    for i in range(count):
        name = ODD[i % len(ODD)].format(i=i) if i % 4 == 0 else f"phrase{i:04d}"
        path = os.path.join(root, f"set{i % 10}", name + ".wav")
        paths.append(path)
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", path, "synth", str(seconds), "pluck",
                            str(110 + i % 400), "fade", "0", str(seconds), str(seconds * 0.6)], check=True)
    return paths


def left_on(home):
    """What is in a login's home besides its install, keys and shell files."""
    keep = {"pkg", ".ssh", ".bashrc", ".profile", ".bash_logout"}
    return [os.path.join(top, n) for top, dirs, files in os.walk(home) for n in dirs + files
            if not (top == home and n in keep) and not top.startswith((f"{home}/pkg", f"{home}/.ssh"))]


def summary_of(stdout):
    return {f["input"]: f for f in json.loads(stdout)["files"]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ssh", default="ssh")
    ap.add_argument("-S", dest="logins", required=True)
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--seconds", type=float, default=0.25, help="length of each phrase")
    ap.add_argument("--check-home", action="append", default=[])
    ap.add_argument("--stop-pid")
    ap.add_argument("--restart")
    ap.add_argument("workdir")
    a = ap.parse_args()
    os.makedirs(a.workdir, exist_ok=True)
    os.chdir(a.workdir)
    paths = make_phrases("phrases", a.files, a.seconds)
    subprocess.run(["rm", "-rf", "local", "farm", "farm-stopped"], check=True)

    t = time.monotonic()
    local = subprocess.run(["revenant-render", "-q", "--json", "-j", str(a.jobs), "--bars", "1", "-o", "local", "phrases"],
                           capture_output=True, text=True)
    local_s = time.monotonic() - t
    print(f"here: revenant-render -j {a.jobs}: {len(paths)} files in {local_s:.1f} s = {len(paths) / local_s:.1f} files/s"
          f" (exit {local.returncode})")
    ref = summary_of(local.stdout)

    farm_cmd = ["revenant-render-farm", "--ssh", a.ssh, "-S", a.logins, "--bars", "1"]
    t = time.monotonic()
    farm = subprocess.run(farm_cmd + ["-q", "--json", "-o", "farm", "phrases"], capture_output=True, text=True)
    farm_s = time.monotonic() - t
    got = summary_of(farm.stdout)
    print(f"farm: {shlex.join(farm_cmd)} -o farm phrases: {len(got)} files in {farm_s:.1f} s = "
          f"{len(paths) / farm_s:.1f} files/s (exit {farm.returncode}); machines {json.loads(farm.stdout)['machines']}")
    same = differ = 0
    for path, f in ref.items():
        back = got.get(path)
        if back and back["output"] and os.path.isfile(back["output"]):
            with open(back["output"], "rb") as x, open(f["output"], "rb") as y:
                if x.read() == y.read():
                    same += 1
                    continue
        differ += 1
        print(f"  differs or missing: {path}")
    print(f"byte-identical to the render here: {same} of {len(ref)}; differing or missing: {differ}")
    print(f"a file named pwned anywhere: {subprocess.run(['find', '.', '-name', 'pwned*'], capture_output=True, text=True).stdout.strip() or 'none'}")
    for entry in a.check_home:
        name, home = entry.split("=", 1)
        print(f"left on {name} ({home}): {left_on(home) or 'nothing'}")

    if a.stop_pid:
        print("\none machine stopped in the middle:")
        run = subprocess.Popen(farm_cmd + ["-o", "farm-stopped", "phrases"], stderr=subprocess.PIPE, text=True)
        ledger = os.path.join("farm-stopped", ".revenant-farm", "done.jsonl")
        while run.poll() is None:
            if os.path.exists(ledger) and sum(1 for _ in open(ledger, encoding="utf-8")) >= len(paths) // 3:
                break
            time.sleep(0.05)
        with open(a.stop_pid, encoding="utf-8") as f:
            pid = int(f.read())
        sessions = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout.split()
        subprocess.run(["kill", str(pid), *sessions])
        print(f"  ended sshd {pid} and its sessions {sessions}")
        said = run.communicate()[1]
        print(f"  exit {run.returncode}; it said (progress lines left out):")
        for line in said.splitlines():
            if "] phrases/" not in line:
                print("    " + line)
        if a.restart:
            subprocess.run(a.restart, shell=True, check=True)
            time.sleep(0.5)
        t = time.monotonic()
        resumed = subprocess.run(farm_cmd[:-2] + ["--resume", "-o", "farm-stopped"], capture_output=True, text=True)
        print(f"  --resume: exit {resumed.returncode} in {time.monotonic() - t:.1f} s; it said:")
        for line in resumed.stderr.splitlines():
            if "] phrases/" not in line:
                print("    " + line)
        names = [os.path.relpath(os.path.join(top, n), "farm-stopped") for top, _, files in os.walk("farm-stopped")
                 for n in files if n.endswith(".wav")]
        print(f"  swells in farm-stopped: {len(names)} (numbered twins: {sum('bar(' in n for n in names)})")
        for entry in a.check_home:
            name, home = entry.split("=", 1)
            print(f"  left on {name}: {left_on(home) or 'nothing'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
