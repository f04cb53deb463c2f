"""Tavrel for Python: compress images and build and take apart movies, with
the rules and defaults of the ``tavrel`` tool.

A thin layer through ctypes over the library's C interface (tavrel_c.h) and
the tool's shared rules (tavrel_rules_c.h, for images of other formats); the
standard library only. Each shared library is found through an environment
variable naming its path (TAVREL_LIBRARY, TAVREL_RULES_LIBRARY) when that is
set, else beside this package (where ``cmake --install`` puts them), else
on the system's library path.

    import tavrel
    packed = tavrel.compress("logo.png")              # any format the tool reads
    movie = tavrel.build_movie(["walk1.bmp", "walk2.bmp", "walk3.bmp"])
    first, *rest = tavrel.frames(movie)

Every function takes an image as bytes (any bytes-like object) or as a path
(``str`` or ``os.PathLike``), and lists of them where it takes frames; images
come back as bytes. Conversion follows ``tavrel compress``: ``depth``,
``rgb555``, ``dither``, ``colors`` and ``background`` are its options, and
left out they are its defaults, taken from the rules themselves.

Every failure of a library raises TavrelError, whose ``name`` is the
library's error name ("IMG_EID_IMGTYPE"), ``code`` its id and ``reason`` the
library's reason in words ("decompress: truncated: the header says 1078
bytes, the data has 60 (IMG_EID_IMGTYPE)"). Options that make no sense raise
ValueError (TypeError for a wrong type); an input's own length field
(bfSize) may not claim more bytes than it has.

``decompress`` of a plain copy (what ``compress`` gives when coding does not
pay) returns it unchanged, so ``decompress(compress(x)) == x`` for every
bitmap the library takes as it is.

Every function that decodes or builds an image refuses one of more than
``max_pixels`` pixels (width x height; default DEFAULT_MAX_PIXELS, 16384 x
16384) before anything is allocated, with TavrelError "TAVREL_EID_PIXELLIMIT":
a few bytes of valid code can claim gigabytes. ``max_pixels=N`` raises the
limit for that one call (and only on the calling thread).
"""

from __future__ import annotations

import ctypes
import os
import struct
from typing import Iterable, Optional, Sequence, Union

from . import _loading, _rules
from ._errors import TavrelError
from ._version import __version__

__all__ = [
    "TavrelError",
    "convert",
    "convert_frames",
    "compress",
    "decompress",
    "build_movie",
    "choose_key",
    "extract_movie",
    "frames",
    "frame",
    "info",
    "DEFAULT_KEY",
    "DEFAULT_MAX_PIXELS",
    "__version__",
]

# An image: its bytes, or the path of its file.
Image = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]"]
Key = Union[str, int]
Colour = _rules.Colour

# The key colour the automatic choice tries first (0x00RRGGBB), and the one
# of every movie whose later frames do not hold it.
DEFAULT_KEY = 0xFF00FF
# The library's default pixel limit (TAVREL_DEFAULT_MAX_PIXELS): 16384 x 16384.
DEFAULT_MAX_PIXELS = 268435456

_BMP_TYPE = b"BM"
_MOVIE_TYPE = b"VM"
_HEADERS_SIZE = 54
_INFO_HEADER_SIZE = 40
_FLAG_COMPRESSED = 0x1000
_FRAME_RAW = 0x80000000
# The library's error ids that this layer raises itself (tavrel_c.h).
_EID_IMGTYPE = 2
_EID_HASCOMPRESS = 8
_EID_INVALIDFRAMENUM = 10
_EID_PIXELFORMAT = 13
_EID_PIXELLIMIT = 32  # the C interface's own
# What an id means when the library gives no reason (tavrel_c.h).
_REASONS = {
    2: "not a bitmap or movie of this library, or damaged",
    3: "a frame file cannot be read",
    4: "a frame file cannot be written",
    6: "out of memory",
    8: "its compression does not suit the job",
    10: "no such frame, or fewer than two frames",
    11: "an argument the library refuses",
    13: "a depth other than 8, 16 or 24 bits",
    32: "an image over the pixel limit",
}
_COMPRESSION_NAMES = {0: "BI_RGB", 1: "BI_RLE8", 2: "BI_RLE4", 3: "BI_BITFIELDS"}


