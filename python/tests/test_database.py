"""Loading (reports, LoadError, logs) and browsing (LSGs, versions, functions, parameter trees)."""
import pathlib
import shutil
import subprocess
import sys

import pytest

import bapdb
from conftest import EXAMPLE_FILES


def test_logs_report_each_file(db, example_files):
    logs = db.logs
    assert [log.path for log in logs] == example_files
    assert [log.kind for log in logs] == ["swconfig", "catalog", "catalog"]
    for log in logs:
        assert log.ok and log.code == 0 and log.problem is None
        assert log.log_path == log.path + ".log" and pathlib.Path(log.log_path).is_file()
        assert (log.errors, log.fatal_errors) == (0, 0)


@pytest.fixture
def scratch(tmp_path, descriptions):
    for name in EXAMPLE_FILES:
        shutil.copy(descriptions / name, tmp_path / name)
    return tmp_path


def test_missing_configuration(scratch):
    with pytest.raises(bapdb.LoadError) as raised:
        bapdb.Database(scratch / "Nothing.xml")
    error = raised.value
    assert (error.code, error.text) == (3, "file not found")
    assert error.path == str(scratch / "Nothing.xml") and error.log_path is None
    assert "cannot load software configuration" in str(error)


def test_load_error_is_the_packages_class_whatever_is_imported_first(scratch):
    # A fresh interpreter that names the native part first: the class it raises is still bapdb's own.
    script = ("import bapdb._bapdb as native, bapdb, sys\n"
              "try:\n    native.Database(sys.argv[1])\n"
              "except bapdb.LoadError as error:\n"
              "    print(type(error) is native.LoadError, type(error).__module__, error.code)\n")
    result = subprocess.run([sys.executable, "-c", script, str(scratch / "Nothing.xml")],
                            capture_output=True, text=True, check=True)
    assert result.stdout == "True bapdb 3\n"
    assert bapdb.LoadError.__module__ == "bapdb" and bapdb._bapdb.LoadError is bapdb.LoadError


def test_catalog_in_place_of_the_configuration(scratch):
    with pytest.raises(bapdb.LoadError) as raised:
        bapdb.Database(scratch / "Radio_Telephone_FBlock.xml")
    assert raised.value.code == 7
    assert "FunctionCatalog" in str(raised.value)


def test_xml_not_well_formed(scratch):
    broken = scratch / "Broken.xml"
    broken.write_text('<?xml version="1.0"?>\n<FunctionCatalog>\n  <Function>\n</FunctionCatalog>\n')
    with pytest.raises(bapdb.LoadError) as raised:
        bapdb.Database(scratch / "Config.xml", [broken])
    error = raised.value
    assert error.path == str(broken)
    assert error.parser_report.startswith("line 4, column")
    assert error.log_path == str(broken) + ".log"


def test_keep_going_records_the_failed_catalog(scratch):
    empty = scratch / "Empty.xml"
    empty.write_bytes(b"")
    db = bapdb.Database(scratch / "Config.xml", [empty, scratch / "Climate_LCU.xml"], keep_going=True)
    assert [log.ok for log in db.logs] == [True, False, True]
    assert db.logs[1].problem == "is empty"
    assert db.decode("Climate", "SeatHeating", "Status", b"\x05").to_dict() == {"Seats": {"Bit0": "Driver on", "Bit1": "Passenger off", "Bit2": "Rear on", "Bit3": "Rear off"}}


def test_path_forms_and_version_filter(scratch):
    one = bapdb.Database(str(scratch / "Config.xml"), str(scratch / "Radio_Telephone_FBlock.xml"))
    assert len(one.logs) == 2
    filtered = bapdb.Database(scratch / "Config.xml", version_filter="BapVersionFilter|1|42|3|0|2|0")
    radio = filtered.lsg("Radio")
    assert radio.visible_version.lsg_version == (2, 0)
    with pytest.raises(ValueError, match="malformed version filter"):
        bapdb.Database(scratch / "Config.xml", version_filter="nonsense")
    with pytest.raises(TypeError):
        bapdb.Database(42)


def test_lsgs_and_versions(db):
    assert [(lsg.id, lsg.name) for lsg in db.lsgs] == [(0x25, "Climate"), (0x28, "Telephone"), (0x2A, "Radio")]
    radio = db.lsg("radio")
    assert radio.id == 42 and radio.has_catalog
    assert [(v.lsg_version, v.visible, v.has_catalog) for v in radio.versions] == [
        ((1, 0), True, True),
        ((2, 0), False, False),
    ]
    assert radio.visible_version.protocol_version == (3, 0)
    assert radio.visible_version.file.endswith("Config.xml")
    assert db.lsg(0x2A).name == db.lsg("0x2a").name == "Radio"


def test_functions_and_opcodes(db):
    radio = db.lsg("Radio")
    assert [f.id for f in radio.functions] == [1, 2, 3, 16, 17, 18, 19, 20, 21, 22]
    search = radio.function("stationsearch")
    assert (search.id, search.name, search.fct_class) == (22, "StationSearch", "Method")
    assert [(o.code, o.name) for o in search.opcodes] == [(0, "Start"), (1, "Abort"), (3, "Processing"),
                                                          (4, "Result"), (7, "Error")]
    assert search.op("result").code == 4
    assert radio.function(0x14).name == "TrafficInfo"


def test_parameter_tree(db):
    tone = db.lsg("Radio").function("Tone").parameters("Status")
    assert [(p.name, p.type, p.width, p.position, p.factor, p.unit) for p in tone] == [
        ("Bass", "number", 4, 1, 2.0, "dB"),
        ("Treble", "number", 4, 2, 2.0, "dB"),
        ("Balance", "number", 8, 3, 1.0, "step"),
    ]
    (band,) = db.lsg("Radio").function("Band").parameters(4)
    assert [(v.min, v.max, v.text) for v in band.values][-1] == (3, 255, "reserved")
    (flags,) = db.lsg("Radio").function("TrafficInfo").parameters("Status")
    assert flags.type == "bitfield" and flags.values[0].name
    phonebook = db.lsg("Telephone").function("PhoneBook").parameters("Status")
    contacts = [p for p in phonebook if p.type == "array"][0]
    assert contacts.children and contacts.children[0].type == "record"
    assert [c.name for c in contacts.children[0].children][:2] == ["Name", "Number"]


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda db: db.lsg("Nothing"), "unknown LSG 'Nothing'; the choices are: Climate (0x25), Telephone (0x28)"),
        (lambda db: db.lsg(7), "unknown LSG 7"),
        (lambda db: db.lsg("Radio").function("Nothing"), "in LSG Radio (0x2A); the choices are: GetAll (1)"),
        (lambda db: db.lsg("Radio").function("Volume").parameters("Result"), "unknown OpCode 'Result'"),
    ],
)
def test_lookup_errors_name_the_choices(db, call, text):
    with pytest.raises(ValueError) as raised:
        call(db)
    assert text in str(raised.value)


def test_help_reads_well():
    assert "version_filter" in bapdb.Database.__doc__
    assert "expand_bits" in bapdb.Database.decode.__doc__
    assert "python-can" in bapdb.Database.trace.__doc__
