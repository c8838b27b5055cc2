"""Finding and loading the shared library, and calling its exports.

The library is looked up, on first use, in this order: the path given to
``load_library``, the ``VELMORA_LIBRARY`` environment variable, the package's own
copy (``velmora/_lib``, present when the package was built with
``VELMORA_LIBRARY_DIR``), then the system's loader search path.

ctypes releases the GIL around every foreign call of a ``CDLL``, so exports run
in parallel from several threads on distinct arrays.
"""

import ctypes
import os
import sys
import threading
from pathlib import Path
from typing import Optional, Union

from ._arrays import integer, real
from ._explain import explain
from ._exports import BY_NAME, EXPORTS

_WINDOWS = os.name == "nt"
LIBRARY_FILE = "Velmora.dll" if _WINDOWS else "libvelmora.so.1"
_SUPPORT_FILE = "Tharnic.dll" if _WINDOWS else "libtharnic.so.1"
IMAGEIO_FILE = "libvelmora_imageio.so.1"
_OWN_COPY = Path(__file__).with_name("_lib")

C_TYPES = {"p": ctypes.c_void_p, "i": ctypes.c_int32, "u": ctypes.c_uint32,
            "d": ctypes.c_double}
_INT_RANGES = {"i": (-(1 << 31), (1 << 31) - 1, "int32"), "u": (0, (1 << 32) - 1, "uint32")}

_lock = threading.Lock()
_handle = None
_imageio = None
_functions = {}
_free = None


class VelmoraError(RuntimeError):
    """An export returned 0. ``export`` is its C name, ``detail`` what is known of
    why (may be empty)."""

    def __init__(self, export: str, detail: str = "") -> None:
        self.export = export
        self.detail = detail
        message = f"{export} returned 0"
        super().__init__(f"{message}: {detail}" if detail else message)

    def __reduce__(self):
        # Rebuilt from its parts, not from the message (which would be wrapped again),
        # so that it crosses process boundaries (multiprocessing) unchanged.
        return type(self), (self.export, self.detail), self.__dict__


VelmoraError.__module__ = "velmora"


def load_library(path: Optional[Union[str, "os.PathLike[str]"]] = None) -> ctypes.CDLL:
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


def load_imageio() -> ctypes.CDLL:
    """The tool's image file decoder and encoder (libvelmora_imageio), which imread and
    imwrite call: the copy beside the loaded library, else the package's own, else the
    one on the system loader's search path."""
    global _imageio
    with _lock:
        if _imageio is not None:
            return _imageio
    beside = Path(library_path()).with_name(IMAGEIO_FILE)
    candidates = [beside, _OWN_COPY / IMAGEIO_FILE]
    path = next((str(c) for c in candidates if c.exists()), IMAGEIO_FILE)
    try:
        handle = ctypes.CDLL(path)
    except OSError as error:
        raise OSError(f"velmora: cannot load {IMAGEIO_FILE}, which imread and imwrite use "
                      f"(it is built with the tool; the Windows build has none): "
                      f"{_dependency_problem(path) or error}") from None
    c_size, c_pointer = ctypes.c_size_t, ctypes.c_void_p
    handle.VelmoraImageDecode.restype = ctypes.c_int
    handle.VelmoraImageDecode.argtypes = [
        ctypes.c_char_p, c_size, ctypes.c_int64, ctypes.c_int, ctypes.POINTER(c_pointer),
        ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_int32),
        ctypes.POINTER(ctypes.c_int32), ctypes.c_char_p, c_size]
    handle.VelmoraImageEncode.restype = ctypes.c_int
    handle.VelmoraImageEncode.argtypes = [
        ctypes.c_char_p, c_pointer, ctypes.c_int32, ctypes.c_int32, ctypes.c_int, ctypes.c_int,
        ctypes.c_int, ctypes.POINTER(c_pointer), ctypes.POINTER(c_size), ctypes.c_char_p,
        c_size]
    handle.VelmoraImageFree.restype = None
    handle.VelmoraImageFree.argtypes = [c_pointer]
    c_int_p = ctypes.POINTER(ctypes.c_int)
    handle.VelmoraImageRead.restype = ctypes.c_int
    handle.VelmoraImageRead.argtypes = [
        ctypes.c_char_p, ctypes.c_int64, ctypes.c_int, ctypes.POINTER(c_pointer),
        ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_int32),
        ctypes.POINTER(ctypes.c_int32), c_int_p, ctypes.c_char_p, c_size]
    # The tool's all-or-nothing output (see files.imwrite).
    handle.VelmoraOutputOpen.restype = c_pointer
    handle.VelmoraOutputOpen.argtypes = [ctypes.c_char_p, c_int_p, ctypes.c_char_p, c_size]
    handle.VelmoraOutputWritePath.restype = ctypes.c_char_p
    handle.VelmoraOutputWritePath.argtypes = [c_pointer]
    handle.VelmoraOutputWrite.restype = ctypes.c_int
    handle.VelmoraOutputWrite.argtypes = [c_pointer, ctypes.c_char_p, c_size, c_int_p,
                                          ctypes.c_char_p, c_size]
    handle.VelmoraOutputHasRoomFor.restype = ctypes.c_int
    handle.VelmoraOutputHasRoomFor.argtypes = [c_pointer, ctypes.c_uint64, c_int_p,
                                               ctypes.c_char_p, c_size]
    handle.VelmoraOutputSize.restype = ctypes.c_int64
    handle.VelmoraOutputSize.argtypes = [c_pointer]
    handle.VelmoraOutputCommit.restype = ctypes.c_int
    handle.VelmoraOutputCommit.argtypes = [c_pointer, c_int_p, ctypes.c_char_p, c_size]
    handle.VelmoraOutputClose.restype = None
    handle.VelmoraOutputClose.argtypes = [c_pointer]
    with _lock:
        _imageio = _imageio or handle
        return _imageio


