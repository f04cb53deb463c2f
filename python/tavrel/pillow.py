"""Pillow plugin: importing this module lets Image.open read Tavrel files.

- ``.tvr``, a compressed bitmap: opens as the ordinary image it holds, and
  ``Image.save`` writes one (the image saved as BMP, then compressed): "P",
  "L" and "1" images as 8-bit palettes, "RGB" (and "RGBX", "CMYK", "YCbCr",
  ...) as 24-bit. Images with alpha ("RGBA", "LA", "PA") are composed over
  a background, white unless ``save(..., background=(r, g, b))`` says
  otherwise, as ``tavrel compress`` does; "I" and "F" images are refused.
- ``.tvm``, a movie: a multi-frame image (``n_frames``, ``seek``, ``tell``,
  ``is_animated``), one BMP frame after another.

    import tavrel.pillow
    from PIL import Image
    Image.open("logo.tvr").save("logo.png")
    Image.open("logo.png").save("logo.tvr")

The pixels are decoded by the library and read by Pillow's own BMP reader.
"""

import io

from PIL import BmpImagePlugin, Image, ImageChops, ImageFile, ImagePalette

import tavrel

_COMPRESSION_FIELD = slice(30, 34)
_FLAG_COMPRESSED = 0x1000


def _set_mode(image, mode):
    # Pillow 10 made `mode` a read-only property over `_mode`.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class _BmpBacked(ImageFile.ImageFile):
    """An image whose pixels are those of a BMP file image in memory."""

    def _show_bmp(self, bmp):
        reader = BmpImagePlugin.BmpImageFile(io.BytesIO(bmp))
        _set_mode(self, reader.mode)
        self._size = reader.size
        self.palette = reader.palette
        self.info.update(reader.info)
        # Pillow's BMP reader left its tile pointing into `bmp`: decode from there.
        self.tile = reader.tile
        if reader.mode == "1" and bmp[28] == 8:
            # An 8-bit image of two entries, black and white (a grey image of
            # those two levels): Pillow's reader would take its bytes for
            # 1-bit pixels. They are indexes.
            _set_mode(self, "P")
            self.palette = ImagePalette.raw("RGB", b"\0\0\0\xff\xff\xff")
            self.tile = [(t[0], t[1], t[2], ("P",) + tuple(t[3][1:])) for t in reader.tile]
        self._take_fp(reader.fp)

    def _take_fp(self, fp):
        # The file Image.open gave is read whole already: close it when
        # Image.open opened it from a path, and any stream of ours.
        old, self.fp = self.fp, fp
        if old is not None and old is not fp and (self.filename or getattr(self, "_fp_is_ours", False)):
            old.close()
        self._fp_is_ours = True

    # Reading through these keeps Pillow from mapping the file named by
    # self.filename, which holds the compressed bytes, not the BMP's.
    def load_read(self, size):
        return self.fp.read(size)

    def load_seek(self, pos):
        self.fp.seek(pos)


def _accept_tvr(prefix):
    return prefix[:2] == b"BM"


class TvrImageFile(_BmpBacked):
    format = "TVR"
    format_description = "Tavrel compressed bitmap"

    def _open(self):
        head = self.fp.read(_COMPRESSION_FIELD.stop)
        # An ordinary BMP is Pillow's BMP reader's business; SyntaxError hands it on.
        if len(head) < _COMPRESSION_FIELD.stop or not (
            int.from_bytes(head[_COMPRESSION_FIELD], "little") & _FLAG_COMPRESSED
        ):
            raise SyntaxError("not a compressed bitmap")
        data = head + self.fp.read()
        try:
            self._show_bmp(tavrel.decompress(data))
        except tavrel.TavrelError as e:
            raise OSError(f"cannot decode compressed bitmap: {e.name}") from e


def _accept_tvm(prefix):
    return prefix[:2] == b"VM"


