#!/usr/bin/env python3
"""Test signals and render checks for the host tests (Ardour, jalv), in plain Python.

  render_check.py signal OUT.wav FRAMES          mono float WAV: a 20 ms noise burst at 0.5 s, peak 0.5
  render_check.py replace FILE.wav...            rewrites recorded WAV files with that signal, same length
  render_check.py analyse RENDER.wav [--echo S]  checks that a render of that signal carries the effect
  render_check.py clicks REC.wav                 levels of a recording of jack_metro's clicks through the plug-in
"""
import argparse
import math
import random
import struct
import sys

RATE = 48000
BURST_START_S = 0.5
BURST_S = 0.02


def write_float_wav(path, channels, rate=RATE):
    frames = len(channels[0])
    data = bytearray()
    for i in range(frames):
        for ch in channels:
            data += struct.pack("<f", ch[i])
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3,
                         len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32,
                         b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def read_wav(path):
    """Returns (rate, [channel lists]) for 16/24/32-bit integer and 32-bit float PCM WAV files."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] not in (b"RIFF", b"RF64") or blob[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        cid, size = struct.unpack_from("<4sI", blob, pos)
        body = blob[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif cid == b"data":
            data = body
        pos += 8 + size + (size & 1)
    if fmt is None or data is None:
        raise ValueError(f"{path}: no fmt or data chunk")
    tag, nch, rate, _, _, bits = fmt
    width = bits // 8
    frames = len(data) // (width * nch)
    if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the sub-format decides
        tag = 3 if bits == 32 and b"\x03\x00\x00\x00\x00\x00\x10\x00" in blob[:200] else 1
    if tag == 3 and bits == 32:
        values = struct.unpack_from(f"<{frames * nch}f", data)
    elif tag == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack_from(f"<{frames * nch}h", data)]
    elif tag == 1 and bits == 24:
        values = [int.from_bytes(data[i:i + 3], "little", signed=True) / 8388608.0
                  for i in range(0, frames * nch * 3, 3)]
    elif tag == 1 and bits == 32:
        values = [v / 2147483648.0 for v in struct.unpack_from(f"<{frames * nch}i", data)]
    else:
        raise ValueError(f"{path}: unsupported format {tag}/{bits}")
    return rate, [list(values[c::nch]) for c in range(nch)]


def make_signal(frames, rate=RATE):
    rng = random.Random(7)
    out = [0.0] * frames
    start, length = int(BURST_START_S * rate), int(BURST_S * rate)
    for i in range(length):
        out[start + i] = 0.5 * (2.0 * rng.random() - 1.0) * (1.0 - i / length)
    return out


def rms(channels, start_s, end_s, rate):
    a, b = int(start_s * rate), int(end_s * rate)
    total = sum(x * x for ch in channels for x in ch[a:b])
    return math.sqrt(total / max(1, (b - a) * len(channels)))


def db(x):
    return 20.0 * math.log10(max(x, 1e-12))


def analyse(path, echo_s, pre_delay_s, min_length_s, drop_db):
    rate, chans = read_wav(path)
    frames = len(chans[0])
    failures = []

    def check(ok, text):
        print(("ok: " if ok else "FAIL: ") + text)
        if not ok:
            failures.append(text)

    length_s = frames / rate
    check(len(chans) == 2, f"stereo render ({len(chans)} channels)")
    check(length_s >= min_length_s, f"render is {length_s:.2f} s long, room for the tail")
    peak = max(abs(x) for ch in chans for x in ch)
    check(all(math.isfinite(x) for ch in chans for x in ch), "every sample finite")
    check(peak < 1.0, f"peak {db(peak):.1f} dBFS stays below full scale")

    burst = rms(chans, BURST_START_S, BURST_START_S + BURST_S, rate)
    dry = rms([make_signal(frames, rate)], BURST_START_S, BURST_START_S + BURST_S, rate)
    check(abs(db(burst) - db(dry)) < 4.0, f"the burst comes through at {db(burst):.1f} dBFS (input {db(dry):.1f})")

    echo_at = BURST_START_S + echo_s + pre_delay_s
    before = rms(chans, echo_at - 0.1, echo_at - 0.005, rate)
    echo = rms(chans, echo_at, echo_at + BURST_S, rate)
    check(echo > 4.0 * before and db(echo) > db(dry) - 30.0,
          f"an echo {(echo_at - BURST_START_S) * 1000:.0f} ms after the burst: {db(echo):.1f} dBFS against {db(before):.1f} just before")

    # Where the first echo starts: the first 1 ms window after the midpoint that rises above the mean.
    env = [rms(chans, echo_at - 0.05 + k / 1000.0, echo_at - 0.05 + (k + 1) / 1000.0, rate) for k in range(100)]
    onset = next((k for k in range(100) if env[k] > 0.5 * max(env)), None)
    onset_s = None if onset is None else echo_at - 0.05 + onset / 1000.0
    check(onset_s is not None and abs(onset_s - echo_at) <= 0.003,
          f"the echo starts at {onset_s if onset_s is None else round(onset_s, 4)} s (expected {echo_at:.3f} s)")

    if drop_db is not None:
        # The feedback sets how much quieter each repeat is; ping-pong off keeps it in the middle.
        second = rms(chans, echo_at + echo_s, echo_at + echo_s + BURST_S, rate)  # repeats without pre-delay
        drop = db(echo) - db(second)
        check(drop_db[0] <= drop <= drop_db[1],
              f"the second echo is {drop:.1f} dB below the first (expected {drop_db[0]} to {drop_db[1]} dB)")
        left = rms([chans[0]], echo_at, echo_at + BURST_S, rate)
        right = rms([chans[1]], echo_at, echo_at + BURST_S, rate)
        check(abs(db(left) - db(right)) < 3.0, f"the echo is centred (left {db(left):.1f}, right {db(right):.1f} dBFS)")

    gap = rms(chans, BURST_START_S + 0.1, echo_at - 0.05, rate)
    check(db(gap) > -70.0, f"reverb tail between burst and echo: {db(gap):.1f} dBFS RMS")
    return 1 if failures else 0


def clicks(path, min_tail_db, min_click_to_tail_db, max_click_to_tail_db):
    """A click train through the plug-in: the clicks come through and the reverb fills the gaps."""
    rate, chans = read_wav(path)
    step = rate // 100  # 10 ms windows
    env = [rms(chans, k / 100.0, (k + 1) / 100.0, rate) for k in range(len(chans[0]) // step)]
    onsets = [k for k in range(1, len(env)) if db(env[k]) > -30.0 and db(env[k - 1]) <= -30.0]
    onsets = [k for i, k in enumerate(onsets) if i == 0 or k - onsets[i - 1] > 20]
    failures = 0
    if len(onsets) < 3:
        print(f"FAIL: only {len(onsets)} clicks in the recording")
        return 1
    click = db(max(env[k] for k in onsets))
    gaps = [rms(chans, (k + 10) / 100.0, (k + 40) / 100.0, rate) for k in onsets[:-1]]
    tail = db(min(gaps))
    for ok, text in ((tail > min_tail_db, f"the reverb fills the gaps between {len(onsets)} clicks: {tail:.1f} dBFS RMS"),
                     (min_click_to_tail_db <= click - tail <= max_click_to_tail_db,
                      f"click {click:.1f} dBFS, {click - tail:.1f} dB above the gaps "
                      f"({min_click_to_tail_db} to {max_click_to_tail_db} dB)")):
        print(("ok: " if ok else "FAIL: ") + text)
        failures += 0 if ok else 1
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("signal")
    s.add_argument("out")
    s.add_argument("frames", type=int)
    r = sub.add_parser("replace")
    r.add_argument("files", nargs="+")
    a = sub.add_parser("analyse")
    a.add_argument("render")
    a.add_argument("--echo", type=float, default=0.5, help="the delay time in seconds")
    a.add_argument("--pre-delay", type=float, default=0.0, help="pre-delay in seconds (it delays the echo once)")
    a.add_argument("--min-length", type=float, default=5.0)
    a.add_argument("--drop", type=float, nargs=2, metavar=("MIN_DB", "MAX_DB"),
                   help="how much quieter the second echo must be, and that the echo is centred")
    c = sub.add_parser("clicks")
    c.add_argument("recording")
    c.add_argument("--min-tail", type=float, default=-65.0)
    c.add_argument("--min-click-to-tail", type=float, default=0.0)
    c.add_argument("--max-click-to-tail", type=float, default=60.0)
    args = parser.parse_args()
    if args.cmd == "signal":
        write_float_wav(args.out, [make_signal(args.frames)])
        return 0
    if args.cmd == "replace":
        for path in args.files:
            rate, chans = read_wav(path)
            write_float_wav(path, [make_signal(len(chans[0]), rate)] * len(chans), rate)
        return 0
    if args.cmd == "clicks":
        return clicks(args.recording, args.min_tail, args.min_click_to_tail, args.max_click_to_tail)
    return analyse(args.render, args.echo, args.pre_delay, args.min_length, args.drop)


if __name__ == "__main__":
    sys.exit(main())
