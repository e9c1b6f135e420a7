#!/usr/bin/python3
"""Writes the derived forms of lsg31_audio_startup from its python-can CSV, with python-can (Debian's
python3-can): the BLF log (zlib containers), candump's screen format without time stamps and with gaps
(-t d), and the candump -L log gzip-compressed. Run it in this folder; the outputs are committed."""
import gzip

import can

SOURCE = "lsg31_audio_startup.python-can.csv"

messages = list(can.CSVReader(SOURCE))

with can.BLFWriter("lsg31_audio_startup.blf", channel=2) as writer:
    for m in messages:
        writer.on_message_received(m)

# Uncompressed containers of 200 bytes: objects continue from one container into the next.
with can.BLFWriter("lsg31_audio_startup.split.blf", channel=2, compression_level=0, max_container_size=200) as writer:
    for m in messages:
        writer.on_message_received(m)


def screen_line(m):
    data = " ".join("%02X" % b for b in m.data)
    return "  can0  %03X   [%d]  %s" % (m.arbitration_id, m.dlc, data)


with open("lsg31_audio_startup.candump-screen.txt", "w") as out:
    for m in messages:
        out.write(screen_line(m) + "\n")

with open("lsg31_audio_startup.candump-td.txt", "w") as out:
    previous = messages[0].timestamp
    for m in messages:
        # candump -t d prints the gap to the previous frame, zero-padded to three digits.
        gap = round((m.timestamp - previous) * 1e6)
        previous = m.timestamp
        out.write("(%03d.%06d)%s\n" % (gap // 1000000, gap % 1000000, screen_line(m)))

with open("lsg31_audio_startup.candump-L.log", "rb") as src:
    # mtime=0: the same bytes on every run.
    with gzip.GzipFile("lsg31_audio_startup.candump-L.log.gz", "wb", mtime=0) as out:
        out.write(src.read())
