"""BAP descriptions and payloads from Python.

Load a software configuration and its function catalogs, browse LSGs, functions and parameters, decode
payloads and encode them from values, and decode BAP traffic from CAN logs or python-can::

    import bapdb
    db = bapdb.Database("Config.xml", ["Radio_Telephone_FBlock.xml"])
    db.decode("Radio", "Frequency", "Status", b"\\x66\\x08").to_dict()   # {'Frequency': 107.5}
    db.encode("Radio", "Frequency", "Status", {"Frequency": 107.5})       # b'f\\x08'
    for event in db.trace("audio.candump.log", ids=[0x66C]):
        print(event.to_json())
"""

from ._bapdb import (  # noqa: F401
    INTERFACE_VERSION,
    MAX_PAYLOAD,
    Break,
    CheckResult,
    Database,
    Entry,
    Finding,
    FileLog,
    Function,
    LoadError,
    Lsg,
    LsgVersion,
    Message,
    OpCode,
    Parameter,
    Trace,
    TreeNode,
    ValueText,
    __version__,
    diff,
)

__all__ = [
    "Break",
    "CheckResult",
    "Database",
    "Entry",
    "Finding",
    "FileLog",
    "Function",
    "INTERFACE_VERSION",
    "LoadError",
    "Lsg",
    "LsgVersion",
    "MAX_PAYLOAD",
    "Message",
    "OpCode",
    "Parameter",
    "Trace",
    "TreeNode",
    "ValueText",
]

# Columns of Message.to_dataframe: one row per entry.
_ENTRY_COLUMNS = (
    "kind", "level", "position", "byte_length", "bit_length", "name", "value", "symbol", "unit", "raw",
    "phys", "factor", "path", "array_index", "error_code", "marked", "data",
)
# Columns of Database.trace_dataframe: one row per message or broken transfer.
_TRACE_COLUMNS = (
    "t", "id", "ch", "lsg", "fct", "op", "lsg_name", "fct_name", "op_name", "len", "data", "error",
    "received", "values",
)


def _pandas():
    try:
        import pandas
    except ImportError as error:  # pandas is optional: only these two methods need it
        raise ImportError("to_dataframe and trace_dataframe need pandas (Debian: python3-pandas)") from error
    return pandas


def _message_to_dataframe(self):
    """The entries as a pandas DataFrame, one row per entry (needs pandas)."""
    pandas = _pandas()
    rows = [[getattr(entry, column) for column in _ENTRY_COLUMNS] for entry in self.entries]
    return pandas.DataFrame(rows, columns=list(_ENTRY_COLUMNS))


def _event_row(event):
    if isinstance(event, Break):
        return [event.t, event.id, event.ch, event.lsg, event.fct, event.op, None, None, None, event.len,
                None, event.error, event.received, None]
    return [event.t, event.id, event.ch, event.lsg, event.fct, event.op, event.lsg_name, event.fct_name,
            event.op_name, len(event.data), event.data.hex(), None, None, event.to_dict()]


def _trace_dataframe(self, source, **options):
    """db.trace(source, **options) as a pandas DataFrame, one row per message or broken transfer: t, id,
    ch, lsg, fct, op, the names, len, data (hex), error (the break reason), received, values (to_dict())."""
    pandas = _pandas()
    rows = [_event_row(event) for event in self.trace(source, **options)]
    return pandas.DataFrame(rows, columns=list(_TRACE_COLUMNS))


# Columns of Database.findings_dataframe: one row per finding of db.check.
_FINDING_COLUMNS = ("t", "bus", "id", "ch", "lsg", "fct", "op", "kind", "severity", "text", "frames")


def _findings_dataframe(self, source, **options):
    """db.check(source, **options) as a pandas DataFrame, one row per finding: t, bus, id, ch, lsg, fct,
    op, kind, severity, text, frames."""
    pandas = _pandas()
    rows = [[getattr(finding, column) for column in _FINDING_COLUMNS] for finding in self.check(source, **options)]
    return pandas.DataFrame(rows, columns=list(_FINDING_COLUMNS))


Message.to_dataframe = _message_to_dataframe
Database.findings_dataframe = _findings_dataframe
Database.trace_dataframe = _trace_dataframe
