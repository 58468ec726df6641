#!/usr/bin/env python3
"""The capture's clock and the tone levels read off it, on recordings fed block by block with
the arrival times a stalled recorder gives: a window that the capture's clock jumped over holds
too few samples to tell a tone and counts as not heard, and wait_for gives the moment its
predicate came true. And the checks the scripts make of a recording (ambrixtest.sound_checks):
silence after the exit, a tone that begins in time. No server is needed: the blocks are made
here."""

import array
import math
import threading
import time
import unittest

from ambrixtest import tones
from ambrixtest.capture import RATE, MonitorCapture
from ambrixtest.checks import Checks
from ambrixtest.sound_checks import check_silent_after, check_tone_begins

BLOCK = 160  # samples: the recorder's 20 ms blocks


class FedCapture(MonitorCapture):
    """A MonitorCapture whose blocks come from the test, not from parec."""

    def __init__(self):  # the recorder is not started
        self._begin()
        self.asked_end = threading.Event()  # set once end_time() has been asked

    def end_time(self):
        try:
            return super().end_time()
        finally:
            self.asked_end.set()

    def feed(self, samples, arrived):
        """Adds `samples` as one block that arrived at moment `arrived`."""
        self._take(array.array("h", samples).tobytes(), arrived)


def tone(n, frequency=tones.FIRST_TONE, start=0):
    return [round(tones.AMPLITUDE * 32767 * math.sin(2 * math.pi * frequency * (start + i) / RATE))
            for i in range(n)]


def feed_steady(capture, samples, t0, first=0):
    """Feeds `samples` (sample `first` on) in blocks, each arriving as its last sample plays,
    sample i heard at t0 + i / RATE."""
    for at in range(0, len(samples), BLOCK):
        block = samples[at:at + BLOCK]
        end = first + at + len(block)
        capture.feed(block, t0 + end / RATE)


class LevelTest(unittest.TestCase):
    def test_short_stretches_are_not_heard_and_never_fail(self):
        # (samples, frequency, heard): fewer samples than one period holds tell nothing.
        cases = [(0, tones.FIRST_TONE, False), (1, tones.FIRST_TONE, False),
                 (2, tones.FIRST_TONE, False), (18, tones.FIRST_TONE, False),
                 (1, 3999.0, False), (2, 3999.0, False),
                 (int(tones.WINDOW * RATE), tones.FIRST_TONE, True)]
        for n, frequency, heard in cases:
            with self.subTest(n=n, frequency=frequency):
                level = tones.level(tone(n, frequency), frequency)
                self.assertEqual(level > tones.HEARD, heard, level)

    def test_a_steady_tone_has_its_amplitude(self):
        level = tones.level(tone(int(tones.WINDOW * RATE)), tones.FIRST_TONE)
        self.assertAlmostEqual(level, tones.AMPLITUDE, delta=0.02)


def stalled(stall):
    """One second of tone recorded steadily, then a stall: the next block arrives `stall` late,
    which starts the next second's clock that much later. The capture's time then jumps back
    at the end of the first second, and a window across it holds the samples of its length
    less the stall: as few as one. The recording and the moment of the jump."""
    t0 = time.monotonic()
    capture = FedCapture()
    samples = tone(2 * RATE)
    feed_steady(capture, samples[:RATE], t0)
    feed_steady(capture, samples[RATE:], t0 + stall, first=RATE)
    return capture, t0 + 1.0


class StalledCaptureTest(unittest.TestCase):
    STALLS = (tones.WINDOW - 1 / RATE, 0.01 - 1 / RATE, 0.3)  # seconds

    def test_windows_across_a_stall_never_fail_and_short_ones_are_not_heard(self):
        counts = set()
        for stall in self.STALLS:
            capture, jump = stalled(stall)
            for window in (tones.WINDOW, 0.01):
                with self.subTest(stall=stall, window=window):
                    # A window at every tenth of a millisecond across the jump.
                    for k in range(round((stall + 2 * window) * 10000)):
                        start = jump - window + k / 10000
                        n = len(capture.samples(start, start + window))
                        counts.add(n)
                        [(_, level)] = tones.levels(capture, tones.FIRST_TONE, start,
                                                    start + window, window=window)
                        if n < tones.ENOUGH * window * RATE:
                            self.assertEqual(level, 0.0, f"{n} samples at {start - jump:+.4f} s")
        self.assertIn(1, counts, "no window of a single sample: the stalls show nothing")

    def test_the_tone_either_side_of_a_stall_is_heard(self):
        capture, jump = stalled(0.3)
        self.assertTrue(tones.heard(capture, jump - 0.1))
        self.assertTrue(tones.heard(capture, jump + 0.5))


