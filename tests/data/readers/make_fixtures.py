#!/usr/bin/python3
"""Writes the reader comparison fixtures with python-can 4.1 (Debian's python3-can): the same frames as
.asc, .blf, python-can CSV, candump -L and PEAK .trc 1.0 and 2.1, plus lines and objects python-can's
writers cannot make, added by hand after theirs. Then writes python-can's own reading of each fixture
(FILE.frames, through ../../can/python_can_frames.py). The .trc 1.1, 1.3 and 2.0 fixtures are written
by hand; 1.3 and 2.0, which python-can 4.1 does not read, have hand-written .frames.
Run it in this folder; the outputs are committed."""
import os
import struct
import subprocess
import sys

import can

START = 1700000000.0


def message(dt, **kwargs):
    return can.Message(timestamp=START + dt, check=False, **kwargs)


FRAMES = [
    message(0.000, channel=0, arbitration_id=0x66C, is_extended_id=False, data=b"\x0c\x42"),
    message(0.010, channel=0, arbitration_id=0x1733311A, is_extended_id=True, is_rx=False,
            data=bytes(range(1, 9))),
    message(0.020, channel=1, arbitration_id=0x123, is_extended_id=False, is_remote_frame=True, dlc=3),
    message(0.030, channel=0, is_error_frame=True, arbitration_id=0, is_extended_id=False),
    message(0.040, channel=1, arbitration_id=0x66C, is_extended_id=False, is_fd=True, bitrate_switch=True,
            data=bytes(range(0x10, 0x1C))),
    message(0.050, channel=0, arbitration_id=0x1733311A, is_extended_id=True, is_fd=True,
            error_state_indicator=True, is_rx=False, data=bytes(range(64))),
    # A classic DLC of 12: the frame carries 8 bytes.
    message(0.060, channel=0, arbitration_id=0x7FF, is_extended_id=False, dlc=12, data=bytes(range(8))),
    message(0.070, channel=0, arbitration_id=0x100, is_extended_id=False, is_fd=True, data=b""),
    message(0.080, channel=1, arbitration_id=0x000, is_extended_id=False, data=b""),
]
# PEAK's data frames only (python-can's .trc writer skips the rest), and no classic DLC above 8.
TRC_FRAMES = [m for m in FRAMES if not (m.is_remote_frame or m.is_error_frame or m.is_fd or m.dlc > 8)]


def write(writer, frames):
    for m in frames:
        writer.on_message_received(m)


def asc():
    with can.ASCWriter("frames.asc") as w:
        write(w, FRAMES)
    with open("frames.asc") as f:
        lines = f.read().splitlines(True)
    end = lines.pop()  # End TriggerBlock
    lines += [
        "// written by hand: a CAN FD error frame, a classic frame on a CANFD line (flags without 0x1000),\n",
        "// a remote one (flags 0x10), an event line\n",
        "   0.090000 CANFD   2 Rx ErrorFrame 0 0 0 0 0 0 0 0 0 0\n",
        "   0.100000 CANFD   1 Tx      66C                                  0 0 2  2 0c 42   130000  130        0 0 0 0 0 0\n",
        "   0.110000 CANFD   1 Rx      321                                  0 0 4  0   130000  130       10 0 0 0 0 0\n",
        "   0.120000 1  Statistic: D 0 R 0 XD 0 XR 0 E 0 O 0 B 0.00%\n",
        end,
    ]
    with open("frames.asc", "w") as f:
        f.writelines(lines)


def blf():
    with can.BLFWriter("frames.blf", channel=1) as w:
        write(w, FRAMES)
        t = START + 0.090
        # A CAN FD object whose data field holds 8 of the 12 bytes its DLC (9) and valid-byte count give.
        body = struct.pack("<HBBLLBBB5x", 1, 0, 9, 0x66C, 0, 0, 0x3, 12) + bytes(range(0x20, 0x28))
        w._add_object(can.io.blf.CAN_FD_MESSAGE, body, t)
        # A CAN_FD_MESSAGE_64 object: channel 2, DLC 10 (16 bytes), BRS and ESI, sent.
        body = struct.pack("<BBBBLLLLLLLHBBL", 2, 10, 16, 0, 0x80000000 | 0x1733311A, 0, 0x1000 | 0x2000 | 0x4000,
                           0, 0, 0, 0, 0, 1, 0, 0) + bytes(range(0x30, 0x40))
        w._add_object(can.io.blf.CAN_FD_MESSAGE_64, body, t + 0.010)
        # An error object of the frame that was being sent: its id, flags and bytes.
        w.on_message_received(message(0.110, channel=1, is_error_frame=True, arbitration_id=0x1733311A,
                                      is_extended_id=True, data=b"\xaa\xbb\xcc"))


def csv():
    with can.CSVWriter("frames.csv") as w:
        write(w, FRAMES)


def candump():
    with can.CanutilsLogWriter("frames.candump.log") as w:
        write(w, FRAMES)


def trc(version, name):
    with can.TRCWriter(name) as w:
        w.file_version = version
        write(w, TRC_FRAMES)


FIXTURES = [
    ("asc", "frames.asc"),
    ("blf", "frames.blf"),
    ("csv", "frames.csv"),
    ("candump", "frames.candump.log"),
    ("trc", "frames-1.0.trc"),
    ("trc", "frames-1.1.trc"),
    ("trc", "frames-2.1.trc"),
]

if __name__ == "__main__":
    asc()
    blf()
    csv()
    candump()
    trc(can.io.trc.TRCFileVersion.V1_0, "frames-1.0.trc")
    trc(can.io.trc.TRCFileVersion.V2_1, "frames-2.1.trc")
    dumper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "can", "python_can_frames.py")
    for form, name in FIXTURES:
        with open(name + ".frames", "w") as out:
            subprocess.run([sys.executable, dumper, form, name], stdout=out, check=True)
