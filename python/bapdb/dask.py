"""Fleets of CAN logs on a Dask cluster: one partition per log, decoded in C++ by each worker.

    import bapdb.dask
    df = bapdb.dask.read_logs("logs/*.log", "Config.xml", ["Audio_LCU.xml"], id_map="audio.idmap")
    df[df.path == "Volume"].groupby("file").value.max().compute()
    bapdb.dask.summary("logs/*.log", "Config.xml", ["Audio_LCU.xml"])      # a pandas DataFrame

Every worker must reach the module, the descriptions and the logs under the same paths. Each worker
process loads a description once and keeps it while its files are unchanged (paths and content hashes).
"""

import glob as _glob
import hashlib
import os
import threading

import numpy as np
import pandas as pd

WHATS = ("values", "messages", "breaks")

_HEAD = [("file", object), ("t", np.float64), ("bus", object), ("id", np.uint32), ("ch", np.int8),
         ("lsg", np.int16), ("fct", np.int16), ("op", np.int16)]
COLUMNS = {
    "messages": _HEAD + [("lsgName", object), ("fctName", object), ("opName", object), ("len", np.uint32),
                         ("data", object)],
    "values": _HEAD + [("path", object), ("value", np.float64), ("text", object), ("unit", object),
                       ("raw", "Int64")],
    "breaks": _HEAD + [("error", object), ("received", np.uint32), ("len", np.uint32)],
}
SUMMARY_COLUMNS = [("lsg", np.int16), ("fct", np.int16), ("op", np.int16), ("lsgName", object),
                   ("fctName", object), ("opName", object), ("count", np.int64), ("first_t", np.float64),
                   ("last_t", np.float64), ("breaks", np.int64)]


def _empty(columns):
    return pd.DataFrame({name: pd.Series([], dtype=dtype) for name, dtype in columns})


def meta(what="values", errors="raise"):
    """The empty DataFrame of a partition: the columns and dtypes read_logs gives."""
    if what not in WHATS:
        raise ValueError(f"what must be 'values', 'messages' or 'breaks', not {what!r}")
    columns = list(COLUMNS[what])
    if errors == "report":
        columns.append(("problem", object))
    return _empty(columns)


def log_paths(logs):
    """The files of a path, a glob or a list of them, in the order given (a glob's matches sorted)."""
    if isinstance(logs, (str, os.PathLike)):
        logs = [logs]
    out = []
    for item in logs:
        item = os.fspath(item)
        if _glob.has_magic(item):
            matches = sorted(_glob.glob(item))
            if not matches:
                raise FileNotFoundError(f"{item}: no file matches")
            out.extend(matches)
        else:
            out.append(item)
    if not out:
        raise ValueError("logs: no log given")
    return out


# The descriptions loaded in this process, by their files' paths and hashes.
_cache = {}
_cache_lock = threading.Lock()


def _digest(path):
    h = hashlib.blake2b(digest_size=16)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def _reader(description):
    """The LogColumns of a description (config, catalogs, version_filter), loaded once per process."""
    from . import Database
    from ._bapdb import LogColumns

    config, catalogs, version_filter = description
    files = (config,) + tuple(catalogs)
    key = (tuple((f, _digest(f)) for f in files), version_filter)
    with _cache_lock:
        found = _cache.get(key)
        if found is None:
            for old in [k for k in _cache if tuple(f for f, _ in k[0]) == files]:
                del _cache[old]  # a changed file: the old load is not asked again
            db = Database(config, list(catalogs), version_filter=version_filter)
            found = _cache[key] = (db, LogColumns(db))
        return found[1]


def preload(config, catalogs=(), version_filter=None):
    """Loads the description into this process's cache, e.g. on every worker before the first log:
    client.run(bapdb.dask.preload, config, catalogs)."""
    _reader((os.fspath(config), tuple(os.fspath(c) for c in catalogs), version_filter))


def _frame(path, result, what, errors):
    columns = result["columns"]
    n = len(columns["t"]) if "t" in columns else 0
    data = {"file": np.full(n, path, dtype=object)}
    for name, dtype in COLUMNS[what][1:]:
        if not n:
            data[name] = pd.Series([], dtype=dtype)
        elif name == "raw":
            data[name] = pd.arrays.IntegerArray(columns["raw"], columns["raw_missing"])
        else:
            data[name] = columns[name]
    frame = pd.DataFrame(data)
    if errors == "report":
        frame["problem"] = pd.Series([None] * n, dtype=object)
        if result["error"]:
            frame = pd.concat([frame, _problem_row(path, result["error"], what)], ignore_index=True)
        frame = frame.astype(dict(meta(what, "report").dtypes))
    return frame


