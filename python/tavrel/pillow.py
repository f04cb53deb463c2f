"""Pillow plugin: importing this module lets Image.open read Tavrel files
and Image.save write them.

- ``.tvr``, a compressed bitmap: opens as the ordinary image it holds, and
  ``Image.save`` writes one, converted as ``tavrel compress`` converts the
  same image saved as PNG (``tavrel.compress``): palettes stay palettes,
  grey and colour become 24-bit, transparent pixels are composed over a
  background (white unless ``save(..., background=(r, g, b))`` says
  otherwise). The options of ``tavrel.convert`` (``depth``, ``rgb555``,
  ``dither``, ``colors``, ``background``) are save options; "I" and "F"
  images are refused.
- ``.tvm``, a movie: a multi-frame image (``n_frames``, ``seek``, ``tell``,
  ``is_animated``), one BMP frame after another; ``save(..., save_all=True,
  append_images=[...])`` writes one of every frame of the images given
  (converted as ``tavrel build-movie -o`` converts them), with ``key``
  ("auto", the default, "#RRGGBB" or 0x00RRGGBB) and the same options.

    import tavrel.pillow
    from PIL import Image
    Image.open("logo.tvr").save("logo.png")
    Image.open("logo.png").save("logo.tvr")
    frames[0].save("walk.tvm", save_all=True, append_images=frames[1:])

The pixels are decoded by the library and read by Pillow's own BMP reader;
a file that cannot be read raises OSError with the library's reason.
"""

import io

from PIL import BmpImagePlugin, Image, ImageFile, ImagePalette, ImageSequence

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


# An 8-bit BMP whose colour table is two entries, black then white, ends here.
_BLACK_AND_WHITE_END = 54 + 8


def _is_black_and_white_8_bit(head):
    return (
        len(head) == _BLACK_AND_WHITE_END
        and int.from_bytes(head[14:18], "little") == 40  # the info header the library writes
        and int.from_bytes(head[28:30], "little") == 8
        and int.from_bytes(head[_COMPRESSION_FIELD], "little") == 0
        and int.from_bytes(head[46:50], "little") == 2
        and head[54:] == b"\0\0\0\0\xff\xff\xff\0"
    )


def _accept_tvr(prefix):
    return prefix[:2] == b"BM"


class TvrImageFile(_BmpBacked):
    format = "TVR"
    format_description = "Tavrel compressed bitmap"

    def _open(self):
        head = self.fp.read(_BLACK_AND_WHITE_END)
        # An ordinary BMP is Pillow's BMP reader's business; SyntaxError hands it on.
        if len(head) < _COMPRESSION_FIELD.stop or not (
            int.from_bytes(head[_COMPRESSION_FIELD], "little") & _FLAG_COMPRESSED
        ):
            if not _is_black_and_white_8_bit(head):
                raise SyntaxError("not a compressed bitmap")
            # A plain copy (coding did not pay) of an 8-bit black and white
            # image, as the library writes one: Pillow's reader would take
            # its bytes for 1-bit pixels.
            self.format, self.format_description = "BMP", "Windows Bitmap"
            self._show_bmp(head + self.fp.read())
            return
        data = head + self.fp.read()
        try:
            self._show_bmp(tavrel.decompress(data))
        except tavrel.TavrelError as e:
            raise OSError(f"cannot decode compressed bitmap: {e}") from e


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
            # It begins as a movie does: say why it cannot be read, rather
            # than let Pillow call it unidentified.
            raise OSError(f"cannot open movie: {e}") from e
        self.is_animated = self.n_frames > 1
        self._frames = None  # every frame, taken apart at the first seek past frame 0
        self._current = 0
        self._show_bmp(first)

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        if self._frames is None:
            # Frame k can only be rebuilt after frames 0 to k - 1: take them all at once.
            try:
                self._frames = tavrel.frames(self._movie)
            except tavrel.TavrelError as e:
                raise OSError(f"cannot decode movie: {e}") from e
        self._current = frame
        self._show_bmp(self._frames[frame])

    def tell(self):
        return self._current


# The options of tavrel.convert that saving passes on.
_CONVERSION_OPTIONS = ("depth", "rgb555", "dither", "colors", "background")


def _as_png(image):
    """The image as a PNG file image, which keeps palettes, grey and alpha
    as they are, for the rules to convert as the tool converts a PNG file."""
    mode = image.mode
    if mode.startswith("I") or mode == "F":
        raise OSError(f"cannot save a mode {mode} image as .tvr: convert it to \"L\" or \"RGB\" first")
    if mode not in ("1", "L", "LA", "P", "RGB", "RGBA"):
        image = image.convert("RGBA" if "A" in mode or "a" in mode else "RGB")  # RGBX, CMYK, YCbCr, La, ...
    elif getattr(image, "encoderinfo", None):
        # The image being saved: newer Pillows merge its save options into
        # those of a save within, which are not the PNG writer's.
        image = image.copy()
    png = io.BytesIO()
    image.save(png, format="PNG")
    return png.getvalue()


def _options(image):
    info = getattr(image, "encoderinfo", {})
    return {name: info[name] for name in _CONVERSION_OPTIONS if info.get(name) is not None}


# (Each reads the save options first: saving as PNG replaces image.encoderinfo.)
def _save(image, fp, filename):
    options = _options(image)
    try:
        fp.write(tavrel.compress(_as_png(image), **options))
    except tavrel.TavrelError as e:
        raise OSError(f"cannot save as .tvr: {e}") from e


def _save_movie(image, fp, filename):
    # Without save_all: the current frame alone, which is no movie yet.
    options, key = _options(image), image.encoderinfo.get("key", "auto")
    _write_movie([_as_png(image)], options, key, fp)


def _save_all_movie(image, fp, filename):
    options, key = _options(image), image.encoderinfo.get("key", "auto")
    pngs = []
    for each in [image] + list(image.encoderinfo.get("append_images", [])):
        current = each.tell()
        try:
            pngs.extend(_as_png(frame) for frame in ImageSequence.Iterator(each))
        finally:
            each.seek(current)
    _write_movie(pngs, options, key, fp)


def _write_movie(pngs, options, key, fp):
    try:
        frames = tavrel.convert_frames(pngs, **options)
        fp.write(tavrel.build_movie(frames, key=key))
    except tavrel.TavrelError as e:
        raise OSError(f"cannot save as .tvm: {e}") from e


Image.register_open(TvrImageFile.format, TvrImageFile, _accept_tvr)
Image.register_open(TvmImageFile.format, TvmImageFile, _accept_tvm)
Image.register_save(TvrImageFile.format, _save)
Image.register_save(TvmImageFile.format, _save_movie)
Image.register_save_all(TvmImageFile.format, _save_all_movie)
Image.register_extension(TvrImageFile.format, ".tvr")
Image.register_extension(TvmImageFile.format, ".tvm")
# Compressed bitmaps begin with "BM" like any BMP, and Pillow's BMP reader
# refuses their compression outright: look at them before it does.
Image.ID.remove(TvrImageFile.format)
Image.ID.insert(0, TvrImageFile.format)
