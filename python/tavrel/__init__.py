"""Tavrel for Python: compress BMP images and build and take apart movies.

A thin layer over the library's C interface (tavrel_c.h) through ctypes; the
standard library only. The shared library is found through the environment
variable TAVREL_LIBRARY (a path to it) when that is set, else beside this
package (where ``cmake --install`` puts it).

    import tavrel
    packed = tavrel.compress(open("logo.bmp", "rb").read())
    bmp = tavrel.decompress(packed)
    movie = tavrel.build_movie(["walk1.bmp", "walk2.bmp", "walk3.bmp"])
    first, *rest = tavrel.frames(movie)

Every failure raises TavrelError, whose ``name`` is the library's error name
("IMG_EID_IMGTYPE") and ``code`` its id. Images go in and come out as bytes;
an input's own length field (bfSize) may not claim more bytes than it has.
"""

import ctypes
import os
import struct
import tempfile
from pathlib import Path

__all__ = [
    "TavrelError",
    "compress",
    "decompress",
    "build_movie",
    "extract_movie",
    "frames",
    "frame",
    "info",
    "DEFAULT_KEY",
]

# The key colour of build_movie unless told otherwise: magenta, 0x00RRGGBB.
DEFAULT_KEY = 0xFF00FF

_BMP_TYPE = b"BM"
_MOVIE_TYPE = b"VM"
_HEADERS_SIZE = 54
_FLAG_COMPRESSED = 0x1000
# The library's error ids that this layer raises itself (tavrel_c.h).
_EID_IMGTYPE = 2
_EID_INVALIDFRAMENUM = 10
_COMPRESSION_NAMES = {0: "BI_RGB", 1: "BI_RLE8", 2: "BI_RLE4", 3: "BI_BITFIELDS"}


class TavrelError(Exception):
    """A call of the library failed; ``name`` says why, ``code`` is the id."""

    def __init__(self, code, what=""):
        self.code = code
        self.name = _error_name(code)
        super().__init__(f"{what}: {self.name}" if what else self.name)


def _library_path():
    explicit = os.environ.get("TAVREL_LIBRARY")
    if explicit:
        return explicit
    here = Path(__file__).resolve().parent
    for pattern in ("Tavrel.dll", "libTavrel.dylib", "libTavrel.so", "libTavrel.so.*"):
        found = sorted(here.glob(pattern))
        if found:
            return str(found[0])
    raise ImportError(
        f"tavrel: no Tavrel shared library in {here}; "
        "install the package with cmake --install, or set TAVREL_LIBRARY to the library's path"
    )


def _load():
    lib = ctypes.CDLL(_library_path())
    buffer_out = [ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte)), ctypes.POINTER(ctypes.c_size_t)]
    image_in = [ctypes.c_char_p, ctypes.c_size_t]
    signatures = {
        "tavrel_compress_bmp": image_in + buffer_out,
        "tavrel_extract_bmp": image_in + buffer_out,
        "tavrel_build_movie": [ctypes.c_char_p, ctypes.c_ulong, ctypes.c_ulong] + buffer_out,
        "tavrel_extract_movie": image_in + [ctypes.c_char_p, ctypes.POINTER(ctypes.c_ulong)],
        "tavrel_extract_frame": image_in + [ctypes.c_uint] + buffer_out,
        "tavrel_movie_info": image_in + [ctypes.POINTER(ctypes.c_ulong)] * 2,
    }
    for name, argtypes in signatures.items():
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = ctypes.c_int
    lib.tavrel_free.argtypes = [ctypes.c_void_p]
    lib.tavrel_free.restype = None
    lib.tavrel_error_name.argtypes = [ctypes.c_int]
    lib.tavrel_error_name.restype = ctypes.c_char_p
    return lib


_lib = _load()


def _error_name(code):
    return _lib.tavrel_error_name(code).decode("ascii")


def _as_bytes(data, what):
    if isinstance(data, bytes):
        return data
    if isinstance(data, (bytearray, memoryview)):
        return bytes(data)
    raise TypeError(f"tavrel: {what} must be bytes, not {type(data).__name__}")


def _call_for_buffer(function, *args, what):
    """Calls a function whose last two arguments receive a library buffer."""
    out = ctypes.POINTER(ctypes.c_ubyte)()
    length = ctypes.c_size_t(0)
    code = function(*args, ctypes.byref(out), ctypes.byref(length))
    try:
        if code != 0:
            raise TavrelError(code, what)
        return ctypes.string_at(out, length.value)
    finally:
        _lib.tavrel_free(out)


def compress(bmp):
    """A BMP file image (8, 16 or 24 bits) compressed; a plain copy when coding does not pay."""
    data = _as_bytes(bmp, "the bitmap")
    return _call_for_buffer(_lib.tavrel_compress_bmp, data, len(data), what="compress")


