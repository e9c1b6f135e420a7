#!/usr/bin/env python3
"""bapdb export, doc --format md, lint and diff on the examples, the generated description and
descriptions written for the purpose (tests/data/describe)."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BAPDB, GEN, EXAMPLES, DATA = sys.argv[1:5]
del sys.argv[1:5]
SCRATCH = tempfile.mkdtemp(prefix="bapdb-describe-")
EXAMPLE_FILES = [os.path.join(EXAMPLES, f) for f in ("Config.xml", "Radio_Telephone_FBlock.xml", "Climate_LCU.xml")]


def scratch_copy(name, text=None):
    """A fixture in the scratch directory (the import writes its log beside it), edited when text is given."""
    path = os.path.join(SCRATCH, name)
    if text is None:
        shutil.copy(os.path.join(DATA, name), path)
    else:
        with open(path, "w", encoding="latin-1") as f:
            f.write(text)
    return path


def fixture(name):
    with open(os.path.join(DATA, name), encoding="latin-1") as f:
        return f.read()


def run(*args, code=0):
    result = subprocess.run([BAPDB, *args], capture_output=True, text=True)
    if result.returncode != code:
        raise AssertionError(f"bapdb {' '.join(args)}: exit {result.returncode}, not {code}\n{result.stderr}")
    return result.stdout


def walk_params(params):
    for p in params:
        yield p
        yield from walk_params(p.get("fields", []))
        if p.get("element"):
            yield from walk_params([p["element"]])


class Export(unittest.TestCase):
    def test_examples_follow_the_schema(self):
        doc = json.loads(run("export", "--json", *EXAMPLE_FILES))
        self.assertEqual((doc["format"], doc["version"]), ("bapdb-description", 1))
        net = doc["networks"][0]
        self.assertIn({"name": "BAP_Radio_Req", "extLsg": 0x6A, "id": None}, net["canMessages"])
        radio = [l for l in net["lsgs"] if l["id"] == 0x2A]
        self.assertEqual([(l["df"], l["visible"], l["catalog"]) for l in radio], [("1.0", True, True), ("2.0", False, False)])
        fcts = {f["name"]: f for f in radio[0]["functions"]}
        self.assertEqual(fcts["Frequency"]["class"], "Property")
        self.assertEqual([i["direction"] for i in fcts["Frequency"]["interfaces"]], ["rx", "tx"])
        status = next(o for o in fcts["Tone"]["operations"] if o["name"] == "Status")
        self.assertEqual((status["opCode"], status["direction"], status["fixedBytes"], status["fixedSize"]), (4, "tx", 2, True))
        # The decoder takes the high nibble first.
        self.assertEqual([(p["name"], p["place"]) for p in status["parameters"]],
                         [("Bass", {"byte": 0, "bit": 4, "bits": 4}), ("Treble", {"byte": 0, "bit": 0, "bits": 4}),
                          ("Balance", {"byte": 1, "bit": 0, "bits": 8})])
        freq = next(o for o in fcts["Frequency"]["operations"] if o["name"] == "Status")["parameters"][0]
        self.assertEqual((freq["type"], freq["bytes"], freq["factor"], freq["unit"], freq["signed"]), ("number", 2, 0.05, "MHz", False))
        band = next(o for o in fcts["Band"]["operations"] if o["name"] == "Status")["parameters"][0]
        self.assertIn({"min": 3, "max": 255, "text": "reserved"}, band["values"])
        phone = next(l for l in net["lsgs"] if l["name"] == "Telephone")
        book = next(f for f in phone["functions"] if f["name"] == "PhoneBook")
        params = next(o for o in book["operations"] if o["name"] == "Status")["parameters"]
        self.assertEqual([p["type"] for p in params], ["record", "array"])
        self.assertIsNone(params[1]["place"])  # after an array header nothing has a fixed place
        self.assertEqual([f["name"] for f in params[1]["element"]["fields"]], ["Name", "Number", "Type"])

    def test_the_generated_description_exports_every_function(self):
        gen = os.path.join(SCRATCH, "gen")
        os.makedirs(gen, exist_ok=True)
        subprocess.run([GEN, gen], check=True, capture_output=True)
        catalogs = sorted(os.path.join(gen, f) for f in os.listdir(gen) if f.endswith(".xml") and f != "Config.xml")
        out = os.path.join(SCRATCH, "gen.json")
        run("export", "-o", out, os.path.join(gen, "Config.xml"), *catalogs)
        with open(out) as f:
            doc = json.load(f)
        lsgs = doc["networks"][0]["lsgs"]
        self.assertEqual(len(lsgs), 40)
        self.assertEqual(sum(len(l["functions"]) for l in lsgs), 40 * 63)
        for lsg in lsgs:
            for fct in lsg["functions"]:
                for op in fct["operations"]:
                    for p in walk_params(op["parameters"]):
                        self.assertTrue(p["place"] is None or p["place"]["bits"] > 0, (lsg["name"], fct["name"], p["name"]))

    def test_an_unwritable_output_is_a_clear_failure(self):
        result = subprocess.run([BAPDB, "export", "-o", SCRATCH, *EXAMPLE_FILES], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("is a directory", result.stderr)


class Markdown(unittest.TestCase):
    def test_md_has_every_function_and_escapes_texts(self):
        md = run("doc", "--format", "md", scratch_copy("Config.xml"), scratch_copy("Hostile_FBlock.xml"))
        self.assertIn("### Seat.Heater (function 16, Property)", md)
        self.assertIn("&lt;script&gt;document.body.dataset.pwned=1&lt;/script&gt;", md)
        self.assertNotIn("<script", md)
        self.assertIn("| 1 | Level | number | 1 byte | byte 0 |", md)


class Lint(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        files = [scratch_copy("Lint_Config.xml"), scratch_copy("Lint_FBlock.xml")]
        cls.findings = [json.loads(line) for line in run("lint", "--json", *files).splitlines()]
        cls.files = files

    def find(self, check, path=None):
        return [f for f in self.findings if f["id"] == check and (path is None or f["path"] == path)]

    def test_each_check_finds_its_fault(self):
        cases = [  # (id, severity, path)
            ("name-changed", "warning", "Seat.Heater.Lautstrke"),
            ("text-changed", "warning", "U_UNUSED"),
            ("duplicate-name", "warning", "Seat.Heater.Status.Mode"),
            ("place-gap", "error", "Seat.Heater.Status"),
            ("place-overlap", "error", "Seat.Massage.Status.Programme"),
            ("enum-overlap", "warning", "Seat.Heater.Status.Mode"),
            ("bit-beyond-width", "error", "Seat.Heater.Status.Mode.Bit1"),
            ("range-outside-type", "warning", "Seat.Heater.Status.Lautstrke"),
            ("factor-zero", "error", "Seat.Massage.Speed"),
            ("function-no-catalog", "warning", "Seat.Mirror"),
            ("catalog-function-unknown", "warning", "Seat"),
            ("unit-undefined", "error", "Seat.Massage.Intensity"),
            ("unit-unused", "info", ""),
            ("version-twice", "warning", "Seat"),
        ]
        for check, severity, path in cases:
            with self.subTest(check=check):
                found = self.find(check, path)
                self.assertTrue(found, f"no {check} at {path}: {self.findings}")
                self.assertEqual(found[0]["severity"], severity)

    def test_a_changed_name_shows_the_original_beside_the_result(self):
        finding = self.find("name-changed", "Seat.Heater.Lautstrke")[0]
        self.assertEqual((finding["original"], finding["result"]), ("Lautstärke", "Lautstrke"))
        self.assertTrue(finding["file"].endswith("Lint_FBlock.xml"))
        text = run("lint", *self.files)
        self.assertIn("warning [name-changed] Seat.Heater.Lautstrke: the name 'Lautstärke' is imported as 'Lautstrke'", text)

    def test_fail_on(self):
        run("lint", "--fail-on", "error", *self.files, code=1)
        clean = [scratch_copy("Config.xml"), scratch_copy("Seat_FBlock.xml")]
        self.assertEqual(run("lint", "--json", "--fail-on", "warning", *clean), "")
        run("lint", "--fail-on", "fatal", *clean, code=2)

    def test_the_examples_lint_without_errors(self):
        out = run("lint", "--fail-on", "error", *EXAMPLE_FILES)
        self.assertIn("0 errors", out)


class Diff(unittest.TestCase):
    BASE = fixture("Seat_FBlock.xml")
    # One change of each kind made to the base catalog: what to replace, and the change expected.
    CASES = [
        ("factor", "<Step>1</Step><Unit UnitRef=\"U_PCT\"/>", "<Step>0.5</Step><Unit UnitRef=\"U_PCT\"/>",
         ("changed", "wire", "Seat.Heater.Status.Level", "factor")),
        ("width", "<ParamName>Level</ParamName>\n          <PUParamType><TNumber><BasisDataType><TUByte/>",
         "<ParamName>Level</ParamName>\n          <PUParamType><TNumber><BasisDataType><TUWord/>",
         ("changed", "wire", "Seat.Heater.Status.Level", "size")),
        ("sign", "<ParamName>Level</ParamName>\n          <PUParamType><TNumber><BasisDataType><TUByte/>",
         "<ParamName>Level</ParamName>\n          <PUParamType><TNumber><BasisDataType><TSByte/>",
         ("changed", "wire", "Seat.Heater.Status.Level", "sign")),
        ("enum code", "<TEnumValue Code=\"2\">High</TEnumValue>", "<TEnumValue Code=\"3\">High</TEnumValue>",
         ("changed", "wire", "Seat.Heater.Status.Mode", "enum codes")),
        ("bit", "<TBoolField BitPos=\"1\">", "<TBoolField BitPos=\"2\">",
         ("changed", "wire", "Seat.Heater.Status.Zones", "bits")),
        ("range", "<RangeMax>10</RangeMax>", "<RangeMax>12</RangeMax>",
         ("changed", "values", "Seat.Heater.Status.Level", "range")),
        ("unit", "<Unit UnitRef=\"U_PCT\"/>", "<Unit UnitRef=\"U_NONE\"/>",
         ("changed", "values", "Seat.Heater.Status.Level", "unit")),
        ("enum text", ">High</TEnumValue>", ">Maximum</TEnumValue>",
         ("changed", "values", "Seat.Heater.Status.Mode", "enum texts")),
        ("bit text", "<BitTrueDesc>Seat on</BitTrueDesc>", "<BitTrueDesc>Cushion on</BitTrueDesc>",
         ("changed", "values", "Seat.Heater.Status.Zones", "bit texts")),
        ("rename", "<ParamName>Level</ParamName>", "<ParamName>Heat</ParamName>",
         ("changed", "names", "Seat.Heater.Status.Heat", "name")),
    ]

    def diff(self, name, old_text, new_text, *extra, code=0):
        config = scratch_copy("Config.xml")
        old = scratch_copy(f"old_{name}.xml", old_text)
        new = scratch_copy(f"new_{name}.xml", new_text)
        out = run("diff", "--json", *extra, "--old", config, old, "--new", config, new, code=code)
        return [json.loads(line) for line in out.splitlines()]

    def test_one_change_of_each_kind(self):
        for name, before, after, expected in self.CASES:
            with self.subTest(change=name):
                self.assertIn(before, self.BASE)
                changes = self.diff(name.replace(" ", "_"), self.BASE, self.BASE.replace(before, after, 1))
                kinds = {(c["change"], c["class"], c["path"], c.get("what")) for c in changes}
                self.assertIn(expected, kinds)
                # Set and Status carry the parameter; nothing else changed.
                self.assertEqual({c["class"] for c in changes}, {expected[1]}, changes)

    def test_a_rename_is_no_removal(self):
        changes = self.diff("rename2", self.BASE, self.BASE.replace("<ParamName>Mode</ParamName>", "<ParamName>Setting</ParamName>"))
        self.assertEqual({c["change"] for c in changes}, {"changed"})
        self.assertEqual(changes[0]["old"], "Mode")

    def test_a_removed_parameter_shifts_the_places_behind_it(self):
        removed = re.sub(r"<PUParam>\s*<ParamName>Mode</ParamName>.*?</PUParam>\s*", "", self.BASE, flags=re.S)
        removed = removed.replace("<ParamPos>3</ParamPos>", "<ParamPos>2</ParamPos>")
        changes = self.diff("removed", self.BASE, removed)
        kinds = {(c["change"], c["path"], c.get("what")) for c in changes}
        self.assertIn(("changed", "Seat.Heater.Status.Zones", "type"), kinds)  # position 2 is a bit field now
        self.assertIn(("removed", "Seat.Heater.Status.Zones", None), kinds)    # position 3 is gone

    def test_fail_on_wire(self):
        self.diff("fail1", self.BASE, self.BASE.replace("<RangeMax>10</RangeMax>", "<RangeMax>12</RangeMax>"), "--fail-on", "wire")
        self.diff("fail2", self.BASE, self.BASE.replace("<Step>1</Step><Unit UnitRef=\"U_PCT\"/>", "<Step>2</Step><Unit UnitRef=\"U_PCT\"/>"),
                  "--fail-on", "wire", code=1)

    def test_two_versions_of_one_set(self):
        out = run("diff", "--lsg", "radio", "--versions", "1.0", "3.0:2.0", *EXAMPLE_FILES)
        self.assertIn("values  changed Radio: version '3.0/1.0' -> '3.0/2.0'", out)
        self.assertIn("wire  removed Radio.Frequency (function 17)", out)
        self.assertRegex(out.splitlines()[-1], r"^\d+ wire, \d+ values, \d+ names$")
        err = subprocess.run([BAPDB, "diff", "--lsg", "Radio", "--versions", "1.0", "9.9", *EXAMPLE_FILES],
                             capture_output=True, text=True)
        self.assertEqual(err.returncode, 1)
        self.assertIn("has no version 9.9; its versions (PV:DF) are: 3.0:1.0, 3.0:2.0", err.stderr)

    def test_bad_command_lines(self):
        for args in (["--lsg", "Radio", *EXAMPLE_FILES], ["--old", EXAMPLE_FILES[0]],
                     ["--old", EXAMPLE_FILES[0], "--new", EXAMPLE_FILES[0], "--lsg", "Radio", "--versions", "1.0", "2.0"]):
            with self.subTest(args=args):
                result = subprocess.run([BAPDB, "diff", *args], capture_output=True, text=True)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("usage: bapdb diff", result.stderr)


if __name__ == "__main__":
    try:
        unittest.main(verbosity=1)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
