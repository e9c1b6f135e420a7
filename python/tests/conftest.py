import os
import pathlib
import shutil

import pytest

SOURCE = pathlib.Path(os.environ.get("BAPDB_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE / "examples"
GOLDEN = SOURCE / "tests" / "data" / "tools"
TRACES = SOURCE / "tests" / "data" / "traces"
EXAMPLE_FILES = ("Config.xml", "Radio_Telephone_FBlock.xml", "Climate_LCU.xml")
AUDIO_FILES = ("Audio_Config.xml", "Audio_LCU.xml", "audio.idmap")
SANITIZED = bool(os.environ.get("BAPDB_SANITIZED"))


def payload_lines():
    """(lsg, fct, op, hex) of each example payload, in file order."""
    for line in (EXAMPLES / "payloads.txt").read_text().splitlines():
        line = line.split("#", 1)[0].split()
        if line:
            yield line[0], line[1], line[2], "".join(line[3:])


@pytest.fixture(scope="session")
def descriptions(tmp_path_factory):
    """The descriptions copied to a scratch directory: the imports write their logs beside them."""
    work = tmp_path_factory.mktemp("descriptions")
    for name in EXAMPLE_FILES:
        shutil.copy(EXAMPLES / name, work / name)
    for name in AUDIO_FILES:
        shutil.copy(EXAMPLES / "trace" / name, work / name)
    return work


@pytest.fixture(scope="session")
def example_files(descriptions):
    return [str(descriptions / name) for name in EXAMPLE_FILES]


@pytest.fixture(scope="session")
def db(example_files):
    import bapdb

    return bapdb.Database(example_files[0], example_files[1:])


@pytest.fixture(scope="session")
def audio_db(descriptions):
    import bapdb

    return bapdb.Database(descriptions / AUDIO_FILES[0], [descriptions / AUDIO_FILES[1]])


@pytest.fixture(scope="session")
def audio_id_map(descriptions):
    return descriptions / AUDIO_FILES[2]