def decompress(data):
    """A compressed bitmap turned back into an ordinary BMP file image."""
    data = _as_bytes(data, "the compressed bitmap")
    return _call_for_buffer(_lib.tavrel_extract_bmp, data, len(data), what="decompress")


def _frame_name(base, count, index):
    # One digit below 10 frames, else as many digits as the count has.
    digits = 1 if count < 10 else len(str(count))
    return f"{base}{index + 1:0{digits}d}.BMP"


def _encode_path(path):
    return os.fsencode(os.fspath(path))


def build_movie(frames, key=DEFAULT_KEY):
    """A movie from a list of frames: paths of BMP files, or BMP images as bytes.

    All frames share size, depth and palette. ``key`` is the key colour
    0x00RRGGBB that marks unchanged pixels; a frame that itself holds the
    key's colour is stored raw, so any key gives the frames back exactly.
    """
    frames = list(frames)
    if not 0 <= key <= 0xFFFFFF:
        raise ValueError(f"tavrel: key {key:#x} is not a colour 0x00RRGGBB")
    with tempfile.TemporaryDirectory(prefix="tavrel-") as folder:
        base = os.path.join(folder, "f")
        for index, item in enumerate(frames):
            if isinstance(item, (bytes, bytearray, memoryview)):
                data = bytes(item)
            else:
                with open(item, "rb") as source:
                    data = source.read()
            with open(_frame_name(base, len(frames), index), "wb") as target:
                target.write(data)
        return _call_for_buffer(
            _lib.tavrel_build_movie, _encode_path(base), len(frames), key, what="build_movie"
        )


def extract_movie(movie, base):
    """Writes every frame of a movie to base1.BMP, base2.BMP, ...; returns the frame count."""
    data = _as_bytes(movie, "the movie")
    count = ctypes.c_ulong(0)
    code = _lib.tavrel_extract_movie(data, len(data), _encode_path(base), ctypes.byref(count))
    if code != 0:
        raise TavrelError(code, f"extract_movie to {os.fspath(base)}")
    return count.value


def frames(movie):
    """Every frame of a movie, in order, as BMP file images (bytes)."""
    data = _as_bytes(movie, "the movie")
    with tempfile.TemporaryDirectory(prefix="tavrel-") as folder:
        base = os.path.join(folder, "f")
        count = extract_movie(data, base)
        result = []
        for index in range(count):
            with open(_frame_name(base, count, index), "rb") as source:
                result.append(source.read())
        return result


def frame(movie, index):
    """Frame ``index`` (0 is the first) of a movie as a BMP file image.

    Its reserved header fields (bytes 6 to 9) carry the movie's key colour.
    """
    data = _as_bytes(movie, "the movie")
    if index < 0:
        raise IndexError(f"tavrel: frame index {index} is negative")
    if index > 0xFFFFFFFF:
        raise TavrelError(_EID_INVALIDFRAMENUM, f"frame {index}")
    return _call_for_buffer(_lib.tavrel_extract_frame, data, len(data), index, what=f"frame {index}")


def info(data):
    """What an image is, as a dict.

    A bitmap: kind "bitmap", width, height, depth, compression (the name of
    the stored compression without the flag), coded (whether it is a
    compressed bitmap of this library) and size. A movie: kind "movie", the
    same fields of its frames, frames (the count) and key (0x00RRGGBB).
    """
    data = _as_bytes(data, "the image")
    if len(data) < _HEADERS_SIZE or struct.unpack_from("<I", data, 2)[0] > len(data):
        raise TavrelError(_EID_IMGTYPE, "info: shorter than its headers say")
    kind = data[:2]
    size, = struct.unpack_from("<I", data, 2)
    width, height, _planes, depth, compression = struct.unpack_from("<iiHHI", data, 18)
    result = {
        "width": width,
        "height": height,
        "depth": depth,
        "compression": _COMPRESSION_NAMES.get(compression & ~_FLAG_COMPRESSED,
                                              str(compression & ~_FLAG_COMPRESSED)),
        "coded": bool(compression & _FLAG_COMPRESSED),
        "size": size,
    }
    if kind == _BMP_TYPE:
        return {"kind": "bitmap", **result}
    if kind == _MOVIE_TYPE:
        count = ctypes.c_ulong(0)
        key = ctypes.c_ulong(0)
        code = _lib.tavrel_movie_info(data, len(data), ctypes.byref(count), ctypes.byref(key))
        if code != 0:
            raise TavrelError(code, "info")
        return {"kind": "movie", **result, "frames": count.value, "key": key.value}
    raise TavrelError(_EID_IMGTYPE, "info: neither a bitmap nor a movie")
