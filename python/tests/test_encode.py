"""Encoding: the values of to_dict() back to the payload, refusals with their path and reason, strict mode."""
import enum
import threading

import pytest

import bapdb
from conftest import payload_lines

# Example payloads whose bytes cannot come back by nature: the values do not carry everything the bytes
# do. Each gives the bytes its values encode to instead, and why.
NOT_THE_SAME_BYTES = {
    ("Radio", "Volume", "Status", "0C01"): ("0c", "bytes left over: the byte after the last parameter is no value"),
    ("Radio", "Band", "Status", "07"): ("03", "a code inside a shared text: 3 to 255 share 'reserved', which "
                                              "encodes as the range's lowest code"),
    ("Radio", "GetAll", "Error", "41"): ("40", "a code inside a shared text: 0x40 to 0x7F share 'standard "
                                               "application error'"),
    ("Telephone", "CallerName", "Status", "054142"): ("024142", "a string cut short: the prefix claims 5 "
                                                                "characters, the 2 that arrived get their own"),
}


@pytest.mark.parametrize("strict", [False, True])
def test_decoded_values_encode_to_the_same_bytes(db, strict):
    lines = list(payload_lines())
    assert set(NOT_THE_SAME_BYTES) <= set(lines)
    for lsg, fct, op, data in lines:
        values = db.decode(lsg, fct, op, data).to_dict()
        encoded = db.encode(lsg, fct, op, values, strict=strict)
        assert type(encoded) is bytes
        expected, _why = NOT_THE_SAME_BYTES.get((lsg, fct, op, data), (data, ""))
        assert encoded.hex() == expected.lower(), (lsg, fct, op, data, values)
        # What differs is what the values do not carry: decoding the new bytes gives the same values.
        assert db.decode(lsg, fct, op, encoded).to_dict() == values


def test_edited_values_encode(db):
    values = db.decode("Telephone", "PhoneBook", "Status", "01000204416E6E610342656E").to_dict()
    values["Contacts"].append({"Name": "Cem"})
    values["ArrayHeader"] = None  # derived from the elements again
    encoded = db.encode("Telephone", "PhoneBook", "Status", values)
    assert encoded.hex() == "01000304416e6e610342656e0343656d"
    assert db.decode("Telephone", "PhoneBook", "Status", encoded).to_dict()["Contacts"] == values["Contacts"]


class Code(enum.IntEnum):
    RESERVED = 7


@pytest.mark.parametrize(
    "lsg, fct, op, values, data",
    [
        (42, 0x11, 4, {"Frequency": 107.5}, "6608"),  # numbers
        ("Radio", "BAP_Config", "Get", {}, ""),  # an operation without parameters
        ("radio", "FREQUENCY", "status", {"Frequency": 107.52}, "6608"),  # names ignoring case; the nearest step
        ("Radio", "Band", "Status", {"Band": "dab"}, "02"),  # an enum text ignoring case
        ("Radio", "Band", "Status", {"Band": Code.RESERVED}, "07"),  # or its code, an int subclass too
        ("Radio", "TrafficInfo", "Status", {"TrafficFlags": 19}, "13"),  # a bit field as a whole number
        ("Radio", "Volume", "Status", {"Volume": True}, "01"),
        ("Climate", "Fan", "Status", {"Level": 3, "AirDistribution": None, "Speed": 3000}, "30b80b"),  # left out
        ("Radio", "FunctionList", "Status", {"FunctionList": ("GetAll", 3, "volume")}, "5000800000000000"),
        ("Telephone", "CallerName", "Status", {"CallerName": 'M\xfc"l\\l\x01'}, "074dfc226c5c6c01"),  # ISO-8859-1
        ("Telephone", "PhoneBook", "Status", {"Contacts": [{"Pos": 300, "Name": "Carl", "Number": "12345",
                                                            "Type": "Home"}]},
         "c02c0101002c01044361726c05313233343501"),
    ],
)
def test_value_forms(db, lsg, fct, op, values, data):
    assert db.encode(lsg, fct, op, values).hex() == data


MANY_CONTACTS = {"ArrayHeader": {"Mode_UN": {"IndexSize": "8 bits"}}, "Contacts": [{"Name": "A"}] * 256}


def cyclic():
    items = []
    items.append(items)
    return {"Contacts": items}