def _error(code: int, what: str = "", reason: Optional[str] = None, file: Optional[str] = None) -> TavrelError:
    return TavrelError(code, _error_name(code), what, reason or _REASONS.get(code, "failed"), file)


_LIBRARY_PATH = _loading.find("Tavrel", "TAVREL_LIBRARY")


def _load():
    lib = _loading.load("Tavrel", "TAVREL_LIBRARY")
    buffer_out = [ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte)), ctypes.POINTER(ctypes.c_size_t)]
    image_in = [ctypes.c_char_p, ctypes.c_size_t]
    frames_in = [ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t), ctypes.c_size_t]
    signatures = {
        "tavrel_compress_bmp": image_in + buffer_out,
        "tavrel_extract_bmp": image_in + buffer_out,
        "tavrel_extract_movie": image_in + [ctypes.c_char_p, ctypes.POINTER(ctypes.c_ulong)],
        "tavrel_extract_frame": image_in + [ctypes.c_uint] + buffer_out,
        "tavrel_movie_info": image_in + [ctypes.POINTER(ctypes.c_ulong)] * 2,
        "tavrel_movie_from_frames": frames_in + [ctypes.c_uint32] + buffer_out,
        "tavrel_choose_key": frames_in + [ctypes.POINTER(ctypes.c_uint32)],
        "tavrel_frames_next": [ctypes.c_void_p, ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte)),
                               ctypes.POINTER(ctypes.c_size_t)],
    }
    for name, argtypes in signatures.items():
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = ctypes.c_int
    lib.tavrel_frames_open.argtypes = image_in + [ctypes.POINTER(ctypes.c_int)]
    lib.tavrel_frames_open.restype = ctypes.c_void_p
    lib.tavrel_frames_close.argtypes = [ctypes.c_void_p]
    lib.tavrel_frames_close.restype = None
    lib.tavrel_free.argtypes = [ctypes.c_void_p]
    lib.tavrel_free.restype = None
    lib.tavrel_error_name.argtypes = [ctypes.c_int]
    lib.tavrel_error_name.restype = ctypes.c_char_p
    lib.tavrel_error_reason.argtypes = []
    lib.tavrel_error_reason.restype = ctypes.c_char_p
    lib.tavrel_set_max_pixels.argtypes = [ctypes.c_ulonglong]
    lib.tavrel_set_max_pixels.restype = ctypes.c_ulonglong
    return lib


_lib = _load()


def _library_reason(code: int) -> Optional[str]:
    """The reason the library gave for its last failure on this thread,
    without the error's name in front (the message shows it after)."""
    text = (_lib.tavrel_error_reason() or b"").decode("utf-8", "replace")
    prefix = _error_name(code) + ": "
    if text.startswith(prefix):
        text = text[len(prefix):]
    return text or None


def _error_name(code: int) -> str:
    return _lib.tavrel_error_name(code).decode("ascii")


class _PixelLimit:
    """The calling thread's pixel limit set to ``max_pixels`` for one call
    (None: the default), and the one before put back after it."""

    def __init__(self, max_pixels: Optional[int]) -> None:
        if max_pixels is None:
            max_pixels = DEFAULT_MAX_PIXELS
        if isinstance(max_pixels, bool) or not isinstance(max_pixels, int) or not 1 <= max_pixels < 2**64:
            raise ValueError(f"tavrel: max_pixels must be a positive number of pixels, not {max_pixels!r}")
        self.limit = max_pixels

    def __enter__(self) -> "_PixelLimit":
        self.previous = _lib.tavrel_set_max_pixels(self.limit)
        return self

    def __exit__(self, *_) -> None:
        _lib.tavrel_set_max_pixels(self.previous)

    def explain(self, width: int, height: int) -> str:
        """The reason of TAVREL_EID_PIXELLIMIT for an image of width x height, as the tool words it."""
        text = f"{width}x{height} is {width * height} pixels, over the limit of {self.limit}"
        side = int(self.limit ** 0.5 + 0.5)
        if side * side == self.limit:
            text += f" ({side}x{side})"
        return text + "; max_pixels=N raises it"


def _is_path(item: object) -> bool:
    return isinstance(item, (str, os.PathLike))


