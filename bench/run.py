#!/usr/bin/python3
"""What playing costs the whole machine: the program and the players people use, side by side.

Runs, against one private PulseAudio null sink (and one private Xvfb for the program), the
program, `mpg123 -o pulse`, sox's `play` and GStreamer's playbin through gst-launch-1.0 on the
same generated files, interleaved, for several rounds; then the program, mpg123, paplay and
PipeWire's own pw-play on PipeWire. Prints the medians as a Markdown table (also written to --out). The
floor is `mpg123 -t`: the same file decoded with no output; the paced floor is libmpg123 alone
decoding it a second at a time, once a second, as the sound server asks a player for it. Each
subject's own CPU is read with wait4, the sound server's and the X server's from their counters
less their idle rate; no recorder runs while costs are timed.

    sudo bench/run.py [--rounds 3] [--seconds 30] [--ticks 600] [--no-pipewire | --no-pulseaudio]
                      [--out bench/latest.md]

Needs (Debian): xvfb pulseaudio pulseaudio-utils sox libsox-fmt-mp3 libsox-fmt-pulse lame
mpg123 gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
gstreamer1.0-pulseaudio pipewire pipewire-pulse wireplumber dbus-daemon, and the build in
build-bench (see bench/README.md).
"""

import argparse
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

from ambrixtest.capture import RATE, MonitorCapture  # noqa: E402
from ambrixtest.fake_x import FakeXDisplay  # noqa: E402
from ambrixtest.servers import Desktop  # noqa: E402

import fixtures  # noqa: E402  (bench/fixtures.py)
import report  # noqa: E402  (bench/report.py)
from proc import (Counters, Rate, Run, caused, libraries, peak_mb, private_dirty_mb, pss_mb,
                  runtime, switches)  # noqa: E402

SOUND = 200        # a sample above this (of 32767) is sound; the null sink's silence is 0
FIRST_TICK = 1.0   # seconds from the program's start to its first tick, which opens the track
# paplay plays the WAV file the first track was encoded from: the sound server's share of a
# player that writes as the server asks, with nothing to decode.
PEERS = ("mpg123", "play", "gst", "paplay")
# On PipeWire: pw-play plays the same WAV file through PipeWire's own API, asking for as long a
# node latency as paplay's stream is given: what an output of our own on that API would cost.
PIPEWIRE_PEERS = ("mpg123", "paplay", "pwplay")
FLOORS = ("floor", "paced")   # decoding alone: no sound server, no memory or switches read
IDLE_SECONDS = 5.0 # the servers' idle rate is measured over this long in every round
AFTER_END = 0.5    # the program is ended this long after its track has ended


class Checks:
    """What servers.Desktop asks of its caller: whether to keep the folder."""
    failed = False


# ---- the monitor ------------------------------------------------------------------------------

def first_sound(capture, start, within):
    """The moment of the first sample above SOUND in [start, start + within], or None; returns
    as soon as the recording shows it."""
    moment = []

    def found(cap, t):
        for i, s in enumerate(cap.samples(start, t)):
            if abs(s) > SOUND:
                moment.append(start + i / RATE)
                return True
        return False
    capture.wait_until(start, 10.0)
    return moment[0] if capture.wait_for(found, within + 5.0, step=0.02) is not None else None


def last_sound(capture, start, within):
    """The moment just after the last sample above SOUND in [start, start + within]."""
    capture.wait_until(start + within, within + 10)
    samples = capture.samples(start, start + within)
    for i in range(len(samples) - 1, -1, -1):
        if abs(samples[i]) > SOUND:
            return start + (i + 1) / RATE
    return None


def quiet(capture, seconds=0.3, timeout=10.0):
    """Waits until the sink has been silent for `seconds`, so that one run does not hear the
    last of the one before."""
    def silent(cap, t):
        return all(abs(s) <= SOUND for s in cap.samples(t - seconds, t))
    capture.wait_for(silent, timeout)


# ---- one round --------------------------------------------------------------------------------

