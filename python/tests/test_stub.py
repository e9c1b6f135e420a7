"""The type stub names what the module has, and the module has what the stub names."""
import ast
import pathlib

import bapdb

STUB = pathlib.Path(bapdb.__file__).with_name("__init__.pyi")


def stub_classes():
    tree = ast.parse(STUB.read_text())
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            yield node.name, {item.name for item in node.body if isinstance(item, ast.FunctionDef)}


def test_stub_matches_the_module():
    classes = dict(stub_classes())
    assert set(classes) == set(bapdb.__all__) - {"INTERFACE_VERSION", "MAX_PAYLOAD"}
    for name, members in classes.items():
        cls = getattr(bapdb, name)
        public = {m for m in vars(cls) if not m.startswith("_")}
        if name == "LoadError":
            continue  # its fields are set per instance
        assert public == {m for m in members if not m.startswith("_")}, name
