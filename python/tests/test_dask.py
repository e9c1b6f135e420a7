"""bapdb.dask on a LocalCluster of two worker processes: partitions, values, messages, breaks and the summary
against 'bapdb trace --json' over the same logs (generated ones and the bundled traces), bad files, the
description cache, writing results."""

import gzip
import json
import math
import os
import shutil
import signal
import subprocess

import numpy as np
import pandas as pd
import pytest

from conftest import EXAMPLES, SANITIZED, TRACES

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")

import bapdb.dask as bd  # noqa: E402

COMMAND = os.environ.get("BAPDB_CLI")
GENERATOR = os.environ.get("BAPDB_GEN")
AUDIO = (str(EXAMPLES / "trace" / "Audio_Config.xml"), [str(EXAMPLES / "trace" / "Audio_LCU.xml")])
BUNDLED = sorted(str(p) for p in TRACES.iterdir() if p.suffix in (".crtd", ".asc", ".blf", ".log", ".gz"))

pytestmark = pytest.mark.skipif(SANITIZED, reason="worker processes do not load the sanitizer runtime")


@pytest.fixture(autouse=True)
def deadline():
    """A stuck cluster fails the test instead of hanging the suite."""
    def expired(*_):
        raise TimeoutError("the Dask computation did not finish in 120 s")

    previous = signal.signal(signal.SIGALRM, expired)
    signal.alarm(120)
    yield
    signal.alarm(0)
    signal.signal(signal.SIGALRM, previous)


@pytest.fixture(scope="module")
def fleet(tmp_path_factory):
    """A generated description and three logs of it (one gzip-compressed)."""
    if not GENERATOR:
        pytest.skip("BAPDB_GEN (the generator) not given")
    work = tmp_path_factory.mktemp("fleet")
    logs = []
    for i, frames in enumerate((1500, 700, 2200)):
        out = work / f"gen{i}"
        subprocess.run([GENERATOR, "--lsgs", "6", "--functions", "8", "--can-log", str(frames), str(out)],
                       check=True, stdout=subprocess.DEVNULL)
        log = work / f"drive{i}.log"
        shutil.move(out / "can.log", log)
        logs.append(log)
    with open(logs[1], "rb") as f, gzip.open(str(logs[1]) + ".gz", "wb") as g:
        g.write(f.read())
    os.remove(logs[1])
    logs[1] = work / "drive1.log.gz"
    config = work / "gen0" / "Config.xml"
    catalogs = sorted(str(p) for p in (work / "gen0").glob("L*.xml"))
    assert (work / "gen1" / "Config.xml").read_bytes() == config.read_bytes()
    return [str(p) for p in logs], str(config), catalogs


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=":0", silence_logs=50)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def command_records(logs, config, catalogs):
    """The records of 'bapdb trace --json' over each log, with the file."""
    if not COMMAND:
        pytest.skip("BAPDB_CLI (the command) not given")
    out = []
    for log in logs:
        run = subprocess.run([COMMAND, "trace", "--json", config, *catalogs, "--input", log],
                             capture_output=True, text=True, check=True)
        out.extend(dict(json.loads(line), file=log) for line in run.stdout.splitlines())
    return out


def leaves(entries):
    """The value leaves of a record's entries: no groups, no error entries."""
    groups = ("statusall", "record", "array", "functionlist", "error")
    for i, e in enumerate(entries):
        deeper = i + 1 < len(entries) and entries[i + 1]["level"] > e["level"]
        if e["kind"] not in groups and not deeper:
            yield e


def same_number(a, b):
    return (a is None and (b is None or b is pd.NA or (isinstance(b, float) and math.isnan(b)))) or a == b


def head(r):
    return (r["file"], r["t"], r["bus"], r["id"], -1 if r["ch"] is None else r["ch"])


def us(t):
    """A time as the command prints it: to the microsecond."""
    return None if math.isnan(t) else round(t, 6)


