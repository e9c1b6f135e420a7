#!/usr/bin/env python3
"""The module's describe calls give what the command prints: db.export() the export as dicts,
db.lint() and db.diff_versions() / bapdb.diff() the JSON Lines objects, db.doc() the page."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BAPDB, EXAMPLES, DATA = sys.argv[1:4]
del sys.argv[1:4]
import bapdb  # noqa: E402  (PYTHONPATH is the build tree's python/)

SCRATCH = tempfile.mkdtemp(prefix="bapdb-describe-py-")


def copies(names, source, into):
    os.makedirs(os.path.join(SCRATCH, into), exist_ok=True)
    for name in names:
        shutil.copy(os.path.join(source, name), os.path.join(SCRATCH, into))
    return [os.path.join(SCRATCH, into, name) for name in names]


class Module(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.examples = copies(["Config.xml", "Radio_Telephone_FBlock.xml", "Climate_LCU.xml"], EXAMPLES, "examples")
        cls.db = bapdb.Database(cls.examples[0], cls.examples[1:])

    def command(self, *args):
        return subprocess.run([BAPDB, *args], check=True, capture_output=True, text=True).stdout

    def test_export_is_the_commands_json(self):
        self.assertEqual(self.db.export(), json.loads(self.command("export", *self.examples)))

    def test_lint_and_diff_are_the_commands_lines(self):
        lines = lambda text: [json.loads(line) for line in text.splitlines()]
        self.assertEqual(self.db.lint(), lines(self.command("lint", "--json", *self.examples)))
        self.assertEqual(self.db.diff_versions("radio", "1.0", "3.0:2.0"),
                         lines(self.command("diff", "--json", "--lsg", "Radio", "--versions", "1.0", "3.0:2.0", *self.examples)))
        with self.assertRaisesRegex(ValueError, "has no version 9.9"):
            self.db.diff_versions("Radio", "1.0", "9.9")

    def test_diff_of_two_databases(self):
        files = copies(["Config.xml", "Seat_FBlock.xml"], DATA, "seat")
        with bapdb.Database(files[0], files[1:]) as seat:
            self.assertEqual(bapdb.diff(seat, seat), [])
            changes = bapdb.diff(self.db, seat)
        self.assertIn({"change": "added", "class": "wire", "path": "Seat", "new": "LSG 48"}, changes)
        self.assertIn({"change": "removed", "class": "wire", "path": "Radio", "old": "LSG 42"}, changes)

    def test_doc(self):
        page = self.db.doc(title="Examples")
        self.assertTrue(page.startswith("<!DOCTYPE html>"))
        self.assertIn('<article id="Climate.Fan">', page)
        self.assertIn("### Climate.Fan", self.db.doc(format="md"))
        with self.assertRaises(ValueError):
            self.db.doc(format="pdf")


if __name__ == "__main__":
    try:
        unittest.main(verbosity=1)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