def _input(item: Image, what: str) -> tuple[bytes, Optional[str]]:
    """The bytes of an image given as bytes or as a path, and the path as
    reasons name it (None for bytes)."""
    if isinstance(item, bytes):
        return item, None
    if isinstance(item, (bytearray, memoryview)):
        return bytes(item), None
    if _is_path(item):
        with open(item, "rb") as source:
            return source.read(), os.fsdecode(os.fspath(item))
    raise TypeError(f"tavrel: {what} must be bytes or a path, not {type(item).__name__}")


def _inputs(items: Iterable[Image], what: str) -> tuple[list[bytes], list[Optional[str]]]:
    if isinstance(items, (bytes, bytearray, memoryview)) or _is_path(items):
        raise TypeError(f"tavrel: {what} must be a list of images, not one {type(items).__name__}")
    datas, names = [], []
    for item in items:
        data, name = _input(item, what)
        datas.append(data)
        names.append(name)
    return datas, names


def _call_for_buffer(function, *args, what, explain=None, limit=None, size=None, file=None) -> bytes:
    """Calls a function whose last two arguments receive a library buffer
    under the pixel limit ``limit`` (a _PixelLimit; None: the default);
    ``explain(code)`` may say more precisely than the library why it
    failed, ``size`` is the image's (width, height) for the reason of the
    pixel limit."""
    limit = limit or _PixelLimit(None)
    out = ctypes.POINTER(ctypes.c_ubyte)()
    length = ctypes.c_size_t(0)
    with limit:
        code = function(*args, ctypes.byref(out), ctypes.byref(length))
        reason = _library_reason(code) if code != 0 else None
    try:
        if code == _EID_PIXELLIMIT and size is not None:
            raise _error(code, what, limit.explain(*size), file)
        if code != 0:
            raise _error(code, what, (explain(code) if explain else None) or reason, file)
        return ctypes.string_at(out, length.value)
    finally:
        _lib.tavrel_free(out)


def _check_image(data: bytes, what: str, bitmap: bool = True, file: Optional[str] = None) -> None:
    """Refuses, with the reason, what the library would only call IMG_EID_IMGTYPE:
    too short, cut, and (for bitmaps) an OS/2 header."""
    def refuse(reason):
        raise _error(_EID_IMGTYPE, what, reason, file)
    if not data:
        refuse("empty: no bitmap header")
    if len(data) < _HEADERS_SIZE:
        refuse(f"truncated: {len(data)} bytes, shorter than the {_HEADERS_SIZE} bytes of the headers")
    kind = data[:2]
    if kind not in (_BMP_TYPE, _MOVIE_TYPE):
        refuse(f"not a bitmap or movie (it begins with {kind!r})")
    claimed, = struct.unpack_from("<I", data, 2)
    if claimed > len(data):
        refuse(f"truncated: the header says {claimed} bytes, the data has {len(data)}")
    if bitmap and kind == _MOVIE_TYPE:
        refuse("a movie, not a bitmap")
    header_size, = struct.unpack_from("<I", data, 14)
    if bitmap and header_size < _INFO_HEADER_SIZE:
        refuse(f"an OS/2 bitmap (a {header_size}-byte info header), which the library does not read; "
               "the tavrel tool converts it (tavrel compress), and so does tavrel.compress")


def _fields(data: bytes) -> tuple[int, int, int, int]:
    width, height, _planes, depth, compression = struct.unpack_from("<iiHHI", data, 18)
    return width, height, depth, compression


def _compression_name(compression: int) -> str:
    plain = compression & ~_FLAG_COMPRESSED
    return _COMPRESSION_NAMES.get(plain, str(plain))


def _why_not_compressed(data):
    def explain(code):
        _w, _h, depth, compression = _fields(data)
        if code == _EID_PIXELFORMAT:
            return (f"a {depth}-bit bitmap has no row code (8, 16 or 24 bits); "
                    "the tavrel tool converts it (tavrel compress), and so does tavrel.compress")
        if code == _EID_HASCOMPRESS:
            if compression & _FLAG_COMPRESSED:
                return "already compressed"
            return f"unsupported compression: {_compression_name(compression)} (save the image uncompressed)"
        return None
    return explain


def _why_not_decompressed(data):
    def explain(code):
        _w, _h, depth, compression = _fields(data)
        if code == _EID_HASCOMPRESS:
            return f"not a compressed bitmap (biCompression {_compression_name(compression)})"
        if code == _EID_PIXELFORMAT:
            return f"damaged: a compressed bitmap of {depth} bits"
        if code == _EID_IMGTYPE:
            return "damaged: its coded rows do not decode"
        return None
    return explain


