"""The package's export table against the tool's list and the public header."""

import re
import subprocess

import velmora
from conftest import located

C_TYPES = {"int32_t": "i", "uint32_t": "u", "PackedColor": "u", "double": "d"}


def test_table_matches_the_tool_list():
    tool = located("VELMORA_TOOL", "build/release/tools/velmora")
    listing = subprocess.run([str(tool), "list"], check=True, capture_output=True,
                             text=True).stdout
    listed = re.findall(r"^\s*(\d+)\s+(\w+)", listing, re.MULTILINE)
    assert [(int(o), n) for o, n in listed] == [(e.ordinal, e.name) for e in velmora.EXPORTS]


def test_parameters_match_the_header():
    header = located("VELMORA_HEADER", "include/velmora.h").read_text()
    declared = {}
    for name, parameters in re.findall(r"VELMORA_API Result (\w+)\(([^)]*)\)", header):
        codes = []
        for parameter in parameters.split(","):
            kind = parameter.rsplit(None, 1)[0].replace("const ", "").strip()
            codes.append("p" if "*" in parameter else C_TYPES[kind])
        declared[name] = codes
    assert declared == {e.name: [code for _, code in e.parameters] for e in velmora.EXPORTS}


def test_every_export_has_one_function():
    assert [e.ordinal for e in velmora.EXPORTS] == list(range(1, len(velmora.EXPORTS) + 1))
    names = [e.python_name for e in velmora.EXPORTS]
    assert len(set(names)) == len(velmora.EXPORTS)
    assert all(callable(getattr(velmora, name)) for name in names)
    assert set(names) <= set(velmora.__all__)


def test_the_package_readme_lists_every_function():
    text = located("VELMORA_PACKAGE_README", "python/README.md").read_text()
    assert all(f"`{e.name}` | `{e.python_name}(" in text for e in velmora.EXPORTS)


def test_every_public_function_is_typed_and_the_package_says_so():
    import inspect
    import typing
    from pathlib import Path

    assert (Path(velmora.__file__).parent / "py.typed").exists()
    for name in velmora.__all__:
        function = getattr(velmora, name)
        if inspect.isfunction(function):
            hints = typing.get_type_hints(function)
            parameters = inspect.signature(function).parameters
            assert "return" in hints and set(parameters) <= set(hints), name


def test_the_explainer_has_an_entry_for_every_export():
    from velmora import _explain
    assert _explain.explainer_path() is not None, "libvelmora_explain not found"
    handle = _explain._handle()
    assert [e.name for e in velmora.EXPORTS if not hasattr(handle, "Explain" + e.name)] == []
