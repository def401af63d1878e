"""What a revenant-render-farm run is made of: its command line, the files it
sends (and where their swells land), and the job each render machine runs.
Plain functions, called from one thread."""
import binascii
import json
import os
import re
import shutil
import socket
import subprocess
import sys

PROG = "revenant-render-farm"
AUDIO_EXTENSIONS = {".wav", ".wave", ".bwf", ".aif", ".aiff", ".flac", ".ogg", ".mp3"}
EXIT_OK, EXIT_FAILED, EXIT_USAGE, EXIT_MACHINE = 0, 1, 2, 3
# What the job on a render machine exits with when the file never arrived there.
EXIT_NOT_ARRIVED = 4

USAGE = """Usage:
  revenant-render-farm -S LOGINS [options] -o OUTDIR INPUT...
  revenant-render-farm -S LOGINS --resume -o OUTDIR

Renders a reverse swell for every INPUT (an audio file, or a folder searched for
them) on the machines LOGINS names, with GNU parallel: each file is copied to a
machine, rendered there by revenant-render and its swell and sidecar brought
back, stems/vox/lead.wav as OUTDIR/stems/vox/lead/lead_Revenant_<preset>_<N>bar.wav.
Every machine needs the same release and rsync. A swell a summary promises that
did not come back is an error; what the jobs leave on a machine is removed.

Options:
  -S, --sshlogin LOGINS     machines as GNU parallel takes them: a comma list
                            of [JOBS/]LOGIN, e.g. 4/render1,4/me@render2 (":"
                            is this machine); repeatable
      --ssh CMD             ssh command to reach them (default: ssh)
      --files-per-job N     files one renderer takes at once on a machine, 1 to
                            64 (default: up to 8, fewer when there are few files)
  -o, --output OUTDIR       output folder (created when missing)
      --resume              finish a stopped run in OUTDIR (its files and
                            settings; only what did not come back is rendered)
      --json                print one JSON summary of every file on stdout
  -q, --quiet               no progress on stderr (errors are still shown)
  -h, --help                this text
      --version             print the version and exit
  -p, --preset NAME|FILE    as revenant-render (a file, or a user preset of
                            this machine, travels with every job)
  -b, --bars N              as revenant-render
      --bpm X               as revenant-render
      --time-sig N/D        as revenant-render
  -s, --set KEY=VALUE       as revenant-render; repeatable
      --with-source         as revenant-render
      --from-sidecar FILE   as revenant-render (the sidecar travels with every job)

Exit status: 0 every file rendered and back, 1 some failed or did not come back,
or a machine that went away still holds what it was sent (each is named; the
others are in OUTDIR), 2 bad usage, 3 a machine cannot render (unreachable, no
revenant-render, another release, no rsync), 130 / 143 stopped by SIGINT /
SIGTERM (run again with --resume)."""

# Render options passed on to revenant-render: name -> takes a value.
RENDER_OPTIONS = {"-p": True, "--preset": True, "-b": True, "--bars": True, "--bpm": True,
                  "--time-sig": True, "-s": True, "--set": True, "--with-source": False,
                  "--from-sidecar": True}
LONG_NAMES = {"-p": "--preset", "-b": "--bars", "-s": "--set"}


class Usage(Exception):
    pass


def say(text):
    sys.stderr.write(f"{PROG}: {text}\n")
    sys.stderr.flush()


def encode(obj):
    return binascii.hexlify(json.dumps(obj).encode()).decode()


def decode(text):
    return json.loads(binascii.unhexlify(text))


# ---------------------------------------------------------------------------
# The job on a render machine: `revenant-render-farm --job PAYLOAD GROUP
# FOLDER IDS`, run by parallel in its own working folder there. FOLDER holds
# one folder per file of the group (named by the file's ID, holding the file);
# everything rendered and said goes into ret/GROUP, which parallel brings back.

