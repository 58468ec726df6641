"""The files every subject plays or opens, made here with sox and lame."""

import os
import shutil
import subprocess

MIB = 1024 * 1024
OPEN_SIZE = 4 * MIB      # the two middle-sized files
BIG_COPIES = 50          # the big file: this many copies of the CBR file without a tag frame


def _noise_wav(path, seconds):
    # Music-like load for the encoder: pink noise under a tone, stereo, CD rate.
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", str(seconds),
                    "pinknoise", "sine", "440", "remix", "1,2", "1,2", "vol", "0.3"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _lame(wav, mp3, options):
    subprocess.run(["lame", "--quiet", *options, wav, mp3], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _sized(folder, name, options):
    """An MP3 of about OPEN_SIZE bytes: the length is found from a 20 s sample's rate."""
    wav = os.path.join(folder, name + ".wav")
    mp3 = os.path.join(folder, name)
    _noise_wav(wav, 20)
    _lame(wav, mp3, options)
    seconds = max(1, round(20 * OPEN_SIZE / os.path.getsize(mp3)))
    _noise_wav(wav, seconds)
    _lame(wav, mp3, options)
    os.remove(wav)
    return mp3


def make(workdir, seconds, make_tone_mp3, first_tone, second_tone):
    folder = os.path.join(workdir, "files")
    os.makedirs(folder, exist_ok=True)
    files = {"first": os.path.join(folder, "first.mp3"), "second": os.path.join(folder, "second.mp3")}
    make_tone_mp3(files["first"], first_tone, seconds)
    make_tone_mp3(files["second"], second_tone, seconds)
    # The folder the program starts in, with its two tracks.
    files["folder"] = os.path.join(workdir, "program")
    os.makedirs(files["folder"], exist_ok=True)
    shutil.copyfile(files["first"], os.path.join(files["folder"], "Soundtrack.MP3"))
    shutil.copyfile(files["second"], os.path.join(files["folder"], "Soundtrack1.MP3"))

    files["cbr"] = _sized(folder, "cbr.mp3", ["--cbr", "-b", "128"])
    files["vbr"] = _sized(folder, "vbr-no-xing.mp3", ["-V", "2", "-t"])  # -t: no Xing frame
    part = _sized(folder, "cbr-no-tag.mp3", ["--cbr", "-b", "128", "-t"])
    files["big"] = os.path.join(folder, "big.mp3")
    with open(part, "rb") as f:
        data = f.read()
    with open(files["big"], "wb") as f:
        for _ in range(BIG_COPIES):
            f.write(data)
    os.remove(part)
    files["sizes"] = {k: os.path.getsize(files[k]) for k in ("cbr", "vbr", "big")}
    return files
