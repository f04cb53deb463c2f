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
("IMG_EID_IMGTYPE") and ``code`` its id, and whose text gives the reason
("decompress: truncated: the header says 1078 bytes, the data has 60
(IMG_EID_IMGTYPE)"). Images go in and come out as bytes; an input's own
length field (bfSize) may not claim more bytes than it has.

``decompress`` of a plain copy (what ``compress`` gives when coding does not
pay) returns it unchanged, so ``decompress(compress(x)) == x`` for every
bitmap ``compress`` takes.

Every function that decodes or builds an image refuses one of more than
``max_pixels`` pixels (width x height; default DEFAULT_MAX_PIXELS, 16384 x
16384) before anything is allocated, with TavrelError "TAVREL_EID_PIXELLIMIT":
a few bytes of valid code can claim gigabytes. ``max_pixels=N`` raises the
limit for that one call (and only on the calling thread).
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
    "DEFAULT_MAX_PIXELS",
]

# The key colour of build_movie unless told otherwise: magenta, 0x00RRGGBB.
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
# What an id means when nothing more precise is known (tavrel_c.h).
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


class TavrelError(Exception):
    """A call of the library failed; ``name`` says why, ``code`` is the id."""

    def __init__(self, code, what="", reason=None):
        self.code = code
        self.name = _error_name(code)
        self.reason = reason or _REASONS.get(code, "failed")
        text = f"{self.reason} ({self.name})"
        super().__init__(f"{what}: {text}" if what else text)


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
    lib.tavrel_set_max_pixels.argtypes = [ctypes.c_ulonglong]
    lib.tavrel_set_max_pixels.restype = ctypes.c_ulonglong
    return lib


_lib = _load()


def _error_name(code):
    return _lib.tavrel_error_name(code).decode("ascii")


class _PixelLimit:
    """The calling thread's pixel limit set to ``max_pixels`` for one call
    (None: the default), and the one before put back after it."""

    def __init__(self, max_pixels):
        if max_pixels is None:
            max_pixels = DEFAULT_MAX_PIXELS
        if isinstance(max_pixels, bool) or not isinstance(max_pixels, int) or not 1 <= max_pixels < 2**64:
            raise ValueError(f"tavrel: max_pixels must be a positive number of pixels, not {max_pixels!r}")
        self.limit = max_pixels

    def __enter__(self):
        self.previous = _lib.tavrel_set_max_pixels(self.limit)
        return self

    def __exit__(self, *_):
        _lib.tavrel_set_max_pixels(self.previous)

    def explain(self, width, height):
        """The reason of TAVREL_EID_PIXELLIMIT for an image of width x height, as the tool words it."""
        text = f"{width}x{height} is {width * height} pixels, over the limit of {self.limit}"
        side = int(self.limit ** 0.5 + 0.5)
        if side * side == self.limit:
            text += f" ({side}x{side})"
        return text + "; max_pixels=N raises it"


def _as_bytes(data, what):
    if isinstance(data, bytes):
        return data
    if isinstance(data, (bytearray, memoryview)):
        return bytes(data)
    raise TypeError(f"tavrel: {what} must be bytes, not {type(data).__name__}")


def _call_for_buffer(function, *args, what, explain=None, limit=None, size=None):
    """Calls a function whose last two arguments receive a library buffer
    under the pixel limit ``limit`` (a _PixelLimit; None: the default);
    ``explain(code)`` may give the reason of a failure, ``size`` is the
    image's (width, height) for the reason of the pixel limit."""
    limit = limit or _PixelLimit(None)
    out = ctypes.POINTER(ctypes.c_ubyte)()
    length = ctypes.c_size_t(0)
    with limit:
        code = function(*args, ctypes.byref(out), ctypes.byref(length))
    try:
        if code == _EID_PIXELLIMIT and size is not None:
            raise TavrelError(code, what, limit.explain(*size))
        if code != 0:
            raise TavrelError(code, what, explain(code) if explain else None)
        return ctypes.string_at(out, length.value)
    finally:
        _lib.tavrel_free(out)


