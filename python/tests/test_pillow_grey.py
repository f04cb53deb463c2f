"""Grey images saved through the Pillow plugin: 8-bit with a palette of the
greys used, darkest first, as the tool makes them. Exits with 77 (skipped)
when Pillow is missing. Run: python3 test_pillow_grey.py"""

import io
import os
import subprocess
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


def ramp(mode):
    image = Image.linear_gradient("L").resize((40, 24)).point(lambda v: 30 + v // 2)
    return image if mode == "L" else image.convert(mode)


class GreyImages(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def saved(self, image, name):
        path = Path(self.folder.name) / name
        image.save(path)
        return path

    def test_grey_becomes_8_bit_with_the_greys_used(self):
        for mode in ("L", "RGB", "LA", "RGBA"):
            with self.subTest(mode):
                image = ramp(mode)
                path = self.saved(image, f"grey_{mode}.tvr")
                self.assertEqual(tavrel.info(path.read_bytes())["depth"], 8)
                bmp = tavrel.decompress(path.read_bytes())
                used = int.from_bytes(bmp[46:50], "little")
                entries = [tuple(bmp[54 + 4 * i:57 + 4 * i]) for i in range(used)]
                greys = sorted({v for v in image.convert("L").tobytes()})
                self.assertEqual(entries, [(v, v, v) for v in greys])
                with Image.open(path) as back:
                    self.assertEqual(back.convert("L").tobytes(), image.convert("L").tobytes())

    def test_black_and_white_is_read_back_by_pillow(self):
        # Two palette entries, black and white, which Pillow's own BMP reader
        # takes for 1-bit pixels: the plugin reads them as indexes, coded or
        # stored as a plain copy.
        image = ramp("L").convert("1")
        path = self.saved(image, "one_bit.tvr")
        self.assertEqual(tavrel.info(path.read_bytes())["depth"], 8)
        with Image.open(path) as back:
            self.assertEqual(back.convert("L").tobytes(), image.convert("L").tobytes())

    def test_a_coded_black_and_white_palette_opens_as_its_indexes(self):
        # As the tool writes a black and white image: two palette entries.
        image = Image.new("P", (64, 16), 0)
        image.putpalette(b"\0\0\0\xff\xff\xff")
        image.paste(1, (10, 0, 40, 16))
        bmp = io.BytesIO()
        image.save(bmp, format="BMP")
        path = Path(self.folder.name) / "two.tvr"
        path.write_bytes(tavrel.compress(bmp.getvalue()))
        self.assertTrue(tavrel.info(path.read_bytes())["coded"])
        with Image.open(path) as back:
            self.assertEqual(back.convert("L").tobytes(), image.convert("L").tobytes())

    def test_one_colour_pixel_keeps_24_bits(self):
        image = ramp("RGB")
        image.putpixel((3, 3), (90, 90, 91))
        path = self.saved(image, "almost.tvr")
        self.assertEqual(tavrel.info(path.read_bytes())["depth"], 24)

    @unittest.skipUnless(os.environ.get("TAVREL_TOOL"), "no tavrel tool in this build")
    def test_the_same_palette_and_pixels_as_the_tool(self):
        png = Path(self.folder.name) / "grey.png"
        ramp("RGB").save(png)
        tvr = Path(self.folder.name) / "tool.tvr"
        subprocess.run([os.environ["TAVREL_TOOL"], "compress", "-q", str(png), str(tvr)], check=True)
        plugin = self.saved(ramp("RGB"), "plugin.tvr")
        with Image.open(tvr) as a, Image.open(plugin) as b:
            self.assertEqual((a.mode, a.getpalette()), (b.mode, b.getpalette()))
            self.assertEqual(a.tobytes(), b.tobytes())


if __name__ == "__main__":
    unittest.main(verbosity=2)