def _problem_row(path, problem, what):
    """The row of a log that could not be read: NaN times, -1 for signed numbers, 0 for unsigned ones."""
    dtypes = dict(meta(what, "report").dtypes)
    values = {}
    for name, dtype in dtypes.items():
        if isinstance(dtype, pd.api.extensions.ExtensionDtype) or dtype == object:
            values[name] = None
        else:
            values[name] = np.nan if dtype.kind == "f" else (-1 if dtype.kind == "i" else 0)
    values.update(file=path, problem=problem)
    return pd.DataFrame({k: [v] for k, v in values.items()}).astype(dtypes)


def _read_one(path, description, what, settings, errors):
    result = _reader(description).read(path, what, **settings)
    if result["error"] and errors == "raise":
        raise OSError(result["error"])
    return result


def read_log(path, config, catalogs=(), *, what="values", errors="raise", version_filter=None, **settings):
    """One log as a pandas DataFrame (a partition of read_logs)."""
    description = (os.fspath(config), tuple(os.fspath(c) for c in catalogs), version_filter)
    path = os.fspath(path)
    return _frame(path, _read_one(path, description, what, settings, errors), what, errors)


def _settings(ids, id_map, lsg, fct, op, buses, start, stop, timeout, format, plans):
    return dict(ids=ids, id_map=None if id_map is None else os.fspath(id_map), lsg=lsg, fct=fct, op=op,
                buses=None if buses is None else list(buses), start=start, stop=stop, timeout=timeout,
                format=format, plans=plans)


def _check(what, errors):
    if what not in WHATS:
        raise ValueError(f"what must be 'values', 'messages' or 'breaks', not {what!r}")
    if errors not in ("raise", "report"):
        raise ValueError(f"errors must be 'raise' or 'report', not {errors!r}")


def read_logs(logs, config, catalogs=(), *, id_map=None, ids=None, lsg=None, fct=None, op=None, buses=None,
              start=None, stop=None, timeout=0.5, format="auto", what="values", version_filter=None,
              errors="raise", plans=True):
    """A dask DataFrame of the logs' BAP traffic, one partition per log (a log is read in order).

    what: "values" (one row per leaf value: file, t, bus, id, ch, lsg, fct, op, path, value, text, unit,
    raw), "messages" (one row per completed message: ..., lsgName, fctName, opName, len, data) or
    "breaks" (one row per broken transfer: ..., error, received, len). ch is -1 outside a channel; lsg,
    fct and op are -1 for a break before any start frame. value is the physical value, text the enum,
    bit or string text. The settings are those of Database.trace (buses, start and stop as the
    command's --bus, --start, --stop). errors="raise": a log that cannot be read fails the compute with
    OSError naming the file; "report": it gives a row whose "problem" column says why (the column is
    None on other rows). plans=False decodes every message through message objects.
    """
    import dask.dataframe as dd
    from dask import delayed

    _check(what, errors)
    paths = log_paths(logs)
    description = (os.fspath(config), tuple(os.fspath(c) for c in catalogs), version_filter)
    settings = _settings(ids, id_map, lsg, fct, op, buses, start, stop, timeout, format, plans)
    parts = [delayed(_partition, pure=True)(p, description, what, settings, errors,
                                            dask_key_name=f"bapdb-{what}-{i}-{_token(p, description, sorted(settings.items()), errors)}")
             for i, p in enumerate(paths)]
    return dd.from_delayed(parts, meta=meta(what, errors), divisions=None, verify_meta=False)


def _token(*parts):
    return hashlib.blake2b(repr(parts).encode(), digest_size=8).hexdigest()


def _partition(path, description, what, settings, errors):
    return _frame(path, _read_one(path, description, what, settings, errors), what, errors)


def _summary_part(path, description, settings, errors):
    result = _read_one(path, description, "summary", settings, errors)
    columns = result["columns"]
    if not columns:
        return _empty(SUMMARY_COLUMNS), [(path, result["error"])]
    frame = pd.DataFrame({name: columns[name] for name, _ in SUMMARY_COLUMNS})
    return frame, ([(path, result["error"])] if result["error"] else [])


def _combine(parts):
    frames = [f for f, _ in parts if len(f)]
    problems = [p for _, ps in parts for p in ps]
    if not frames:
        return _empty(SUMMARY_COLUMNS), problems
    frame = pd.concat(frames, ignore_index=True)
    keys = ["lsg", "fct", "op"]
    names = frame.groupby(keys, sort=False)[["lsgName", "fctName", "opName"]].first()
    sums = frame.groupby(keys, sort=False).agg(count=("count", "sum"), first_t=("first_t", "min"),
                                                last_t=("last_t", "max"), breaks=("breaks", "sum"))
    out = names.join(sums).reset_index()
    return out[[c for c, _ in SUMMARY_COLUMNS]], problems


