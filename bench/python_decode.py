#!/usr/bin/python3
"""Decoding through Python: bapdb's db.decode(...).to_dict() against canmatrix's Frame.decode on the same
8-byte frame of 11 signals (bench/frame: two nibble enums with texts, an unsigned nibble, signed and
unsigned bytes and words with factors, four bits with texts), in the same run.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/python_decode.py [--seconds S] [--smoke]
Prints microseconds per call for each variant, and the line ratio_lazy=N.Nx: how many times as fast
db.decode(...).to_dict() is as canmatrix's lazy Frame.decode (target: at least 8x). --smoke runs each
variant briefly and checks only that both decoders agree.
"""
import argparse
import logging
import pathlib
import shutil
import sys
import tempfile
import time

import bapdb

# canmatrix tells at import which of its optional formats are missing; they are not used here.
logging.getLogger("canmatrix").setLevel(logging.ERROR)
import canmatrix  # noqa: E402

FRAME_DIR = pathlib.Path(__file__).resolve().parent / "frame"
TARGET = 8.0

GEAR = {0: "Park", 1: "Reverse", 2: "Neutral", 3: "Drive", 4: "Sport"}
DRIVE = {0: "Off", 1: "Eco", 2: "Normal", 3: "Comfort"}
LAMPS = ["Low beam", "High beam", "Fog lamps", "Hazard"]
# (name, canmatrix start bit, bits, signed, factor, value texts): the layout of bench/frame/Frame.xml.
SIGNALS = [
    ("Gear", 4, 4, False, 1, GEAR),
    ("Level", 0, 4, False, 1, {}),
    ("Temperature", 8, 8, True, 0.5, {}),
    ("Pressure", 16, 8, False, 0.5, {}),
    ("Speed", 24, 16, False, 0.01, {}),
    ("Torque", 40, 16, True, 0.1, {}),
    ("Drive", 60, 4, False, 1, DRIVE),
] + [(f"Bit{i}", 56 + i, 1, False, 1, {0: f"{lamp} off", 1: f"{lamp} on"}) for i, lamp in enumerate(LAMPS)]
PAYLOAD = bytes.fromhex("3a8590e803f6ff25")


def write_description(folder):
    """The frame's description, copied where its import logs may be written."""
    for name in ("Config.xml", "Frame.xml"):
        shutil.copy(FRAME_DIR / name, folder / name)
    return folder / "Config.xml", folder / "Frame.xml"


def make_frame():
    frame = canmatrix.Frame("Engine", arbitration_id=canmatrix.ArbitrationId(0x123), size=8)
    for name, start, bits, signed, factor, texts in SIGNALS:
        signal = canmatrix.Signal(name, start_bit=start, size=bits, is_little_endian=True, is_signed=signed,
                                  factor=factor)
        for value, text in texts.items():
            signal.add_values(value, text)
        frame.add_signal(signal)
    return frame


def flat(values):
    """to_dict's values with the bit field's bits beside the other signals."""
    out = dict(values)
    out.update(out.pop("Lamps"))
    return out


def same(a, b):
    if isinstance(a, str) or isinstance(b, str):
        return a == b
    return abs(float(a) - float(b)) < 1e-9


def per_call(function, seconds):
    count = 1000
    while True:
        begin = time.perf_counter()
        for _ in range(count):
            function()
        elapsed = time.perf_counter() - begin
        if elapsed >= seconds:
            return elapsed / count * 1e6
        count *= 2


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=1.0, help="least time per measurement")
    parser.add_argument("--smoke", action="store_true", help="a short run that checks agreement only")
    args = parser.parse_args()
    seconds = 0.01 if args.smoke else args.seconds

    with tempfile.TemporaryDirectory() as scratch:
        config, catalog = write_description(pathlib.Path(scratch))
        db = bapdb.Database(config, [catalog])
        frame = make_frame()

        ours = flat(db.decode("Bench", "Engine", "Status", PAYLOAD).to_dict())
        theirs = {name: signal.named_value for name, signal in frame.decode(bytearray(PAYLOAD)).items()}
        if set(ours) != set(theirs) or not all(same(ours[k], theirs[k]) for k in ours):
            print(f"the decoders disagree:\n  bapdb     {ours}\n  canmatrix {theirs}", file=sys.stderr)
            return 1

        data = bytearray(PAYLOAD)
        results = [
            ("canmatrix Frame.decode (lazy)", per_call(lambda: frame.decode(data), seconds)),
            ("canmatrix Frame.decode + named values",
             per_call(lambda: {n: s.named_value for n, s in frame.decode(data).items()}, seconds)),
            ("bapdb db.decode(names).to_dict()",
             per_call(lambda: db.decode("Bench", "Engine", "Status", PAYLOAD).to_dict(), seconds)),
            ("bapdb db.decode(numbers).to_dict()",
             per_call(lambda: db.decode(0x08, 16, 4, PAYLOAD).to_dict(), seconds)),
            ("bapdb db.decode(numbers) only", per_call(lambda: db.decode(0x08, 16, 4, PAYLOAD), seconds)),
            ("bapdb db.decode(...).entries",
             per_call(lambda: db.decode(0x08, 16, 4, PAYLOAD).entries, seconds)),
        ]
    for name, micros in results:
        print(f"{name:42s} {micros:8.2f} us")
    lazy, ours = results[0][1], results[2][1]
    verdict = "met" if lazy / ours >= TARGET else "missed"
    print(f"ratio_lazy={lazy / ours:.1f}x (db.decode(...).to_dict() against canmatrix's lazy Frame.decode; "
          f"target >= {TARGET:.0f}x: {verdict})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
