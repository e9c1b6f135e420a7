"""db.trace: a real trace through the C++ log readers and through python-can's readers and buses; the
transport's events from tuples; ids and filters; bad sources; the same records as the command; the SQLite
database and the dataframe."""
import itertools
import json
import math
import os
import re
import sqlite3
import subprocess

import pytest

from conftest import GOLDEN, SOURCE, TRACES

can = pytest.importorskip("can")

AUDIO = TRACES / "lsg31_audio_startup"


def key(event):
    return (round(event.t, 6), event.id, event.ch, event.lsg, event.fct, event.op, event.data)


@pytest.fixture(scope="module")
def audio_events(audio_db):
    return list(audio_db.trace(str(AUDIO) + ".candump-L.log"))


def test_real_trace_worked_by_hand(audio_db, audio_events):
    assert len(audio_events) == 54
    first = audio_events[0]  # (0.0) 67C#1C42: a Get of BAP_Config, no payload
    assert (first.t, first.id, first.ch, first.lsg_name, first.fct_name, first.op_name, first.data) == (
        0.0, 0x67C, None, "Audio", "BAP_Config", "Get", b"")
    # 80 2D 4C 41 ... on channel 0: GetAll's StatusAll of 0x2D bytes, complete with the frame at 0.870.
    getall = audio_events[4]
    assert (getall.t, getall.ch, getall.fct_name, getall.op_name, len(getall.data)) == (0.87, 0, "GetAll",
                                                                                         "StatusAll", 45)
    assert getall.data[:6] == bytes.fromhex("030031000301")
    # (9.069) 66C#4C4E1E: Status of function 14, one byte 0x1E.
    setting = [e for e in audio_events if e.t == 9.069][0]
    assert (setting.fct_name, setting.op, setting.to_dict()) == ("Volume", 4, {"Level": 30})
    # (6.688) 66C#3C5000000000: function 16 is not in the description; the message has no entries.
    unknown = [e for e in audio_events if e.t == 6.688][0]
    assert (unknown.fct, unknown.fct_name, unknown.entries, unknown.to_dict()) == (16, None, [], {})
    assert unknown.problem == "no function 16 in LSG Audio" and setting.problem is None


def test_message_of_an_lsg_not_described(audio_db):
    (message,) = audio_db.trace([(1.0, 0x66C, bytes.fromhex("4FC1 00"))])  # LSG 63, function 1, Status
    assert (message.lsg, message.fct, message.op, message.data) == (63, 1, 4, b"\x00")
    assert message.problem == "no LSG 63 in the description" and message.entries == []
    assert json.loads(message.to_json())["data"] == "00"


def test_json_is_the_command_output(audio_db, audio_id_map):
    """Every record equals what 'bapdb trace --json' printed for the bundled trace (its last line is the
    command's summary), with the module's defaults; the stats have the command's keys."""
    golden = (GOLDEN / "trace" / "trace_audio_json.out").read_text().splitlines()
    trace = audio_db.trace(str(AUDIO) + ".candump-L.log", id_map=audio_id_map)
    assert [event.to_json() for event in trace] == golden[:-1]
    assert trace.stats == json.loads(golden[-1])["stats"]


COMMAND = os.environ.get("BAPDB_CLI")


@pytest.mark.skipif(not COMMAND, reason="the command's path comes from the build (BAPDB_CLI)")
@pytest.mark.parametrize("log, options, keywords", [
    ("lsg31_audio_startup.candump-L.log", [], {}),
    ("lsg31_audio_startup.blf", ["--lsg", "audio", "--fct", "14"], {"lsg": "audio", "fct": 14}),
    ("lsg31_audio_startup.asc", ["--ids", "0x66C", "--start", "5", "--stop", "20"],
     {"ids": "0x66C", "start": 5, "stop": 20}),
    ("lsg2b_secondary_display_startup.crtd", ["--ids", "all", "--timeout", "0.05"], {"ids": "all", "timeout": 0.05}),
])
def test_module_and_command_give_the_same_bytes(audio_db, audio_id_map, descriptions, log, options, keywords):
    command = [COMMAND, "trace", "--json", str(descriptions / "Audio_Config.xml"),
               str(descriptions / "Audio_LCU.xml"), "--id-map", audio_id_map, "--input", str(TRACES / log)]
    printed = subprocess.run(command + options, capture_output=True, check=True).stdout
    events = audio_db.trace(str(TRACES / log), id_map=audio_id_map, **keywords)
    made = "".join(event.to_json() + "\n" for event in events).encode()
    assert made == printed and made


