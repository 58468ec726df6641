"""Sine-tone soundtracks, and how loud each tone is in a stretch of the capture.

The fixtures are MP3 files of one steady sine each, amplitude AMPLITUDE of full scale, so that
which track sounds is told by which frequency is there. A tone's level is its amplitude as a
fraction of full scale, from one DFT bin under a Hann window: about AMPLITUDE while its track
plays, about 0 otherwise. Windows are short (50 ms) so that an onset is placed to within one.

A window of the capture that holds fewer than half the samples it spans (the capture's clock
jumped over it, after a stall of the recording) tells nothing: its level is 0, not heard.
"""

import math
import os
import subprocess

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