@pytest.mark.parametrize("source", ["generated", "bundled"])
def test_frames_match_the_command(client, fleet, source):
    logs, config, catalogs = fleet if source == "generated" else (BUNDLED, *AUDIO)
    records = command_records(logs, config, catalogs)
    messages = [r for r in records if "error" not in r]
    breaks = [r for r in records if "error" in r]
    assert messages, "no message to compare"

    frames = {}
    for what in bd.WHATS:
        df = bd.read_logs(logs, config, catalogs, what=what)
        assert df.npartitions == len(logs)
        frames[what] = client.compute(df).result(timeout=100)
        # The written-down dtypes are the computed ones.
        assert dict(frames[what].dtypes) == dict(df.dtypes), what

    got = frames["messages"]
    assert [head(r) + (r["lsg"], r["fct"], r["op"], r["len"], r["data"], r.get("lsgName"), r.get("fctName"),
                       r.get("opName")) for r in messages] == \
        [(f, us(t), b, i, c, lsg, fct, op, n, d.hex(), ln, fn, on) for f, t, b, i, c, lsg, fct, op, ln, fn, on, n, d in
         got.itertuples(index=False)]

    expected = [(r["file"], r["t"], r["lsg"], r["fct"], r["op"], e["path"], e.get("raw"), e.get("phys"))
                for r in messages for e in leaves(r.get("entries", []))]
    values = frames["values"]
    rows = list(zip(values.file, values.t.map(us), values.lsg, values.fct, values.op, values.path, values.raw, values.value))
    assert len(rows) == len(expected)
    for want, have in zip(expected, rows):
        assert want[:6] == have[:6]
        assert same_number(want[6], have[6]) and same_number(want[7], have[7]), (want, have)
    texts = [e["symbol"] for r in messages for e in leaves(r.get("entries", []))
             if e["kind"] in ("enum", "bit", "function") and "symbol" in e and not e["symbol"].startswith("# Unknown code")]
    assert texts == [t for t, k in zip(values.text, values.value) if t is not None and not math.isnan(k)]

    assert [head(r) + (r.get("lsg", -1), r["error"], r["received"], r["len"]) for r in breaks] == \
        [(f, us(t), b, i, c, lsg, e, rec, n) for f, t, b, i, c, lsg, fct, op, e, rec, n in
         frames["breaks"].itertuples(index=False)]

    # The summary: counts per operation, first and last time, breaks.
    summary = bd.summary(logs, config, catalogs, split_every=2)
    want = pd.DataFrame([(r["lsg"], r["fct"], r["op"], r["t"]) for r in messages], columns=["lsg", "fct", "op", "t"])
    want = want.groupby(["lsg", "fct", "op"]).t.agg(["count", "min", "max"]).reset_index()
    have = summary[summary["count"] > 0]
    assert have[["lsg", "fct", "op", "count"]].values.tolist() == want[["lsg", "fct", "op", "count"]].values.tolist()
    assert have.first_t.map(us).tolist() == want["min"].tolist()
    assert have.last_t.map(us).tolist() == want["max"].tolist()
    assert summary.breaks.sum() == len(breaks)
    names = got.drop_duplicates(["lsg", "fct", "op"]).set_index(["lsg", "fct", "op"])
    for r in have.itertuples():
        assert names.loc[(r.lsg, r.fct, r.op)].fctName == r.fctName


def test_plans_give_the_values_of_message_objects(fleet):
    logs, config, catalogs = fleet
    for log in logs:
        pd.testing.assert_frame_equal(bd.read_log(log, config, catalogs),
                                      bd.read_log(log, config, catalogs, plans=False))
    import bapdb
    stats = bapdb._bapdb.LogColumns(bapdb.Database(config, catalogs)).read(logs[0])["stats"]
    assert 0 < stats["plan_messages"] <= stats["messages"]


@pytest.fixture
def bad_files(tmp_path):
    (tmp_path / "empty.log").write_bytes(b"")
    (tmp_path / "noise.log").write_text("not a CAN log\nat all\n")
    (tmp_path / "folder.log").mkdir()
    return {"missing": str(tmp_path / "missing.log"), "empty": str(tmp_path / "empty.log"),
            "no frames": str(tmp_path / "noise.log"), "unreadable": str(tmp_path / "folder.log")}


@pytest.mark.parametrize("kind", ["missing", "empty", "no frames", "unreadable"])
def test_bad_files(client, bad_files, kind):
    good = str(TRACES / "lsg31_audio_startup.crtd")
    bad = bad_files[kind]
    df = bd.read_logs([good, bad], *AUDIO, what="messages")
    with pytest.raises(OSError, match=bad.replace(".", r"\.")):
        client.compute(df).result(timeout=100)
    with pytest.raises(OSError, match=bad.replace(".", r"\.")):
        bd.summary([good, bad], *AUDIO)

    for what in bd.WHATS:
        df = bd.read_logs([good, bad], *AUDIO, what=what, errors="report")
        report = client.compute(df).result(timeout=100)
        assert dict(report.dtypes) == dict(df.dtypes)
        problems = report[report.problem.notna()]
        assert problems.file.tolist() == [bad] and problems.problem.iloc[0].startswith(bad + ": ")
        assert (report.file == good).sum() == len(bd.read_log(good, *AUDIO, what=what))
    summary = bd.summary([good, bad], *AUDIO, errors="report")
    report = client.compute(bd.read_logs([good, bad], *AUDIO, what="messages", errors="report")).result(timeout=100)
    assert [p[0] for p in summary.attrs["problems"]] == [bad]
    assert summary["count"].sum() == (report.file == good).sum()


