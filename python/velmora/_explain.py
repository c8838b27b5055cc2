"""Why an export refuses its arguments, in the words of the velmora tool.

The explainer of argument checks is a small library beside libvelmora
(``libvelmora_explain.so.1``, ``VelmoraExplain.dll`` on Windows) with one function
per export, ``Explain<Name>``, that takes the export's own arguments and names the
first argument check they fail, or nothing when they pass every check it knows.
The tool links the same code, so both give the same reason.

It is looked up, on first use, in this order: the ``VELMORA_EXPLAIN_LIBRARY``
environment variable, the folder of the loaded libvelmora, the package's own copy
(``velmora/_lib``), then the system's loader search path. Without it, ``explain``
returns None and errors carry no reason.
"""

import ctypes
import os
import threading
from pathlib import Path
from typing import Any, Optional

from ._exports import BY_NAME

EXPLAIN_FILE = "VelmoraExplain.dll" if os.name == "nt" else "libvelmora_explain.so.1"
_OWN_COPY = Path(__file__).with_name("_lib")

_lock = threading.Lock()
_state = {}  # "handle": the loaded library or None when it was not found


def _candidates():
    from ._library import library_path
    named = os.environ.get("VELMORA_EXPLAIN_LIBRARY")
    if named:
        yield named
        return
    yield str(Path(library_path()).with_name(EXPLAIN_FILE))
    yield str(_OWN_COPY / EXPLAIN_FILE)
    yield EXPLAIN_FILE


def _handle():
    with _lock:
        if "handle" not in _state:
            _state["handle"] = None
            for candidate in _candidates():
                if os.sep in candidate and not Path(candidate).exists():
                    continue
                try:
                    _state["handle"] = ctypes.CDLL(candidate)
                    break
                except OSError:
                    continue
        return _state["handle"]


def explainer_path() -> Optional[str]:
    """The file the explainer was loaded from, or None when it was not found."""
    handle = _handle()
    return None if handle is None else handle._name


def _function(export):
    handle = _handle()
    if handle is None:
        return None
    function = getattr(handle, "Explain" + export.name, None)
    if function is not None and function.restype is not ctypes.c_char_p:
        from ._library import C_TYPES
        function.restype = ctypes.c_char_p
        function.argtypes = [C_TYPES[code] for _, code in export.parameters]
    return function


def explain(name: str, *arguments: Any, **named: Any) -> Optional[str]:
    """The reason why the export ``name`` refuses these arguments (its C arguments in
    order, or by their C names), or None when they pass every check the explainer
    knows or it is not available. Pointers are passed as for the export: addresses,
    ctypes references or None."""
    export = BY_NAME[name]
    if named:
        arguments = list(arguments)
        for parameter, _ in export.parameters[len(arguments):]:
            if parameter not in named:
                raise TypeError(f"{name}: missing argument {parameter}")
            arguments.append(named.pop(parameter))
        if named:
            raise TypeError(f"{name}: no parameter {', '.join(sorted(named))}")
    if len(arguments) != len(export.parameters):
        raise TypeError(f"{name} takes {len(export.parameters)} arguments")
    function = _function(export)
    if function is None:
        return None
    reason = function(*arguments)
    return None if reason is None else reason.decode("utf-8", "replace")