def run_job(payload, group, folder, ids):
    p = decode(payload)
    here = os.getcwd()
    # On the machine that started the run (":") parallel neither copies nor
    # returns: read and write the staging folder itself.
    base = p["stage"] if os.environ.get("PARALLEL_SSHLOGIN") == ":" else here
    sources = []
    for file_id in ids.split(","):
        entry = os.path.join(base, folder, file_id)
        names = os.listdir(entry) if os.path.isdir(entry) else []
        if len(names) != 1 or not os.path.isfile(os.path.join(entry, names[0])):
            sys.stderr.write(f"{PROG}: {folder}/{file_id}: did not arrive on {socket.gethostname()}\n")
            return EXIT_NOT_ARRIVED
        sources.append(os.path.join(entry, names[0]))
    ret = os.path.join(base, "ret", group)
    shutil.rmtree(ret, ignore_errors=True)
    os.makedirs(os.path.join(ret, "out"))
    extra = os.path.join(here, "rvfarm-files")
    for name, text in p["files"].items():
        os.makedirs(os.path.dirname(os.path.join(extra, name)), exist_ok=True)
        with open(os.path.join(extra, name), "w", encoding="utf-8") as f:
            f.write(text)
    args = [extra + a[len("%FILES%"):] if a.startswith("%FILES%/") else a for a in p["args"]]
    with open(os.path.join(ret, "summary.json"), "wb") as out, open(os.path.join(ret, "stderr.txt"), "wb") as err:
        status = subprocess.call(["revenant-render", *args, "-q", "-j", "1", "--json", "-o",
                                  os.path.join(ret, "out"), "--", *sources], stdout=out, stderr=err)
    shutil.rmtree(extra, ignore_errors=True)
    # 1 is a file that did not render: its summary says why, and another
    # machine would say the same, so the job itself succeeded.
    return 0 if status in (0, 1) else (status if status > 0 else 128 - status)


# ---------------------------------------------------------------------------
# Command line

def parse(argv):
    o = {"logins": [], "ssh": "ssh", "out": None, "per_job": 0, "resume": False, "json": False, "quiet": False,
         "render": [], "inputs": [], "help": False, "version": False}
    only_inputs = False
    i = 0
    while i < len(argv):
        arg = argv[i]
        i += 1
        if only_inputs or not arg.startswith("-") or arg == "-":
            o["inputs"].append(arg)
            continue
        if arg == "--":
            only_inputs = True
            continue
        inline = None
        if arg.startswith("--") and "=" in arg:
            arg, inline = arg.split("=", 1)

        def value():
            nonlocal i
            if inline is not None:
                return inline
            if i >= len(argv):
                raise Usage(f"option {arg} needs a value")
            i += 1
            return argv[i - 1]

        if arg in ("-S", "--sshlogin"):
            o["logins"] += [s for s in value().split(",") if s.strip()]
        elif arg == "--ssh":
            o["ssh"] = value()
        elif arg in ("-o", "--output"):
            o["out"] = value()
        elif arg in ("--resume", "--json", "-q", "--quiet", "-h", "--help", "--version"):
            if inline is not None:
                raise Usage(f"option {arg} takes no value")
            o[{"-q": "quiet", "-h": "help"}.get(arg, arg.lstrip("-"))] = True
        elif arg in RENDER_OPTIONS:
            name = LONG_NAMES.get(arg, arg)
            o["render"] += [name, value()] if RENDER_OPTIONS[arg] else [name]
        elif arg == "--files-per-job":
            try:
                o["per_job"] = int(value())
            except ValueError:
                o["per_job"] = 0
            if not 1 <= o["per_job"] <= 64:
                raise Usage("--files-per-job takes a number from 1 to 64")
        elif arg in ("-j", "--jobs"):
            raise Usage(f"{arg}: the number before the slash in --sshlogin (4/render1) is the jobs of a machine")
        else:
            raise Usage(f"unknown option {arg}")
    if o["help"] or o["version"]:
        return o
    if not o["logins"]:
        raise Usage("no render machines: give them with -S, e.g. -S 4/render1,4/render2")
    if not o["out"]:
        raise Usage("no output folder: give one with -o OUTDIR")
    if not o["inputs"] and not o["resume"]:
        raise Usage("no input files")
    return o


def login_name(login):
    """What parallel calls a login in its job log: without the job count."""
    return re.sub(r"^\s*(@[^/]*/)?(\d+/)?", "", login).strip()


