"""What a listener hears: a recording of the null sink's monitor, mono at 8 kHz, with every
sample placed on the clock of time.monotonic().

Sample n was heard at t0 + n / RATE, where t0 is taken from the arrival of the data: a block
that arrives at time a and ends with sample n says t0 <= a - n / RATE, and the least of these
bounds is the estimate. The null sink's sample clock is not quite the system's: while a stream
asks it for its lowest latency it mixes in blocks of half a millisecond and runs about 0.1 %
fast (a whole second makes up 1.001 s of samples), which over the minutes of a long run adds
up to a tenth of a second. So t0 is estimated anew for each second of samples, from the blocks
that end in it. The null sink mixes up to one block (at most 20 ms, the latency asked for here)
ahead of its clock, so a moment read off the capture is right to about 20 ms, more often early
than late.
"""

import array
import os
import subprocess
import sys
import threading
import time

from ambrixtest.processes import end_process

RATE = 8000
BYTES_PER_SAMPLE = 2


class CaptureError(Exception):
    pass


class MonitorCapture:
    def __init__(self, desktop):
        """Records `desktop`'s sink; the recording is kept in its folder as monitor.raw."""
        if sys.byteorder != "little":
            raise CaptureError("the capture is read as s16le on a little-endian host")
        self._begin()
        self._file = open(os.path.join(desktop.workdir, "monitor.raw"), "wb")
        with open(os.path.join(desktop.workdir, "parec.log"), "wb") as log:
            self.proc = subprocess.Popen(
                ["parec", f"--device={desktop.pulse.SINK}.monitor", f"--rate={RATE}",
                 "--channels=1", "--format=s16le", "--raw", "--latency-msec=20"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                env=desktop.env(), start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        # The first block shows that the stream runs and fixes t0 roughly.
        if not self.wait_until(time.monotonic(), timeout=10.0):
            self.stop()
            raise CaptureError("no audio arrived from the sink's monitor (see parec.log)")

    def _begin(self):
        """An empty recording."""
        self._samples = array.array("h")
        self._pending = b""
        self._t0 = []   # t0 for samples [k * RATE, (k + 1) * RATE)
        self._cond = threading.Condition()
        self._ended = False

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            chunk = os.read(fd, 4096)
            now = time.monotonic()
            if not chunk:
                break
            self._file.write(chunk)
            self._take(chunk, now)
        with self._cond:
            self._ended = True
            self._cond.notify_all()

    def _take(self, chunk, now):
        """Adds a block of the recording (s16le bytes) that arrived at moment `now`."""
        with self._cond:
            data = self._pending + chunk
            whole = len(data) - len(data) % BYTES_PER_SAMPLE
            self._samples.frombytes(data[:whole])
            self._pending = data[whole:]
            n = len(self._samples)
            bound = now - n / RATE
            second = max(0, n - 1) // RATE
            while len(self._t0) <= second:
                self._t0.append(bound)
            self._t0[second] = min(self._t0[second], bound)
            self._cond.notify_all()

    def _time(self, n):
        return self._t0[min(n // RATE, len(self._t0) - 1)] + n / RATE

    def _index(self, t):
        """The sample heard at moment t, clamped to those recorded."""
        n = len(self._samples)
        if not self._t0 or t >= self._time(n):
            return n
        guess = max(0, round((t - self._t0[0]) * RATE))
        for _ in range(3):  # t0 moves by milliseconds from one second to the next
            guess = max(0, round((t - self._t0[min(guess // RATE, len(self._t0) - 1)]) * RATE))
        return min(guess, n)

    def start_time(self):
        """The moment the recording's first sample was heard (None before the first block)."""
        with self._cond:
            return self._time(0) if self._t0 else None

    def end_time(self):
        """The moment up to which audio has arrived (None before the first block)."""
        with self._cond:
            return self._time(len(self._samples)) if self._t0 else None

    def wait_until(self, moment, timeout):
        """Waits until the recording reaches `moment` (a time.monotonic() value); False when it
        has not after `timeout` seconds or the recorder ended."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                if self._t0 and self._time(len(self._samples)) >= moment:
                    return True
                left = deadline - time.monotonic()
                if self._ended or left <= 0:
                    return False
                self._cond.wait(left)

    def wait_for(self, predicate, timeout, step=0.05):
        """Feeds predicate(self, t) with t = the recording's end, every `step` seconds of audio,
        until it gives a true value; the moment t at which it did, None after `timeout`
        seconds."""
        deadline = time.monotonic() + timeout
        t = self.end_time()
        while time.monotonic() < deadline:
            t += step
            if not self.wait_until(t, deadline - time.monotonic()):
                return None
            if predicate(self, t):
                return t
        return None

    def samples(self, start, end):
        """The samples heard from `start` to `end` (time.monotonic() values); as many as have
        arrived, none from before the recording began."""
        with self._cond:
            first, last = self._index(start), self._index(end)
            return self._samples[first:last] if last > first else array.array("h")

    def stop(self):
        end_process(self.proc)
        self._reader.join(5.0)
        self._file.close()
