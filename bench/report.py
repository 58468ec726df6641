"""The Markdown table of one bench run: medians over the rounds, ratios, targets."""

import statistics
import time


SUBJECTS = ("ours", "mpg123", "play", "gst", "paplay", "pwplay", "floor", "paced")
FLOORS = ("floor", "paced")
HEADER = ("figure", "ours", "mpg123 -o pulse", "sox play", "gst playbin", "paplay (WAV)",
          "pw-play (WAV, PipeWire's API)", "floor: mpg123 -t",
          "paced floor: 1 s a second", "ours / mpg123", "ours / floor", "ours / paced floor",
          "target", "met")
KINDS = {"mono22": "64 kbit/s mono 22.05 kHz", "hi48": "320 kbit/s 48 kHz", "vbr0": "VBR -V 0"}


def _rows():
    """figure key, label, format, the floor's figure (for the ratio), target text, test of ours'
    median against the medians of the row (None: no target)."""
    def whole(m, f):
        return m["ours"] <= 1.5 * f
    rows = []
    for prefix, name in (("", ""), ("pw_", "PipeWire: ")):
        rows += [
            (prefix + "cpu_steady", f"{name}client CPU s per audio minute, playing", "{:.3f}",
             prefix + "cpu_steady", "", None),
            # No target on PipeWire: its graph runs on its own clock, one cycle per quantum
            # whatever a client's buffer, so what it costs is set there, not by the client.
            (prefix + "whole_steady", f"{name}client + sound server CPU s per audio minute,"
             " playing", "{:.3f}", prefix + "cpu_steady", "" if prefix else "<= 1.5 x floor",
             None if prefix else whole),
            (prefix + "fixed_cpu", f"{name}start and end: client CPU ms a run", "{:.1f}",
             prefix + "fixed_cpu", "", None),
            (prefix + "fixed_whole", f"{name}start and end: client + sound server CPU ms a run",
             "{:.1f}", prefix + "fixed_cpu", "", None),
        ]
    rows += [
        # What playing costs the server beyond the client, from the two rows above; the target
        # is here, as on the client's, not on the exec-to-exit row below, which holds a start.
        ("server_steady", "sound server CPU s per audio minute caused by it, playing", "{:.3f}",
         None, "<= paplay", lambda m, f: m["paplay"] is not None and m["ours"] <= m["paplay"]),
        ("cpu_one", "client CPU s per audio minute, one track, exec to exit", "{:.3f}", "cpu_one",
         "", None),
        ("server_cpu", "sound server CPU s per audio minute caused by it", "{:.3f}", None,
         "", None),
        ("sink_latency", "sink's configured latency under the stream, ms", "{:.0f}", None, "",
         None),
        ("whole_cpu", "client + sound server CPU s per audio minute, exec to exit", "{:.3f}",
         "cpu_one", "", None),
        ("x_cpu", "X server CPU s per audio minute caused by it", "{:.4f}", None, "", None),
        ("server_switches", "sound server context switches a second caused by it", "{:.1f}", None,
         "", None),
        ("switches_play", "client context switches a second, one track", "{:.2f}", None, "<= 4",
         lambda m, f: m["ours"] <= 4),
        ("pss", "PSS MB, one track", "{:.2f}", None, "<= mpg123",
         lambda m, f: m["mpg123"] is not None and m["ours"] <= m["mpg123"]),
        ("server_memory", "sound server's private memory MB added while it plays", "{:.2f}", None,
         "", None),
        ("peak", "peak resident MB, one track", "{:.1f}", None, "<= 16", lambda m, f: m["ours"] <= 16),
        ("libs", "shared objects mapped", "{:.0f}", None, "", None),
    ]
    for kind, label in KINDS.items():
        rows += [
            ("cpu_one_" + kind, f"client CPU s per audio minute, {label}", "{:.3f}",
             "cpu_one_" + kind, "", None),
            ("server_cpu_" + kind, f"sound server CPU s per audio minute, {label}", "{:.3f}", None,
             "", None),
            ("whole_cpu_" + kind, f"client + sound server, {label}", "{:.3f}", "cpu_one_" + kind,
             "<= 1.5 x floor", whole),
        ]
    rows += [
        ("cpu_two", "client CPU s per minute, both tracks playing [s]", "{:.3f}", None, "", None),
        ("server_cpu_two", "sound server CPU s per minute, both tracks [s]", "{:.3f}", None, "", None),
        ("switches_two", "client context switches a second, both tracks [s]", "{:.2f}", None,
         "<= 6", lambda m, f: m["ours"] <= 6),
        ("pss_two", "PSS MB, both tracks [s]", "{:.2f}", None, "", None),
        ("peak_two", "peak resident MB, both tracks [s]", "{:.1f}", None, "<= 16",
         lambda m, f: m["ours"] <= 16),
        ("cpu_silent_svc", "client CPU s per minute, silent, both timers [s]", "{:.4f}", None, "",
         None),
        ("server_cpu_silent", "sound server CPU s per minute, silent [s]", "{:.4f}", None, "", None),
        ("switches_silent_svc", "client context switches a second, silent [s]", "{:.2f}", None,
         "<= 2", lambda m, f: m["ours"] <= 2),
        ("startup", "start-up: CPU ms from exec to the first X request (floor: /bin/true) [p]",
         "{:.1f}", None, "<= 5",
         lambda m, f: m["ours"] <= 5),
        ("start", "start to first sound, ms (ours: less the 1 s first tick)", "{:.0f}", None,
         "<= 50", lambda m, f: m["ours"] <= 50),
        ("close_term", "SIGTERM to silence, ms [p]", "{:.0f}", None, "<= 20",
         lambda m, f: m["ours"] <= 20),
        ("close_call", "close() to silence, ms [s]", "{:.0f}", None, "<= 20",
         lambda m, f: m["ours"] <= 20),
        ("open_cbr", "open(), 4 MB CBR, ms [s]", "{:.1f}", None, "<= 30", lambda m, f: m["ours"] <= 30),
        ("open_vbr", "open(), 4 MB VBR without Xing, ms [s]", "{:.1f}", None, "<= 30",
         lambda m, f: m["ours"] <= 30),
        ("open_mid", "open(), 50 MB, ms [s]", "{:.0f}", None, "<= 100", lambda m, f: m["ours"] <= 100),
        ("open_big", "open(), 200 MB, ms [s]", "{:.0f}", None, "<= 300", lambda m, f: m["ours"] <= 300),
        ("tick", "timer: last of N ticks from start + N s, ms", "{:.1f}", None, "< 50",
         lambda m, f: m["ours"] < 50),
    ]
    # PipeWire, same runs for ours, mpg123 and paplay (through its pulse service) and pw-play.
    rows += [
        ("pw_cpu_one", "PipeWire: client CPU s per audio minute, exec to exit", "{:.3f}",
         "pw_cpu_one", "", None),
        ("pw_server_steady", "PipeWire: server CPU s per audio minute caused by it, playing",
         "{:.3f}", None, "", None),
        ("pw_server_cpu", "PipeWire: server CPU s per audio minute caused by it", "{:.3f}", None, "",
         None),
        ("pw_whole_cpu", "PipeWire: client + server, exec to exit", "{:.3f}", "pw_cpu_one", "",
         None),
        ("pw_server_switches", "PipeWire: server context switches a second caused by it", "{:.1f}",
         None, "", None),
        ("pw_switches_play", "PipeWire: client context switches a second, one track", "{:.2f}",
         None, "", None),
        ("pw_pss", "PipeWire: PSS MB", "{:.2f}", None, "", None),
        ("pw_start", "PipeWire: start to first sound, ms", "{:.0f}", None, "<= 50",
         lambda m, f: m["ours"] <= 50),
        ("pw_close_term", "PipeWire: SIGTERM to silence, ms", "{:.0f}", None, "<= 20",
         lambda m, f: m["ours"] <= 20),
    ]
    return rows


