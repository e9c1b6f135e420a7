#!/usr/bin/env python3
"""bapdb doc in a real browser: headless Chromium loads the generated HTML of the examples, of the
generated 1x description and of a description with hostile texts, and the checks read the DOM it
dumps: every function is listed and has its page, the search box filters (the page applies ?q=),
a deep link shows one function's page, and hostile texts stay text. A screenshot of a function page
goes to the artifacts directory. Exits 77 (skipped) only when Chromium is not installed."""
import concurrent.futures
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BAPDB, GEN, EXAMPLES, DATA, ARTIFACTS = sys.argv[1:6]
del sys.argv[1:6]
CHROMIUM = os.environ.get("BAPDB_CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
SCRATCH = tempfile.mkdtemp(prefix="bapdb-browser-")


class Dom:
    """The elements with an id of a DOM as Chromium serializes it (attributes always double-quoted),
    their texts, the body's attributes and every script element. Regular expressions rather than a
    full parser: the generated description's DOM has some 100,000 elements."""

    WITH_ID = re.compile(r'<([a-zA-Z][a-zA-Z0-9-]*)(\s[^>]*?\bid="[^"]*"[^>]*)>')
    ATTR = re.compile(r'([^\s=]+)(?:="([^"]*)")?')

    def __init__(self, text):
        self.source = text
        self.by_id = {}
        for m in self.WITH_ID.finditer(text):
            element = {"tag": m.group(1), "attrs": self.attrs(m.group(2)), "start": m.end()}
            self.by_id.setdefault(element["attrs"]["id"], element)
        body = re.search(r"<body([^>]*)>", text)
        self.body = {"tag": "body", "attrs": self.attrs(body.group(1) if body else "")}
        self.scripts = [{"tag": "script", "attrs": self.attrs(m.group(1))} for m in re.finditer(r"<script([^>]*)>", text)]

    @classmethod
    def attrs(cls, text):
        return {name: html.unescape(value or "") for name, value in cls.ATTR.findall(text)}

    def text(self, element):
        """The element's text content (elements of one tag are not nested in these pages)."""
        end = self.source.find("</" + element["tag"] + ">", element["start"])
        inner = self.source[element["start"]:end if end >= 0 else len(self.source)]
        return html.unescape(re.sub(r"<[^>]*>", "", inner))


def chromium(url, *extra):
    cmd = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
           f"--user-data-dir={tempfile.mkdtemp(dir=SCRATCH)}", *extra, url]
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError(f"chromium failed ({result.returncode}): {result.stderr[-2000:]}")
    return result.stdout


def make_doc(name, files):
    path = os.path.join(SCRATCH, name + ".html")
    subprocess.run([BAPDB, "doc", "-o", path, "--title", f"{name} <&> description", *files], check=True,
                   capture_output=True)
    return path


def page_ids(files):
    """The page id of every function, from the export: Lsg.Function, or Lsg.Function@PV-DF."""
    doc = json.loads(subprocess.run([BAPDB, "export", *files], check=True, capture_output=True, text=True).stdout)
    ids = []
    for lsg in doc["networks"][0]["lsgs"]:
        for fct in lsg["functions"]:
            ids.append(f"{lsg['name']}.{fct['name']}" + ("" if lsg["visible"] else f"@{lsg['pv']}-{lsg['df']}"))
    return ids


def copy_all(names, source, into):
    """The files in a directory of the scratch area (the import writes its logs beside them)."""
    target = os.path.join(SCRATCH, into)
    os.makedirs(target, exist_ok=True)
    for name in names:
        shutil.copy(os.path.join(source, name), target)
    return [os.path.join(target, name) for name in names]


