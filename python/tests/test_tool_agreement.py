"""Python against the tavrel tool on the same inputs: conversion and
compression of every input format, movies with the automatic key, reasons.
Needs the tool (TAVREL_TOOL) and Pillow to make the inputs; exits with 77
(skipped) without them. Run: python3 test_tool_agreement.py"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

TOOL = os.environ.get("TAVREL_TOOL")
try:
    from PIL import Image
except ImportError:
    Image = None
if not TOOL or Image is None:
    print("needs the tavrel tool (TAVREL_TOOL) and Pillow (Debian: python3-pil); skipped")
    sys.exit(77)

import tavrel

FIXTURES = Path(__file__).resolve().parents[2] / "tests" / "fixtures"


def tool(*args):
    return subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True)


def series(depth):
    return sorted((FIXTURES / f"series{depth}").glob("walk*.BMP"))


def os2_bitmap(width=8, height=4):
    rows = ((width * 3 + 3) & ~3) * height
    pixels = bytes((x * 37 + y * 11) & 0xFF for y in range(height) for x in range(rows // height))
    return (b"BM" + struct.pack("<IHHI", 26 + rows, 0, 0, 26) + struct.pack("<IHHHH", 12, width, height, 1, 24)
            + pixels)


class Inputs:
    """Small images of every kind the tool reads, written into `folder`."""

    def __init__(self, folder):
        self.folder = Path(folder)
        with Image.open(FIXTURES / "logo_24.bmp") as logo:
            self.logo = logo.convert("RGB")

    def save(self, name, image, **params):
        path = self.folder / name
        image.save(path, **params)
        return path

    def write(self, name, data):
        path = self.folder / name
        path.write_bytes(data)
        return path

    def alpha(self):
        image = self.logo.convert("RGBA")
        image.putalpha(Image.linear_gradient("L").resize(image.size))  # every alpha from 0 to 255
        return image

    def all(self):
        logo = self.logo
        return {
            "png rgb": self.save("rgb.png", logo),
            "png grey": self.save("grey.png", logo.convert("L")),
            "png alpha": self.save("alpha.png", self.alpha()),
            "png palette": self.save("palette.png", logo.quantize(40)),
            "png 1-bit": self.save("one.png", logo.convert("1")),
            "jpeg": self.save("photo.jpg", logo, quality=80),
            "jpeg grey": self.save("grey.jpg", logo.convert("L"), quality=80),
            "gif": self.save("logo.gif", logo.quantize(64)),
            "bmp 32-bit": FIXTURES / "rose_32.bmp",
            "bmp 4-bit": FIXTURES / "rose_4.bmp",
            "bmp os/2": self.write("os2.bmp", os2_bitmap()),
            "bmp as it is": FIXTURES / "logo_16.bmp",
        }


# (options for Python, the same for the tool)
OPTIONS = [
    ({}, []),
    ({"depth": 8}, ["--depth", "8"]),
    ({"depth": 8, "dither": "none"}, ["--depth", "8", "--dither", "none"]),
    ({"depth": 16, "dither": "ordered"}, ["--depth", "16", "--dither", "ordered"]),
    ({"rgb555": True}, ["--rgb555"]),
    ({"depth": 24, "background": "#3366CC"}, ["--depth", "24", "--background", "3366CC"]),
    ({"colors": 16}, ["--colors", "16"]),
]


class Conversion(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.inputs = Inputs(self.folder.name).all()

    def test_compress_and_convert_give_the_tools_bytes(self):
        out = Path(self.folder.name) / "out.tvr"
        for kind, path in self.inputs.items():
            for options, flags in OPTIONS:
                with self.subTest(kind, options=options):
                    result = tool("compress", "-f", *flags, path, out)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    want = out.read_bytes()
                    self.assertEqual(tavrel.compress(path, **options), want)
                    self.assertEqual(tavrel.compress(path.read_bytes(), **options), want)
                    converted = tavrel.convert(path, **options)
                    self.assertEqual(tavrel.decompress(want), converted, "the bitmap the tool coded")
                    self.assertEqual(tavrel.info(converted)["kind"], "bitmap")

    def test_the_default_dither_is_the_tools(self):
        # "auto" and None leave the choice to the shared rules, as the tool's default does.
        path = self.inputs["png alpha"]
        out = Path(self.folder.name) / "out.tvr"
        self.assertEqual(tool("compress", "-f", "--depth", "8", path, out).returncode, 0)
        for dither in ("auto", None):
            with self.subTest(dither=dither):
                self.assertEqual(tavrel.compress(path, depth=8, dither=dither), out.read_bytes())

    def test_a_background_in_every_form(self):
        path = self.inputs["png alpha"]
        want = tavrel.convert(path, background="3366cc")
        for form in ("#3366CC", 0x3366CC, (0x33, 0x66, 0xCC)):
            with self.subTest(form=form):
                self.assertEqual(tavrel.convert(path, background=form), want)
        self.assertNotEqual(tavrel.convert(path), want)

    def test_reasons_are_the_tools(self):
        folder = Path(self.folder.name)
        png = self.inputs["png rgb"].read_bytes()
        cases = {
            "cut.png": png[: len(png) // 2],
            "text.png": b"not an image at all, only words" * 4,
            "cut.bmp": os2_bitmap()[:40],
            "cut24.bmp": (FIXTURES / "logo_24.bmp").read_bytes()[:-1],
        }
        for name, data in cases.items():
            with self.subTest(name):
                path = folder / name
                path.write_bytes(data)
                result = tool("compress", "-f", path, folder / "out.tvr")
                self.assertEqual(result.returncode, 1)
                told = re.match(rf"tavrel: {re.escape(str(path))}: (.*)", result.stderr.splitlines()[0])
                self.assertIsNotNone(told, result.stderr)
                for function in (tavrel.convert, tavrel.compress):
                    with self.assertRaises(tavrel.TavrelError) as caught:
                        function(path)
                    self.assertEqual(caught.exception.reason, told.group(1))
                    self.assertEqual(caught.exception.file, str(path))
                    self.assertEqual(caught.exception.name, "TAVREL_RULES_EFILE")
                    self.assertIn(f"{path}: {told.group(1)}", str(caught.exception))
                # Bytes have no name of their own: the message calls them "image".
                with self.assertRaises(tavrel.TavrelError) as caught:
                    tavrel.convert(data)
                self.assertEqual(caught.exception.file, "image")

    def test_options_that_make_no_sense(self):
        path = self.inputs["png rgb"]
        cases = [
            ({"colors": 16, "depth": 16}, ValueError, "--colors applies to 8-bit results"),
            ({"rgb555": True, "depth": 24}, ValueError, "--rgb555 makes 16-bit pixels"),
            ({"dither": "sparkle"}, ValueError, "--dither sparkle"),
            ({"background": "bluish"}, ValueError, "--background bluish"),
            ({"background": (0, 0, 300)}, ValueError, "outside 0 to 255"),
            ({"background": object()}, TypeError, "background"),
            ({"depth": 12}, ValueError, "depth must be 8, 16 or 24"),
            ({"colors": 1}, ValueError, "colors must be 2 to 256"),
            ({"colors": 257}, ValueError, "colors must be 2 to 256"),
            ({"dither": 3}, TypeError, "dither"),
        ]
        for options, error, text in cases:
            with self.subTest(options=options):
                for function in (tavrel.convert, tavrel.compress, lambda p, **o: tavrel.convert_frames([p], **o)):
                    with self.assertRaises(error) as caught:
                        function(path, **options)
                    self.assertIn(text, str(caught.exception))

    def test_the_pixel_limit(self):
        path = self.inputs["png rgb"]  # 96 x 72
        with self.assertRaises(tavrel.TavrelError) as caught:
            tavrel.convert(path, max_pixels=96 * 72 - 1)
        self.assertEqual(caught.exception.name, "TAVREL_EID_PIXELLIMIT")
        self.assertIn("over the limit of 6911; max_pixels=N raises it", str(caught.exception))
        self.assertEqual(tavrel.convert(path, max_pixels=96 * 72), tavrel.convert(path))

    def test_raised_limits_and_defaults_on_threads_at_once(self):
        path = self.inputs["png palette"]
        want = tavrel.convert(path)
        outcomes = []

        def work(limit):
            for _ in range(5):
                try:
                    outcomes.append(tavrel.convert(path, max_pixels=limit) == want)
                except tavrel.TavrelError as e:
                    outcomes.append(e.name)
        threads = [threading.Thread(target=work, args=(limit,)) for limit in (None, 100, 10**9, None)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(sorted(map(str, outcomes)), sorted(["TAVREL_EID_PIXELLIMIT"] * 5 + ["True"] * 15))


class Movies(unittest.TestCase):
    def setUp(self):
        temporary = tempfile.TemporaryDirectory()
        self.addCleanup(temporary.cleanup)
        self.folder = Path(temporary.name)

    def tool_movie(self, *args):
        """The movie `tavrel build-movie -o` makes of `args` (files and options)."""
        out = self.folder / "tool.tvm"
        result = tool("build-movie", "-f", "-o", out, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return out.read_bytes()

    def test_series_with_the_automatic_key(self):
        magenta = self.with_magenta(series("24"))
        for what, frames in (("8-bit", series("8")), ("16-bit", series("16")), ("24-bit", series("24")),
                             ("frames holding magenta", magenta)):
            with self.subTest(what):
                want = self.tool_movie(*frames)
                self.assertEqual(tavrel.build_movie(frames), want)
                self.assertEqual(tavrel.build_movie([f.read_bytes() for f in frames], key="auto"), want)
                self.assertEqual(f"#{tavrel.choose_key(frames):06X}", tavrel.info(want)["key"])
        self.assertNotEqual(tavrel.info(tavrel.build_movie(magenta))["key"], "#FF00FF")

    def with_magenta(self, paths):
        """The frames with a magenta stripe in each: the key must be another colour."""
        result = []
        for i, path in enumerate(paths):
            with Image.open(path) as im:
                im = im.convert("RGB")
                im.paste((255, 0, 255), (0, i, im.width, i + 1))
                result.append(self.folder / f"magenta{i + 1}.bmp")
                im.save(result[-1])
        return result

    def test_the_frames_of_build_movie_o(self):
        logo = Inputs(self.folder).logo
        pngs = []
        for i in range(3):
            shifted = logo.rotate(i * 7)
            pngs.append(self.folder / f"f{i + 1}.png")
            shifted.save(pngs[-1])
        gif = self.folder / "anim.gif"
        logo.quantize(32).save(gif, save_all=True, append_images=[logo.rotate(20).quantize(32)], duration=100)
        for what, files, flags in (("PNG frames", pngs, []), ("PNG frames at 8 bits", pngs, ["--depth", "8"]),
                                   ("an animated GIF and a PNG", [gif, pngs[0]], []),
                                   ("a series as it is", series("16"), [])):
            with self.subTest(what):
                want = self.tool_movie(*flags, *files)
                options = {"depth": 8} if flags else {}
                frames = tavrel.convert_frames(files, **options)
                self.assertEqual(tavrel.build_movie(frames), want)
                self.assertEqual(tavrel.convert_frames([f.read_bytes() for f in files], **options), frames)

    def test_the_frames_of_a_movie_are_those_of_extract_movie(self):
        movie = tavrel.build_movie(series("8"))
        path = self.folder / "m.tvm"
        path.write_bytes(movie)
        result = tool("extract-movie", path, self.folder / "x")
        self.assertEqual(result.returncode, 0, result.stderr)
        want = [(self.folder / f"x{i + 1}.BMP").read_bytes() for i in range(len(series("8")))]
        self.assertEqual(tavrel.frames(path), want)
        self.assertEqual(tavrel.frames(movie), want)

    def test_keys_in_every_form(self):
        frames = series("8")
        want = tavrel.build_movie(frames, key=0x00FF00)
        for key in ("#00FF00", "00ff00", 0x00FF00):
            with self.subTest(key=key):
                self.assertEqual(tavrel.build_movie(frames, key=key), want)
        for key, error in (("#00FF0", ValueError), ("auto!", ValueError), (-1, ValueError), (True, TypeError),
                           (1.5, TypeError)):
            with self.subTest(key=key), self.assertRaises(error):
                tavrel.build_movie(frames, key=key)

    def test_what_convert_frames_takes(self):
        a, b = series("8")[:2]
        with self.assertRaises(TypeError):
            tavrel.convert_frames(a)  # one image, not a list
        with self.assertRaises(ValueError):
            tavrel.convert_frames([])
        # The same path twice is the same frame twice.
        self.assertEqual(len(tavrel.convert_frames([a, a, b])), 3)


class Version(unittest.TestCase):
    def test_the_version_is_the_tools(self):
        first = tool("-V").stdout.splitlines()[0]
        self.assertEqual(first, f"tavrel {tavrel.__version__}")


if __name__ == "__main__":
    unittest.main()