def _takes_as_is(data: bytes) -> bool:
    """Whether the library codes these bytes as they are, or refuses them
    itself with its own reason (nothing, movies, compressed bitmaps): an 8,
    16 or 24-bit bottom-up BMP of a Windows info header, uncompressed or of
    bit fields, whole. The shared rules convert the others as the tool does,
    or say why not."""
    if not data or data[:2] == _MOVIE_TYPE:
        return True
    if data[:2] != _BMP_TYPE or len(data) < _HEADERS_SIZE:
        return False
    claimed, = struct.unpack_from("<I", data, 2)
    header_size, = struct.unpack_from("<I", data, 14)
    if claimed > len(data) or header_size < _INFO_HEADER_SIZE:
        return False
    _w, height, depth, compression = _fields(data)
    if compression & _FLAG_COMPRESSED:
        return True
    return height > 0 and (depth in (8, 16, 24) and compression == 0 or depth == 16 and compression == 3)


def convert(image: Image, depth: Optional[int] = None, rgb555: bool = False, dither: Optional[str] = "auto",
            colors: Optional[int] = None, background: Optional[Colour] = None,
            max_pixels: Optional[int] = None) -> bytes:
    """The BMP file image that ``tavrel compress`` codes for ``image`` (a
    BMP of any kind, PNG, JPEG or GIF; of a GIF its first frame), with the
    tool's options: ``depth`` 8, 16 or 24 (None: what the source holds
    without loss), ``rgb555`` (16-bit as 5-5-5), ``dither`` (a mode of
    --dither; "auto" or None: the tool's default), ``colors`` (2 to 256, at
    most that many in an 8-bit palette), ``background`` ("RRGGBB",
    "#RRGGBB", 0xRRGGBB or (r, g, b): what transparent pixels are composed
    over; None: white). A bitmap the library takes comes back as it is."""
    limit = _PixelLimit(max_pixels)
    o = _rules.options(depth, rgb555, dither, colors, background, limit.limit)
    data, name = _input(image, "the image")
    return _rules.convert(_LIBRARY_PATH, data, name, o, "convert")


def convert_frames(images: Iterable[Image], depth: Optional[int] = None, rgb555: bool = False,
                   dither: Optional[str] = "auto", colors: Optional[int] = None,
                   background: Optional[Colour] = None, max_pixels: Optional[int] = None) -> list[bytes]:
    """The frames that ``tavrel build-movie -o OUT FILE...`` makes of
    ``images`` (every frame of an animated GIF), in the order given, as BMP
    file images of one depth and, at 8 bits, of one palette: what
    ``build_movie`` takes. The options are those of ``convert``."""
    limit = _PixelLimit(max_pixels)
    o = _rules.options(depth, rgb555, dither, colors, background, limit.limit)
    datas, names = _inputs(images, "the images")
    if not datas:
        raise ValueError("tavrel: convert_frames: no images")
    return _rules.convert_frames(_LIBRARY_PATH, datas, names, o, "convert_frames")


def compress(image: Image, depth: Optional[int] = None, rgb555: bool = False, dither: Optional[str] = "auto",
             colors: Optional[int] = None, background: Optional[Colour] = None,
             max_pixels: Optional[int] = None) -> bytes:
    """``image`` compressed as ``tavrel compress`` compresses it: any format
    ``convert`` reads, converted with the same options; the bytes of a
    compressed bitmap, or a plain copy of the bitmap when coding does not
    pay."""
    limit = _PixelLimit(max_pixels)
    o = _rules.options(depth, rgb555, dither, colors, background, limit.limit)
    data, name = _input(image, "the image")
    asked = depth is not None or rgb555 or dither not in (None, "auto") or colors is not None or background is not None
    if asked or not _takes_as_is(data):
        data = _rules.convert(_LIBRARY_PATH, data, name, o, "compress")
    _check_image(data, "compress", file=name)
    return _call_for_buffer(_lib.tavrel_compress_bmp, data, len(data), what="compress",
                            explain=_why_not_compressed(data), limit=limit, size=_fields(data)[:2], file=name)


