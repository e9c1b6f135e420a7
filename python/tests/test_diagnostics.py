"""What a user is told when something is wrong: numbers out of range, logs that cannot be read, import logs
that cannot be written, and the tree of a decoding without group entries."""
import gzip
import random
import shutil
import warnings

import pytest

import bapdb
from conftest import EXAMPLE_FILES, TRACES

HUGE = 2**70


OUT_OF_RANGE = {
    # Numbers beyond any C integer are named as given, not as a wrapped or clipped value.
    "huge LSG": (lambda db: db.decode(HUGE, 17, 4, b""), f"LSG {HUGE} is out of range 0-63"),
    "huge negative LSG": (lambda db: db.decode(-HUGE, 17, 4, b""), f"LSG {-HUGE} is out of range 0-63"),
    "negative LSG": (lambda db: db.decode(-1, 17, 4, b""), "LSG -1 is out of range 0-63"),
    "huge function": (lambda db: db.decode("Radio", 2**64, 4, b""), f"function {2**64} is out of range 0-63"),
    "huge negative OpCode": (lambda db: db.decode("Radio", "Frequency", -(2**80), b""),
                             f"OpCode {-(2**80)} is out of range 0-7"),
    # A number given as text keeps its spelling, also beyond 32 bits.
    "hex text": (lambda db: db.decode("0x100", 17, 4, b""), "LSG 0x100 is out of range 0-63"),
    "hex text beyond 32 bits": (lambda db: db.decode("0x10000000000", 17, 4, b""),
                                "LSG 0x10000000000 is out of range 0-63"),
    "decimal text beyond 32 bits": (lambda db: db.decode("99999999999", 17, 4, b""),
                                    "LSG 99999999999 is out of range 0-63"),
    "lsg()": (lambda db: db.lsg(HUGE), f"LSG {HUGE} is out of range 0-63"),
    "op()": (lambda db: db.lsg("Radio").function("Tone").op(HUGE), f"OpCode {HUGE} is out of range 0-7"),
    "trace filter": (lambda db: db.trace([], lsg=HUGE), f"LSG {HUGE} is out of range 0-63"),
}


@pytest.mark.parametrize("call, text", OUT_OF_RANGE.values(), ids=OUT_OF_RANGE.keys())
def test_numbers_out_of_range_are_named_as_given(db, call, text):
    with pytest.raises(ValueError) as raised:
        call(db)
    assert str(raised.value) == text


