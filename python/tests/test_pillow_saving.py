"""The Pillow plugin saving movies and bitmaps as the tool converts images,
and the library's reasons in its errors. Exits with 77 (skipped) when
Pillow is missing. Run: python3 test_pillow_saving.py"""

import io
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

try:
    from PIL import Image, ImageSequence
except ImportError:
    print("Pillow is not installed (Debian: python3-pil); skipped")
    sys.exit(77)

import tavrel
import tavrel.pillow  # noqa: F401 (registers the formats)

FIXTURES = Path(__file__).resolve().parents[2] / "tests" / "fixtures"
TOOL = os.environ.get("TAVREL_TOOL")


def walk(depth):
    return sorted((FIXTURES / f"series{depth}").glob("walk*.BMP"))


def pixels(image):
    return image.convert("RGB").tobytes()


class SavingMovies(unittest.TestCase):
    def setUp(self):
        temporary = tempfile.TemporaryDirectory()
        self.addCleanup(temporary.cleanup)
        self.folder = Path(temporary.name)

    def test_save_all_round_trips(self):
        for depth in ("8", "24"):
            with self.subTest(f"{depth}-bit"):
                frames = [Image.open(p) for p in walk(depth)]
                for f in frames:
                    self.addCleanup(f.close)
                path = self.folder / f"walk{depth}.tvm"
                frames[0].save(path, save_all=True, append_images=frames[1:])
                with Image.open(path) as movie:
                    self.assertEqual((movie.format, movie.n_frames), ("TVM", len(frames)))
                    for index, want in enumerate(frames):
                        movie.seek(index)
                        self.assertEqual(pixels(movie), pixels(want))
                # The movie of the same frames given to build-movie -o as PNG files.
                self.assertEqual(path.read_bytes(),
                                 tavrel.build_movie(tavrel.convert_frames([self.png(f) for f in frames])))

    def png(self, image):
        data = io.BytesIO()
        image.save(data, format="PNG")
        return data.getvalue()

    def test_frames_of_an_animated_image_and_the_options(self):
        logo = Image.open(FIXTURES / "logo_24.bmp").convert("RGB")
        self.addCleanup(logo.close)
        gif = self.folder / "anim.gif"
        logo.quantize(32).save(gif, save_all=True, append_images=[logo.rotate(15).quantize(32)])
        with Image.open(gif) as animated:
            path = self.folder / "anim.tvm"
            logo.save(path, save_all=True, append_images=[animated], depth=16, key="#00FF00")
            want = [pixels(f) for f in ImageSequence.Iterator(animated)]
        about = tavrel.info(path.read_bytes())
        self.assertEqual((about["frame_count"], about["depth"], about["key"]), (3, 16, "#00FF00"))
        with Image.open(path) as movie:
            movie.seek(2)
            self.assertEqual(len(pixels(movie)), len(want[1]))

    def test_one_frame_is_no_movie(self):
        with Image.open(walk("8")[0]) as frame:
            with self.assertRaises(OSError) as caught:
                frame.save(self.folder / "one.tvm")
        self.assertIn("at least two frames", str(caught.exception))

    def test_errors_carry_the_library_reason(self):
        packed = tavrel.compress(FIXTURES / "logo_24.bmp")
        movie = tavrel.build_movie(walk("8"))
        cases = [
            ("a cut .tvr", packed[:-5], f"truncated: the header says {len(packed)} bytes, the data has "
                                        f"{len(packed) - 5}"),
            ("a cut .tvm", movie[:-5], f"truncated: the header says {len(movie)} bytes, the data has "
                                       f"{len(movie) - 5}"),
        ]
        for what, data, reason in cases:
            with self.subTest(what):
                path = self.folder / "cut"
                path.write_bytes(data)
                with self.assertRaises(OSError) as caught:
                    with Image.open(path) as im:
                        im.load()
                self.assertNotIsInstance(caught.exception, Image.UnidentifiedImageError)
                self.assertIn(reason, str(caught.exception))


class SavingLikeTheTool(unittest.TestCase):
    """Image.save of grey, alpha and palette images writes what `tavrel
    compress` writes for the same image saved as PNG."""

    def test_grey_alpha_and_palettes(self):
        if not TOOL:
            self.skipTest("no tavrel tool in this build (TAVREL_TOOL)")
        with Image.open(FIXTURES / "logo_24.bmp") as source:
            logo = source.convert("RGB")
        alpha = logo.convert("RGBA")
        alpha.putalpha(Image.linear_gradient("L").resize(logo.size))
        images = {"L": logo.convert("L"), "LA": alpha.convert("LA"), "RGBA": alpha, "P": logo.quantize(50),
                  "1": logo.convert("1")}
        options = [({}, []), ({"background": (0, 128, 255)}, ["--background", "0080FF"]),
                   ({"depth": 8, "dither": "ordered"}, ["--depth", "8", "--dither", "ordered"])]
        with tempfile.TemporaryDirectory() as folder:
            for mode, image in images.items():
                png = Path(folder) / f"{mode}.png"
                image.save(png)
                for params, flags in options:
                    with self.subTest(mode, options=params):
                        saved = Path(folder) / "saved.tvr"
                        image.save(saved, **params)
                        result = subprocess.run([TOOL, "compress", "-f", *flags, str(png), str(Path(folder) / "t.tvr")],
                                                capture_output=True, text=True)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertEqual(saved.read_bytes(), (Path(folder) / "t.tvr").read_bytes())


if __name__ == "__main__":
    unittest.main()