class Bench:
    """The runs of one sound server. Costs are timed with nothing else running: no recorder on
    the sink's monitor (it would cost the server, and the peers' small requests with it, a
    second stream to mix) and no other subject. Start and close times are taken in runs of
    their own, with the recorder."""

    def __init__(self, args, desktop, files, prefix=""):
        self.args = args
        self.desktop = desktop
        self.files = files
        self.prefix = prefix   # "" for PulseAudio, "pw_" for PipeWire's pulse service
        self.env = desktop.env(AUDIODRIVER="pulseaudio")
        self.capture = None
        self.logs = os.path.join(desktop.workdir, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.results = {}  # (figure, subject) -> [value per round]
        self.idle = None

    def add(self, figure, subject, value):
        if value is not None:
            self.results.setdefault((self.prefix + figure, subject), []).append(value)

    def groups(self):
        return {"server": self.desktop.pulse.pids, "x": [self.desktop.xvfb.proc.pid]}

    def counters(self):
        return {name: Counters(pids) for name, pids in self.groups().items()}

    def measure_idle(self):
        """The servers' own rate with nothing playing, taken in every round, so that what a
        subject causes is its run's counters less this rate over the run's span."""
        before = self.counters()
        time.sleep(IDLE_SECONDS)  # real time is what is measured
        after = self.counters()
        self.idle = {name: Rate(before[name], after[name]) for name in before}
        self.add("idle_server_cpu", "server", self.idle["server"].cpu * 60)
        self.add("idle_server_switches", "server", self.idle["server"].switches)

    def peer_argv(self, name, path):
        if name == "mpg123":
            return ["mpg123", "-q", "-o", "pulse", path]
        if name == "play":
            return ["play", "-q", path]
        if name == "paplay":
            return ["paplay", path + ".wav"]
        if name == "pwplay":
            return ["pw-play", "--latency=2s", path + ".wav"]
        if name == "gst":
            return ["gst-launch-1.0", "-q", "playbin", "uri=file://" + path, "audio-sink=pulsesink"]
        if name == "floor":
            return ["mpg123", "-q", "-t", path]
        if name == "paced":
            return [self.args.paced_decode, path]
        raise ValueError(name)

    def log(self, name):
        return os.path.join(self.logs, f"{name}-{time.monotonic():.3f}.log")

    def cost(self, subject, kind="", folder=None, path=None, seconds=None):
        """One run without the recorder. The peers and the floor play `path` to its end; the
        program, started in `folder`, is ended by SIGTERM just after its track has ended. Each
        is reaped with wait4, so that every subject's CPU and switches are read alike.
        `seconds` is the track's length (the played track's by default)."""
        seconds = seconds or self.args.seconds
        minutes = seconds / 60
        ours = subject == "ours"
        lead = FIRST_TICK if ours else 0.0
        before = self.counters()
        server_memory = self.server_memory() if not kind and subject not in FLOORS else None
        if ours:
            run = Run([self.args.program], self.env, cwd=folder or self.files["folder"],
                      log=self.log("ours"))
        else:
            run = Run(self.peer_argv(subject, path or self.files["first"]), self.env,
                      log=self.log(subject))
        if subject not in FLOORS and not kind:
            # Switches over the middle of the track, memory there too. (No CPU from /proc: its
            # per-thread figures leave out threads that have ended, its total has 10 ms ticks.)
            offset, span = lead + 4.0, max(4.0, seconds - 8.0)
            if run.wait_until(run.started + offset):
                switches0 = switches(run.pid)
                if run.wait_until(run.started + offset + span):
                    self.add("switches_play", subject, (switches(run.pid) - switches0) / span)
                    self.add("pss", subject, pss_mb(run.pid))
                    # What the server allocates for it: audio that comes by the socket is
                    # queued in the server's own memory. (Not its PSS, which falls as soon as a
                    # client maps the libraries it maps.)
                    self.add("server_memory", subject, self.server_memory() - server_memory)
                    self.add("peak", subject, peak_mb(run.pid))
                    if not self.prefix:  # PipeWire's pulse service says 0 there
                        self.add("sink_latency", subject, self.sink_latency())
                    self.add("libs", subject, libraries(run.pid))
        if ours:
            run.wait_until(run.started + FIRST_TICK + seconds + AFTER_END)
            run.stop()
        else:
            run.wait(seconds + 30)
            run.stop()
            if run.status != 0:
                print(f"  {subject} ended with {run.status}; see {run.log.name}", flush=True)
                return
        after = self.counters()
        self.add("cpu_one" + kind, subject, run.cpu / minutes)
        if subject in FLOORS:
            return
        server_cpu, server_switches = caused(before["server"], after["server"], self.idle["server"])
        x_cpu, _ = caused(before["x"], after["x"], self.idle["x"])
        self.add("server_cpu" + kind, subject, server_cpu / minutes)
        self.add("whole_cpu" + kind, subject, (run.cpu + server_cpu) / minutes)
        if not kind:
            self.add("server_switches", subject, server_switches / seconds)
            self.add("x_cpu", subject, x_cpu / minutes)

    def sink_latency(self):
        """The latency the sink is configured to, in ms: what the streams on it ask for (the
        sink mixes that far ahead at each wake-up). Its present latency, the other figure
        pactl shows, only says where in that cycle the moment of reading falls."""
        out = subprocess.run(["pactl", "list", "sinks"], env=self.env, capture_output=True,
                             text=True, timeout=10).stdout
        for line in out.splitlines():
            if "configured" in line:
                return float(line.split("configured")[1].split()[0]) / 1000
        return None

    def server_memory(self):
        return sum(private_dirty_mb(pid) for pid in self.desktop.pulse.pids)

    def startup(self):
        """CPU from exec to the first X request. The program is given a display whose socket
        is the bench's own: the moment the connection's first bytes come, its CPU time (all
        its threads, to the nanosecond) is read and it is killed. So the figure is what a real
        start costs up to there, and none of what a failed connection or an exit would add.
        The floor column is /bin/true from exec to exit, what any program costs here."""
        values = []
        for _ in range(5):
            with FakeXDisplay() as display:
                run = Run([self.args.program], dict(self.env, DISPLAY=display.name),
                          cwd=self.files["folder"], log=self.log("startup"))
                # Waiting for the answer, its threads' run times are up to date.
                cpu = runtime(run.pid) if display.first_request(10.0) else None
                run.kill()
            if cpu is None:
                print(f"  ours made no X request; see {run.log.name}", flush=True)
                return
            values.append(cpu * 1000)
        self.add("startup", "ours", statistics.median(values))
        values = []
        for _ in range(5):
            run = Run(["/bin/true"], self.env)
            run.wait(10)
            values.append(run.cpu * 1000)
        self.add("startup", "floor", statistics.median(values))

    def latency(self, name):
        """Start to first sound and SIGTERM to silence, with the recorder (the program: closing
        its main window ends the loop, which closes the player)."""
        if name == "ours":
            run = Run([self.args.program], self.env, cwd=self.files["folder"], log=self.log("ours"))
            heard = first_sound(self.capture, run.started, FIRST_TICK + 10.0)
        else:
            run = Run(self.peer_argv(name, self.files["first"]), self.env, log=self.log(name))
            heard = first_sound(self.capture, run.started, 10.0)
        if heard is None:
            run.stop()
            print(f"  {name} made no sound; see {run.log.name}", flush=True)
            return
        self.add("start", name, (heard - run.started - (FIRST_TICK if name == "ours" else 0)) * 1000)
        run.wait_until(heard + 1.5)
        t = time.monotonic()
        run.stop()
        last = last_sound(self.capture, t - 0.5, 3.0)
        self.add("close_term", name, None if last is None else (last - t) * 1000)
        quiet(self.capture)

    def media(self, *argv, marks=None):
        """Runs the media service's driver; at each line it prints, `marks(name)` may read
        counters of its own."""
        proc = subprocess.Popen([self.args.media_bench, *argv], env=self.env, text=True,
                                stdout=subprocess.PIPE, stderr=open(self.log("media"), "w"))
        lines = []
        for line in proc.stdout:
            name, *pairs = line.split()
            lines.append((name, {k: v for k, v in (p.split("=", 1) for p in pairs)}))
            if marks:
                marks(name)
        if proc.wait() != 0:
            raise RuntimeError(f"{self.args.media_bench} {argv[0]} failed")
        return lines

    def service_overlap(self):
        seconds = self.args.silent
        servers = {}
        marks = dict(self.media("overlap", self.files["first"], self.files["second"], str(seconds),
                                marks=lambda name: servers.setdefault(name, self.counters())))

        def rate(a, b, key, per):
            return (float(marks[b][key]) - float(marks[a][key])) / (
                (float(marks[b]["t"]) - float(marks[a]["t"])) / per)
        self.add("cpu_two", "ours", rate("both-start", "both-end", "cpu", 60))
        self.add("switches_two", "ours", rate("both-start", "both-end", "switches", 1))
        self.add("cpu_silent_svc", "ours", rate("silent-start", "silent-end", "cpu", 60))
        self.add("switches_silent_svc", "ours", rate("silent-start", "silent-end", "switches", 1))
        self.add("peak_two", "ours", float(marks["both-end"]["peak_kb"]) / 1024)
        self.add("pss_two", "ours", float(marks["both-end"]["pss_kb"]) / 1024)
        for a, b, figure in (("both-start", "both-end", "server_cpu_two"),
                             ("silent-start", "silent-end", "server_cpu_silent")):
            cpu, _ = caused(servers[a]["server"], servers[b]["server"], self.idle["server"])
            self.add(figure, "ours", cpu / ((servers[b]["server"].t - servers[a]["server"].t) / 60))

    def service_close(self):
        for _, m in self.media("close", self.files["first"], "3"):
            call = float(m["call"])
            last = last_sound(self.capture, call - 0.5, 1.5)
            self.add("close_call", "ours", None if last is None else (last - call) * 1000)
        quiet(self.capture)

    def service_open(self):
        names = {self.files[k]: "open_" + k for k in fixtures.OPENED}
        per_file = {}
        for _, m in self.media("open", *names):
            per_file.setdefault(names[m["file"]], []).append(float(m["ms"]))
        for figure, values in per_file.items():
            self.add(figure, "ours", statistics.median(values))

    def round(self, number, full=True):
        # Each round starts one subject further on, so that none is always first or last.
        subjects = ["ours"] + list(PEERS if full else PIPEWIRE_PEERS)
        costs = [lambda s=s: self.cost(s) for s in subjects + list(FLOORS)]
        costs += [lambda s=s: self.cost(s, "_short", folder=self.files["short_folder"],
                                        path=self.files["short"], seconds=self.args.short)
                  for s in subjects + list(FLOORS)]
        if full:
            for kind in fixtures.SCALING:
                costs.append(lambda k=kind: self.cost("ours", "_" + k, folder=self.files["folders"][k]))
                costs += [lambda k=kind, f=f: self.cost(f, "_" + k, path=self.files[k]) for f in FLOORS]
            costs += [self.service_overlap, self.service_open, self.startup]
        self.measure_idle()
        shift = number % len(costs)
        for step in costs[shift:] + costs[:shift]:
            step()
        # The recorder runs only now, for the times heard on the monitor.
        self.capture = MonitorCapture(self.desktop)
        try:
            timed = [lambda s=s: self.latency(s) for s in subjects] + (
                [self.service_close] if full else [])
            shift = number % len(timed)
            for step in timed[shift:] + timed[:shift]:
                step()
        finally:
            self.capture.stop()
            self.capture = None


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break

    def version(argv, last=False):
        try:
            out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
            lines = out.strip().splitlines()
            return " ".join((lines[-1] if last else lines[0]).split())
        except (OSError, IndexError):
            return "?"
    return {
        "cpu": f"{model}, {os.cpu_count()} logical CPUs (nproc {len(os.sched_getaffinity(0))})",
        "kernel": platform.release(),
        "os": platform.freedesktop_os_release().get("PRETTY_NAME", "?"),
        "peers": "; ".join([version(["mpg123", "--version"]), version(["sox", "--version"]),
                            version(["gst-launch-1.0", "--version"]),
                            version(["pulseaudio", "--version"]),
                            version(["pipewire", "--version"], last=True)]),
    }


def pulseaudio_rounds(args, began, tick_bench, results):
    """The rounds on one private PulseAudio null sink, then the timer run; the files made."""
    with Desktop(Checks()) as desktop:
        print(f"making the files in {desktop.workdir}", flush=True)
        files = fixtures.make(desktop.workdir, args.seconds, short=args.short)
        subprocess.run(["gst-inspect-1.0", "playbin"], env=desktop.env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)  # builds GStreamer's plugin registry once
        bench = Bench(args, desktop, files)
        for r in range(args.rounds):
            print(f"PulseAudio: round {r + 1} of {args.rounds} ({time.monotonic() - began:.0f} s)",
                  flush=True)
            bench.round(r)
        results.update(bench.results)
        if args.ticks > 0:
            # Alone, after the rest: it would otherwise tick inside every timed window.
            print(f"waiting for {args.ticks} ticks of the timer", flush=True)
            out = subprocess.run([tick_bench, str(args.ticks)], env=desktop.env(), text=True,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout
            for line in out.splitlines():
                if line.startswith("tick") and f"k={args.ticks} " in line + " ":
                    results.setdefault(("tick", "ours"), []).append(
                        abs(float(line.split("error_ms=")[1])))
    return files


def pipewire_rounds(args, began, results):
    """The rounds on PipeWire (pipewire, pipewire-pulse, wireplumber); the files made, or None
    when PipeWire could not be started (the PulseAudio figures stand on their own)."""
    bench = None
    try:
        with Desktop(Checks(), sound="pipewire") as desktop:
            files = fixtures.make(desktop.workdir, args.seconds, scaling=False, short=args.short)
            bench = Bench(args, desktop, files, prefix="pw_")
            for r in range(args.rounds):
                print(f"PipeWire: round {r + 1} of {args.rounds}"
                      f" ({time.monotonic() - began:.0f} s)", flush=True)
                bench.round(r, full=False)
    except Exception as error:
        print(f"PipeWire left out: {error}", flush=True)
        files = None
    if bench is not None:
        results.update(bench.results)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=30, help="length of the played track")
    parser.add_argument("--short", type=int, default=5,
                        help="length of the short track that parts start-up from playing")
    parser.add_argument("--silent", type=int, default=10, help="seconds of each silent window")
    parser.add_argument("--ticks", type=int, default=600)
    parser.add_argument("--no-pipewire", action="store_true", help="PulseAudio only")
    parser.add_argument("--no-pulseaudio", action="store_true",
                        help="PipeWire only (no PulseAudio rounds, no timer run)")
    parser.add_argument("--build", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--out", default=os.path.join(HERE, "latest.md"))
    parser.add_argument("--readme", default=os.path.join(REPO, "bench", "README.md"),
                        help="the README whose table is rewritten; '' to leave it")
    args = parser.parse_args()
    args.program = os.path.join(args.build, "AmbrixPrj")
    args.media_bench = os.path.join(args.build, "bench", "ambrix_media_bench")
    args.paced_decode = os.path.join(args.build, "bench", "ambrix_paced_decode")
    tick_bench = os.path.join(args.build, "bench", "ambrix_tick_bench")
    tools = ["Xvfb", "pulseaudio", "parec", "sox", "play", "lame", "mpg123", "gst-launch-1.0",
             args.program, args.media_bench, args.paced_decode, tick_bench]
    if not args.no_pipewire:
        tools += ["pipewire", "pipewire-pulse", "wireplumber", "dbus-daemon", "pw-play"]
    for tool in tools:
        if not shutil.which(tool):
            sys.exit(f"missing: {tool} (see bench/README.md)")

    # A SIGTERM (or Ctrl-C) unwinds, so that the servers and the tick driver are ended too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))
    began = time.monotonic()
    results = {}
    files = {}
    if not args.no_pulseaudio:
        files = pulseaudio_rounds(args, began, tick_bench, results)
    if not args.no_pipewire:
        pw_files = pipewire_rounds(args, began, results)
        files = files or pw_files or {}
    report.steady(results, args.seconds, args.short)
    text = report.markdown(results, machine(), args, time.monotonic() - began, files)
    print(text)
    with open(args.out, "w") as f:
        f.write(text)
    print(f"written to {args.out}")
    if args.readme and report.update_readme(args.readme, text):
        print(f"and into {args.readme}")


if __name__ == "__main__":
    main()