def library_path() -> str:
    """The file the library was loaded from (loading it if needed)."""
    return load_library()._name


def _needed(path):
    """The DT_NEEDED names of a 64-bit little-endian ELF file and the folders of its
    DT_RUNPATH (or DT_RPATH), or ((), ()) if unreadable."""
    try:
        data = Path(path).read_bytes()
    except OSError:
        return (), ()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return (), ()
    sections, entry_size, count = (int.from_bytes(data[at:at + n], "little")
                                   for at, n in ((0x28, 8), (0x3A, 2), (0x3C, 2)))

    def section(index):
        at = sections + index * entry_size
        field = lambda offset, n: int.from_bytes(data[at + offset:at + offset + n], "little")
        # sh_type, sh_offset, sh_size, sh_link
        return field(4, 4), field(0x18, 8), field(0x20, 8), field(0x28, 4)

    names, folders = [], []
    for index in range(count):
        kind, offset, size, link = section(index)
        if kind != 6:  # SHT_DYNAMIC
            continue
        strings = section(link)[1]
        for entry in range(offset, offset + size, 16):
            tag = int.from_bytes(data[entry:entry + 8], "little")
            start = strings + int.from_bytes(data[entry + 8:entry + 16], "little")
            if tag in (1, 15, 29):  # DT_NEEDED, DT_RPATH, DT_RUNPATH
                text = data[start:data.index(b"\0", start)].decode()
                if tag == 1:
                    names.append(text)
                else:
                    origin = str(Path(path).resolve().parent)
                    folders += [f.replace("$ORIGIN", origin) for f in text.split(":") if f]
    return tuple(names), tuple(folders)


def _dependency_problem(path):
    """Which library that `path` needs cannot be loaded, and why (or None): ctypes only
    says the load failed, and for a damaged dependency not even which file it was."""
    names, folders = _needed(path)
    for name in names:
        found = [Path(f) / name for f in (*folders, Path(path).parent)
                 if (Path(f) / name).exists()]
        try:
            ctypes.CDLL(str(found[0]) if found else name)
        except OSError as error:
            hint = ""
            if name.startswith("libopencv_"):
                package = name.replace("_", "-").replace(".so.", "")
                hint = (f" (OpenCV's; on Debian the package {package}, which libopencv-dev "
                        "pulls in)")
            return f"it needs {name}{hint}, which cannot be loaded: {error}"
    return None


def _load(path):
    try:
        return ctypes.CDLL(str(path))
    except OSError as error:
        problem = _dependency_problem(path)
        raise OSError(f"velmora: cannot load {path}: {problem or error}") from None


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
    return _load(path)


def _checked(export, index, value):
    name, code = export.parameters[index]
    if code == "d":
        return real(value, f"{export.name}: {name}")
    number = integer(value, f"{export.name}: {name}")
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