@pytest.mark.parametrize("suffix", ["candump-L.log", "asc", "blf", "python-can.csv"])
def test_python_can_readers_give_the_same_messages(audio_db, audio_events, suffix):
    with can.LogReader(str(AUDIO) + "." + suffix) as reader:
        events = list(audio_db.trace(reader))
    assert [key(e) for e in events] == [key(e) for e in audio_events]


def test_every_log_format_from_its_path(audio_db, audio_events):
    for suffix in ("asc", "blf", "split.blf", "python-can.csv", "crtd", "candump-ta.txt", "candump-L.log.gz"):
        events = list(audio_db.trace(str(AUDIO) + "." + suffix))
        assert [key(e)[1:] for e in events] == [key(e)[1:] for e in audio_events], suffix


def test_live_bus(audio_db, audio_events):
    with can.Bus(interface="virtual", channel="bapdb-test", receive_own_messages=False) as listener, \
            can.Bus(interface="virtual", channel="bapdb-test") as sender:
        with can.LogReader(str(AUDIO) + ".candump-L.log") as reader:
            for message in reader:
                sender.send(message)
        events = list(audio_db.trace(itertools.islice(listener, 68)))
    assert [key(e)[1:] for e in events] == [key(e)[1:] for e in audio_events]


def kinds(events):
    return [e.error if hasattr(e, "received") else (e.fct, e.op, e.data.hex()) for e in events]


@pytest.mark.parametrize(
    "frames, expected",
    [
        ([(0.0, 0x66C, "4C4E1E")], [(14, 4, "1e")]),
        # start frame of 8 bytes on channel 1, its continuation, a single frame between them
        ([(0.0, 0x66C, "9008 4C4E 01020304"), (0.01, 0x66C, "4C4F00"), (0.02, 0x66C, "D0 05060708")],
         [(15, 4, "00"), (14, 4, "0102030405060708")]),
        ([(0.0, 0x66C, "C0 0102")], ["orphan-continuation"]),
        ([(0.0, 0x66C, "8008 4C4E 01020304")], ["truncated-at-end"]),
        ([(0.0, 0x66C, "8008 4C4E 01020304"), (0.0, 0x66C, "C1 05060708")], ["sequence"]),
        ([(0.0, 0x66C, "8008 4C4E 01020304"), (1.0, 0x66C, "C0 05060708")], ["timeout", "orphan-continuation"]),
        # no times: no timeouts
        ([(None, 0x66C, "8008 4C4E 01020304"), (None, 0x66C, "C0 05060708")], [(14, 4, "0102030405060708")]),
        ([(0.0, 0x66C, "4C")], ["malformed"]),
    ],
)
def test_transport_events_from_tuples(audio_db, frames, expected):
    frames = [(t, can_id, bytes.fromhex(data)) for t, can_id, data in frames]
    assert kinds(audio_db.trace(frames)) == expected


def test_break_fields(audio_db):
    (event,) = audio_db.trace([(2.5, 0x66C, bytes.fromhex("9108 4C4E 01020304"))])
    assert (event.t, event.id, event.ch, event.error, event.received, event.len) == (2.5, 0x66C, 1,
                                                                                   "truncated-at-end", 4, 0x108)
    assert (event.lsg, event.fct, event.op) == (0x31, 14, 4)
    assert json.loads(event.to_json()) == event.to_dict()
    assert set(event.to_dict()) >= {"t", "id", "ch", "error", "received", "len"}


def test_message_json_fields(audio_events):
    fields = json.loads(audio_events[4].to_json())
    assert {"t", "id", "ch", "lsg", "fct", "op", "len", "data", "entries"} <= set(fields)
    assert (fields["t"], fields["id"], fields["ch"], fields["len"]) == (0.87, 0x66C, 0, 45)
    assert fields["data"] == audio_events[4].data.hex()


