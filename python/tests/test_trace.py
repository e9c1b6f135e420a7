"""db.trace: a real trace through the C++ log readers and through python-can's readers and buses; the
transport's events from tuples; ids and filters; bad sources."""
import itertools
import json

import pytest

from conftest import GOLDEN, TRACES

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
    command's summary)."""
    golden = (GOLDEN / "trace" / "trace_audio_json.out").read_text().splitlines()[:-1]
    events = audio_db.trace(str(AUDIO) + ".candump-L.log", id_map=audio_id_map, raw_hex=True, expand_bits=True,
                            expand_functions=True)
    assert [event.to_json() for event in events] == golden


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
    assert trace.stats["frames"] == 2 and trace.stats["single_messages"] == 2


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
    ],
)
def test_bad_sources_and_options(audio_db, source, options, error):
    with pytest.raises(error):
        list(audio_db.trace(source, **options))


def test_dataframes(audio_db, db):
    pandas = pytest.importorskip("pandas")
    frame = audio_db.trace_dataframe(str(AUDIO) + ".candump-L.log")
    assert isinstance(frame, pandas.DataFrame) and len(frame) == 54
    assert list(frame.columns[:6]) == ["t", "id", "ch", "lsg", "fct", "op"]
    assert frame.loc[frame.t == 9.069, "values"].iloc[0] == {"Level": 30}
    entries = db.decode("Climate", "Fan", "Status", b"\x32\xb8\x0b").to_dataframe()
    assert list(entries.name) == ["Level", "AirDistribution", "Speed"]
    assert list(entries.phys) == [3.0, 2.0, 3000.0]