def decompress(data: Image, max_pixels: Optional[int] = None) -> bytes:
    """A compressed bitmap turned back into an ordinary BMP file image; a plain
    copy comes back unchanged."""
    limit = _PixelLimit(max_pixels)
    data, name = _input(data, "the compressed bitmap")
    _check_image(data, "decompress", file=name)
    return _call_for_buffer(_lib.tavrel_extract_bmp, data, len(data), what="decompress",
                            explain=_why_not_decompressed(data), limit=limit, size=_fields(data)[:2], file=name)


def _encode_path(path) -> bytes:
    return os.fsencode(os.fspath(path))


def _frame_arrays(contents: Sequence[bytes]):
    count = len(contents)
    return (ctypes.c_char_p * count)(*contents), (ctypes.c_size_t * count)(*(len(d) for d in contents)), count


def _key_colour(key: Key) -> Optional[int]:
    """0x00RRGGBB for a key given as a number or text; None for "auto"."""
    if key is None or key == "auto":
        return None
    if isinstance(key, bool):
        raise TypeError(f"tavrel: key must be \"auto\", \"#RRGGBB\" or 0x00RRGGBB, not {key!r}")
    if isinstance(key, int):
        if not 0 <= key <= 0xFFFFFF:
            raise ValueError(f"tavrel: key {key:#x} is not a colour 0x00RRGGBB")
        return key
    if isinstance(key, str):
        digits = key[1:] if key.startswith("#") else key
        if len(digits) == 6 and all(c in "0123456789abcdefABCDEF" for c in digits):
            return int(digits, 16)
        raise ValueError(f"tavrel: key {key!r}: give \"auto\", \"#RRGGBB\" or \"RRGGBB\" (six hex digits)")
    raise TypeError(f"tavrel: key must be \"auto\", \"#RRGGBB\" or 0x00RRGGBB, not {type(key).__name__}")


def _bitmap_frames(frames: Iterable[Image], what: str) -> list[bytes]:
    datas, names = _inputs(frames, "the frames")
    for index, (data, name) in enumerate(zip(datas, names)):
        _check_image(data, f"{what}: frame {index + 1}" + (f" ({name})" if name else ""))
    return datas


def choose_key(frames: Iterable[Image]) -> int:
    """The key colour (0x00RRGGBB) that ``build_movie`` and ``tavrel
    build-movie`` choose for these BMP frames (one or more)."""
    contents = _bitmap_frames(frames, "choose_key")
    if not contents:
        raise _error(_EID_INVALIDFRAMENUM, "choose_key", "no frames")
    key = ctypes.c_uint32(0)
    code = _lib.tavrel_choose_key(*_frame_arrays(contents), ctypes.byref(key))
    if code != 0:
        raise _error(code, "choose_key", _library_reason(code))
    return key.value


def build_movie(frames: Iterable[Image], key: Key = "auto", max_pixels: Optional[int] = None) -> bytes:
    """A movie of BMP frames (bytes or paths; ``convert_frames`` makes them
    of other images), frame 0 first, as ``tavrel build-movie`` builds it.

    All frames share size, depth and palette. ``key`` is the colour that
    marks unchanged pixels: "auto" (the tool's choice, ``choose_key``),
    0x00RRGGBB, "#RRGGBB" or "RRGGBB". A frame that itself holds the key's
    colour is stored raw, so any key gives the frames back exactly.
    """
    limit = _PixelLimit(max_pixels)
    chosen = _key_colour(key)
    contents = _bitmap_frames(frames, "build_movie")
    if len(contents) < 2:
        raise _error(_EID_INVALIDFRAMENUM, "build_movie", f"a movie needs at least two frames, not {len(contents)}")
    # The library refuses frames unlike the first without saying how: say it here.
    first_w, first_h, first_depth, _c = _fields(contents[0])
    if first_w >= 0 and first_h >= 0 and first_w * first_h > limit.limit:
        raise _error(_EID_PIXELLIMIT, "build_movie: frame 1", limit.explain(first_w, first_h))
    if first_depth not in (8, 16, 24):
        raise _error(_EID_PIXELFORMAT, "build_movie",
                     f"frame 1 is {first_depth}-bit, a depth without a row code (8, 16 or 24 bits); "
                     "tavrel.convert_frames converts it")
    for index, data in enumerate(contents[1:], start=2):
        width, height, depth, _c = _fields(data)
        if (width, abs(height)) != (first_w, abs(first_h)):
            raise _error(_EID_IMGTYPE, "build_movie",
                         f"frame {index} is {width}x{abs(height)}, frame 1 is {first_w}x{abs(first_h)}")
        if depth != first_depth:
            raise _error(_EID_PIXELFORMAT, "build_movie", f"frame {index} is {depth}-bit, frame 1 is {first_depth}-bit")
    arrays = _frame_arrays(contents)
    if chosen is None:
        found = ctypes.c_uint32(0)
        with limit:
            code = _lib.tavrel_choose_key(*arrays, ctypes.byref(found))
            reason = _library_reason(code) if code != 0 else None
        if code != 0:
            raise _error(code, "build_movie", reason)
        chosen = found.value
    return _call_for_buffer(_lib.tavrel_movie_from_frames, *arrays, chosen, what="build_movie", limit=limit,
                            size=(first_w, first_h))


