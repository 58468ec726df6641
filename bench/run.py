#!/usr/bin/python3
"""What playing costs: the program and the players people use, side by side.

Runs, in one go and against one private PulseAudio null sink (and one private Xvfb for the
program), the program, `mpg123 -o pulse`, sox's `play` and GStreamer's playbin through
gst-launch-1.0 on the same generated files, interleaved, for several rounds, and prints the
medians as a Markdown table (also written to --out). The floor is `mpg123 -t`: the same file
decoded with no output.

    sudo bench/run.py [--rounds 3] [--seconds 30] [--ticks 600] [--out bench/latest.md]

Needs (Debian): xvfb pulseaudio pulseaudio-utils sox libsox-fmt-mp3 libsox-fmt-pulse lame
mpg123 gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
gstreamer1.0-pulseaudio, and the build in build-bench (see bench/README.md).
"""

import argparse
import os
import platform
import select
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

from capture import RATE, MonitorCapture  # noqa: E402
from servers import Desktop  # noqa: E402
from tones import FIRST_TONE, SECOND_TONE, make_tone_mp3  # noqa: E402

import fixtures  # noqa: E402  (bench/fixtures.py)
import report  # noqa: E402  (bench/report.py)

SOUND = 200        # a sample above this (of 32767) is sound; the null sink's silence is 0
FIRST_TICK = 1.0   # seconds from the program's start to its first tick, which opens the track
PEERS = ("mpg123", "play", "gst")


class Checks:
    """What servers.Desktop asks of its caller: whether to keep the folder."""
    failed = False


# ---- processes --------------------------------------------------------------------------------

