#!/usr/bin/env python3
"""End-to-end tests of build-movie as it builds through the library's movie
builder, frame by frame: a series numbered from 0 is reported under its own
base name, and the frames of -o OUT FILE... need no folder of frame files.

    TAVREL_TOOL=path/to/tavrel TAVREL_SAMPLES=samples python3 movie_stream_test.py [ClassName]
"""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import RUNNER, ToolCase, make_bmp, read, with_field  # noqa: E402


def solid(colour):
    """A 4x2 24-bit bitmap of one colour (r, g, b)."""
    r, g, b = colour
    return make_bmp(4, 2, 24, [bytes([b, g, r]) * 4] * 2)


COLOURS = [(10, 20, 30), (10, 20, 31), (200, 0, 0)]


class StreamedBuild(ToolCase):
    def test_a_series_numbered_from_zero_is_reported_under_its_own_base(self):
        base = self.path("walk")
        for k, colour in enumerate(COLOURS):
            self.write("walk%d.BMP" % k, solid(colour))
        r = self.ok("--json", "build-movie", "--verify", base, self.path("zero.tvm"))
        entry = json.loads(r.out)[0]
        self.assertEqual(entry["base"], base)
        self.assertEqual(entry["frame_count"], len(COLOURS))
        # The same frames numbered from 1 make the same movie.
        for k, colour in enumerate(COLOURS):
            self.write("one/walk%d.BMP" % (k + 1), solid(colour))
        self.ok("build-movie", self.path("one", "walk"), self.path("one.tvm"))
        self.assertEqual(read(self.path("zero.tvm")), read(self.path("one.tvm")))

    def test_frames_given_need_no_folder_of_their_own(self):
        # Nothing can be made in the temporary folder (a file) nor in the
        # working folder (/proc, not even by root), where the movie goes.
        if not os.path.isdir("/proc/self") or RUNNER:
            self.skipTest("needs a folder in which nothing can be made, and no emulator that needs one")
        blocked = self.write("blocked", b"not a folder")
        files = [self.write("f%d.bmp" % k, solid(c)) for k, c in enumerate(COLOURS)]
        saved = {name: os.environ.get(name) for name in ("TMPDIR", "TMP", "TEMP")}
        try:
            for name in saved:
                os.environ[name] = blocked
            r = self.ok("build-movie", "--verify", "-o", "-", *files, cwd="/proc")
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
        self.assertEqual(r.out[:2], b"VM")
        self.assertIn("3 frames", r.err)
        self.assertNoLeftovers()

    def test_frames_given_keep_their_headers_as_a_series_does(self):
        # 8-bit frames that code well, whose biSizeImage is 0 (as BI_RGB
        # allows): held coded between the colour count and the build, they
        # still give the movie the series of the same files gives, frame 0's
        # headers byte for byte.
        frames = []
        for k in range(3):
            rows = [bytes([k] * 30 + [9] * 34)] * 6
            frames.append(with_field(make_bmp(64, 6, 8, rows), 34, "<I", 0))
        files = [self.write("s/walk%d.BMP" % (k + 1), f) for k, f in enumerate(frames)]
        for key in ("auto", "00FF00"):
            self.ok("build-movie", "--key", key, self.path("s", "walk"), self.path("series.tvm"), "--force")
            self.ok("build-movie", "--key", key, "--verify", "-o", self.path("given.tvm"), "--force", *files)
            given = read(self.path("given.tvm"))
            self.assertEqual(given, read(self.path("series.tvm")), key)
            self.assertEqual(given[34:38], b"\0\0\0\0")


if __name__ == "__main__":
    unittest.main()
