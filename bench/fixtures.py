"""The files every subject plays or opens, made here with sox and lame."""

import os
import shutil
import subprocess

MIB = 1024 * 1024
OPEN_SIZE = 4 * MIB      # the two middle-sized files
OPEN_COPIES = {"mid": 12, "big": 50}  # the larger files: copies of a CBR file without a tag frame
OPENED = ("cbr", "vbr", "mid", "big")

# The played track: what the figures "one track" are for.
TRACK = ["--cbr", "-b", "128"]
# Other kinds of file, each played by the program and decoded by the floor.
SCALING = {
    "mono22": (22050, 1, ["--cbr", "-b", "64", "-m", "m"]),
    "hi48": (48000, 2, ["--cbr", "-b", "320"]),
    "vbr0": (44100, 2, ["-V", "0"]),
}


def _noise_wav(path, seconds, rate=44100, channels=2, tone=440):
    # Music-like load for the encoder: pink noise under a tone, loud enough to be heard on the
    # monitor from its first sample.
    remix = ["remix", "1,2", "1,2"] if channels == 2 else ["remix", "1,2"]
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", path, "synth",
                    str(seconds), "pinknoise", "sine", str(tone), *remix, "vol", "0.3"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _lame(wav, mp3, options):
    subprocess.run(["lame", "--quiet", *options, wav, mp3], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _encoded(path, seconds, options, rate=44100, channels=2, tone=440, keep_wav=False):
    """The MP3 file `path`; with `keep_wav`, the WAV it was made from stays beside it as
    `path` + ".wav", for paplay, which plays WAV files alone."""
    wav = path + ".wav"
    _noise_wav(wav, seconds, rate, channels, tone)
    _lame(wav, path, options)
    if not keep_wav:
        os.remove(wav)
    return path


def _sized(folder, name, options):
    """An MP3 of about OPEN_SIZE bytes: the length is found from a 20 s sample's rate."""
    mp3 = _encoded(os.path.join(folder, name), 20, options)
    return _encoded(mp3, max(1, round(20 * OPEN_SIZE / os.path.getsize(mp3))), options)


def _program_folder(workdir, name, first, second):
    """A folder the program starts in, with its two tracks."""
    folder = os.path.join(workdir, name)
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(first, os.path.join(folder, "Soundtrack.MP3"))
    shutil.copyfile(second, os.path.join(folder, "Soundtrack1.MP3"))
    return folder


def make(workdir, seconds, scaling=True, short=None):
    """The files of a run; with `short`, also a first track that long, the same but for its
    length (files["short"], and files["short_folder"] for the program)."""
    folder = os.path.join(workdir, "files")
    os.makedirs(folder, exist_ok=True)
    files = {"first": _encoded(os.path.join(folder, "first.mp3"), seconds, TRACK, tone=440,
                               keep_wav=True),
             "second": _encoded(os.path.join(folder, "second.mp3"), seconds, TRACK, tone=660)}
    files["folder"] = _program_folder(workdir, "program", files["first"], files["second"])
    if short:
        files["short"] = _encoded(os.path.join(folder, "short.mp3"), short, TRACK, tone=440,
                                  keep_wav=True)
        files["short_folder"] = _program_folder(workdir, "program-short", files["short"],
                                                files["second"])
    files["folders"] = {}
    files["sizes"] = {}
    if not scaling:
        return files
    for kind, (rate, channels, options) in SCALING.items():
        files[kind] = _encoded(os.path.join(folder, kind + ".mp3"), seconds, options, rate, channels)
        files["folders"][kind] = _program_folder(workdir, "program-" + kind, files[kind],
                                                 files["second"])

    files["cbr"] = _sized(folder, "cbr.mp3", ["--cbr", "-b", "128"])
    files["vbr"] = _sized(folder, "vbr-no-xing.mp3", ["-V", "2", "-t"])  # -t: no Xing frame
    part = _sized(folder, "cbr-no-tag.mp3", ["--cbr", "-b", "128", "-t"])
    with open(part, "rb") as f:
        data = f.read()
    for kind, copies in OPEN_COPIES.items():
        files[kind] = os.path.join(folder, kind + ".mp3")
        with open(files[kind], "wb") as f:
            for _ in range(copies):
                f.write(data)
    os.remove(part)
    files["sizes"] = {k: os.path.getsize(files[k]) for k in OPENED}
    return files