def render_payload(render):
    """The render options as every machine takes them; a preset or sidecar
    file of this machine travels inside the payload."""
    args, files = [], {}
    presets_dir = os.path.join(os.path.expanduser("~"), "Music", "Revenant", "Presets")

    def ship(path, kind):
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError) as e:
            raise Usage(f"{kind} {path}: {e.strerror if isinstance(e, OSError) else 'not UTF-8 text'}")
        name = f"{len(files)}/{os.path.basename(path)}"
        files[name] = text
        return "%FILES%/" + name

    it = iter(render)
    for opt in it:
        if opt not in ("--preset", "--from-sidecar", "--with-source"):
            args += [opt, next(it)]
        elif opt == "--with-source":
            args.append(opt)
        elif opt == "--from-sidecar":
            args += [opt, ship(next(it), "sidecar")]
        else:
            value = next(it)
            if os.path.isfile(value):
                args += [opt, ship(value, "preset")]
            else:
                user = find_user_preset(presets_dir, value)
                args += [opt, ship(user, "preset") if user else value]
    return {"args": args, "files": files}


def read_summary(ret):
    """The summary a job brought back, as {file ID: result}, or None and why not."""
    try:
        with open(os.path.join(ret, "summary.json"), encoding="utf-8") as f:
            files = json.load(f)["files"]
        # A file's ID is the name of the folder it travelled in.
        return {os.path.basename(os.path.dirname(r["input"])): r for r in files}, ""
    except (OSError, ValueError, KeyError, TypeError, AttributeError):
        why = ""
        try:
            with open(os.path.join(ret, "stderr.txt"), encoding="utf-8", errors="replace") as f:
                why = f.read().strip().splitlines()[-1]
        except (OSError, IndexError):
            pass
        return None, why


def legal_stem(name):
    """The stem revenant-render names a swell after (as JUCE makes a legal file
    name), lower-cased: two of these alike in one render get numbered."""
    stem = os.path.splitext(name)[0]
    stem = "".join(c for c in stem if c not in '"#@,;:<>*^|?\\/')
    return (stem or "input").lower()


def find_user_preset(folder, name):
    listed = subprocess.run(["revenant-render", "--list-presets", "--json"], capture_output=True, text=True)
    try:
        factory = {p["name"].lower() for p in json.loads(listed.stdout) if p.get("factory")}
    except ValueError:
        factory = set()
    if name.lower() in factory or not os.path.isdir(folder):
        return None
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        if entry.endswith(".json") and os.path.isfile(path):
            try:
                with open(path, encoding="utf-8") as f:
                    if str(json.load(f).get("name", "")).strip().lower() == name.strip().lower():
                        return path
            except (OSError, ValueError, AttributeError):
                continue
    return None


def collect_inputs(inputs, out_dir):
    """Every file to render, in order, with where its swells go."""
    files, missing = [], []
    out_abs = os.path.abspath(out_dir)
    for arg in inputs:
        path = os.path.abspath(arg)
        if os.path.isdir(path):
            found = []
            for top, dirs, names in os.walk(path, followlinks=False):
                dirs[:] = sorted(d for d in dirs if not d.startswith(".") and os.path.join(top, d) != out_abs)
                found += [os.path.join(top, n) for n in names
                          if not n.startswith(".") and os.path.splitext(n)[1].lower() in AUDIO_EXTENSIONS]
            if not found:
                missing.append((arg, "no audio files in this folder"))
            files += sorted(found)
        elif os.path.isfile(path):
            files.append(path)
        elif os.path.exists(path):
            missing.append((arg, "not a file (a pipe cannot travel to another machine: save it to a file first)"))
        else:
            missing.append((arg, "not found"))

    cwd = os.getcwd()
    jobs, seen, seen_paths = [], {}, set()
    for path in files:
        if path in seen_paths:
            continue
        seen_paths.add(path)
        rel = os.path.relpath(path, cwd)
        if rel.startswith(".." + os.sep) or rel == "..":
            rel = path.lstrip(os.sep)
        rel_dir, name = os.path.split(rel)
        stem, ext = os.path.splitext(name)
        folder = os.path.join(rel_dir, stem)
        # Two files that share a folder (take.wav, take.flac) get the
        # renderer's numbered stems, in input order.
        count = seen[folder] = seen.get(folder, 0) + 1
        remote_name = name if count == 1 else f"{stem}-{count}{ext}"
        jobs.append({"id": str(len(jobs) + 1), "input": path, "shown": rel, "dest": folder, "name": remote_name})
    return jobs, missing