def _check_image(data, what, bitmap=True):
    """Refuses, with the reason, what the library would only call IMG_EID_IMGTYPE:
    too short, cut, and (for bitmaps) an OS/2 header."""
    if not data:
        raise TavrelError(_EID_IMGTYPE, what, "empty: no bitmap header")
    if len(data) < _HEADERS_SIZE:
        raise TavrelError(_EID_IMGTYPE, what,
                          f"truncated: {len(data)} bytes, shorter than the {_HEADERS_SIZE} bytes of the headers")
    kind = data[:2]
    if kind not in (_BMP_TYPE, _MOVIE_TYPE):
        raise TavrelError(_EID_IMGTYPE, what, f"not a bitmap or movie (it begins with {kind!r})")
    claimed, = struct.unpack_from("<I", data, 2)
    if claimed > len(data):
        raise TavrelError(_EID_IMGTYPE, what, f"truncated: the header says {claimed} bytes, the data has {len(data)}")
    if bitmap and kind == _MOVIE_TYPE:
        raise TavrelError(_EID_IMGTYPE, what, "a movie, not a bitmap")
    header_size, = struct.unpack_from("<I", data, 14)
    if bitmap and header_size < _INFO_HEADER_SIZE:
        raise TavrelError(_EID_IMGTYPE, what,
                          f"an OS/2 bitmap (a {header_size}-byte info header), which the library does not read; "
                          "the tavrel tool converts it (tavrel compress)")


def _fields(data):
    width, height, _planes, depth, compression = struct.unpack_from("<iiHHI", data, 18)
    return width, height, depth, compression


def _compression_name(compression):
    plain = compression & ~_FLAG_COMPRESSED
    return _COMPRESSION_NAMES.get(plain, str(plain))


def _why_not_compressed(data):
    def explain(code):
        _w, _h, depth, compression = _fields(data)
        if code == _EID_PIXELFORMAT:
            return (f"a {depth}-bit bitmap has no row code (8, 16 or 24 bits); "
                    "the tavrel tool converts it (tavrel compress)")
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


def compress(bmp, max_pixels=None):
    """A BMP file image (8, 16 or 24 bits) compressed; a plain copy when coding does not pay."""
    limit = _PixelLimit(max_pixels)
    data = _as_bytes(bmp, "the bitmap")
    _check_image(data, "compress")
    return _call_for_buffer(_lib.tavrel_compress_bmp, data, len(data), what="compress",
                            explain=_why_not_compressed(data), limit=limit, size=_fields(data)[:2])


def decompress(data, max_pixels=None):
    """A compressed bitmap turned back into an ordinary BMP file image; a plain
    copy comes back unchanged."""
    limit = _PixelLimit(max_pixels)
    data = _as_bytes(data, "the compressed bitmap")
    _check_image(data, "decompress")
    return _call_for_buffer(_lib.tavrel_extract_bmp, data, len(data), what="decompress",
                            explain=_why_not_decompressed(data), limit=limit, size=_fields(data)[:2])


def _frame_name(base, count, index):
    # One digit below 10 frames, else as many digits as the count has.
    digits = 1 if count < 10 else len(str(count))
    return f"{base}{index + 1:0{digits}d}.BMP"


def _encode_path(path):
    return os.fsencode(os.fspath(path))


