"""Sine-tone soundtracks, and how loud each tone is in a stretch of the capture.

The fixtures are MP3 files of one steady sine each, amplitude AMPLITUDE of full scale, so that
which track sounds is told by which frequency is there; or of a sine whose pitch steps every
STEP_SECONDS through STEP_TONES (and round again), so that where in its file a track is, is told
by which step is heard. A tone's level is its amplitude as a
fraction of full scale, from one DFT bin under a Hann window: about AMPLITUDE while its track
plays, about 0 otherwise. Windows are short (50 ms) so that an onset is placed to within one.

A window of the capture that holds fewer than half the samples it spans (the capture's clock
jumped over it, after a stall of the recording) tells nothing: its level is 0, not heard.
"""

import array
import math
import os
import subprocess
import wave

from ambrixtest.capture import RATE

FIRST_TONE = 440.0    # Hz, "Soundtrack.MP3"
SECOND_TONE = 660.0   # Hz, "Soundtrack1.MP3"
AMPLITUDE = 0.5
HEARD = 0.1           # a level above this: the tone is heard
ABSENT = 0.03         # no window above this: the tone was not played (a step of the other
                      # tone, where it starts or stops, spreads up to about 0.012 over the band)
SILENT = 0.01         # a level below this: nothing of the tone is left (-34 dB under it)
WINDOW = 0.05         # seconds
ENOUGH = 0.5          # the share of a window's samples the capture must hold for its level
STEP_SECONDS = 1.0
STEP_TONES = tuple(800 + 100 * k for k in range(20))   # Hz; whole cycles in a step, so a
                                                        # step starts where the last one ended
STEP_HEARD = AMPLITUDE / 2   # a step is heard where it is the loudest and above this


