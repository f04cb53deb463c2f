"""Tests of the Pillow plugin tavrel.pillow (Debian: python3-pil). Exits
with 77 (skipped) when Pillow is missing. Run: python3 test_pillow.py"""

import io
import sys
import tempfile
import unittest
from pathlib import Path

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed (Debian: python3-pil); skipped")
    sys.exit(77)

import tavrel
import tavrel.pillow  # noqa: F401 (registers the formats)

FIXTURES = Path(__file__).resolve().parents[2] / "tests" / "fixtures"


def same_pixels(test, got, want):
    test.assertEqual((got.mode, got.size), (want.mode, want.size))
    test.assertEqual(got.tobytes(), want.tobytes())
    if want.mode == "P":
        test.assertEqual(got.getpalette(), want.getpalette())


class CompressedBitmaps(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def test_opens_as_the_bitmap_it_holds(self):
        for name in ("logo_8.bmp", "rose_8.bmp", "logo_16.bmp", "logo_16_565.bmp", "logo_24.bmp"):
            with self.subTest(name):
                bmp = (FIXTURES / name).read_bytes()
                packed = tavrel.compress(bmp)
                path = Path(self.folder.name) / (name + ".tvr")
                path.write_bytes(packed)
                with Image.open(FIXTURES / name) as want:
                    # From a path (Pillow would like to map the file itself) and from a stream.
                    with Image.open(path) as got:
                        # A plain copy (coding did not pay) is an ordinary BMP.
                        self.assertEqual(got.format, "BMP" if packed == bmp else "TVR")
                        same_pixels(self, got, want)
                    with Image.open(io.BytesIO(packed)) as got:
                        same_pixels(self, got, want)

    def test_ordinary_bitmaps_stay_with_the_bmp_reader(self):
        with Image.open(FIXTURES / "logo_24.bmp") as im:
            self.assertEqual(im.format, "BMP")
            im.load()

    def test_save_writes_a_compressed_bitmap(self):
        for mode in ("RGB", "P", "L"):
            with self.subTest(mode):
                with Image.open(FIXTURES / "logo_24.bmp") as source:
                    image = source.convert(mode)
                path = Path(self.folder.name) / f"saved_{mode}.tvr"
                image.save(path)
                data = path.read_bytes()
                self.assertTrue(tavrel.info(data)["coded"], "the file holds row codes")
                with Image.open(path) as back:
                    self.assertEqual(back.format, "TVR")
                    same_pixels(self, back.convert(mode), image)

    def test_save_converts_modes_the_library_does_not_code(self):
        # (mode, depth written, what the pixels read back as); black and
        # white becomes 8-bit with a palette of its two greys, as tavrel
        # compress converts a grey PNG.
        cases = [
            ("1", 8, lambda im: im.convert("L")),
            ("CMYK", 24, lambda im: im.convert("RGB")),
            ("RGBA", 24, lambda im: im.convert("RGB")),  # opaque: alpha composed away
        ]
        for mode, depth, expected in cases:
            with self.subTest(mode):
                with Image.open(FIXTURES / "logo_24.bmp") as source:
                    image = source.convert(mode)
                path = Path(self.folder.name) / f"converted_{mode}.tvr"
                image.save(path)
                about = tavrel.info(path.read_bytes())
                self.assertEqual((about["depth"], about["coded"]), (depth, True))
                with Image.open(path) as back:
                    same_pixels(self, back.convert(expected(image).mode), expected(image))

    def test_transparent_pixels_are_composed_over_the_background(self):
        image = Image.new("RGBA", (16, 8), (255, 0, 0, 255))
        image.paste((0, 0, 0, 0), (0, 0, 8, 8))  # left half transparent
        for background, left in ((None, (255, 255, 255)), ((0, 0, 255), (0, 0, 255))):
            with self.subTest(background):
                path = Path(self.folder.name) / "alpha.tvr"
                image.save(path, **({"background": background} if background else {}))
                with Image.open(path) as back:
                    back = back.convert("RGB")
                    self.assertEqual((back.getpixel((0, 0)), back.getpixel((15, 7))), (left, (255, 0, 0)))

    def test_modes_without_a_form_are_refused(self):
        with self.assertRaises(OSError) as caught:
            Image.new("I", (8, 8)).save(Path(self.folder.name) / "deep.tvr")
        self.assertIn("mode I", str(caught.exception))
        self.assertFalse((Path(self.folder.name) / "deep.tvr").exists() and
                         (Path(self.folder.name) / "deep.tvr").stat().st_size > 0)

    def test_a_damaged_file_is_an_error(self):
        packed = bytearray(tavrel.compress((FIXTURES / "logo_8.bmp").read_bytes()))
        packed[34:38] = (1).to_bytes(4, "little")  # biSizeImage: one code byte
        with self.assertRaises(OSError):
            Image.open(io.BytesIO(bytes(packed))).load()


class Movies(unittest.TestCase):
    def test_frames_of_a_movie(self):
        for depth in ("8", "16", "24"):
            with self.subTest(f"{depth}-bit"):
                paths = sorted((FIXTURES / f"series{depth}").glob("walk*.BMP"))
                with tempfile.TemporaryDirectory() as folder:
                    path = Path(folder) / "walk.tvm"
                    path.write_bytes(tavrel.build_movie(paths))
                    with Image.open(path) as movie:
                        self.assertEqual(movie.format, "TVM")
                        self.assertEqual(movie.n_frames, len(paths))
                        self.assertTrue(movie.is_animated)
                        # Forwards, then back to an earlier frame.
                        for index in list(range(len(paths))) + [2, 0]:
                            movie.seek(index)
                            self.assertEqual(movie.tell(), index)
                            with Image.open(paths[index]) as want:
                                same_pixels(self, movie, want)
                        with self.assertRaises(EOFError):
                            movie.seek(len(paths))


if __name__ == "__main__":
    unittest.main()