class WaitForTest(unittest.TestCase):
    def test_wait_for_gives_the_moment_the_tone_is_heard(self):
        t0 = time.monotonic()
        capture = FedCapture()
        silence = RATE // 2
        feed_steady(capture, [0] * silence, t0)

        def play_tone():
            # Once wait_for has taken the recording's end, from which it listens.
            if capture.asked_end.wait(5.0):
                feed_steady(capture, tone(RATE, start=silence), t0, first=silence)

        feeder = threading.Thread(target=play_tone)
        feeder.start()
        try:
            moment = capture.wait_for(tones.heard, timeout=5.0)
        finally:
            capture.asked_end.set()
            feeder.join()
        onset = t0 + silence / RATE
        self.assertIsInstance(moment, float)
        self.assertGreaterEqual(moment, onset)
        self.assertLessEqual(moment, onset + 2 * tones.WINDOW)

    def test_wait_for_gives_none_when_the_recording_ends_first(self):
        capture = FedCapture()
        feed_steady(capture, [0] * RATE, time.monotonic())
        with capture._cond:
            capture._ended = True
        self.assertIsNone(capture.wait_for(tones.heard, timeout=1.0))


HUM = "hum"   # a part of the recording that is a hum far below a tone's level (-50 dB)


def recorded(parts, t0):
    """A finished recording of `parts`, [(seconds, frequency, None for silence, or HUM)] one
    after the other from moment t0, all of it arrived."""
    capture = FedCapture()
    first = 0
    for seconds, what in parts:
        n = round(seconds * RATE)
        if what is None:
            samples = [0] * n
        elif what == HUM:
            samples = [100 if i % 2 else -100 for i in range(n)]
        else:
            samples = tone(n, what, first)
        feed_steady(capture, samples, t0, first)
        first += n
    with capture._cond:
        capture._ended = True
    return capture


class SoundChecksTest(unittest.TestCase):
    def test_silence_after_the_exit_is_whole_silence(self):
        # (after the exit at 2 s: what the recording holds, whether it is silence from 0.5 s on
        # for 1 s). A tone that comes back, or a recording that stops at the exit, is not.
        cases = [("silence", [(2.0, tones.FIRST_TONE), (2.0, None)], True),
                 ("tone into the allowance", [(2.3, tones.FIRST_TONE), (1.7, None)], True),
                 ("tone that goes on", [(4.0, tones.FIRST_TONE)], False),
                 ("tone that comes back", [(2.0, tones.FIRST_TONE), (0.9, None),
                                           (0.2, tones.SECOND_TONE), (0.9, None)], False),
                 ("a faint hum", [(2.0, tones.FIRST_TONE), (2.0, HUM)], True),
                 ("recording that stops at the exit", [(2.0, tones.FIRST_TONE)], False),
                 ("recording that stops within", [(2.0, tones.FIRST_TONE), (0.8, None)], False)]
        for name, parts, silent in cases:
            with self.subTest(name):
                t0 = time.monotonic() - 10.0
                capture = recorded(parts, t0)
                checks = Checks()
                got = check_silent_after(checks, capture, t0 + 2.0, allowance=0.5, span=1.0)
                self.assertEqual(got, silent)
                self.assertEqual((checks.passed, checks.failed), (1, 0) if silent else (0, 1))

    def test_a_tone_begins_in_time_or_the_check_fails(self):
        # (its onset after the moment, the bound): the onset is placed to a window.
        for begins, within, in_time in [(1.2, 2.5, True), (1.2, 1.0, False), (None, 2.5, False)]:
            with self.subTest(begins=begins, within=within):
                t0 = time.monotonic() - 10.0
                parts = ([(begins, None), (4.0, tones.FIRST_TONE)] if begins is not None
                         else [(5.0, None)])
                checks = Checks()
                onset = check_tone_begins(checks, recorded(parts, t0), t0, within, "in time")
                self.assertEqual((checks.passed, checks.failed), (1, 0) if in_time else (0, 1))
                if in_time:
                    self.assertAlmostEqual(onset - t0, begins, delta=tones.WINDOW)
                else:
                    self.assertIsNone(onset)


if __name__ == "__main__":
    unittest.main()