def test_ids_and_filters(audio_db, audio_events):
    path = str(AUDIO) + ".candump-L.log"
    only = list(audio_db.trace(path, ids=[0x67C]))
    assert only and all(e.id == 0x67C for e in only)
    assert [key(e) for e in audio_db.trace(path, ids="0x67C")] == [key(e) for e in only]
    assert len(list(audio_db.trace(path, ids="all"))) == len(audio_events)
    heartbeats = list(audio_db.trace(path, lsg="audio", fct="heartbeattime", op="HeartbeatStatus"))
    assert heartbeats and all((e.fct, e.op) == (4, 3) for e in heartbeats)


def test_problems_are_reported_and_skipped(audio_db, tmp_path):
    log = tmp_path / "bad.log"
    log.write_text("(0.1) can0 66C#4C4E1E\n(0.2) can0 this is no frame\n(0.3) can0 66C#4C4F00\n")
    trace = audio_db.trace(log)
    assert [e.fct for e in trace] == [14, 15]
    assert [line for line, _ in trace.problems] == [2]
    assert trace.stats["frames"] == 2 and trace.stats["single"] == 2 and trace.stats["skipped_lines"] == 1


def test_id_map_problems_are_apart_from_the_logs(audio_db, tmp_path):
    id_map = tmp_path / "mixed.idmap"
    id_map.write_text("BAP_Audio_Rsp 0x66C\nnot a line\n")
    trace = audio_db.trace(str(AUDIO) + ".candump-L.log", id_map=id_map)
    assert len(list(trace)) == 51
    assert [line for line, _ in trace.id_map_problems] == [2] and trace.problems == []


@pytest.mark.parametrize(
    "source, options, error",
    [
        (42, {}, TypeError),
        (b"66C#00", {}, TypeError),
        ("/no/such/log.log", {}, OSError),
        ([(0.0, 0x66C)], {}, ValueError),
        ([(0.0, "0x66C", b"\x00")], {}, TypeError),
        ([(0.0, 0x66C, b"\x00" * 65)], {}, ValueError),
        ([object()], {}, TypeError),
        ([], {"ids": "0xZZ"}, ValueError),
        ([], {"ids": 0x66C}, TypeError),
        ([], {"ids": [-1]}, ValueError),
        ([], {"format": "pcap"}, ValueError),
        ([], {"fct": "HeartBeat"}, ValueError),
        ([(0.0, 0x66C, b"\x00" * 9)], {}, ValueError),  # a classic frame carries 8 bytes
        ([(float("nan"), 0x66C, b"\x4c\x4e\x1e")], {}, ValueError),
        ([(float("inf"), 0x66C, b"\x4c\x4e\x1e")], {}, ValueError),
        ([("0.5", 0x66C, b"\x4c\x4e\x1e")], {}, TypeError),
        ([], {"ids": ""}, ValueError),
        ([], {"ids": []}, ValueError),
        ([], {"timeout": float("nan")}, ValueError),
        ([], {"timeout": -1}, ValueError),
        ([], {"lsg": "Radio"}, ValueError),
        ([], {"start": 5, "stop": 1}, ValueError),
    ],
)
def test_bad_sources_and_options(audio_db, source, options, error):
    with pytest.raises(error):
        list(audio_db.trace(source, **options))


def test_option_messages(audio_db, tmp_path):
    empty = tmp_path / "empty.idmap"
    empty.write_text("# no entries\n")
    for keywords, text in [({"id_map": empty}, "the id map has no entries"),
                           ({"timeout": float("nan")}, "timeout nan: "),
                           ({"ids": ""}, "ids: empty CAN id"),
                           ({"fct": "Volume"}, "fct 'Volume' is not a number from 0 to 63")]:
        with pytest.raises(ValueError, match=re.escape(text)):
            audio_db.trace([], **keywords)
    with pytest.raises(ValueError, match="the time must be finite"):
        list(audio_db.trace([(math.nan, 0x66C, b"\x4c\x4e\x1e")]))


def test_filters_follow_the_command(audio_db, audio_events):
    path = str(AUDIO) + ".candump-L.log"
    # A function filter without an LSG, a numeric LSG the description lacks.
    assert [e.t for e in audio_db.trace(path, fct=14)] == [e.t for e in audio_events if e.fct == 14]
    assert list(audio_db.trace(path, lsg=63)) == []
    assert list(audio_db.trace(path, bus="can1")) == []
    window = list(audio_db.trace(path, start=1, stop=10))
    assert window and all(1 <= e.t <= 10 for e in window)


