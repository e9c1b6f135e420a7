"""Decoding payloads: the examples against the command's golden output, entry fields, options, bad input."""
import json

import pytest

from conftest import GOLDEN, payload_lines


def test_examples_give_the_command_values(db):
    golden = (GOLDEN / "decode_values.out").read_text().splitlines()
    lines = list(payload_lines())
    assert len(lines) == len(golden)
    for (lsg, fct, op, data), expected in zip(lines, golden):
        message = db.decode(lsg, fct, op, bytes.fromhex(data), expand_bits=True, expand_functions=True)
        assert message.to_dict() == json.loads(expected), (lsg, fct, op, data)


@pytest.mark.parametrize(
    "fct, data, missing",
    [
        ("BAP_Config", "03", ["BAP_Version_minor", "LSG_Version_major", "LSG_Version_minor"]),
        ("Tone", "2F", ["Balance"]),
        ("Tone", "", ["Bass", "Treble", "Balance"]),
        ("Tone", "2FFD", []),
        ("Volume", "0C01", []),
    ],
)
def test_missing_names_what_a_short_payload_does_not_reach(db, fct, data, missing):
    message = db.decode("Radio", fct, "Status", bytes.fromhex(data))
    assert message.missing == missing
    assert json.loads(message.to_json()).get("missing", []) == missing


def test_json_is_the_command_shape(db):
    message = db.decode(0x25, "Fan", 4, "32B80B", raw_hex=True, expand_bits=True, expand_functions=True)
    assert message.to_json() == (GOLDEN / "decode_json.out").read_text().strip()


def test_entry_fields(db):
    (entry,) = db.decode("Radio", "Frequency", "Status", b"\x66\x08").entries
    assert (entry.kind, entry.name, entry.level, entry.position) == ("number", "Frequency", 0, 0)
    assert (entry.byte_length, entry.bit_length, entry.data) == (2, 16, b"\x66\x08")
    assert (entry.raw, entry.phys, entry.factor, entry.unit, entry.path) == (2150, 107.5, 0.05, "MHz", "Frequency")
    assert entry.error_code is None and entry.array_index is None and not entry.marked

    band = db.decode("Radio", "Band", "Status", b"\x07").entries[0]
    assert (band.kind, band.raw, band.symbol) == ("enum", 7, "reserved")


def test_to_dict_keeps_integers_and_scaled_floats(db):
    values = db.decode("Climate", "Fan", "Status", b"\x32\xb8\x0b").to_dict()
    assert values == {"Level": 3, "AirDistribution": "Feet", "Speed": 3000}
    assert type(values["Speed"]) is int
    assert type(db.decode("Radio", "Frequency", "Status", b"\x68\x08").to_dict()["Frequency"]) is float


@pytest.mark.parametrize(
    "fct, data, codes",
    [
        ("Volume", "0C01", [4]),  # a byte behind the last parameter
        ("Frequency", "66", [1, 4]),  # the payload ends inside the parameter; its byte is left over
    ],
)
def test_payload_that_does_not_fit_gives_error_entries(db, fct, data, codes):
    message = db.decode("Radio", fct, "Status", data)
    assert [e.error_code for e in message.errors] == codes
    assert all(e.kind == "error" for e in message.errors)


def test_string_cut_short(db):
    message = db.decode("Telephone", "CallerName", "Status", "054142")
    assert [e.error_code for e in message.errors] == [2]


def test_tree_nests_array_elements(db):
    message = db.decode("Telephone", "PhoneBook", "Status", "0100020441 6E 6E 61 03 42 65 6E")
    top = [node.entry.name for node in message.tree]
    assert top == ["ArrayHeader", "Contacts"]
    contacts = message.tree[1]
    assert [n.entry.kind for n in contacts.children] == ["record", "record"]
    assert [n.children[0].entry.symbol for n in contacts.children] == ["Anna", "Ben"]
    # The tree holds the same entry objects as the flat list.
    assert contacts.entry is message.entries[[e.name for e in message.entries].index("Contacts")]