ROWS = _rows()


def median(results, key, subject):
    values = results.get((key, subject))
    return statistics.median(values) if values else None


def steady(results, seconds, short):
    """Parts each subject's CPU a minute of a track of `seconds` (cpu_one, whole_cpu) and of one
    of `short` seconds, the same but for its length (*_short), into what a minute of playing
    costs and what a start and an end cost once: the slope and the intercept of the line
    through the two medians, taken back to whole runs. A user pays the start once a session and
    the minutes for as long as it plays. The floors have no server: their client is their whole."""
    minutes = (seconds - short) / 60
    for prefix in ("", "pw_"):
        for per_run, per_minute, fixed in (("cpu_one", "cpu_steady", "fixed_cpu"),
                                           ("whole_cpu", "whole_steady", "fixed_whole")):
            for subject in SUBJECTS:
                key = "cpu_one" if subject in FLOORS else per_run
                long_run = median(results, prefix + key, subject)
                short_run = median(results, prefix + key + "_short", subject)
                if long_run is None or short_run is None or minutes <= 0:
                    continue
                long_run, short_run = long_run * seconds / 60, short_run * short / 60
                slope = (long_run - short_run) / minutes
                results[(prefix + per_minute, subject)] = [slope]
                results[(prefix + fixed, subject)] = [(short_run - slope * short / 60) * 1000]
        for subject in SUBJECTS:
            client = results.get((prefix + "cpu_steady", subject))
            whole = results.get((prefix + "whole_steady", subject))
            if client and whole and subject not in FLOORS:
                results[(prefix + "server_steady", subject)] = [whole[0] - client[0]]


