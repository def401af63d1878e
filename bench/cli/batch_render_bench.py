#!/usr/bin/env python3
"""Batch throughput of revenant-render: 16 four-second phrases to two-bar Velvet
Hall swells at 120 BPM, --jobs 1 against --jobs 2 in the same run (the machine
is shared, so only the ratio between the two is meaningful). Then the cost of a
file that has almost no audio (0.05 s, quarter-bar swell), and one 4 s phrase
with the default preset against `sox ... reverse reverb 80 50 100 reverse` on
the same file, both in the same run.
Usage: batch_render_bench.py PATH/TO/revenant-render [ROUNDS]"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

exe = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 2
tmp = tempfile.mkdtemp(prefix="rv-bench-")
os.environ["HOME"] = os.path.join(tmp, "home")
phrases = os.path.join(tmp, "phrases")
os.makedirs(phrases)
for i in range(16):
    freq = 110 * 2 ** (i / 12)
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "24", os.path.join(phrases, f"phrase{i:02d}.wav"),
                    "synth", "4", "pluck", f"{freq:.2f}", "tremolo", "3", "60", "fade", "0", "4", "0.5"], check=True)

ARGS = ["--preset", "Velvet Hall Reverse Bloom", "--bars", "2", "--bpm", "120", "--json", "-q"]


def render(jobs, out):
    t0 = time.perf_counter()
    p = subprocess.run([exe, *ARGS, "--jobs", str(jobs), "-o", out, phrases], capture_output=True, text=True)
    wall = time.perf_counter() - t0
    if p.returncode != 0:
        sys.exit(f"render failed ({p.returncode}): {p.stderr}")
    return wall, json.loads(p.stdout)


def spin(n):
    """Wall time of n processes each doing the same fixed CPU work: what this
    machine gives two workers right now (other loads, CPU shares)."""
    t0 = time.perf_counter()
    procs = [subprocess.Popen([sys.executable, "-c", "sum(i * i for i in range(6_000_000))"]) for _ in range(n)]
    for p in procs:
        p.wait()
    return time.perf_counter() - t0


best = {}
ceilings = []
for r in range(rounds):
    ceilings.append(2 * spin(1) / spin(2))
    for jobs in (1, 2):  # interleaved, so both see the same machine load
        out = os.path.join(tmp, f"out{jobs}-{r}")
        wall, summary = render(jobs, out)
        if jobs not in best or wall < best[jobs][0]:
            best[jobs] = (wall, summary, out)

(w1, s1, o1), (w2, s2, o2) = best[1], best[2]
same = all(open(os.path.join(o1, f), "rb").read() == open(os.path.join(o2, f), "rb").read()
           for f in os.listdir(o1) if f.endswith(".wav"))
per1 = [f["renderSeconds"] for f in s1["files"]]
per2 = [f["renderSeconds"] for f in s2["files"]]
cpu1 = [f["cpuSeconds"] for f in s1["files"]]
cpu2 = [f["cpuSeconds"] for f in s2["files"]]
rss1, rss2 = s1["peakRssMiB"], s2["peakRssMiB"]
print(f"16 phrases x 4 s -> 2-bar Velvet Hall swells at 120 BPM (best of {rounds} rounds)")
print(f"  --jobs 1: {w1:6.2f} s  {16 / w1:5.2f} files/s  per file mean {sum(per1) / 16:.3f} s, max {max(per1):.3f} s  peak RSS {rss1:.0f} MiB")
print(f"  --jobs 2: {w2:6.2f} s  {16 / w2:5.2f} files/s  per file mean {sum(per2) / 16:.3f} s, max {max(per2):.3f} s  peak RSS {rss2:.0f} MiB")
print(f"  CPU time per file: jobs 1 mean {sum(cpu1) / 16:.3f} s, max {max(cpu1):.3f} s; jobs 2 mean {sum(cpu2) / 16:.3f} s"
      f"  (render target 0.5 s)")
print(f"  cores the workers actually got: jobs 1 {sum(cpu1) / w1:.2f}, jobs 2 {sum(cpu2) / w2:.2f}")
ceiling = max(ceilings)
print(f"  speed-up: {w1 / w2:.2f}x   (target >= 1.7x on 2 free cores; load now: {os.getloadavg()[0]:.1f})")
print(f"  same-run baseline: two plain CPU-bound processes get {ceiling:.2f}x over one here; "
      f"batch efficiency {w1 / w2 / ceiling:.0%} of that")
print(f"  memory per worker ~ {rss2 - rss1:.0f} MiB (peak RSS jobs 2 - jobs 1); process base ~ {2 * rss1 - rss2:.0f} MiB")
print(f"  --jobs 2 output identical to --jobs 1: {same}")

# Fixed cost per file: 16 blips of 0.05 s, quarter-bar swells, one worker; and
# one blip per process (start-up included).
blips = os.path.join(tmp, "blips")
os.makedirs(blips)
for i in range(16):
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "24", os.path.join(blips, f"blip{i:02d}.wav"),
                    "synth", "0.05", "pluck", f"{220 + 20 * i}"], check=True)
blip = os.path.join(blips, "blip00.wav")


def timed(cmd):
    t0 = time.perf_counter()
    c0 = os.times()
    p = subprocess.run(cmd, capture_output=True, text=True)
    c1 = os.times()
    if p.returncode != 0:
        sys.exit(f"{cmd[0]} failed ({p.returncode}): {p.stderr}")
    return time.perf_counter() - t0, (c1.children_user - c0.children_user) + (c1.children_system - c0.children_system), p.stdout


fixed_batch, fixed_one, fixed_cpu = [], [], []
for r in range(max(rounds, 3)):
    wall, cpu, out = timed([exe, "--bars", "0.25", "--bpm", "120", "--jobs", "1", "--json", "-q", "-o", os.path.join(tmp, f"blips-out{r}"), blips])
    fixed_batch.append(wall / 16)
    fixed_cpu.append(sum(f["cpuSeconds"] for f in json.loads(out)["files"]) / 16)
    wall, cpu, _ = timed([exe, "--bars", "0.25", "--bpm", "120", "-q", "-o", os.path.join(tmp, f"blip-out{r}"), blip])
    fixed_one.append(wall)
print("0.05 s input -> quarter-bar swell, default preset (best of rounds)")
print(f"  per file in a batch of 16 (--jobs 1): {min(fixed_batch) * 1000:6.1f} ms wall, {min(fixed_cpu) * 1000:6.1f} ms render CPU"
      f"  (target 30 ms)")
print(f"  one file per process, start-up included: {min(fixed_one) * 1000:6.1f} ms wall")

# One 4 s phrase with the default preset against sox's reverse reverb.
phrase = os.path.join(phrases, "phrase00.wav")
ours, theirs = [], []
for r in range(max(rounds, 3)):
    ours.append(timed([exe, "--bars", "2", "--bpm", "120", "-q", "-o", os.path.join(tmp, f"one-out{r}"), phrase])[0])
    theirs.append(timed(["sox", phrase, os.path.join(tmp, f"sox{r}.wav"), "reverse", "reverb", "80", "50", "100", "reverse"])[0])
print("4 s phrase, default preset, 2 bars at 120 BPM, against sox reverse reverb 80 50 100 reverse (best of rounds)")
print(f"  revenant-render {min(ours):.3f} s, sox {min(theirs):.3f} s: {min(ours) / min(theirs):.2f}x  (target <= 3x)")
print(f"  load now: {os.getloadavg()[0]:.1f}")
shutil.rmtree(tmp, ignore_errors=True)
sys.exit(0 if same else 1)
