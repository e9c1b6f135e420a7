"""to_dict() through the decode plans: a payload that holds every parameter of a fixed layout is read by
the plan, a shorter one by the entries; both must give the same values for what they share."""
import shutil

import pytest

from conftest import SOURCE, payload_lines

PLAN_DATA = SOURCE / "tests" / "data" / "plan"
FRAME = SOURCE / "bench" / "frame"


@pytest.fixture(scope="module")
def layouts_db(tmp_path_factory):
    import bapdb

    work = tmp_path_factory.mktemp("plans")
    for folder, names in ((PLAN_DATA, ("Config.xml", "Layouts.xml")), (FRAME, ("Config.xml", "Frame.xml"))):
        for name in names:
            shutil.copy(folder / name, work / (folder.name + name))
    return bapdb.Database(work / "planConfig.xml", [work / "planLayouts.xml"]), bapdb.Database(
        work / "frameConfig.xml", [work / "frameFrame.xml"])


def agree(whole, cut, where):
    """Every value the cut payload gives is the value the whole payload gives at the same place (a cut
    string its start, a longer one more; lists, of variable length, are never planned)."""
    assert isinstance(whole, dict) and isinstance(cut, dict), where
    for key, value in cut.items():
        assert key in whole, (where, key)
        if isinstance(value, dict):
            agree(whole[key], value, where + (key,))
        elif isinstance(value, list) or (isinstance(value, str) and isinstance(whole[key], str) and
                                         (whole[key].startswith(value) or value.startswith(whole[key]))):
            continue
        else:
            assert value == whole[key] and type(value) is type(whole[key]), (where, key, value, whole[key])


def check_cuts(db, lsg, fct, op, data):
    whole = db.decode(lsg, fct, op, data).to_dict()
    longer = db.decode(lsg, fct, op, data + b"\x5a\xa5").to_dict()
    agree(whole, longer, (lsg, fct, op, data.hex(), "longer"))
    agree(longer, whole, (lsg, fct, op, data.hex(), "longer"))
    for length in range(1, len(data)):
        agree(whole, db.decode(lsg, fct, op, data[:length]).to_dict(), (lsg, fct, op, data.hex(), length))


def test_example_payloads_agree_with_their_cuts(db):
    for lsg, fct, op, data in payload_lines():
        if op != "StatusAll":  # its shares are no fixed layout: a cut reads them otherwise
            check_cuts(db, lsg, fct, op, bytes.fromhex(data))


def test_awkward_layouts_agree_with_their_cuts(layouts_db):
    plans, _ = layouts_db
    data = bytes(range(0x91, 0x91 + 31))
    for fct in ("Lone", "HighBits", "LowBits"):
        check_cuts(plans, "Plans", fct, "Status", data)
    values = plans.decode("Plans", "LowBits", "Status", b"\x9a\xbc").to_dict()
    assert values == {"Pair": 4.5, "Flags": {"Bit0": "A off", "Bit5": "F off", "Bit7": "H off"},
                      "Mode": {"Bit1": "B", "Bit6": "G off"}}


def test_the_benchmark_frame(layouts_db):
    _, frame = layouts_db
    values = frame.decode("Bench", "Engine", "Status", bytes.fromhex("3a8590e803f6ff25")).to_dict()
    assert values == {"Gear": "Drive", "Level": 10, "Temperature": -61.5, "Pressure": 72.0, "Speed": 10.0,
                      "Torque": -1.0, "Drive": "Normal",
                      "Lamps": {"Bit0": "Low beam on", "Bit1": "High beam off", "Bit2": "Fog lamps on",
                                "Bit3": "Hazard off"}}
    assert type(values["Level"]) is int and type(values["Pressure"]) is float
    # A scaled zero stays a float and an unknown code gives the number, as with the entries.
    assert type(frame.decode("Bench", "Engine", "Status", bytes(8)).to_dict()["Pressure"]) is float
    assert frame.decode("Bench", "Engine", "Status", bytes.fromhex("fa8590e803f6ff25")).to_dict()["Gear"] == 15
