"""The Markdown table of one bench run: medians over the rounds, ratios, targets."""

import statistics
import time

SUBJECTS = ("ours", "mpg123", "play", "gst", "floor")
HEADER = ("figure", "ours", "mpg123 -o pulse", "sox play", "gst playbin", "floor: mpg123 -t",
          "ours / mpg123", "ours / floor", "target", "met")

# figure key, label, format, target text, test of ours' median (None: no target)
ROWS = [
    ("cpu_one", "CPU s per audio minute, one track", "{:.3f}", "<= 0.6 x mpg123, <= 1.3 x floor", None),
    ("cpu_steady", "CPU s per audio minute, one track, steady state", "{:.3f}", "", None),
    ("cpu_two", "CPU s per minute, both tracks playing [s]", "{:.3f}", "", None),
    ("cpu_silent_prog", "CPU s per minute, silent, track ended [p]", "{:.4f}", "", None),
    ("cpu_silent_svc", "CPU s per minute, silent, both closed [s]", "{:.4f}", "", None),
    ("switches_play", "context switches a second, one track", "{:.2f}", "<= 4", lambda v: v <= 4),
    ("switches_two", "context switches a second, both tracks [s]", "{:.2f}", "<= 6", lambda v: v <= 6),
    ("switches_silent_prog", "context switches a second, silent, track ended [p]", "{:.2f}", "<= 2",
     lambda v: v <= 2),
    ("switches_silent_svc", "context switches a second, silent, both closed [s]", "{:.2f}", "<= 2",
     lambda v: v <= 2),
    ("peak", "peak resident MB, one track", "{:.1f}", "<= 16", lambda v: v <= 16),
    ("peak_two", "peak resident MB, both tracks [s]", "{:.1f}", "<= 16", lambda v: v <= 16),
    ("start", "start to first sound, ms (ours: less the 1 s first tick)", "{:.0f}", "<= 50",
     lambda v: v <= 50),
    ("close_term", "SIGTERM to silence, ms [p]", "{:.0f}", "<= 20", lambda v: v <= 20),
    ("close_call", "close() to silence, ms [s]", "{:.0f}", "<= 20", lambda v: v <= 20),
    ("open_cbr", "open(), 4 MB CBR, ms [s]", "{:.1f}", "<= 30", lambda v: v <= 30),
    ("open_vbr", "open(), 4 MB VBR without Xing, ms [s]", "{:.1f}", "<= 30", lambda v: v <= 30),
    ("open_big", "open(), 200 MB, ms [s]", "{:.0f}", "<= 300", lambda v: v <= 300),
    ("tick", "timer: last of N ticks from start + N s, ms", "{:.1f}", "< 50", lambda v: v < 50),
]


def _median(results, key, subject):
    values = results.get((key, subject))
    return statistics.median(values) if values else None


def markdown(results, machine, args, elapsed, files):
    lines = ["| " + " | ".join(HEADER) + " |", "|" + "---|" * len(HEADER)]
    for key, label, fmt, target, test in ROWS:
        medians = {s: _median(results, key, s) for s in SUBJECTS}
        if all(v is None for v in medians.values()):
            continue
        cells = [label] + [("" if medians[s] is None else fmt.format(medians[s])) for s in SUBJECTS]
        ours = medians["ours"]
        for other in ("mpg123", "floor"):
            base = medians[other]
            cells.append(f"{ours / base:.2f}" if ours is not None and base else "")
        met = ""
        if key == "cpu_one" and ours is not None and medians["mpg123"] and medians["floor"]:
            met = "yes" if ours <= 0.6 * medians["mpg123"] and ours <= 1.3 * medians["floor"] else "no"
        elif test and ours is not None:
            met = "yes" if test(ours) else "no"
        cells += [target, met]
        lines.append("| " + " | ".join(cells) + " |")
    rounds = max((len(v) for v in results.values()), default=0)
    sizes = files["sizes"]
    notes = [
        "",
        f"Medians of {args.rounds} interleaved rounds; tracks of {args.seconds} s (64 kbit/s mono MP3"
        f" of a sine); silent windows of {args.silent} s; timer: N = {args.ticks}.",
        "[p] the program (AmbrixPrj) alone; [s] the media service alone, driven by"
        " bench/media/MediaBench.cpp with two 1 s timers ticking; no mark: every subject, same"
        " file, same null sink. CPU for one track is the whole process from exec to the end of"
        " the track (start-up included) per minute of audio; steady state: the live threads'"
        " schedstat run time over the switch-counting window; [s] rows: steady state per minute"
        " of wall time.",
        f"Open files: {sizes['cbr']} B CBR 128 kbit/s, {sizes['vbr']} B VBR -V 2 without a Xing"
        f" frame, {sizes['big']} B (copies of a CBR file); median of 5 opens each, after a first"
        " open that connects to the sound server.",
        f"Machine: {machine['cpu']}; {machine['os']}, Linux {machine['kernel']}.",
        f"Peers: {machine['peers']}.",
        f"Run {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {elapsed / 60:.1f} minutes,"
        f" up to {rounds} values per cell.",
    ]
    return "\n".join(lines + notes) + "\n"