@pytest.mark.parametrize(
    "fct, op, values, strict, error, message",
    [
        ("Radio/Volume", "Status", {"Volume": 256}, False, ValueError,
         "Volume: 256 is outside the range of an unsigned 1-byte number (raw 0 to 255)"),
        ("Radio/Volume", "Status", {"Volume": 2**70}, False, ValueError,
         "Volume: 1180591620717411303424 is outside the range of an unsigned 1-byte number (raw 0 to 255)"),
        ("Radio/Frequency", "Status", {"Frequency": 108.05}, False, ValueError,
         "Frequency: 108.05 is outside the described range 87.5 to 108"),
        ("Radio/Volume", "Status", {"Volume": "loud"}, False, ValueError, "Volume: 'loud' is not a number"),
        ("Radio/Band", "Status", {"Band": "LW"}, False, ValueError,
         "Band: 'LW' is none of the enum's texts ('FM', 'AM', 'DAB', 'reserved') and no code"),
        ("Telephone/CallerName", "Status", {"CallerName": "x" * 32768}, False, ValueError,
         "CallerName: too long: 32768 characters, where the length prefix holds at most 32767"),
        ("Radio/TrafficInfo", "Status", {"TrafficFlags": {"Bit7": "Set"}}, False, ValueError,
         "TrafficFlags: unknown bit 'Bit7' (its bits are: Bit0, Bit1, Bit4, Bit5)"),
        ("Telephone/PhoneBook", "Status", MANY_CONTACTS, False, ValueError,
         "ArrayHeader.Elements: 256 does not fit an 8-bit array index (0 to 255)"),
        ("Radio/FunctionList", "Status", {"FunctionList": ["Volume", "Nothing"]}, False, ValueError,
         "FunctionList[1]: 'Nothing' is neither a function of this LSG nor a function id 0 to 63"),
        ("Radio/Volume", "Status", {"Volume": 3, "Treble": 1}, False, ValueError,
         "unknown parameter 'Treble' (the operation has: Volume)"),
        ("Radio/Volume", "Status", {"V\xf6lume": 3}, False, ValueError,
         "unknown parameter 'V\xf6lume' (the operation has: Volume)"),
        ("Climate/Fan", "Status", {"Level": 1, "Speed": 2}, True, ValueError,
         "AirDistribution: no value given (strict mode asks for every one)"),
        ("Radio/Volume", "Status", {}, True, ValueError, "Volume: no value given (strict mode asks for every one)"),
        # What Python values cannot say, refused before the library sees them.
        ("Radio/Frequency", "Status", {"Frequency": float("nan")}, False, ValueError,
         "Frequency: not a finite number"),
        ("Telephone/CallerName", "Status", {"CallerName": "5 \u20ac"}, False, ValueError,
         "CallerName: the text has characters outside ISO-8859-1, which the descriptions cannot hold"),
        ("Telephone/PhoneBook", "Status", cyclic(), False, ValueError, "values nest deeper than 200 levels"),
        ("Telephone/CallerName", "Status", {"CallerName": b"J"}, False, TypeError,
         "CallerName: a value is a number, a str, None, a dict or a list, not bytes"),
        ("Radio/TrafficInfo", "Status", {"TrafficFlags": {0: "Set"}}, False, TypeError,
         "TrafficFlags: a name must be a str, not int"),
        ("Radio/Volume", "Status", [12], False, TypeError, "values must be a dict of parameter names, not list"),
        ("Radio/Volume", "Result", {}, False, ValueError, "unknown OpCode 'Result' in function Volume"),
    ],
)
def test_refusals_name_the_path_and_the_reason(db, fct, op, values, strict, error, message):
    lsg, fct = fct.split("/")
    with pytest.raises(error) as raised:
        db.encode(lsg, fct, op, values, strict=strict)
    assert message in str(raised.value)


def test_strict_mode_asks_for_every_value(db):
    assert db.encode("Climate", "Fan", "Status", {"Level": 3, "Speed": 3000}) == bytes.fromhex("30b80b")
    with pytest.raises(ValueError, match="AirDistribution: no value given"):
        db.encode("Climate", "Fan", "Status", {"Level": 3, "AirDistribution": None, "Speed": 3000}, strict=True)
    full = {"Level": 3, "AirDistribution": "Feet", "Speed": 3000}
    assert db.encode("Climate", "Fan", "Status", full, strict=True) == bytes.fromhex("32b80b")
    with pytest.raises(TypeError):
        db.encode("Climate", "Fan", "Status", full, True)  # strict is keyword-only


def test_closed_database_refuses(example_files):
    db = bapdb.Database(example_files[0], example_files[1:])
    db.close()
    with pytest.raises(ValueError, match="closed"):
        db.encode("Radio", "Volume", "Status", {"Volume": 1})


def test_threads_encode_on_one_database(db):
    # Long values are encoded with the GIL released: the database's lock keeps them one at a time.
    names = ["%c" % (65 + i) * (600 + i) for i in range(4)]
    failures = []

    def work(name):
        for _ in range(50):
            encoded = db.encode("Telephone", "CallerName", "Status", {"CallerName": name})
            if db.decode("Telephone", "CallerName", "Status", encoded).to_dict() != {"CallerName": name}:
                failures.append(name[0])

    threads = [threading.Thread(target=work, args=(name,)) for name in names]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
