"""Finding and loading the shared library, and calling its exports.

The library is looked up, on first use, in this order: the path given to
``load_library``, the ``VELMORA_LIBRARY`` environment variable, the package's own
copy (``velmora/_lib``, present when the package was built with
``VELMORA_LIBRARY_DIR``), then the system's loader search path.

ctypes releases the GIL around every foreign call of a ``CDLL``, so exports run
in parallel from several threads on distinct arrays.
"""

import ctypes
import numbers
import operator
import os
import sys
import threading
from pathlib import Path

from ._explain import explain
from ._exports import BY_NAME, EXPORTS

_WINDOWS = os.name == "nt"
LIBRARY_FILE = "Velmora.dll" if _WINDOWS else "libvelmora.so.1"
_SUPPORT_FILE = "Tharnic.dll" if _WINDOWS else "libtharnic.so.1"
_OWN_COPY = Path(__file__).with_name("_lib")

C_TYPES = {"p": ctypes.c_void_p, "i": ctypes.c_int32, "u": ctypes.c_uint32,
            "d": ctypes.c_double}
_INT_RANGES = {"i": (-(1 << 31), (1 << 31) - 1, "int32"), "u": (0, (1 << 32) - 1, "uint32")}

_lock = threading.Lock()
_handle = None
_functions = {}
_free = None


class VelmoraError(RuntimeError):
    """An export returned 0. ``export`` is its C name."""

    def __init__(self, export, detail=""):
        self.export = export
        message = f"{export} returned 0"
        super().__init__(f"{message}: {detail}" if detail else message)


VelmoraError.__module__ = "velmora"


def load_library(path=None):
    """Loads the library from ``path`` (or by the lookup order above) and returns
    the ctypes handle. Later calls return the loaded handle; a different path
    after the first load is an error."""
    global _handle, _free
    with _lock:
        if _handle is not None:
            if path is not None and Path(path).resolve() != Path(_handle._name).resolve():
                raise RuntimeError(f"velmora: {_handle._name} is already loaded")
            return _handle
        handle = _open(path)
        for export in EXPORTS:
            function = handle[export.ordinal] if _WINDOWS else getattr(handle, export.name)
            function.restype = ctypes.c_int32
            function.argtypes = [C_TYPES[code] for _, code in export.parameters]
            _functions[export.name] = function
        # LoadBitmap32 allocates with malloc of the C runtime the library links:
        # msvcrt.dll for the mingw-w64 build, the process's libc elsewhere.
        runtime = ctypes.cdll.msvcrt if _WINDOWS else ctypes.CDLL(None)
        _free = runtime.free
        _free.restype = None
        _free.argtypes = [ctypes.c_void_p]
        _handle = handle
        return handle


def library_path():
    """The file the library was loaded from (loading it if needed)."""
    return load_library()._name


def _open(path):
    if path is None:
        path = os.environ.get("VELMORA_LIBRARY") or None
    if path is None and (_OWN_COPY / LIBRARY_FILE).exists():
        path = _OWN_COPY / LIBRARY_FILE
    if path is None:
        try:
            return ctypes.CDLL(LIBRARY_FILE)
        except OSError as error:
            raise OSError(f"velmora: cannot load {LIBRARY_FILE}; set VELMORA_LIBRARY to "
                          f"its path or call velmora.load_library(path) ({error})") from None
    path = Path(path)
    # The support library beside it, loaded first, satisfies the dependency by its
    # soname wherever the main library's own search path points.
    support = path.with_name(_SUPPORT_FILE)
    if support.exists():
        ctypes.CDLL(str(support), mode=getattr(os, "RTLD_GLOBAL", 0))
    return ctypes.CDLL(str(path))


def _checked(export, index, value):
    name, code = export.parameters[index]
    if code == "d":
        if not isinstance(value, numbers.Real):
            raise TypeError(f"{export.name}: {name} must be a real number, "
                            f"got {type(value).__name__}")
        return float(value)
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{export.name}: {name} must be an integer, "
                        f"got {type(value).__name__}") from None
    low, high, kind = _INT_RANGES[code]
    if not low <= number <= high:
        raise OverflowError(f"{export.name}: {name} = {number} does not fit {kind}")
    return number


def _checked_arguments(name, arguments):
    export = BY_NAME[name]
    if len(arguments) != len(export.parameters):
        raise TypeError(f"{name} takes {len(export.parameters)} arguments")
    return [value if code == "p" else _checked(export, i, value)
            for i, ((_, code), value) in enumerate(zip(export.parameters, arguments))]


def call_raw(name, *arguments):
    """Calls an export after checking every number against its C type and returns
    its result."""
    checked = _checked_arguments(name, arguments)
    if _handle is None:
        load_library()
    return _functions[name](*checked)


def call(name, *arguments):
    """call_raw, raising VelmoraError when the export returns 0, with the reason of
    the explainer of argument checks when it names one. A failed check writes
    nothing, so the arguments it is asked about are the call's own."""
    checked = _checked_arguments(name, arguments)
    if _handle is None:
        load_library()
    if _functions[name](*checked) != 1:
        raise VelmoraError(name, explain(name, *checked) or "")


def free(address):
    """Releases a buffer that the library allocated (LoadBitmap32's pixels)."""
    if _handle is None:
        load_library()
    _free(address)


if sys.byteorder != "little":  # pragma: no cover - the contract's buffers are little-endian
    raise ImportError("velmora needs a little-endian machine")