def extract_movie(movie: Image, base: Union[str, "os.PathLike[str]"], max_pixels: Optional[int] = None) -> int:
    """Writes every frame of a movie to base1.BMP, base2.BMP, ...; returns the frame count."""
    limit = _PixelLimit(max_pixels)
    data, name = _input(movie, "the movie")
    _check_image(data, "extract_movie", bitmap=False, file=name)
    count = ctypes.c_ulong(0)
    with limit:
        code = _lib.tavrel_extract_movie(data, len(data), _encode_path(base), ctypes.byref(count))
        reason = _library_reason(code) if code != 0 else None
    if code == _EID_PIXELLIMIT:
        raise _error(code, "extract_movie", limit.explain(*_fields(data)[:2]), name)
    if code != 0:
        raise _error(code, f"extract_movie to {os.fspath(base)}", reason, name)
    return count.value


def _without_key(bmp: bytes) -> bytes:
    # As extract_movie writes the frames: reserved fields zero, not the key.
    return bmp[:6] + bytes(4) + bmp[10:]


def frames(movie: Image, max_pixels: Optional[int] = None) -> list[bytes]:
    """Every frame of a movie, in order, as BMP file images, byte for byte
    the files ``extract_movie`` writes (each frame rebuilt once, from the
    one before)."""
    limit = _PixelLimit(max_pixels)
    data, name = _input(movie, "the movie")
    _check_image(data, "frames", bitmap=False, file=name)
    result = []
    error = ctypes.c_int(0)
    with limit:
        reader = _lib.tavrel_frames_open(data, len(data), ctypes.byref(error))
        code = error.value
        try:
            bmp = ctypes.POINTER(ctypes.c_ubyte)()
            length = ctypes.c_size_t(0)
            while reader and code == 0:
                code = _lib.tavrel_frames_next(reader, ctypes.byref(bmp), ctypes.byref(length))
                if code == 0:
                    result.append(_without_key(ctypes.string_at(bmp, length.value)))
            code = 0 if code == 1 else code
            reason = _library_reason(code) if code != 0 else None
        finally:
            _lib.tavrel_frames_close(reader)
    if code == _EID_PIXELLIMIT:
        raise _error(code, "frames", limit.explain(*_fields(data)[:2]), name)
    if code != 0:
        raise _error(code, f"frames: frame {len(result)}" if reader else "frames", reason, name)
    return result


def frame(movie: Image, index: int, max_pixels: Optional[int] = None) -> bytes:
    """Frame ``index`` (0 is the first) of a movie as a BMP file image.

    Its reserved header fields (bytes 6 to 9) carry the movie's key colour.
    """
    limit = _PixelLimit(max_pixels)
    data, name = _input(movie, "the movie")
    _check_image(data, f"frame {index}", bitmap=False, file=name)
    if index < 0:
        raise IndexError(f"tavrel: frame index {index} is negative")
    if index > 0xFFFFFFFF:
        raise _error(_EID_INVALIDFRAMENUM, f"frame {index}", file=name)
    return _call_for_buffer(_lib.tavrel_extract_frame, data, len(data), index, what=f"frame {index}", limit=limit,
                            size=_fields(data)[:2], file=name)