class TvmImageFile(_BmpBacked):
    format = "TVM"
    format_description = "Tavrel movie"

    def _open(self):
        self._movie = self.fp.read()
        try:
            self.n_frames = tavrel.info(self._movie)["frame_count"]
            first = tavrel.frame(self._movie, 0)
        except tavrel.TavrelError as e:
            raise SyntaxError(f"not a movie: {e.name}") from e
        self.is_animated = self.n_frames > 1
        self._frames = None  # every frame, taken apart at the first seek past frame 0
        self._current = 0
        self._show_bmp(first)

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        if self._frames is None:
            # Frame k can only be rebuilt after frames 0 to k - 1: take them all at once.
            self._frames = tavrel.frames(self._movie)
        self._current = frame
        self._show_bmp(self._frames[frame])

    def tell(self):
        return self._current


# Modes the BMP writer stores at a depth the library codes.
_CODABLE = {"P": "P", "L": "L", "1": "L", "RGB": "RGB"}
# Modes with alpha, and the mode of their colours.
_WITH_ALPHA = {"RGBA": "RGB", "RGBa": "RGB", "LA": "L", "La": "L", "PA": "RGB"}


def _grey(image):
    """Mode L (or RGB whose every pixel has r = g = b) as the tool makes a grey
    image: 8-bit with a palette of the greys it uses, darkest first; None for
    an image with colour."""
    if image.mode == "RGB":
        red, green, blue = image.split()
        if ImageChops.difference(red, green).getbbox() or ImageChops.difference(green, blue).getbbox():
            return None
        image = red
    levels = [v for v, n in enumerate(image.histogram()) if n]
    if levels == [0, 255]:
        # Pillow's BMP reader takes the bytes of an 8-bit image with a
        # two-entry black and white palette for 1-bit pixels: such images
        # keep the full ramp of mode L, which it reads right.
        return None
    index = [0] * 256
    for i, v in enumerate(levels):
        index[v] = i
    grey = Image.frombytes("P", image.size, image.point(index).tobytes())
    grey.putpalette(bytes(c for v in levels for c in (v, v, v)))
    return grey


def _codable(image):
    """The image in a mode whose BMP the library codes (8 or 24 bits); grey
    images 8-bit with a grey palette."""
    coded = _modes_coded(image)
    if coded.mode in ("L", "RGB"):
        return _grey(coded) or coded
    return coded


def _modes_coded(image):
    mode = image.mode
    if mode in _CODABLE:
        return image if _CODABLE[mode] == mode else image.convert(_CODABLE[mode])
    if mode in _WITH_ALPHA:
        background = getattr(image, "encoderinfo", {}).get("background", (255, 255, 255))
        if isinstance(background, int):
            background = (background,) * 3
        rgba = image.convert("RGBA")
        flat = Image.new("RGBA", rgba.size, tuple(background[:3]) + (255,))
        flat.alpha_composite(rgba)
        return flat.convert(_WITH_ALPHA[mode])
    if mode.startswith("I") or mode == "F":
        raise OSError(f"cannot save a mode {mode} image as .tvr: convert it to \"L\" or \"RGB\" first")
    return image.convert("RGB")  # RGBX, CMYK, YCbCr, LAB, HSV


def _save(image, fp, filename):
    bmp = io.BytesIO()
    _codable(image).save(bmp, format="BMP")
    try:
        fp.write(tavrel.compress(bmp.getvalue()))
    except tavrel.TavrelError as e:
        raise OSError(f"cannot save as .tvr: {e}") from e


Image.register_open(TvrImageFile.format, TvrImageFile, _accept_tvr)
Image.register_open(TvmImageFile.format, TvmImageFile, _accept_tvm)
Image.register_save(TvrImageFile.format, _save)
Image.register_extension(TvrImageFile.format, ".tvr")
Image.register_extension(TvmImageFile.format, ".tvm")
# Compressed bitmaps begin with "BM" like any BMP, and Pillow's BMP reader
# refuses their compression outright: look at them before it does.
Image.ID.remove(TvrImageFile.format)
Image.ID.insert(0, TvrImageFile.format)