def build_movie(frames, key=DEFAULT_KEY, max_pixels=None):
    """A movie from a list of frames: paths of BMP files, or BMP images as bytes.

    All frames share size, depth and palette. ``key`` is the key colour
    0x00RRGGBB that marks unchanged pixels; a frame that itself holds the
    key's colour is stored raw, so any key gives the frames back exactly.
    """
    limit = _PixelLimit(max_pixels)
    frames = list(frames)
    if not 0 <= key <= 0xFFFFFF:
        raise ValueError(f"tavrel: key {key:#x} is not a colour 0x00RRGGBB")
    if len(frames) < 2:
        raise TavrelError(_EID_INVALIDFRAMENUM, "build_movie",
                          f"a movie needs at least two frames, not {len(frames)}")
    contents = []
    for index, item in enumerate(frames):
        if isinstance(item, (bytes, bytearray, memoryview)):
            data = bytes(item)
        else:
            with open(item, "rb") as source:
                data = source.read()
        what = f"build_movie: frame {index + 1}" + ("" if isinstance(item, (bytes, bytearray, memoryview))
                                                    else f" ({os.fspath(item)})")
        _check_image(data, what)
        contents.append(data)
    # The library refuses frames unlike the first without saying how: say it here.
    first_w, first_h, first_depth, _c = _fields(contents[0])
    if first_w >= 0 and first_h >= 0 and first_w * first_h > limit.limit:
        # Before a frame file is written: the library would refuse the series anyway.
        raise TavrelError(_EID_PIXELLIMIT, "build_movie: frame 1", limit.explain(first_w, first_h))
    if first_depth not in (8, 16, 24):
        raise TavrelError(_EID_PIXELFORMAT, "build_movie",
                          f"frame 1 is {first_depth}-bit, a depth without a row code (8, 16 or 24 bits); "
                          "the tavrel tool converts it (tavrel build-movie -o)")
    for index, data in enumerate(contents[1:], start=2):
        width, height, depth, _c = _fields(data)
        if (width, abs(height)) != (first_w, abs(first_h)):
            raise TavrelError(_EID_IMGTYPE, "build_movie",
                              f"frame {index} is {width}x{abs(height)}, frame 1 is {first_w}x{abs(first_h)}")
        if depth != first_depth:
            raise TavrelError(_EID_PIXELFORMAT, "build_movie",
                              f"frame {index} is {depth}-bit, frame 1 is {first_depth}-bit")
    with tempfile.TemporaryDirectory(prefix="tavrel-") as folder:
        base = os.path.join(folder, "f")
        for index, data in enumerate(contents):
            with open(_frame_name(base, len(frames), index), "wb") as target:
                target.write(data)
        return _call_for_buffer(
            _lib.tavrel_build_movie, _encode_path(base), len(frames), key, what="build_movie", limit=limit,
            size=(first_w, first_h)
        )


def extract_movie(movie, base, max_pixels=None):
    """Writes every frame of a movie to base1.BMP, base2.BMP, ...; returns the frame count."""
    limit = _PixelLimit(max_pixels)
    data = _as_bytes(movie, "the movie")
    _check_image(data, "extract_movie", bitmap=False)
    count = ctypes.c_ulong(0)
    with limit:
        code = _lib.tavrel_extract_movie(data, len(data), _encode_path(base), ctypes.byref(count))
    if code == _EID_PIXELLIMIT:
        raise TavrelError(code, "extract_movie", limit.explain(*_fields(data)[:2]))
    if code != 0:
        raise TavrelError(code, f"extract_movie to {os.fspath(base)}")
    return count.value


def frames(movie, max_pixels=None):
    """Every frame of a movie, in order, as BMP file images (bytes)."""
    data = _as_bytes(movie, "the movie")
    with tempfile.TemporaryDirectory(prefix="tavrel-") as folder:
        base = os.path.join(folder, "f")
        count = extract_movie(data, base, max_pixels=max_pixels)
        result = []
        for index in range(count):
            with open(_frame_name(base, count, index), "rb") as source:
                result.append(source.read())
        return result


def frame(movie, index, max_pixels=None):
    """Frame ``index`` (0 is the first) of a movie as a BMP file image.

    Its reserved header fields (bytes 6 to 9) carry the movie's key colour.
    """
    limit = _PixelLimit(max_pixels)
    data = _as_bytes(movie, "the movie")
    _check_image(data, f"frame {index}", bitmap=False)
    if index < 0:
        raise IndexError(f"tavrel: frame index {index} is negative")
    if index > 0xFFFFFFFF:
        raise TavrelError(_EID_INVALIDFRAMENUM, f"frame {index}")
    return _call_for_buffer(_lib.tavrel_extract_frame, data, len(data), index, what=f"frame {index}", limit=limit,
                            size=_fields(data)[:2])


def info(data):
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
    data = _as_bytes(data, "the image")
    _check_image(data, "info", bitmap=False)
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
        raise TavrelError(code, "info")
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