class Run:
    """A process of ours, reaped with wait4 so that its CPU time and peak memory are known."""

    def __init__(self, argv, env, cwd=None, log=None):
        self.log = open(log or os.devnull, "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=self.log, start_new_session=True)
        self.pid = self.proc.pid
        self.usage = None
        self.status = None

    def wait(self, timeout):
        """Waits until it ends or `timeout` seconds pass; True once it has ended."""
        if self.usage is not None:
            return True
        fd = os.pidfd_open(self.pid)
        try:
            ready, _, _ = select.select([fd], [], [], max(0.0, timeout))
        finally:
            os.close(fd)
        if not ready:
            return False
        _, status, self.usage = os.wait4(self.pid, 0)
        self.status = os.waitstatus_to_exitcode(status)
        self.proc.returncode = self.status  # reaped here, not by Popen
        self.log.close()
        return True

    def wait_until(self, moment):
        """Waits until the time.monotonic() `moment`, or less if it ends; True if it runs."""
        return not self.wait(moment - time.monotonic())

    def stop(self, timeout=10.0):
        if self.usage is None:
            os.killpg(self.pid, signal.SIGTERM)
            if not self.wait(timeout):
                os.killpg(self.pid, signal.SIGKILL)
                self.wait(timeout)

    @property
    def cpu(self):
        return self.usage.ru_utime + self.usage.ru_stime



def proc_cpu(pid):
    """CPU seconds of a live process, all its threads, dead ones too (10 ms resolution)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_peak_mb(pid):
    """VmHWM of a live process. Not wait4's ru_maxrss: a child forked from this script starts
    with the script's own high-water mark."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return None


def proc_runtime(pid):
    """CPU seconds of a live process's live threads, to the nanosecond (schedstat)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass
    return total / 1e9


def proc_switches(pid):
    """Context switches of a live process, summed over its live threads."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


# ---- the monitor ------------------------------------------------------------------------------

def first_sound(capture, start, within):
    """The moment of the first sample above SOUND in [start, start + within], or None; returns
    as soon as the recording shows it."""
    def found(cap, t):
        samples = cap.samples(start, t)
        for i, s in enumerate(samples):
            if abs(s) > SOUND:
                return start + i / RATE
        return None
    capture.wait_until(start, 10.0)
    return capture.wait_for(found, within + 5.0, step=0.02)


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
    def __init__(self, args, desktop, files):
        self.args = args
        self.desktop = desktop
        self.files = files
        self.env = desktop.env(AUDIODRIVER="pulseaudio")
        self.capture = MonitorCapture(desktop)
        self.logs = os.path.join(desktop.workdir, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.results = {}  # (figure, subject) -> [value per round]

    def add(self, figure, subject, value):
        if value is not None:
            self.results.setdefault((figure, subject), []).append(value)

    def peer_argv(self, name, path):
        if name == "mpg123":
            return ["mpg123", "-q", "-o", "pulse", path]
        if name == "play":
            return ["play", "-q", path]
        if name == "gst":
            return ["gst-launch-1.0", "-q", "playbin", "uri=file://" + path, "audio-sink=pulsesink"]
        raise ValueError(name)

    def log(self, name):
        return os.path.join(self.logs, f"{name}-{time.monotonic():.3f}.log")

    def window(self):
        """The stretch of one track, after exec, over which switches are counted."""
        seconds = self.args.seconds
        return 4.0, max(4.0, seconds - 8.0)

    def play_peer(self, name):
        path = self.files["first"]
        run = Run(self.peer_argv(name, path), self.env, log=self.log(name))
        heard = first_sound(self.capture, run.started, 10.0)
        self.add("start", name, None if heard is None else (heard - run.started) * 1000)
        offset, span = self.window()
        if run.wait_until(run.started + offset):
            before, cpu = proc_switches(run.pid), proc_runtime(run.pid)
            if run.wait_until(run.started + offset + span):
                self.add("switches_play", name, (proc_switches(run.pid) - before) / span)
                self.add("cpu_steady", name, (proc_runtime(run.pid) - cpu) / (span / 60))
                self.add("peak", name, proc_peak_mb(run.pid))
        run.wait(self.args.seconds + 30)
        run.stop()
        if run.status == 0:
            self.add("cpu_one", name, run.cpu / (self.args.seconds / 60))
        quiet(self.capture)

    def play_floor(self):
        run = Run(["mpg123", "-q", "-t", self.files["first"]], self.env, log=self.log("floor"))
        run.wait(60)
        if run.status == 0:
            self.add("cpu_one", "floor", run.cpu / (self.args.seconds / 60))

    def start_ours(self):
        return Run([self.args.program], self.env, cwd=self.files["folder"], log=self.log("ours"))

    def play_ours(self):
        run = self.start_ours()
        heard = first_sound(self.capture, run.started, FIRST_TICK + 10.0)
        if heard is None:
            run.stop()
            print("  the program made no sound; see", run.log.name, flush=True)
            return
        self.add("start", "ours", (heard - run.started - FIRST_TICK) * 1000)
        offset, span = self.window()
        begin = heard + offset
        run.wait_until(begin)
        before, cpu = proc_switches(run.pid), proc_runtime(run.pid)
        run.wait_until(begin + span)
        self.add("switches_play", "ours", (proc_switches(run.pid) - before) / span)
        self.add("cpu_steady", "ours", (proc_runtime(run.pid) - cpu) / (span / 60))
        # The whole run up to the end of the track, start-up included, as for the peers.
        run.wait_until(heard + self.args.seconds + 0.5)
        self.add("cpu_one", "ours", proc_cpu(run.pid) / (self.args.seconds / 60))
        # Silent: the track has played to its end (its device is still open until tick 220),
        # both timers tick.
        run.wait_until(heard + self.args.seconds + 2.0)
        cpu, switches, t = proc_runtime(run.pid), proc_switches(run.pid), time.monotonic()
        run.wait_until(t + self.args.silent)
        span = time.monotonic() - t
        self.add("cpu_silent_prog", "ours", (proc_runtime(run.pid) - cpu) / (span / 60))
        self.add("switches_silent_prog", "ours", (proc_switches(run.pid) - switches) / span)
        self.add("peak", "ours", proc_peak_mb(run.pid))
        run.stop()
        quiet(self.capture)

    def close_run(self, name):
        """Starts `name`, lets it play 1.5 s, ends it with SIGTERM (the program: closing its
        main window ends the loop, which closes the player) and times the silence."""
        if name == "ours":
            run = self.start_ours()
            heard = first_sound(self.capture, run.started, FIRST_TICK + 10.0)
        else:
            run = Run(self.peer_argv(name, self.files["first"]), self.env, log=self.log(name))
            heard = first_sound(self.capture, run.started, 10.0)
        if heard is None:
            run.stop()
            return
        run.wait_until(heard + 1.5)
        t = time.monotonic()
        run.stop()
        last = last_sound(self.capture, t - 0.5, 3.0)
        self.add("close_term", name, None if last is None else (last - t) * 1000)
        quiet(self.capture)

    def media(self, *argv):
        out = subprocess.run([self.args.media_bench, *argv], env=self.env, check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout
        lines = []
        for line in out.splitlines():
            name, *pairs = line.split()
            lines.append((name, {k: v for k, v in (p.split("=", 1) for p in pairs)}))
        return lines

    def service_overlap(self):
        seconds = self.args.silent
        marks = dict(self.media("overlap", self.files["first"], self.files["second"], str(seconds)))

        def rate(a, b, key, per):
            return (float(marks[b][key]) - float(marks[a][key])) / (
                (float(marks[b]["t"]) - float(marks[a]["t"])) / per)
        self.add("cpu_two", "ours", rate("both-start", "both-end", "cpu", 60))
        self.add("switches_two", "ours", rate("both-start", "both-end", "switches", 1))
        self.add("cpu_silent_svc", "ours", rate("silent-start", "silent-end", "cpu", 60))
        self.add("switches_silent_svc", "ours", rate("silent-start", "silent-end", "switches", 1))
        self.add("peak_two", "ours", float(marks["silent-end"]["peak_kb"]) / 1024)
        quiet(self.capture)

    def service_close(self):
        for _, m in self.media("close", self.files["first"], "3"):
            call = float(m["call"])
            last = last_sound(self.capture, call - 0.5, 1.5)
            self.add("close_call", "ours", None if last is None else (last - call) * 1000)
        quiet(self.capture)

    def service_open(self):
        names = {self.files["cbr"]: "open_cbr", self.files["vbr"]: "open_vbr",
                 self.files["big"]: "open_big"}
        per_file = {}
        for _, m in self.media("open", *names):
            per_file.setdefault(names[m["file"]], []).append(float(m["ms"]))
        for figure, values in per_file.items():
            self.add(figure, "ours", statistics.median(values))

    def round(self, number):
        # Each round starts one subject further on, so that none is always first or last.
        steps = [lambda: self.play_ours()] + [lambda n=n: self.play_peer(n) for n in PEERS] + [
            self.play_floor, self.service_overlap, self.service_close, self.service_open] + [
            lambda n=n: self.close_run(n) for n in ("ours",) + PEERS]
        shift = number % len(steps)
        for step in steps[shift:] + steps[:shift]:
            step()


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break

    def version(argv):
        try:
            out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
            return " ".join(out.strip().splitlines()[0].split())
        except (OSError, IndexError):
            return "?"
    return {
        "cpu": f"{model}, {os.cpu_count()} logical CPUs (nproc {len(os.sched_getaffinity(0))})",
        "kernel": platform.release(),
        "os": platform.freedesktop_os_release().get("PRETTY_NAME", "?"),
        "peers": "; ".join([version(["mpg123", "--version"]), version(["sox", "--version"]),
                            version(["gst-launch-1.0", "--version"]),
                            version(["pulseaudio", "--version"])]),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=30, help="length of the played track")
    parser.add_argument("--silent", type=int, default=10, help="seconds of each silent window")
    parser.add_argument("--ticks", type=int, default=600)
    parser.add_argument("--build", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--out", default=os.path.join(HERE, "latest.md"))
    args = parser.parse_args()
    args.program = os.path.join(args.build, "AmbrixPrj")
    args.media_bench = os.path.join(args.build, "bench", "ambrix_media_bench")
    tick_bench = os.path.join(args.build, "bench", "ambrix_tick_bench")
    for tool in ("Xvfb", "pulseaudio", "parec", "sox", "play", "lame", "mpg123", "gst-launch-1.0",
                 args.program, args.media_bench, tick_bench):
        if not shutil.which(tool):
            sys.exit(f"missing: {tool} (see bench/README.md)")

    # A SIGTERM (or Ctrl-C) unwinds, so that the servers and the tick driver are ended too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))
    began = time.monotonic()
    with Desktop(Checks()) as desktop:
        # The tick driver prints to a file of its own: it runs beside everything else.
        tick_out = os.path.join(desktop.workdir, "ticks.out")
        ticks = subprocess.Popen([tick_bench, str(args.ticks)], env=desktop.env(),
                                 stdout=open(tick_out, "w"), stderr=subprocess.STDOUT,
                                 start_new_session=True)
        print(f"making the files in {desktop.workdir}", flush=True)
        files = fixtures.make(desktop.workdir, args.seconds, make_tone_mp3, FIRST_TONE, SECOND_TONE)
        subprocess.run(["gst-inspect-1.0", "playbin"], env=desktop.env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)  # builds GStreamer's plugin registry once
        bench = Bench(args, desktop, files)
        try:
            for r in range(args.rounds):
                print(f"round {r + 1} of {args.rounds} ({time.monotonic() - began:.0f} s)", flush=True)
                bench.round(r)
            print(f"waiting for {args.ticks} ticks of the timer", flush=True)
            ticks.wait(args.ticks + 60)
        finally:
            bench.capture.stop()
            if ticks.poll() is None:
                ticks.terminate()
                ticks.wait()
        with open(tick_out) as f:
            for line in f:
                if line.startswith("tick") and f"k={args.ticks} " in line + " ":
                    bench.add("tick", "ours", abs(float(line.split("error_ms=")[1])))
        text = report.markdown(bench.results, machine(), args, time.monotonic() - began,
                               files)
    print(text)
    with open(args.out, "w") as f:
        f.write(text)
    print(f"written to {args.out}")


if __name__ == "__main__":
    main()