class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        examples = copy_all(["Config.xml", "Radio_Telephone_FBlock.xml", "Climate_LCU.xml"], EXAMPLES, "examples")
        hostile = copy_all(["Hostile_Config.xml", "Hostile_FBlock.xml"], DATA, "hostile")
        gen = os.path.join(SCRATCH, "gen")
        os.makedirs(gen)
        subprocess.run([GEN, gen], check=True, capture_output=True)
        generated = [os.path.join(gen, "Config.xml")] + sorted(
            os.path.join(gen, f) for f in os.listdir(gen) if f.endswith(".xml") and f != "Config.xml")
        cls.ids = {"examples": page_ids(examples), "generated": page_ids(generated)}
        docs = {"examples": make_doc("examples", examples), "hostile": make_doc("hostile", hostile),
                "generated": make_doc("generated", generated)}
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.screenshot = os.path.join(ARTIFACTS, "doc-radio-tone.png")
        if os.path.exists(cls.screenshot):
            os.remove(cls.screenshot)
        url = lambda name, tail="": "file://" + docs[name] + tail
        # The loads run side by side: each is a browser of its own.
        jobs = {
            "examples": (url("examples", "?q=freq"), "--dump-dom"),
            "page": (url("examples", "#Radio.Tone"), "--dump-dom"),
            "hostile": (url("hostile"), "--dump-dom"),
            "generated": (url("generated", "?q=Volume000"), "--dump-dom"),
            "shot": (url("examples", "#Radio.Tone"), "--window-size=1100,900", f"--screenshot={cls.screenshot}"),
        }
        with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
            futures = {name: pool.submit(chromium, *args) for name, args in jobs.items()}
            cls.out = {name: future.result() for name, future in futures.items()}
        cls.dom = {name: Dom(text) for name, text in cls.out.items() if name != "shot"}

    def check_every_function(self, name):
        dom = self.dom[name]
        ids = self.ids[name]
        self.assertGreater(len(ids), 0)
        missing = [i for i in ids if f"i:{i}" not in dom.by_id or dom.by_id.get(i, {}).get("tag") != "article"]
        self.assertEqual(missing, [], f"functions without index entry or page in the {name} documentation")
        return dom, ids

    def test_every_function_of_the_examples_appears_and_search_filters(self):
        dom, ids = self.check_every_function("examples")
        shown = sorted(i for i in ids if "hidden" not in dom.by_id[f"i:{i}"]["attrs"])
        self.assertEqual(shown, ["Radio.Frequency", "Radio.StationSearch"])  # "freq": names and texts
        self.assertEqual(dom.text(dom.by_id["count"]), f"2 of {len(ids)} functions")
        self.assertEqual(dom.by_id["search"]["attrs"].get("value", ""), "")  # typed value lives in the property
        self.assertIn("hidden", dom.by_id["Telephone"]["attrs"])  # an LSG without a match is hidden

    def test_every_function_of_the_generated_description_appears_and_search_filters(self):
        dom, ids = self.check_every_function("generated")
        self.assertEqual(len(ids), 40 * 63)
        shown = [i for i in ids if "hidden" not in dom.by_id[f"i:{i}"]["attrs"]]
        self.assertTrue(shown and all(i.startswith("Volume000.") for i in shown), shown[:5])
        self.assertEqual(dom.text(dom.by_id["count"]), f"{len(shown)} of {len(ids)} functions")

    def test_a_deep_link_shows_the_function_as_a_page(self):
        dom = self.dom["page"]
        self.assertIn("page", dom.body["attrs"].get("class", ""))
        page = dom.by_id["Radio.Tone"]
        self.assertIn("current", page["attrs"].get("class", ""))
        self.assertIn("Balance", dom.text(page))
        self.assertIn("byte 0 bits 4-7", dom.text(page))  # the high nibble

    def test_hostile_texts_stay_text(self):
        dom = self.dom["hostile"]
        self.assertNotIn("data-pwned", self.out["hostile"])
        self.assertEqual([s["attrs"].get("id") for s in dom.scripts], ["bapdb-data", None])
        page = dom.text(dom.by_id["Seat.Heater"])
        for text in ("<script>document.body.dataset.pwned=1</script>", "<script>document.body.dataset.pwned=3</script>", '<img src=x onerror="document.body.dataset.pwned=2">',
                     "</script><!-- &amp;", "<b>bold</b>", "\"quoted\" & 'single'"):
            self.assertIn(text, page)
        self.assertNotIn("<img", self.out["hostile"].replace("&lt;img", ""))
        # The embedded data holds the texts with '<' escaped, and still reads back.
        with open(os.path.join(SCRATCH, "hostile.html"), encoding="utf-8") as f:
            source = f.read()
        data = source.split('<script id="bapdb-data" type="application/json">', 1)[1].split("</script>", 1)[0]
        self.assertNotIn("<", data)
        self.assertIn("</script>", json.loads(data)[3]["texts"])
        self.assertIn("<title>hostile &lt;&amp;&gt; description</title>", source)
        self.assertIn("<script>document.body.dataset.pwned=3</script>", dom.text(dom.by_id["can-messages"]))

    def test_the_screenshot_of_a_function_page(self):
        with open(self.screenshot, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        width, height = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
        self.assertEqual((width, height), (1100, 900))
        self.assertGreater(os.path.getsize(self.screenshot), 20000)  # drawn, not blank


if __name__ == "__main__":
    if not os.path.exists(CHROMIUM):
        print(f"SKIPPED: Chromium not found ({CHROMIUM}); install Debian's chromium (scripts/setup.sh does)")
        sys.exit(77)
    try:
        unittest.main(verbosity=1)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