def markdown(results, machine, args, elapsed, files):
    lines = ["| " + " | ".join(HEADER) + " |", "|" + "---|" * len(HEADER)]
    for key, label, fmt, floor_key, target, test in ROWS:
        medians = {s: median(results, key, s) for s in SUBJECTS}
        if floor_key:
            for floor in FLOORS:
                medians[floor] = median(results, floor_key, floor)
        if all(medians[s] is None for s in SUBJECTS if s not in FLOORS):
            continue
        cells = [label] + [("" if medians[s] is None else fmt.format(medians[s])) for s in SUBJECTS]
        ours = medians["ours"]
        for other in ("mpg123",) + FLOORS:
            base = medians[other]
            cells.append(f"{ours / base:.2f}" if ours is not None and base else "")
        met = ""
        if test and ours is not None and (floor_key is None or medians["floor"]):
            met = "yes" if test(medians, medians["floor"]) else "no"
        cells += [target, met]
        lines.append("| " + " | ".join(cells) + " |")
    rounds = max((len(v) for v in results.values()), default=0)
    idle = []
    for prefix, name in (("", "PulseAudio"), ("pw_", "PipeWire (pipewire + pipewire-pulse +"
                                                      " wireplumber)")):
        cpu = median(results, prefix + "idle_server_cpu", "server")
        sw = median(results, prefix + "idle_server_switches", "server")
        if cpu is not None:
            idle.append(f"{name} {cpu:.4f} CPU s a minute and {sw:.1f} switches a second")
    sizes = files.get("sizes") or {}
    notes = [
        "",
        f"Medians of {args.rounds} interleaved rounds; tracks of {args.seconds} s (MP3, pink noise"
        " under a tone; one track: 128 kbit/s CBR, 44.1 kHz stereo); silent windows of"
        f" {args.silent} s; timer: N = {args.ticks}.",
        "[p] the program (AmbrixPrj) alone; [s] the media service alone, driven by"
        " bench/media/MediaBench.cpp with two 1 s timers ticking; no mark: every subject, same"
        " file, same null sink. Client CPU: user + system time of the whole process, exec to"
        " exit, from wait4, for every subject alike (the program is ended by SIGTERM"
        " 0.5 s after its track's end); \"playing\" and \"start and end\" part it by a second"
        f" run of every subject on a track of {args.short} s, the same but for its length: the"
        " cost a minute is the difference of the two runs over the difference of their lengths,"
        " start and end what is left of the short run;"
        " switches and memory: read in the middle of the track. Sound server and X server: their own counters (schedstat, status) over"
        " the same run, less their idle rate measured in the same round. No recorder runs while"
        " costs are timed; start and close times come from runs of their own, with one.",
        "Servers' idle rates, subtracted: " + ("; ".join(idle) or "not measured") + ".",
        ("Open files: " + ", ".join(f"{k} {v} B" for k, v in sizes.items()) + "; median of 5 opens"
         " each, after a first open that connects to the sound server.") if sizes else "",
        f"Machine: {machine['cpu']}; {machine['os']}, Linux {machine['kernel']}.",
        f"Peers and servers: {machine['peers']}.",
        f"Run {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {elapsed / 60:.1f} minutes,"
        f" up to {rounds} values per cell.",
    ]
    return "\n".join(lines + notes) + "\n"


BEGIN = "<!-- the table from here to its end mark is written by bench/run.py -->"
END = "<!-- end of the table written by bench/run.py -->"


def update_readme(path, text):
    """Puts `text` between the README's two marks; False when they are not there."""
    with open(path) as f:
        readme = f.read()
    first, last = readme.find(BEGIN), readme.find(END)
    if first < 0 or last < first:
        return False
    with open(path, "w") as f:
        f.write(readme[:first + len(BEGIN)] + "\n\n" + text + "\n" + readme[last:])
    return True