def test_origin_values_and_bus_names(audio_db, audio_events, tmp_path):
    getall = audio_events[4]
    assert getall.bus == "can0" and getall.values == getall.to_dict()
    assert getall.origin == {"t": 0.87, "bus": "can0", "id": 0x66C, "extended": False, "ch": 0, "ext_lsg": None,
                             "first_frame": 5, "last_frame": 11}
    # Interface names that are no UTF-8 (as a log gives them) and a NUL read alike in dicts and JSON.
    frames = [can.Message(timestamp=1.0, arbitration_id=0x66C, data=b"\x91\x08\x4c\x4e", channel=name,
                          is_extended_id=False) for name in ("K\xe4fer", "a\x00b")]
    log = tmp_path / "latin1.log"
    log.write_bytes(b"(0.1) c\xffn0 66C#9108\n")  # a name that is no UTF-8, as a log may carry it
    for event in itertools.chain(audio_db.trace(frames), audio_db.trace(log)):
        assert json.loads(event.to_json())["bus"] == event.to_dict()["bus"] == event.bus
        assert event.values is None and event.origin["bus"] == event.bus
    assert [e.bus for e in audio_db.trace(log)] == ["c\xffn0"]


def test_dataframes(audio_db, db):
    pandas = pytest.importorskip("pandas")
    frame = audio_db.trace_dataframe(str(AUDIO) + ".candump-L.log")
    assert list(frame.columns) == ["t", "bus", "id", "ch", "lsg", "fct", "op", "path", "value", "unit", "raw"]
    assert str(frame.ch.dtype) == "Int64" and frame.ch.isna().any() and (frame.ch == 0).any()
    volume = frame[(frame.t == 9.069)]
    assert list(volume.path) == ["Level"] and list(volume.value) == [30] and set(volume.bus) == {"can0"}
    entries = db.decode("Climate", "Fan", "Status", b"\x32\xb8\x0b").to_dataframe()
    assert list(entries.name) == ["Level", "AirDistribution", "Speed"]
    assert list(entries.phys) == [3.0, 2.0, 3000.0]


def doc_queries():
    """The example queries of docs/trace-outputs.md, each a fenced sql block."""
    text = (SOURCE / "docs" / "trace-outputs.md").read_text()
    return re.findall(r"```sql\n(.*?)```", text, re.S)


@pytest.mark.skipif(not __import__("bapdb").Database.sqlite_available(), reason="a build without SQLite")
def test_sqlite_database_and_the_documented_queries(audio_db, audio_id_map, tmp_path):
    path = tmp_path / "audio.db"
    stats = audio_db.trace_to_sqlite(str(AUDIO) + ".candump-L.log", path, id_map=audio_id_map)
    assert stats["messages"] == 54
    with pytest.raises(OSError, match="exists"):
        audio_db.trace_to_sqlite(str(AUDIO) + ".candump-L.log", path)
    broken = [(0.0, 0x66C, bytes.fromhex("8008 4C4E 01020304")), (0.005, 0x66C, bytes.fromhex("4C4E1F")),
              (0.01, 0x66C, bytes.fromhex("C1 05060708"))]
    audio_db.trace_to_sqlite(broken, path, append=True)
    with sqlite3.connect(path) as connection:
        tables = {row[0] for row in connection.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        assert tables == {"files", "messages", "params", "breaks", "lsgs", "functions"}
        assert connection.execute("SELECT count(*) FROM messages").fetchone() == (55,)
        assert connection.execute("SELECT file, reason, first_frame, last_frame FROM breaks").fetchall() == [
            (2, "sequence", 1, 3)]
        assert connection.execute("SELECT t, payload FROM messages WHERE lsg = 49 AND fct = 14 AND op = 4"
                                  ).fetchall() == [(9.069, b"\x1e"), (0.005, b"\x1f")]
        queries = doc_queries()
        assert len(queries) == 3
        over_time, around_break, per_function = (connection.execute(q).fetchall() for q in queries)
    assert (9.069, 30.0) in over_time and (0.005, 31.0) in over_time
    assert [row[:2] for row in around_break] == [(0.005, "Volume")]
    assert ("Audio", "Volume", 4) in per_function