def test_arguments():
    with pytest.raises(ValueError, match="what must be"):
        bd.read_logs(BUNDLED[0], *AUDIO, what="frames")
    with pytest.raises(FileNotFoundError, match="no file matches"):
        bd.read_logs(str(TRACES / "*.nothing"), *AUDIO)
    with pytest.raises(ValueError, match="unknown LSG .NoSuchLsg."):
        bd.read_logs(BUNDLED[0], *AUDIO, lsg="NoSuchLsg").compute(scheduler="sync")
    assert bd.log_paths(str(TRACES / "lsg31_audio_startup.*blf")) == sorted(
        str(p) for p in TRACES.glob("lsg31_audio_startup.*blf"))


def test_schedulers_and_the_description_cache(tmp_path):
    for name in ("Audio_Config.xml", "Audio_LCU.xml"):
        shutil.copy(EXAMPLES / "trace" / name, tmp_path / name)
    config, catalog = str(tmp_path / "Audio_Config.xml"), str(tmp_path / "Audio_LCU.xml")
    logs = [str(p) for p in sorted(TRACES.glob("lsg31_audio_startup.*")) if p.suffix != ".py"]
    # Threads share one description: each log's id map goes to it while other threads decode.
    df = bd.read_logs(logs, config, [catalog], what="values", lsg="Audio", id_map=EXAMPLES / "trace" / "audio.idmap")
    frames = [df.compute(scheduler=s) for s in ("sync", "threads", "processes")]
    for f in frames[1:]:
        pd.testing.assert_frame_equal(frames[0], f)
    assert (frames[0].path == "Volume.Level").any()
    logs = logs[:2]

    first = bd._reader((config, (catalog,), None))
    assert bd._reader((config, (catalog,), None)) is first
    text = open(catalog, encoding="latin-1").read().replace('Name="Level"', 'Name="Loudness"', 1)
    assert 'Name="Loudness"' in text
    open(catalog, "w", encoding="latin-1").write(text)
    assert bd._reader((config, (catalog,), None)) is not first
    changed = bd.read_logs(logs, config, [catalog], lsg="Audio").compute(scheduler="sync")
    assert (changed.path == "Volume.Loudness").any() and not (changed.path == "Volume.Level").any()


def test_writing(client, tmp_path):
    logs = [str(TRACES / "lsg31_audio_startup.crtd"), str(TRACES / "lsg31_audio_startup.asc")]
    df = bd.read_logs(logs, *AUDIO, what="values")
    whole = client.compute(df).result(timeout=100)
    names = bd.to_csv(df, tmp_path / "csv")
    assert len(names) == 2
    back = pd.concat([pd.read_csv(n) for n in names], ignore_index=True)
    assert back.path.tolist() == whole.path.tolist() and np.allclose(back.value, whole.value, equal_nan=True)

    bd.to_hdf(df, str(tmp_path / "fleet.h5"))
    stored = pd.read_hdf(str(tmp_path / "fleet.h5"), "/bapdb")
    assert len(stored) == len(whole) and stored.path.tolist() == whole.path.tolist()
    assert stored.raw_missing.tolist() == whole.raw.isna().tolist()
    assert stored.raw[~stored.raw_missing].tolist() == whole.raw.dropna().tolist()

    messages = bd.read_logs(logs, *AUDIO, what="messages")
    bd.to_hdf(messages, str(tmp_path / "messages.h5"))
    stored = pd.read_hdf(str(tmp_path / "messages.h5"), "/bapdb")
    assert stored.data.tolist() == [d.hex() for d in client.compute(messages).result(timeout=100).data]


def test_stub_names_the_functions():
    import ast
    import inspect
    import pathlib

    tree = ast.parse(pathlib.Path(bd.__file__).with_suffix(".pyi").read_text())
    stub = {n.name for n in tree.body if isinstance(n, ast.FunctionDef)}
    public = {n for n, f in vars(bd).items() if inspect.isfunction(f) and f.__module__ == bd.__name__
              and not n.startswith("_")}
    assert stub == public
    for name in public:
        assert list(inspect.signature(getattr(bd, name)).parameters) == \
            [a.arg for n in tree.body if getattr(n, "name", None) == name
             for a in n.args.posonlyargs + n.args.args + ([n.args.vararg] if n.args.vararg else []) +
             n.args.kwonlyargs + ([n.args.kwarg] if n.args.kwarg else [])], name


def test_sqlite_per_log(client, tmp_path):
    import bapdb
    import sqlite3

    logs = [str(TRACES / "lsg31_audio_startup.crtd"), str(TRACES / "lsg31_audio_startup.asc")]
    if not hasattr(bapdb.Database, "trace_to_sqlite") or not bapdb.Database.sqlite_available():
        with pytest.raises(NotImplementedError):
            bd.to_sqlite(logs, *AUDIO, tmp_path)
        return
    files = bd.to_sqlite(logs, *AUDIO, tmp_path)
    messages = client.compute(bd.read_logs(logs, *AUDIO, what="messages")).result(timeout=100)
    for log, file in zip(logs, files):
        with sqlite3.connect(file) as db:
            count = db.execute("SELECT count(*) FROM messages").fetchone()[0]
        assert count == (messages.file == log).sum() > 0