def summary(logs, config, catalogs=(), *, id_map=None, ids=None, lsg=None, fct=None, op=None, buses=None,
            start=None, stop=None, timeout=0.5, format="auto", version_filter=None, errors="raise",
            split_every=8, scheduler=None):
    """A pandas DataFrame, one row per LSG, function and OpCode over all the logs (lsg, fct, op, lsgName,
    fctName, opName, count, first_t, last_t, breaks), reduced across the logs in a tree of split_every
    branches. Breaks before any start frame are counted in the row lsg = fct = op = -1. With
    errors="report" the logs that could not be read are in .attrs["problems"] as (file, reason)."""
    import dask
    from dask import delayed

    _check("values", errors)
    paths = log_paths(logs)
    description = (os.fspath(config), tuple(os.fspath(c) for c in catalogs), version_filter)
    settings = _settings(ids, id_map, lsg, fct, op, buses, start, stop, timeout, format, True)
    level = [delayed(_summary_part, pure=True)(p, description, settings, errors) for p in paths]
    while len(level) > 1:
        level = [delayed(_combine, pure=True)(level[i:i + split_every]) for i in range(0, len(level), split_every)]
    top = delayed(_combine, pure=True)(level)
    frame, problems = dask.compute(top, scheduler=scheduler)[0]
    frame = frame.sort_values(["lsg", "fct", "op"], ignore_index=True).astype(dict(SUMMARY_COLUMNS))
    frame.attrs["problems"] = problems
    return frame


def to_csv(df, directory, name="part-*.csv"):
    """Writes one CSV file per partition into directory; returns the file names."""
    os.makedirs(directory, exist_ok=True)
    return df.to_csv(os.path.join(directory, name), index=False)


def to_hdf(df, path, key="/bapdb"):
    """Writes the partitions into one HDF5 file (PyTables) as a table under key; returns the file names.
    Object columns are stored as strings (None as "", data as its hex); raw as int64 with raw_missing."""
    frame = df
    if "data" in df.columns:
        frame = df.assign(data=df.data.map(lambda b: b.hex() if b is not None else "", meta=("data", object)))
    text = [c for c, t in frame.dtypes.items() if t == object and c != "data"]
    nullable = [c for c, t in frame.dtypes.items() if str(t) == "Int64"]

    def storable(part):
        # HDF5 tables have no missing integers: a flag column beside each, the value 0 where it is missing.
        part = part.fillna({c: "" for c in text})
        for c in nullable:
            part[c + "_missing"] = part[c].isna().to_numpy()
            part[c] = part[c].fillna(0).astype("int64")
        return part

    frame = frame.map_partitions(storable, meta=storable(frame._meta))
    return frame.to_hdf(path, key, format="table", min_itemsize={c: 64 for c in text})


def to_sqlite(logs, config, catalogs=(), directory=".", *, version_filter=None, scheduler=None, **settings):
    """One SQLite file per log, DIRECTORY/<log name>.sqlite, written on the workers through the trace core's
    SQLite output (Database.trace_to_sqlite; settings are its keywords: ids, id_map, lsg, fct, op, bus,
    start, stop, timeout, format). Returns the files' paths."""
    from . import Database

    if not hasattr(Database, "trace_to_sqlite") or not Database.sqlite_available():
        raise NotImplementedError("this build of bapdb writes no SQLite databases")
    import dask
    from dask import delayed

    description = (os.fspath(config), tuple(os.fspath(c) for c in catalogs), version_filter)
    directory = os.fspath(directory)
    os.makedirs(directory, exist_ok=True)
    jobs = [delayed(_sqlite_one, pure=False)(path, os.path.join(directory, os.path.basename(path) + ".sqlite"),
                                             description, settings) for path in log_paths(logs)]
    return list(dask.compute(*jobs, scheduler=scheduler))


def _sqlite_one(path, target, description, settings):
    _database(description).trace_to_sqlite(path, target, **settings)  # the Database locks itself
    return target


def _database(description):
    _reader(description)
    files = (description[0],) + tuple(description[1])
    with _cache_lock:
        for key, (db, _) in _cache.items():
            if tuple(f for f, _ in key[0]) == files and key[1] == description[2]:
                return db
    raise RuntimeError("the description was dropped while it was being used")
