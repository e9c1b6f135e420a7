"""BAP descriptions and payloads from Python.

Load a software configuration and its function catalogs, browse LSGs, functions and parameters, decode
payloads and encode them from values, and decode BAP traffic from CAN logs or python-can::

    import bapdb
    db = bapdb.Database("Config.xml", ["Radio_Telephone_FBlock.xml"])
    db.decode("Radio", "Frequency", "Status", b"\\x66\\x08").to_dict()   # {'Frequency': 107.5}
    db.encode("Radio", "Frequency", "Status", {"Frequency": 107.5})       # b'f\\x08'
    for event in db.trace("audio.candump.log", ids=[0x66C]):
        print(event.to_json())
    bapdb.plot(db, "audio.candump.log", ["Audio.Volume.Level"], ids=[0x66C]).savefig("volume.png")
"""


# Defined before the native part is imported: its loads raise this class, which it takes from here.
class LoadError(Exception):
    """A description file did not load.

    path: the file; code: the library's result code; text: what the code means;
    log_path: the import log of the file (None when none was written);
    parser_report: the XML parser's report ("line L, column C: text") for XML that is not well-formed.
    """
    def __init__(self, message, path, code, text, log_path, parser_report):
        super().__init__(message)
        self.path = path
        self.code = code
        self.text = text
        self.log_path = log_path
        self.parser_report = parser_report


from ._bapdb import (  # noqa: E402,F401
    INTERFACE_VERSION,
    MAX_PAYLOAD,
    Break,
    CheckResult,
    Database,
    Entry,
    Finding,
    FileLog,
    Function,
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
# Columns of Database.trace_dataframe: one row per leaf value, the columns of 'bapdb trace --csv' with the
# channel beside.
_TRACE_COLUMNS = ("t", "bus", "id", "ch", "lsg", "fct", "op", "path", "value", "unit", "raw")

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


def _trace_dataframe(self, source, **options):
    """db.trace(source, **options) as a pandas DataFrame in long form, one row per leaf value of each
    message (the rows of 'bapdb trace --csv'): t, bus, id, ch (a nullable integer: None for a single frame),
    lsg, fct, op, path, value, unit, raw. Broken transfers give no rows; db.trace lists them."""
    pandas = _pandas()
    rows = []
    for event in self.trace(source, **options):
        if isinstance(event, Break):
            continue
        head = (event.t, event.bus, event.id, event.ch, event.lsg, event.fct, event.op)
        rows.extend(head + leaf for leaf in event.leaves())
    frame = pandas.DataFrame(rows, columns=list(_TRACE_COLUMNS))
    frame["ch"] = frame["ch"].astype("Int64")
    frame["raw"] = frame["raw"].astype("Int64")
    return frame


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

# bapdb.plot(db, source, signals, ...) -> matplotlib Figure; matplotlib is imported only when it draws.
from .plot import plot  # noqa: E402,F401
