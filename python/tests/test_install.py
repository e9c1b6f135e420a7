"""cmake --install puts a package that Debian's interpreter imports from the prefix's site directory."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from conftest import EXAMPLES

BUILD = os.environ.get("BAPDB_BUILD_DIR")


@pytest.mark.skipif(not BUILD or not shutil.which("cmake"), reason="needs the build tree and cmake")
def test_installed_package_imports(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)],
                   check=True, stdout=subprocess.DEVNULL)
    site = prefix / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}" / "dist-packages"
    assert sorted(p.name for p in (site / "bapdb").iterdir() if not p.name.startswith("_bapdb")) == [
        "__init__.py", "__init__.pyi", "__main__.py", "dask.py", "dask.pyi", "plot.py", "py.typed"]
    for name in ("Config.xml", "Radio_Telephone_FBlock.xml"):
        shutil.copy(EXAMPLES / name, tmp_path / name)
    script = ("import bapdb, sys; db = bapdb.Database(sys.argv[1], [sys.argv[2]]); "
              "print(bapdb.__file__); print(db.decode('Radio', 'Frequency', 'Status', b'\\x66\\x08').to_dict())")
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(site)
    result = subprocess.run([sys.executable, "-c", script, str(tmp_path / "Config.xml"),
                             str(tmp_path / "Radio_Telephone_FBlock.xml")], env=environment, check=True, cwd=tmp_path,
                            capture_output=True, text=True)
    where, values = result.stdout.splitlines()
    assert pathlib.Path(where).is_relative_to(site)
    assert values == "{'Frequency': 107.5}"
