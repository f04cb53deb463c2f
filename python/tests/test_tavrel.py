"""Tests of the tavrel package over the shared library (TAVREL_LIBRARY, or
the library beside an installed package). Run: python3 test_tavrel.py"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

import tavrel

FIXTURES = Path(__file__).resolve().parents[2] / "tests" / "fixtures"


def fixture(name):
    return (FIXTURES / name).read_bytes()


def series(depth):
    return sorted((FIXTURES / f"series{depth}").glob("walk*.BMP"))


def os2_bitmap(width=8, height=4):
    """A 24-bit bitmap of one colour (not grey) with the 12-byte OS/2 info header."""
    stride = (width * 3 + 3) & ~3
    row = bytes([0x5A, 0x20, 0xC0]) * width + bytes(stride - width * 3)
    return (b"BM" + struct.pack("<IHHI", 26 + stride * height, 0, 0, 26)
            + struct.pack("<IHHHH", 12, width, height, 1, 24) + row * height)


def set_field32(data, offset, value):
    return data[:offset] + struct.pack("<I", value) + data[offset + 4:]


def with_key(bmp, key):
    """A frame as the library rebuilds it: the key in its reserved fields."""
    return bmp[:6] + struct.pack("<I", key) + bmp[10:]


class Bitmaps(unittest.TestCase):
    def test_round_trip_of_every_depth(self):
        for name in ("logo_8.bmp", "logo_16.bmp", "logo_16_565.bmp", "logo_24.bmp"):
            with self.subTest(name):
                bmp = fixture(name)
                packed = tavrel.compress(bmp)
                self.assertLess(len(packed), len(bmp))
                self.assertEqual(tavrel.decompress(packed), bmp)
                # Any bytes-like object will do.
                self.assertEqual(tavrel.decompress(bytearray(packed)), bmp)
                self.assertEqual(tavrel.decompress(memoryview(packed)), bmp)

    def test_a_plain_copy_decompresses_to_itself(self):
        bmp = fixture("rose_8.bmp")  # coding does not pay
        packed = tavrel.compress(bmp)
        self.assertEqual(packed, bmp)
        self.assertEqual(tavrel.decompress(packed), bmp)

    def test_bitmaps_without_a_row_code_are_converted(self):
        # As tavrel compress converts them (test_conversion.py holds them to the tool's bytes).
        rle8 = set_field32(fixture("logo_8.bmp"), 30, 1)
        for what, bmp, depth in (("32-bit", fixture("rose_32.bmp"), 24), ("4-bit", fixture("rose_4.bmp"), 8),
                                 ("OS/2", os2_bitmap(), 24), ("RLE8", rle8, 8)):
            with self.subTest(what):
                with self.assertRaises(tavrel.TavrelError) as caught:
                    tavrel.decompress(bmp)
                self.assertIn(caught.exception.name, ("IMG_EID_PIXELFORMAT", "IMG_EID_HASCOMPRESS", "IMG_EID_IMGTYPE"))
                back = tavrel.decompress(tavrel.compress(bmp))
                self.assertEqual(tavrel.info(back)["depth"], depth)

    def test_failures_raise_with_the_error_name(self):
        packed = tavrel.compress(fixture("logo_8.bmp"))
        rle8 = set_field32(fixture("logo_8.bmp"), 30, 1)
        short_rows = set_field32(packed, 34, struct.unpack_from("<I", packed, 34)[0] - 1)
        cases = [
            ("one byte short of bfSize", tavrel.decompress, packed[:-1], "IMG_EID_IMGTYPE",
             f"decompress: truncated: the header says {len(packed)} bytes, the data has {len(packed) - 1}"),
            ("shorter than the headers", tavrel.decompress, packed[:20], "IMG_EID_IMGTYPE",
             "truncated: 20 bytes, shorter than the 54 bytes of the headers"),
            ("empty", tavrel.compress, b"", "IMG_EID_IMGTYPE", "compress: empty"),
            ("empty to decompress", tavrel.decompress, b"", "IMG_EID_IMGTYPE", "decompress: empty"),
            ("a movie to decompress", tavrel.decompress, tavrel.build_movie(series("8")), "IMG_EID_IMGTYPE",
             "a movie, not a bitmap"),
            ("an OS/2 bitmap to decompress", tavrel.decompress, os2_bitmap(), "IMG_EID_IMGTYPE",
             "the tavrel tool converts it"),
            ("an RLE8 bitmap to decompress", tavrel.decompress, rle8, "IMG_EID_HASCOMPRESS",
             "not a compressed bitmap"),
            ("codes shorter than the rows", tavrel.decompress, short_rows, "IMG_EID_IMGTYPE",
             "damaged: its coded rows do not decode"),
            ("a compressed bitmap to compress", tavrel.compress, packed, "IMG_EID_HASCOMPRESS",
             "already compressed"),
        ]
        for what, function, data, name, reason in cases:
            with self.subTest(what):
                with self.assertRaises(tavrel.TavrelError) as caught:
                    function(data)
                self.assertEqual(caught.exception.name, name)
                self.assertIn(reason, str(caught.exception))
                self.assertIn(name, str(caught.exception))
                self.assertGreater(caught.exception.code, 0)

    def test_text_is_a_path_and_other_types_are_refused(self):
        with self.assertRaises(FileNotFoundError):
            tavrel.compress("BM")
        for function in (tavrel.compress, tavrel.decompress, tavrel.info, tavrel.convert):
            with self.subTest(function.__name__), self.assertRaises(TypeError):
                function(42)


class Movies(unittest.TestCase):
    def test_from_paths_and_back(self):
        for depth in ("8", "16", "24"):
            with self.subTest(f"{depth}-bit"):
                paths = series(depth)
                movie = tavrel.build_movie(paths, key=0x00FF00)
                sources = [p.read_bytes() for p in paths]
                self.assertEqual(tavrel.frames(movie), sources)
                for i, source in enumerate(sources):
                    self.assertEqual(tavrel.frame(movie, i), with_key(source, 0x00FF00))

    def test_from_bytes_with_two_digit_frame_numbers(self):
        # 12 frames: the files the package writes must be named 01 .. 12.
        sources = [p.read_bytes() for p in series("24")] * 2
        movie = tavrel.build_movie(sources)
        self.assertEqual(tavrel.info(movie)["frame_count"], 12)
        self.assertEqual(tavrel.frames(movie), sources)
        self.assertEqual(tavrel.frame(movie, 11), with_key(sources[11], tavrel.DEFAULT_KEY))

    def test_extract_movie_writes_numbered_files(self):
        paths = series("8")
        movie = tavrel.build_movie(paths)
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(tavrel.extract_movie(movie, Path(folder) / "clip"), len(paths))
            for i, path in enumerate(paths):
                self.assertEqual((Path(folder) / f"clip{i + 1}.BMP").read_bytes(), path.read_bytes())
            with self.assertRaises(tavrel.TavrelError) as caught:
                tavrel.extract_movie(movie, Path(folder) / "missing" / "clip")
            self.assertEqual(caught.exception.name, "IMG_EID_FILEWRITE")

    def test_frame_indices_past_the_end(self):
        movie = tavrel.build_movie(series("16"))
        # 2**16 and 2**32 would wrap to frame 0 in narrower integers.
        for index in (6, 2**16, 2**32, 2**40):
            with self.subTest(index):
                with self.assertRaises(tavrel.TavrelError) as caught:
                    tavrel.frame(movie, index)
                self.assertEqual(caught.exception.name, "IMG_EID_INVALIDFRAMENUM")
        with self.assertRaises(IndexError):
            tavrel.frame(movie, -1)

    def test_movies_that_cannot_be_built(self):
        frame8 = fixture("series8/walk1.BMP")
        logo = fixture("logo_8.bmp")
        size8 = "%dx%d" % struct.unpack_from("<ii", frame8, 18)
        size_logo = "%dx%d" % struct.unpack_from("<ii", logo, 18)
        cases = [
            ("one frame", [frame8], "IMG_EID_INVALIDFRAMENUM", "at least two frames, not 1"),
            ("no frames", [], "IMG_EID_INVALIDFRAMENUM", "at least two frames, not 0"),
            ("frames of different sizes", [frame8, frame8, logo], "IMG_EID_IMGTYPE",
             f"frame 3 is {size_logo}, frame 1 is {size8}"),
            ("frames of different depths", [frame8, fixture("series16/walk1.BMP")], "IMG_EID_PIXELFORMAT",
             "frame 2 is 16-bit, frame 1 is 8-bit"),
            ("a frame that is no bitmap", [frame8, b"not a bitmap" * 10], "IMG_EID_IMGTYPE",
             "frame 2: not a bitmap or movie"),
            ("frames without a row code", [fixture("rose_32.bmp")] * 2, "IMG_EID_PIXELFORMAT",
             "frame 1 is 32-bit"),
            ("a cut frame file", [series("8")[0], frame8[:-1]], "IMG_EID_IMGTYPE", "frame 2: truncated"),
        ]
        for what, frames, name, reason in cases:
            with self.subTest(what):
                with self.assertRaises(tavrel.TavrelError) as caught:
                    tavrel.build_movie(frames)
                self.assertEqual(caught.exception.name, name)
                self.assertIn(reason, str(caught.exception))
        with self.assertRaises(ValueError):
            tavrel.build_movie([frame8, frame8], key=0x1000000)

    def test_a_cut_movie_is_refused(self):
        movie = tavrel.build_movie(series("8"))
        for function in (tavrel.frames, lambda m: tavrel.frame(m, 0), tavrel.info):
            with self.assertRaises(tavrel.TavrelError) as caught:
                function(movie[:-1])
            self.assertEqual(caught.exception.name, "IMG_EID_IMGTYPE")


class Info(unittest.TestCase):
    def test_bitmaps_and_movies(self):
        bmp = fixture("logo_16_565.bmp")
        plain = tavrel.info(bmp)
        self.assertEqual(
            plain,
            {"kind": "bitmap", "width": 96, "height": 72, "depth": 16, "compression": "BI_BITFIELDS",
             "coded": False, "size": len(bmp), "bytes_after_rows": 0, "profile_after_rows": False},
        )
        packed = tavrel.compress(bmp)
        self.assertEqual(tavrel.info(packed)["kind"], "compressed bitmap")
        self.assertEqual(tavrel.info(packed)["decoded_size"], len(bmp))

        movie = tavrel.build_movie(series("24"), key=0x123456)
        about = tavrel.info(movie)
        self.assertEqual(about["kind"], "movie")
        self.assertEqual((about["frame_count"], about["key"], about["depth"]), (6, "#123456", 24))
        self.assertEqual(about["size"], len(movie))
        self.assertEqual([f["index"] for f in about["frames"]], list(range(6)))

    def test_fields_are_those_of_the_tool(self):
        tool = os.environ.get("TAVREL_TOOL")
        if not tool:
            self.skipTest("no tavrel tool in this build (TAVREL_TOOL)")
        with tempfile.TemporaryDirectory() as folder:
            movie = Path(folder) / "walk.tvm"
            movie.write_bytes(tavrel.build_movie(series("16") + series("16")[:1], key=0x00FF00))
            packed = Path(folder) / "logo.tvr"
            packed.write_bytes(tavrel.compress(fixture("logo_24.bmp")))
            os2 = Path(folder) / "os2.bmp"
            os2.write_bytes(os2_bitmap())
            top_down = Path(folder) / "top-down.bmp"
            top_down.write_bytes(set_field32(fixture("logo_24.bmp"), 22, (-72) & 0xFFFFFFFF))
            files = [movie, packed, FIXTURES / "logo_16_565.bmp", FIXTURES / "rose_16_565_v5.bmp",
                     FIXTURES / "rose_4.bmp", FIXTURES / "rose_32.bmp", os2, top_down]
            result = subprocess.run([tool, "info", "--json", *map(str, files)], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            for path, reported in zip(files, json.loads(result.stdout)):
                with self.subTest(path.name):
                    reported.pop("file")
                    self.assertIs(reported.pop("ok"), True)  # the tool's report; info() raises instead
                    for conversion in ("converted_depth", "conversion", "channels_reduced",
                                       "frames_in_input"):
                        reported.pop(conversion, None)  # the tool's conversions
                    for frame in reported.get("frames", []):
                        frame.pop("changed", None)  # needs every frame decoded: the tool's alone
                    self.assertEqual(tavrel.info(path.read_bytes()), reported)

    def test_what_is_neither(self):
        for data in (b"", b"XY" + bytes(60), b"BM" + struct.pack("<I", 1000) + bytes(60)):
            with self.subTest(data[:6]):
                with self.assertRaises(tavrel.TavrelError):
                    tavrel.info(data)


def claiming(kind, width, height, tail, compression=0x1000):
    """24-bit headers of `kind` (b"BM" or b"VM") claiming width x height, then `tail`."""
    return (kind + struct.pack("<IHHI", 54 + len(tail), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, compression, len(tail), 0, 0, 0, 0) + tail)


def movie_claiming(width, height):
    """Two frames of one end marker each."""
    start = 54 + 4 + 16 + 784
    index = struct.pack("<IIIII", 2, 2, start + 2, 2, start) + bytes(784) + bytes(4)
    return set_field32(claiming(b"VM", width, height, index), 34, 0)


class PixelLimit(unittest.TestCase):
    FIGURE = "20000x20000 is 400000000 pixels, over the limit of "

    def calls(self, folder):
        coded = claiming(b"BM", 20000, 20000, b"\0\0")
        plain = claiming(b"BM", 20000, 20000, b"\0\0", compression=0)
        movie = movie_claiming(20000, 20000)
        return {
            "compress": lambda **kw: tavrel.compress(plain, **kw),
            "decompress": lambda **kw: tavrel.decompress(coded, **kw),
            "build_movie": lambda **kw: tavrel.build_movie([plain, plain], **kw),
            "extract_movie": lambda **kw: tavrel.extract_movie(movie, os.path.join(folder, "f"), **kw),
            "frames": lambda **kw: tavrel.frames(movie, **kw),
            "frame": lambda **kw: tavrel.frame(movie, 0, **kw),
        }

    def test_every_decoding_function_refuses_before_it_allocates(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, call in self.calls(folder).items():
                with self.subTest(name):
                    with self.assertRaises(tavrel.TavrelError) as raised:
                        call()
                    self.assertEqual(raised.exception.name, "TAVREL_EID_PIXELLIMIT")
                    self.assertIn(self.FIGURE + "268435456 (16384x16384); max_pixels=N raises it",
                                  str(raised.exception))
                    # At exactly its pixels the image reaches the library, which
                    # finds it damaged; one pixel less is still refused.
                    with self.assertRaises(tavrel.TavrelError) as raised:
                        call(max_pixels=400000000)
                    self.assertNotEqual(raised.exception.name, "TAVREL_EID_PIXELLIMIT")
                    with self.assertRaises(tavrel.TavrelError) as raised:
                        call(max_pixels=399999999)
                    self.assertIn(self.FIGURE + "399999999; max_pixels", str(raised.exception))

    def test_the_keyword_holds_for_its_call_and_thread_only(self):
        bmp = fixture("logo_24.bmp")
        width, height = struct.unpack_from("<ii", bmp, 18)
        packed = tavrel.compress(bmp, max_pixels=width * height)
        errors = []

        def other_thread():
            try:
                tavrel.decompress(packed, max_pixels=width * height - 1)
            except tavrel.TavrelError as e:
                errors.append(e.name)
        thread = threading.Thread(target=other_thread)
        thread.start()
        thread.join()
        self.assertEqual(errors, ["TAVREL_EID_PIXELLIMIT"])
        self.assertEqual(tavrel.decompress(packed), bmp, "the default is back, on this thread too")
        self.assertEqual(tavrel.DEFAULT_MAX_PIXELS, 16384 * 16384)
        for bad in (0, -1, 2**64, 1.5, "many", True):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                tavrel.decompress(packed, max_pixels=bad)


class Loading(unittest.TestCase):
    def run_import(self, env):
        package_root = str(Path(tavrel.__file__).resolve().parents[1])
        env = dict(os.environ, PYTHONPATH=package_root, **env)
        return subprocess.run([sys.executable, "-c", "import tavrel"], env=env, capture_output=True, text=True)

    def test_a_library_that_is_not_there(self):
        result = self.run_import({"TAVREL_LIBRARY": str(FIXTURES / "no-such-library.so")})
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no-such-library", result.stderr)

    def test_installed_package_finds_its_library_beside_it(self):
        installed = os.environ.get("TAVREL_EXPECT_INSTALLED")
        if installed:
            self.assertTrue(Path(tavrel.__file__).resolve().is_relative_to(Path(installed).resolve()),
                            f"{tavrel.__file__} is not the package installed in {installed}")
        beside = [p for p in Path(tavrel.__file__).parent.iterdir() if "Tavrel" in p.name]
        env = {k: v for k, v in os.environ.items() if k != "TAVREL_LIBRARY"}
        package_root = str(Path(tavrel.__file__).resolve().parents[1])
        result = subprocess.run([sys.executable, "-c", "import tavrel; print(tavrel.info(tavrel.compress("
                                 f"open({str(FIXTURES / 'logo_8.bmp')!r}, 'rb').read()))['coded'])"],
                                env=dict(env, PYTHONPATH=package_root), capture_output=True, text=True)
        if beside:
            self.assertEqual(result.stdout.strip(), "True", result.stderr)
        else:  # the source tree: the message says where to look
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("TAVREL_LIBRARY", result.stderr)


if __name__ == "__main__":
    unittest.main()