def test_options_choose_what_entries_carry(db):
    bare = db.decode("Radio", "Frequency", "Status", b"\x66\x08", names=False, texts=False, units=False,
                     paths=False).entries[0]
    assert (bare.name, bare.value, bare.symbol, bare.unit, bare.path) == (None, None, None, None, None)
    assert bare.phys == 107.5
    bits = db.decode("Radio", "TrafficInfo", "Status", b"\x13", expand_bits=True)
    assert [e.kind for e in bits.entries].count("bit") > 0
    assert [e.kind for e in db.decode("Radio", "TrafficInfo", "Status", b"\x13").entries] == ["bitfield"]
    flat = db.decode("Telephone", "PhoneBook", "Status", "0100020441 6E 6E 61 03 42 65 6E", groups=False)
    assert "record" not in [e.kind for e in flat.entries]
    whole = db.decode("Radio", "GetAll", "StatusAll", "03000100")
    assert len(db.decode("Radio", "GetAll", "StatusAll", "03000100", max_params=2).entries) < len(whole.entries)


@pytest.mark.parametrize(
    "lsg, fct, op",
    [("Radio", "Frequency", "Status"), ("radio", "FREQUENCY", "status"), (42, 17, 4), ("0x2A", "0x11", "4")],
)
def test_names_and_numbers(db, lsg, fct, op):
    message = db.decode(lsg, fct, op, b"\x66\x08")
    assert (message.lsg, message.fct, message.op) == (42, 17, 4)
    assert (message.lsg_name, message.fct_name, message.op_name) == ("Radio", "Frequency", "Status")


def test_payload_forms(db):
    expected = db.decode("Radio", "Tone", "Status", b"\x2f\xfd").to_dict()
    for data in (bytearray(b"\x2f\xfd"), memoryview(b"\x2f\xfd"), "2F FD", "2f:fd"):
        assert db.decode("Radio", "Tone", "Status", data).to_dict() == expected
    empty = db.decode("Radio", "BAP_Config", "Get", b"")
    assert (empty.data, empty.entries) == (b"", [])


@pytest.mark.parametrize(
    "args, error, text",
    [
        (("Nothing", "Volume", "Status", b""), ValueError, "unknown LSG 'Nothing'; the choices are: Climate (0x25)"),
        (("Radio", "Nothing", "Status", b""), ValueError, "unknown function 'Nothing' in LSG Radio (0x2A)"),
        (("R\xe4dio", "Volume", "Status", b""), ValueError, "unknown LSG 'R\xe4dio'; the choices are"),
        (("Radio", "Volume", "Result", b""), ValueError, "unknown OpCode 'Result' in function Volume"),
        ((64, 1, 1, b""), ValueError, "LSG 64 is out of range 0-63"),
        ((42, 16, -1, b""), ValueError, "OpCode -1 is out of range 0-7"),
        ((42, 99, 4, b""), ValueError, "function 99 is out of range"),
        ((1.5, 16, 4, b""), TypeError, "LSG must be a name or a number"),
        ((True, 16, 4, b""), TypeError, "LSG must be a name or a number"),
        (("Radio", "Volume", "Status", "0G"), ValueError, "bad payload"),
        (("Radio", "Volume", "Status", 12), TypeError, "the payload must be bytes"),
        (("Radio", "Volume", "Status", [12]), TypeError, "the payload must be bytes"),
        (("Radio", "Volume", "Status", b"\0" * 4096), ValueError, "at most 4095"),
        (("Radio", "Volume", "Status", "Ä"), ValueError, "bad payload"),
    ],
)
def test_bad_arguments(db, args, error, text):
    with pytest.raises(error) as raised:
        db.decode(*args)
    assert text in str(raised.value)


def test_bad_option_values(db):
    with pytest.raises(ValueError, match="max_params"):
        db.decode("Radio", "Volume", "Status", b"\x0c", max_params=0)
    with pytest.raises(TypeError):
        db.decode("Radio", "Volume", "Status", b"\x0c", frobnicate=True)


def test_largest_payload_decodes(db):
    message = db.decode("Radio", "StationName", "Status", bytes([255]) + b"A" * 4094)
    assert message.entries[0].kind == "string"