def info(data: Image) -> dict:
    """What an image is, as a dict with the fields of ``tavrel info --json``
    (less ``file``).

    Every image: kind ("bitmap", "compressed bitmap" or "movie"), width,
    height, depth, compression (the stored compression's name without the
    flag: "BI_RGB", ...), coded and size (bytes). A bitmap also
    bytes_after_rows and profile_after_rows; a compressed bitmap
    decoded_size and ratio; a movie decoded_size (all frames), ratio, key ("#RRGGBB"),
    frame_count, raw_frames and frames, one dict per frame with index,
    stored ("coded" or "raw"), length and offset. (The tool's per-frame
    ``changed`` needs every frame decoded and is left out.)

    A bitmap the library does not take as it is (an OS/2 header, 1, 2, 4 or
    32 bits, BI_RLE4/BI_RLE8, top-down rows), which the tool converts: kind
    "bitmap", format "BMP", source (as "OS/2 BMP 24-bit"), width, height,
    depth, coded and size; the tool's conversion fields are its own.
    """
    data, name = _input(data, "the image")
    _check_image(data, "info", bitmap=False, file=name)
    size, = struct.unpack_from("<I", data, 2)
    offset_bits, = struct.unpack_from("<I", data, 10)
    header_size, = struct.unpack_from("<I", data, 14)
    if data[:2] == _BMP_TYPE and header_size < _INFO_HEADER_SIZE:
        return _converted_info(data, size, header_size)
    width, height, depth, compression = _fields(data)
    if data[:2] == _BMP_TYPE and (depth not in (8, 16, 24) or compression in (1, 2) or height < 0):
        return _converted_info(data, size, header_size)
    raw_size = ((max(width, 0) * depth // 8 + 3) & ~3) * max(height, 0)
    coded = bool(compression & _FLAG_COMPRESSED)
    result = {
        "width": width,
        "height": height,
        "depth": depth,
        "compression": _compression_name(compression),
        "coded": coded,
        "size": size,
    }
    if data[:2] == _BMP_TYPE and not coded:
        rows_end = offset_bits + raw_size
        return {"kind": "bitmap", **result, "bytes_after_rows": max(size - rows_end, 0),
                "profile_after_rows": _profile_beyond(data, size, offset_bits)}
    if data[:2] == _BMP_TYPE:
        decoded = offset_bits + raw_size
        return {"kind": "compressed bitmap", **result, "decoded_size": decoded, "ratio": _ratio(size, decoded)}
    count = ctypes.c_ulong(0)
    key = ctypes.c_ulong(0)
    code = _lib.tavrel_movie_info(data, len(data), ctypes.byref(count), ctypes.byref(key))
    if code != 0:
        raise _error(code, "info", _library_reason(code), name)
    entries = []
    for k in range(count.value):
        size_word, offset = struct.unpack_from("<II", data, offset_bits + 4 + 8 * k)
        entries.append({"index": k, "stored": "raw" if size_word & _FRAME_RAW else "coded",
                        "length": size_word & ~_FRAME_RAW, "offset": offset})
    extracted = (offset_bits + raw_size) * count.value
    return {"kind": "movie", **result, "decoded_size": extracted, "ratio": _ratio(size, extracted),
            "key": f"#{key.value & 0xFFFFFF:06X}", "frame_count": count.value,
            "raw_frames": sum(e["stored"] == "raw" for e in entries), "frames": entries}


def _converted_info(data, size, header_size):
    if header_size == 12:  # OS/2 1.x: 16-bit width and height
        width, height, _planes, depth = struct.unpack_from("<HHHH", data, 18)
        compression = 0
    else:
        width, height, _planes, depth = struct.unpack_from("<iiHH", data, 18)
        compression = struct.unpack_from("<I", data, 30)[0] if header_size >= 20 else 0
    source = ("OS/2 BMP" if header_size < _INFO_HEADER_SIZE else "BMP") + f" {depth}-bit"
    if compression in (1, 2):
        source += " " + _COMPRESSION_NAMES[compression]
    if height < 0:
        source += " top-down"
    return {"kind": "bitmap", "format": "BMP", "source": source, "width": width, "height": abs(height),
            "depth": depth, "coded": False, "size": size}


def _ratio(stored, whole):
    return round(stored / whole, 4) if whole else 1.0


def _profile_beyond(data, size, offset_bits):
    # A V5 header naming an embedded or linked profile that lies past the headers.
    if size < 134 or struct.unpack_from("<I", data, 14)[0] < 124:
        return False
    cs_type, = struct.unpack_from("<I", data, 70)
    profile_data, profile_size = struct.unpack_from("<II", data, 126)
    if cs_type not in (0x4D424544, 0x4C494E4B) or profile_size == 0:
        return False
    return 14 + profile_data + profile_size > offset_bits
