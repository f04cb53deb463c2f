#!/usr/bin/env python3
"""End-to-end tests of what the tool says when the library refuses: the
library's own reason (its words and error id) where that tells more than the
tool's words, on a line of its own with --verbose, and the tool's pixel
limit passed on to the library.

Run by CTest, one test class per CTest test:
    TAVREL_TOOL=path/to/tavrel python3 onedoor_test.py ClassName
"""
import os
import re
import struct
import sys
import unittest

from limits_test import END_ROW, coded_bitmap, movie
from tool_test import RUNNER, SAMPLES, ToolCase, read, run, sample

LIBRARY = re.compile(r"^tavrel: \(library\): .+ \((IMG|TAVREL)_EID_\w+\)$")


class LibraryReasons(ToolCase):
    def damaged_bitmap(self):
        """A compressed bitmap whose last row codes are overwritten."""
        self.ok("compress", sample("logo_16.bmp"), self.path("logo.tvr"))
        data = read(self.path("logo.tvr"))
        return self.write("bad.tvr", data[:-3] + b"\xff\xff\xff")

    def test_verbose_adds_the_library_reason_to_the_tools_line(self):
        bad = self.damaged_bitmap()
        for args in (["decompress", bad, self.path("out.bmp")], ["verify", bad],
                     ["export", bad, self.path("out.png")]):
            with self.subTest(command=args[0]):
                plain = run(*args)
                self.assertEqual(plain.rc, 1, plain)
                self.assertEqual(len(plain.err.splitlines()), 1, plain)
                self.assertRegex(plain.err, r"^tavrel: %s: damaged: " % re.escape(bad))
                verbose = run("--verbose", *args)
                lines = verbose.err.splitlines()
                self.assertEqual(verbose.rc, 1, verbose)
                self.assertEqual(len(lines), 2, verbose)
                self.assertRegex(lines[0], LIBRARY)
                self.assertIn("(IMG_EID_IMGTYPE)", lines[0])
                self.assertEqual(lines[1], plain.err.splitlines()[0])

    def test_verbose_is_silent_where_the_library_succeeds(self):
        r = self.ok("--verbose", "build-movie", os.path.join(SAMPLES, "anim", "ball"), self.path("b.tvm"))
        self.assertEqual(r.err, "")
        r = self.ok("--verbose", "-q", "extract-frame", self.path("b.tvm"), "7", "-", "--force")
        self.assertEqual(r.out, read(os.path.join(SAMPLES, "anim", "ball8.BMP")))
        self.assertEqual(r.err, "")

    def test_a_frame_without_memory_is_not_called_damaged(self):
        # Frames of 12000 x 12000 (432 MB each) under a 256 MB address space.
        if RUNNER:
            self.skipTest("an address-space limit cannot be put on a program run through " + RUNNER[0])
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("an address-space limit does not work under AddressSanitizer")
        self.ok("build-movie", os.path.join(SAMPLES, "anim", "ball"), self.path("b.tvm"))
        data = bytearray(read(self.path("b.tvm")))
        struct.pack_into("<ii", data, 18, 12000, 12000)
        big = self.write("big.tvm", bytes(data))
        for args in (["extract-frame", big, "3", self.path("f.bmp")], ["extract-movie", big, self.path("f")],
                     ["export", big, self.path("frames") + os.sep]):
            with self.subTest(command=args[0]):
                r = run(*args, limit_memory=256 << 20)
                self.assertFails(r, big, r": frame 0 could not be rebuilt: .*\(IMG_EID_MEMALLOC\)$")


class LibraryLimit(ToolCase):
    def test_a_raised_pixel_limit_reaches_the_library_on_every_thread(self):
        # 20000 x 20000 claimed by a row of code: past the library's default
        # limit, so only the tool's raised limit lets it be decoded (and found
        # damaged) rather than refused as too large.
        tvr = coded_bitmap(20000, 20000, 8, END_ROW)
        a, b = self.write("a.tvr", tvr), self.write("b.tvr", tvr)
        tvm = self.write("m.tvm", movie(20000, 20000, 8, [END_ROW, END_ROW]))
        raised = ["--max-pixels", "400000000"]
        for args in (["decompress", a, self.path("a.bmp")], ["decompress", "-j", "2", "-o", self.path("out"), a, b],
                     ["verify", a], ["extract-frame", tvm, "1", self.path("f.bmp")], ["verify", tvm]):
            with self.subTest(args=args[:3]):
                r = run(*raised, *args)
                self.assertEqual(r.rc, 1, r)
                self.assertNotIn("PIXELLIMIT", r.err, r)
                self.assertRegex(r.err, "damaged|does not decode", r)


if __name__ == "__main__":
    unittest.main()
