#!/usr/bin/python3
"""Prints the frames python-can's reader gives for a log, one a line, in the fields the reader comparison
test compares: time channel id ext remote error fd brs esi tx length data. Times are seconds from the
start of the measurement where the format has one (BLF), channels named as bapdb names them (.asc and
.blf number them from 1, python-can from 0). Usage: python_can_frames.py FORMAT FILE"""
import sys

import can

form, path = sys.argv[1], sys.argv[2]
if form == "asc":
    reader = can.ASCReader(path, relative_timestamp=True)
elif form == "blf":
    reader = can.BLFReader(path)
elif form == "csv":
    reader = can.CSVReader(path)
elif form == "candump":
    reader = can.CanutilsLogReader(path)
elif form == "trc":
    reader = can.TRCReader(path)
else:
    sys.exit("unknown format " + form)

for m in reader:
    t = m.timestamp - reader.start_timestamp if form == "blf" else m.timestamp
    if form in ("asc", "blf"):
        channel = str(m.channel + 1)
    elif form == "csv":
        channel = "-"  # python-can's CSV has no channel
    else:
        channel = str(m.channel)
    data = bytes(m.data or b"")
    print("%.9f %s %x %d %d %d %d %d %d %d %d %s" % (
        t, channel, m.arbitration_id, m.is_extended_id, m.is_remote_frame, m.is_error_frame, m.is_fd,
        m.bitrate_switch, m.error_state_indicator, not m.is_rx, len(data), data.hex() or "-"))
