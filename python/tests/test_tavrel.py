"""Tests of the tavrel package over the shared library (TAVREL_LIBRARY, or
the library beside an installed package). Run: python3 test_tavrel.py"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import tavrel

FIXTURES = Path(__file__).resolve().parents[2] / "tests" / "fixtures"


def fixture(name):
    return (FIXTURES / name).read_bytes()


def series(depth):
    return sorted((FIXTURES / f"series{depth}").glob("walk*.BMP"))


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

    def test_a_depth_without_row_code_is_a_plain_copy(self):
        bmp = fixture("rose_32.bmp")
        self.assertEqual(tavrel.compress(bmp), bmp)

    def test_failures_raise_with_the_error_name(self):
        packed = tavrel.compress(fixture("logo_8.bmp"))
        cases = [
            ("one byte short of bfSize", tavrel.decompress, packed[:-1], "IMG_EID_IMGTYPE"),
            ("shorter than the headers", tavrel.decompress, packed[:20], "IMG_EID_IMGTYPE"),
            ("empty", tavrel.compress, b"", "IMG_EID_IMGTYPE"),
            ("a plain bitmap to decompress", tavrel.decompress, fixture("logo_8.bmp"), "IMG_EID_HASCOMPRESS"),
            ("a compressed bitmap to compress", tavrel.compress, packed, "IMG_EID_HASCOMPRESS"),
        ]
        for what, function, data, name in cases:
            with self.subTest(what):
                with self.assertRaises(tavrel.TavrelError) as caught:
                    function(data)
                self.assertEqual(caught.exception.name, name)
                self.assertIn(name, str(caught.exception))
                self.assertGreater(caught.exception.code, 0)

    def test_text_is_not_an_image(self):
        with self.assertRaises(TypeError):
            tavrel.compress("BM")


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
        self.assertEqual(tavrel.info(movie)["frames"], 12)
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
        cases = [
            ("one frame", [frame8], "IMG_EID_INVALIDFRAMENUM"),
            ("no frames", [], "IMG_EID_INVALIDFRAMENUM"),
            ("frames of different sizes", [frame8, fixture("logo_8.bmp")], "IMG_EID_IMGTYPE"),
            ("a frame that is no bitmap", [frame8, b"not a bitmap" * 10], "IMG_EID_IMGTYPE"),
        ]
        for what, frames, name in cases:
            with self.subTest(what):
                with self.assertRaises(tavrel.TavrelError) as caught:
                    tavrel.build_movie(frames)
                self.assertEqual(caught.exception.name, name)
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
             "coded": False, "size": len(bmp)},
        )
        packed = tavrel.compress(bmp)
        self.assertEqual(tavrel.info(packed), dict(plain, coded=True, size=len(packed)))

        movie = tavrel.build_movie(series("24"), key=0x123456)
        about = tavrel.info(movie)
        self.assertEqual(about["kind"], "movie")
        self.assertEqual((about["frames"], about["key"], about["depth"]), (6, 0x123456, 24))
        self.assertEqual(about["size"], len(movie))

    def test_what_is_neither(self):
        for data in (b"", b"XY" + bytes(60), b"BM" + struct.pack("<I", 1000) + bytes(60)):
            with self.subTest(data[:6]):
                with self.assertRaises(tavrel.TavrelError):
                    tavrel.info(data)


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
