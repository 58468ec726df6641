#!/usr/bin/python3
"""Which stream buffer and request sizes cost the whole machine least: the program built with
each pair, measured as bench/run.py measures it (client CPU by wait4, the sound server's counters
less its idle rate, no recorder while timing; start and close heard on the monitor in runs of
their own), interleaved over rounds. Prints a Markdown table (also written to --out).

    sudo bench/buffers.py [--rounds 3] [--seconds 30] [--sizes 2500/1000,4000/1000]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

from ambrixtest.capture import MonitorCapture  # noqa: E402

import fixtures  # noqa: E402
import run  # noqa: E402  (bench/run.py)

SIZES = "2500/1000,3000/1000,4000/1000,4000/2000,6000/2000"
COLUMNS = [("cpu_one", "client CPU s / audio min", "{:.3f}"),
           ("server_cpu", "server CPU s / audio min", "{:.3f}"),
           ("whole_cpu", "client + server", "{:.3f}"),
           ("server_switches", "server switches / s", "{:.1f}"),
           ("switches_play", "client switches / s", "{:.2f}"),
           ("pss", "PSS MB", "{:.2f}"),
           ("server_memory", "server private memory growth MB", "{:.2f}"),
           ("start", "first sound after the tick, ms", "{:.0f}"),
           ("close_term", "SIGTERM to silence, ms", "{:.0f}")]

def build(buffer_ms, request_ms, jobs):
    folder = os.path.join(REPO, f"build-bench-buffer-{buffer_ms}-{request_ms}")
    flags = f"-DAMBRIX_PULSE_BUFFER_MS={buffer_ms} -DAMBRIX_PULSE_REQUEST_MS={request_ms}"
    subprocess.run(["cmake", "-S", REPO, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                    "-DAMBRIX_TESTS=OFF", "-DCMAKE_CXX_FLAGS=" + flags],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "-j", str(jobs), "--target", "AmbrixPrj"],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, "AmbrixPrj")

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--sizes", default=SIZES, help="buffer/request in ms, comma-separated")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--out", default=os.path.join(HERE, "buffers.md"))
    args = parser.parse_args()
    sizes = [tuple(int(x) for x in pair.split("/")) for pair in args.sizes.split(",")]
    programs = {f"{b}/{r}": build(b, r, args.jobs) for b, r in sizes}
    args.silent = 0
    began = time.monotonic()
    with run.Desktop(run.Checks()) as desktop:
        files = fixtures.make(desktop.workdir, args.seconds, scaling=False)
        bench = run.Bench(args, desktop, files)
        labels = list(programs)
        for number in range(args.rounds):
            print(f"round {number + 1} of {args.rounds} ({time.monotonic() - began:.0f} s)", flush=True)
            bench.prefix = ""
            bench.measure_idle()
            shift = number % len(labels)
            order = labels[shift:] + labels[:shift]
            for label in order:
                bench.prefix, args.program = label + " ", programs[label]
                bench.cost("ours")
            bench.capture = MonitorCapture(desktop)
            try:
                for label in order:
                    bench.prefix, args.program = label + " ", programs[label]
                    bench.latency("ours")
            finally:
                bench.capture.stop()
                bench.capture = None
    lines = ["| buffer / request, ms | " + " | ".join(c[1] for c in COLUMNS) + " |",
             "|" + "---|" * (len(COLUMNS) + 1)]
    for label in labels:
        cells = [label]
        for key, _, fmt in COLUMNS:
            values = bench.results.get((label + " " + key, "ours"))
            cells.append(fmt.format(statistics.median(values)) if values else "")
        lines.append("| " + " | ".join(cells) + " |")
    text = "\n".join(lines) + (
        f"\n\nMedians of {args.rounds} interleaved rounds, {args.seconds} s track (128 kbit/s,"
        f" 44.1 kHz stereo), PulseAudio null sink; run {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}."
        " CPU from exec to exit: each row holds the same start and end (about 20 ms of client"
        " CPU a run), so the differences between rows are what the sizes change.\n")
    print(text)
    with open(args.out, "w") as f:
        f.write(text)

if __name__ == "__main__":
    main()