@pytest.fixture(scope="module")
def bad_logs(tmp_path_factory):
    """Logs that cannot be read, each with the format it is read as."""
    work = tmp_path_factory.mktemp("bad_logs")
    (work / "dir.log").mkdir()
    (work / "plain.log").write_text("hello\n")
    (work / "short.blf").write_bytes(b"LOGG\x00\x00")
    (work / "head.log.gz").write_bytes(b"\x1f\x8b\x08\x00garbage")
    # Long enough that the reader fails only after the first frames, not when it opens the file.
    lines = (TRACES / "lsg31_audio_startup.candump-L.log").read_text()
    rng = random.Random(1)
    text = "".join(lines.replace("(", f"({rng.randint(0, 9)}", 1) for _ in range(3000))
    packed = gzip.compress(text.encode())
    (work / "cut.log.gz").write_bytes(packed[: len(packed) // 2])
    return work


@pytest.mark.parametrize(
    "name, fmt, reason",
    [
        ("missing.log", "auto", "No such file or directory"),
        ("dir.log", "candump", "Is a directory"),
        ("plain.log", "auto", "cannot tell the log format"),
        ("plain.log", "blf", "not a BLF file"),
        ("short.blf", "auto", "the BLF file header is cut off"),
        ("head.log.gz", "auto", "the compressed input ends inside its data"),
        ("cut.log.gz", "auto", "the compressed input ends inside its data"),
        ("cut.log.gz", "candump", "the compressed input ends inside its data"),
    ],
)
def test_a_log_that_cannot_be_read_raises_oserror(audio_db, bad_logs, name, fmt, reason):
    path = str(bad_logs / name)
    with pytest.raises(OSError) as raised:
        for _ in audio_db.trace(path, ids="all", format=fmt):
            pass
    text = str(raised.value)
    assert text.startswith(path + ": ") and text.count(path) == 1, text
    assert reason in text


def test_an_id_map_that_cannot_be_read_raises_oserror(audio_db, bad_logs):
    path = str(bad_logs / "missing.idmap")
    with pytest.raises(OSError) as raised:
        audio_db.trace([], id_map=path)
    assert str(raised.value) == path + ": No such file or directory"


@pytest.fixture
def scratch(tmp_path, descriptions):
    for name in EXAMPLE_FILES:
        shutil.copy(descriptions / name, tmp_path / name)
    return tmp_path


def test_an_import_log_that_cannot_be_written_warns(scratch):
    # A directory where the log belongs: no import can replace it, whoever runs the test.
    (scratch / "Config.xml.log").mkdir()
    with pytest.warns(UserWarning) as caught:
        db = bapdb.Database(scratch / "Config.xml", [scratch / "Radio_Telephone_FBlock.xml"])
    assert [str(w.message) for w in caught] == [f"cannot write the import log {scratch / 'Config.xml.log'}"]
    assert db.logs[0].ok and db.logs[0].log_path is None
    assert db.logs[1].log_path == str(scratch / "Radio_Telephone_FBlock.xml.log")

    # A file that did not load warns too, before its LoadError.
    (scratch / "Climate_LCU.xml.log").mkdir()
    with pytest.warns(UserWarning, match="cannot write the import log .*Climate_LCU.xml.log"):
        with pytest.raises(bapdb.LoadError) as raised:
            bapdb.Database(scratch / "Climate_LCU.xml")
    assert raised.value.log_path is None and "see the import log" not in str(raised.value)

    # Warnings made errors stop the load with the warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning):
            bapdb.Database(scratch / "Config.xml")


def test_no_warning_when_the_logs_are_written(scratch):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        bapdb.Database(scratch / "Config.xml", [scratch / "Radio_Telephone_FBlock.xml"])


def test_a_missing_file_says_why(scratch):
    with pytest.raises(bapdb.LoadError) as raised:
        bapdb.Database(scratch / "Config.xml", [scratch / "Nothing.xml"])
    assert str(raised.value) == f"cannot load function catalog {scratch / 'Nothing.xml'}: does not exist"
    assert raised.value.code == 3
    db = bapdb.Database(scratch / "Config.xml", [scratch / "Nothing.xml"], keep_going=True)
    assert db.logs[1].problem == "does not exist"


def shape(nodes):
    return [(node.entry.kind, node.entry.name, shape(node.children)) for node in nodes]


def flat(nodes):
    return [entry for node in nodes for entry in [node.entry] + flat(node.children)]


RADIO_STATUS_ALL = "03 00 01 00 70 00 FE 00 00 00 00 00 0C 66 08 09 00 08 42 41 59 45 52 4E 20 33 02 13 2F FD"


@pytest.mark.parametrize(
    "lsg, fct, op, data, expected",
    [
        # Array elements and the array header are groups: their fields come up to the top.
        ("Telephone", "PhoneBook", "Status", "01000204416e6e610342656e",
         [("bitfield", "Mode_UN", [("bit", "Shift", []), ("bit", "Direction", []), ("bit", "Transmit_Pos", []),
                                   ("bit", "IndexSize", [])]),
          ("enum", "RecordAddress", []), ("arrayindex", "Start", []), ("arrayindex", "Elements", []),
          ("string", "Name", []), ("string", "Name", [])]),
        # Without groups a parameter list with no groups is the same.
        ("Radio", "Tone", "Status", "2ffd",
         [("number", "Bass", []), ("number", "Treble", []), ("number", "Balance", [])]),
        # StatusAll shares are groups; the function list keeps its functions, the bit field its bits.
        ("Radio", "GetAll", "StatusAll", RADIO_STATUS_ALL,
         [("number", "BAP_Version_major", []), ("number", "BAP_Version_minor", []),
          ("number", "LSG_Version_major", []), ("number", "LSG_Version_minor", []),
          ("functionlist", "FunctionList", [("function", f"Function{n:02}", []) for n in
                                            (1, 2, 3, 16, 17, 18, 19, 20, 21, 22)]),
          ("number", "Volume", []), ("number", "Frequency", []), ("number", "Length", []),
          ("string", "StationName", []), ("enum", "Band", []),
          ("bitfield", "TrafficFlags", [("bit", f"Bit{n}", []) for n in (0, 1, 4, 5)]),
          ("number", "Bass", []), ("number", "Treble", []), ("number", "Balance", [])]),
    ],
)
def test_tree_without_groups_keeps_the_leaves(db, lsg, fct, op, data, expected):
    message = db.decode(lsg, fct, op, data, groups=False, expand_bits=True, expand_functions=True)
    assert shape(message.tree) == expected
    assert flat(message.tree) == message.entries
