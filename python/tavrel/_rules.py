"""The shared rules of the tavrel tool (libTavrelRules, tavrel_rules_c.h):
images of every format the tool reads turned into the bitmaps the library
codes, as ``tavrel compress`` and ``tavrel build-movie -o`` turn them. The
library is loaded at the first conversion, so that the rest of the package
works without it."""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from typing import Optional, Sequence, Union

from . import _loading
from ._errors import TavrelError

# tavrel_rules_c.h's ids, and the library's id for the pixel limit, which
# the rules' refusal is reported as (one name for every function).
_EOPTIONS = 2
_EPIXELLIMIT = 3
_NAMES = {1: "TAVREL_RULES_EFILE", 2: "TAVREL_RULES_EOPTIONS", 3: "TAVREL_EID_PIXELLIMIT",
          4: "TAVREL_RULES_EMEMORY", 5: "TAVREL_RULES_EARGUMENT"}
_CORE_PIXELLIMIT = 32

# dither="auto" (like None) passes no choice: the rules' default, whatever
# it is in the build, as the tool's.
_AUTO = "auto"

Colour = Union[str, int, Sequence[int]]


class _Conversion(ctypes.Structure):
    _fields_ = [
        ("depth", ctypes.c_uint),
        ("rgb555", ctypes.c_int),
        ("dither", ctypes.c_char_p),
        ("colors", ctypes.c_uint),
        ("background", ctypes.c_char_p),
        ("max_pixels", ctypes.c_ulonglong),
    ]


_lock = threading.Lock()
_lib: Optional[ctypes.CDLL] = None


def _library(core_path: Optional[str]) -> ctypes.CDLL:
    global _lib
    with _lock:
        if _lib is None:
            also = Path(core_path).resolve().parent if core_path and os.path.dirname(core_path) else None
            lib = _loading.load("TavrelRules", "TAVREL_RULES_LIBRARY", also)
            out = [ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
            lib.tavrel_rules_convert.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                                 ctypes.POINTER(_Conversion)] + out + [
                                                     ctypes.POINTER(ctypes.c_size_t)]
            lib.tavrel_rules_convert.restype = ctypes.c_int
            lib.tavrel_rules_convert_frames.argtypes = [
                ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t, ctypes.POINTER(_Conversion)] + out + [
                    ctypes.POINTER(ctypes.POINTER(ctypes.c_size_t)), ctypes.POINTER(ctypes.c_size_t)]
            lib.tavrel_rules_convert_frames.restype = ctypes.c_int
            for name in ("tavrel_rules_error_reason", "tavrel_rules_error_file"):
                getattr(lib, name).argtypes = []
                getattr(lib, name).restype = ctypes.c_char_p
            lib.tavrel_rules_free.argtypes = [ctypes.c_void_p]
            lib.tavrel_rules_free.restype = None
            _lib = lib
        return _lib


def _colour_text(background: Optional[Colour]) -> Optional[bytes]:
    if background is None:
        return None
    if isinstance(background, str):
        return background.encode("ascii", "replace")
    if isinstance(background, int) and not isinstance(background, bool):
        if not 0 <= background <= 0xFFFFFF:
            raise ValueError(f"tavrel: background {background:#x} is not a colour 0xRRGGBB")
        return f"{background:06X}".encode()
    try:
        red, green, blue = (int(c) for c in tuple(background)[:3])
    except (TypeError, ValueError):
        raise TypeError(f"tavrel: background must be \"RRGGBB\", 0xRRGGBB or (r, g, b), "
                        f"not {background!r}") from None
    if not all(0 <= c <= 255 for c in (red, green, blue)):
        raise ValueError(f"tavrel: background {background!r} has a channel outside 0 to 255")
    return f"{red:02X}{green:02X}{blue:02X}".encode()


def options(depth: Optional[int] = None, rgb555: bool = False, dither: Optional[str] = _AUTO,
            colors: Optional[int] = None, background: Optional[Colour] = None,
            max_pixels: int = 0) -> _Conversion:
    """The conversion options as the rules take them; None, "auto" and
    False leave the choice to the rules (the tool's defaults)."""
    if depth is not None and (isinstance(depth, bool) or depth not in (8, 16, 24)):
        raise ValueError(f"tavrel: depth must be 8, 16 or 24, not {depth!r}")
    if colors is not None and (isinstance(colors, bool) or not isinstance(colors, int) or not 2 <= colors <= 256):
        raise ValueError(f"tavrel: colors must be 2 to 256, not {colors!r}")
    if dither is not None and not isinstance(dither, str):
        raise TypeError(f"tavrel: dither must be a mode's name, not {dither!r}")
    o = _Conversion()
    o.depth = depth or 0
    o.rgb555 = 1 if rgb555 else 0
    o.dither = None if dither in (None, _AUTO) else dither.encode("ascii", "replace")
    o.colors = colors or 0
    o.background = _colour_text(background)
    o.max_pixels = max_pixels
    return o


def _failure(lib: ctypes.CDLL, code: int, what: str) -> Exception:
    reason = (lib.tavrel_rules_error_reason() or b"").decode("utf-8", "replace")
    file = (lib.tavrel_rules_error_file() or b"").decode("utf-8", "replace") or None
    if code == _EOPTIONS:
        return ValueError(f"tavrel: {what}: {reason}")
    if code == _EPIXELLIMIT:
        return TavrelError(_CORE_PIXELLIMIT, _NAMES[code], what, reason + "; max_pixels=N raises it", file)
    return TavrelError(code, _NAMES.get(code, "TAVREL_RULES_UNKNOWN"), what, reason or "failed", file)


def convert(core_path: Optional[str], data: bytes, name: Optional[str], o: _Conversion, what: str) -> bytes:
    lib = _library(core_path)
    out = ctypes.POINTER(ctypes.c_ubyte)()
    length = ctypes.c_size_t(0)
    code = lib.tavrel_rules_convert(data, len(data), name.encode("utf-8", "surrogateescape") if name else None,
                                    ctypes.byref(o), ctypes.byref(out), ctypes.byref(length))
    try:
        if code != 0:
            raise _failure(lib, code, what)
        return ctypes.string_at(out, length.value)
    finally:
        lib.tavrel_rules_free(out)


def convert_frames(core_path: Optional[str], inputs: Sequence[bytes], names: Sequence[Optional[str]],
                   o: _Conversion, what: str) -> list[bytes]:
    lib = _library(core_path)
    count = len(inputs)
    images = (ctypes.c_char_p * count)(*inputs)
    lengths = (ctypes.c_size_t * count)(*(len(d) for d in inputs))
    labels = (ctypes.c_char_p * count)(*(n.encode("utf-8", "surrogateescape") if n else None for n in names))
    out = ctypes.POINTER(ctypes.c_ubyte)()
    sizes = ctypes.POINTER(ctypes.c_size_t)()
    frames = ctypes.c_size_t(0)
    code = lib.tavrel_rules_convert_frames(images, lengths, labels, count, ctypes.byref(o), ctypes.byref(out),
                                           ctypes.byref(sizes), ctypes.byref(frames))
    try:
        if code != 0:
            raise _failure(lib, code, what)
        result, at = [], 0
        for k in range(frames.value):
            result.append(ctypes.string_at(ctypes.addressof(out.contents) + at, sizes[k]))
            at += sizes[k]
        return result
    finally:
        lib.tavrel_rules_free(out)
        lib.tavrel_rules_free(sizes)
