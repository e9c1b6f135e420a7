"""BAP descriptions and payloads from Python.

Load a software configuration and its function catalogs, browse LSGs, functions and parameters, decode
payloads, and decode BAP traffic from CAN logs or python-can::

    import bapdb
    db = bapdb.Database("Config.xml", ["Radio_Telephone_FBlock.xml"])
    db.decode("Radio", "Frequency", "Status", b"\\x66\\x08").to_dict()   # {'Frequency': 107.5}
    for event in db.trace("audio.candump.log", ids=[0x66C]):
        print(event.to_json())
"""

from ._bapdb import (  # noqa: F401
    INTERFACE_VERSION,
    MAX_PAYLOAD,
    Break,
    Database,
    Entry,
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
)