def make_tone_wav(path, frequency, seconds):
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", path,
                    "synth", str(seconds), "sine", str(frequency), "vol", str(AMPLITUDE)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_tone_mp3(path, frequency, seconds, kbps=64):
    """Writes an MP3 file holding `seconds` of a sine at `frequency` (sox makes it, lame
    encodes it at `kbps`)."""
    wav = path + ".wav"
    make_tone_wav(wav, frequency, seconds)
    subprocess.run(["lame", "--quiet", "-m", "m", "-b", str(kbps), wav, path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.remove(wav)


def make_stepped_mp3(path, seconds, kbps=64):
    """Writes an MP3 file holding `seconds` of a sine whose pitch steps through STEP_TONES,
    one every STEP_SECONDS, round and round (lame encodes it at `kbps`)."""
    rate = 22050
    per_step = round(STEP_SECONDS * rate)
    cycle = array.array("h")
    for f in STEP_TONES:
        cycle.extend(round(AMPLITUDE * 32767 * math.sin(2 * math.pi * f * i / rate))
                     for i in range(per_step))
    total = round(seconds * rate)
    samples = cycle * (total // len(cycle) + 1)
    wav = path + ".wav"
    with wave.open(wav, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples[:total].tobytes())
    subprocess.run(["lame", "--quiet", "-m", "m", "-b", str(kbps), wav, path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.remove(wav)


_tables = {}


def _table(frequency, n):
    key = (frequency, n)
    if key not in _tables:
        hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / n) for i in range(n)]
        w = 2 * math.pi * frequency / RATE
        cos = [h * math.cos(w * i) for i, h in enumerate(hann)]
        sin = [h * math.sin(w * i) for i, h in enumerate(hann)]
        _tables[key] = (cos, sin, sum(hann))
    return _tables[key]


def level(samples, frequency):
    """The amplitude of `frequency` in `samples`, as a fraction of full scale; 0 for fewer
    samples than one period of it (or two) spans, which cannot show a tone."""
    n = len(samples)
    if n < max(2, RATE / frequency):
        return 0.0
    cos, sin, gain = _table(frequency, n)
    re = math.fsum(map(float.__mul__, cos, map(float, samples)))
    im = math.fsum(map(float.__mul__, sin, map(float, samples)))
    return 2.0 * math.hypot(re, im) / gain / 32768.0


def rms(samples):
    if len(samples) == 0:
        return 0.0
    return math.sqrt(math.fsum(float(s) * s for s in samples) / len(samples)) / 32768.0


def window_level(capture, frequency, start, end):
    """The level of `frequency` in what the capture heard from `start` to `end`; 0 (not heard)
    when it holds fewer than ENOUGH of the samples of that stretch."""
    samples = capture.samples(start, end)
    if len(samples) < ENOUGH * (end - start) * RATE:
        return 0.0
    return level(samples, frequency)


def levels(capture, frequency, start, end, window=WINDOW):
    """[(t, level)] for consecutive windows [t, t + window) from `start` to `end`."""
    out = []
    t = start
    while t + window <= end + 1e-9:
        out.append((t, window_level(capture, frequency, t, t + window)))
        t += window
    return out


def onset(series, threshold=HEARD, hold=4):
    """The start of the first window from which the level stays above `threshold` for `hold`
    windows; None when it never does."""
    for i in range(len(series) - hold + 1):
        if all(lv > threshold for _, lv in series[i:i + hold]):
            return series[i][0]
    return None


def last_above(series, threshold=SILENT, window=WINDOW):
    """The end of the last window (of width `window`) whose level is above `threshold`; None
    when none is."""
    above = [t for t, lv in series if lv > threshold]
    return above[-1] + window if above else None


def seconds_table(capture, start, seconds, frequencies):
    """Per whole second k of `seconds` after `start`: the median level of each frequency over
    that second's 50 ms windows, as {k: {frequency: level}}. The median stands up to a short
    glitch in either direction, so that a second counts as the state it was in for most of it."""
    table = {}
    for k in range(seconds):
        row = {}
        for f in frequencies:
            lv = sorted(v for _, v in levels(capture, f, start + k, start + k + 1))
            row[f] = lv[len(lv) // 2] if lv else 0.0
        table[k] = row
    return table


def heard(capture, t, frequency=FIRST_TONE):
    """Whether `frequency` sounds in the window that ends at moment t (a predicate for
    MonitorCapture.wait_for)."""
    return window_level(capture, frequency, t - WINDOW, t) > HEARD


def wait_heard(capture, timeout, frequency=FIRST_TONE):
    """The moment the capture first holds `frequency`, waiting up to `timeout` seconds of
    audio; None when it does not come."""
    return capture.wait_for(lambda cap, t: heard(cap, t, frequency), timeout)


def step_runs(capture, start, end, window=WINDOW):
    """The steps of a stepped track heard from `start` to `end`: [(step, begin, end)] for each
    stretch of consecutive windows whose loudest step tone is the same and above STEP_HEARD. A
    window where none is, or a change of step, lies between two runs."""
    runs = []
    t = start
    while t + window <= end + 1e-9:
        samples = capture.samples(t, t + window)
        if len(samples) >= ENOUGH * window * RATE:
            lv, step = max((level(samples, f), k) for k, f in enumerate(STEP_TONES))
            if lv > STEP_HEARD:
                if runs and runs[-1][0] == step and abs(runs[-1][2] - t) < 1e-6:
                    runs[-1] = (step, runs[-1][1], t + window)
                else:
                    runs.append((step, t, t + window))
        t += window
    return runs


def _follows(before, after, window=WINDOW):
    """Whether run `after` is the step after run `before`, begun at that step's start (one
    window at the edge, holding both steps, may lie between them)."""
    return (after[0] == (before[0] + 1) % len(STEP_TONES)
            and after[1] <= before[2] + window + 1e-6)


def heard_until(runs):
    """Where in its file (in seconds, within one round of the steps) the last run of `runs`
    ended, counted from its step's start, which is where it began when it follows the run of
    the step before; None otherwise."""
    if len(runs) < 2 or not _follows(runs[-2], runs[-1]):
        return None
    step, begin, end = runs[-1]
    return step * STEP_SECONDS + (end - begin)


def heard_from(runs):
    """Where in its file (in seconds, within one round of the steps) the first run of `runs`
    began, counted back from the start of the step after it; None when the second run is not
    that step, begun at once."""
    if len(runs) < 2 or not _follows(runs[0], runs[1]):
        return None
    return runs[1][0] * STEP_SECONDS - (runs[1][1] - runs[0][1])


def file_distance(a, b):
    """b - a for two places in a stepped track, the shorter way round its round of steps."""
    round_trip = len(STEP_TONES) * STEP_SECONDS
    return (b - a + round_trip / 2) % round_trip - round_trip / 2
