#!/usr/bin/env python3
"""End-to-end tests of the tool's pixel limit (--max-pixels) and of what tiny
hostile files cost: a few bytes of header may claim gigabytes of pixels, and
every command refuses such an image before it reserves it, or reserves it
without touching the pages.

Run by CTest, one test class per CTest test:
    TAVREL_TOOL=path/to/tavrel python3 limits_test.py ClassName
"""
import os
import re
import struct
import subprocess
import sys
import unittest
import zlib

from tool_test import RUNNER, TOOL, ToolCase, read, run, sample

CODED = 0x1000
DEFAULT_LIMIT = "over the limit of 268435456 (16384x16384); --max-pixels N raises it"


def headers(kind, width, height, bits, compression, size_image, file_size, offbits=54):
    return (struct.pack("<2sIII", kind, file_size, 0, offbits) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, size_image, 0, 0, 0, 0))


def coded_bitmap(width, height, bits, code):
    """A compressed bitmap's headers and `code` as its rows."""
    return headers(b"BM", width, height, bits, CODED, len(code), 54 + len(code)) + code


def movie(width, height, bits, codes):
    """A movie of one frame per code, the last frame's data first."""
    n = len(codes)
    start = 54 + 4 + 8 * n + 784
    offsets, at = [0] * n, start
    for k in reversed(range(n)):
        offsets[k] = at
        at += len(codes[k])
    index = struct.pack("<I", n) + b"".join(struct.pack("<II", len(c), o) for c, o in zip(codes, offsets))
    body = index + bytes(784) + b"".join(reversed(codes))
    return headers(b"VM", width, height, bits, CODED, 0, 54 + len(body)) + body


def plain_bitmap(width, height, bits):
    """An uncoded bitmap whose header claims width x height but holds no rows."""
    return headers(b"BM", width, height, bits, 0, 0, 54)


def png_claiming(width, height):
    """A PNG of an 8-bit grey IHDR and one IDAT of a single row."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 9)) +
            chunk(b"IEND", b""))


END_ROW = b"\0\0"
# 20000 x 20000 is 400000000 pixels: over the default limit, and 400 MB of
# 8-bit rows that the library's own size bound still admits.
BIG = (20000, 20000)
BIG_FIGURE = "20000x20000 is 400000000 pixels, "


def peak_kib_of(args):
    """The tool's peak resident size in KiB, measured in a child of its own
    (RUSAGE_CHILDREN of a fresh process counts this one run only)."""
    probe = ("import resource, subprocess, sys\n"
             "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    out = subprocess.run([sys.executable, "-c", probe, TOOL] + [str(a) for a in args], capture_output=True,
                         check=True, timeout=120)
    return int(out.stdout)


class PixelLimit(ToolCase):
    def setUp(self):
        super().setUp()
        w, h = BIG
        self.tvr = self.write("big.tvr", coded_bitmap(w, h, 8, END_ROW))
        self.tvm = self.write("big.tvm", movie(w, h, 8, [END_ROW, END_ROW]))
        self.bmp = self.write("big.bmp", plain_bitmap(w, h, 8))
        self.png = self.write("big.png", png_claiming(w, h))
        self.write("series/f1.BMP", plain_bitmap(w, h, 8))
        self.write("series/f2.BMP", plain_bitmap(w, h, 8))

    def commands(self):
        """Each command that reads or decodes images, on a file claiming BIG: (args, file named)."""
        out = self.path("out")
        png = [
            (["compress", self.png, out + ".tvr"], self.png),
            (["build-movie", "-o", out + ".tvm", self.png, self.png], self.png),
        ] if "libspng" in run("--version").text else []  # cross builds read BMP files only
        return png + [
            (["decompress", self.tvr, out + ".bmp"], self.tvr),
            (["verify", self.tvr], self.tvr),
            (["export", self.tvr, out + ".png"], self.tvr),
            (["extract-movie", self.tvm, out], self.tvm),
            (["extract-frame", self.tvm, "0", out + ".bmp"], self.tvm),
            (["verify", self.tvm], self.tvm),
            (["export", self.tvm, out + ".gif"], self.tvm),
            (["compress", self.bmp, out + ".tvr"], self.bmp),
            (["build-movie", "-o", out + ".tvm", self.bmp, self.bmp], self.bmp),
            (["build-movie", self.path("series", "f"), out + ".tvm"], self.path("series", "f1.BMP")),
        ]

    def test_every_command_refuses_an_image_over_the_limit(self):
        for args, named in self.commands():
            with self.subTest(args=args[0:2]):
                r = run(*args)
                self.assertFails(r, named, ": " + re.escape(BIG_FIGURE + DEFAULT_LIMIT) + "$")
                self.assertFalse(os.path.exists(self.path("out.bmp")) or os.path.exists(self.path("out.tvr")))

    def test_info_says_why_the_image_is_not_usable(self):
        for name in (self.tvr, self.tvm):
            r = run("info", name)
            self.assertIn("not usable: " + BIG_FIGURE + DEFAULT_LIMIT, r.text, r)

    def test_max_pixels_raises_the_limit_before_or_after_the_command(self):
        # At exactly the image's pixels the file reaches the library, which
        # finds it damaged (one row of code); one pixel less is still refused.
        for args, named in self.commands():
            for where in ("before", "after"):
                with self.subTest(args=args[0:2], where=where):
                    for limit, refused in ((400000000, False), (399999999, True)):
                        option = ["--max-pixels", str(limit)]
                        line = option + args if where == "before" else args[:1] + option + args[1:]
                        r = run(*line)
                        self.assertEqual(r.rc, 1, r)
                        if refused:
                            self.assertIn(BIG_FIGURE + "over the limit of %d; --max-pixels N raises it" % limit,
                                          r.err, r)
                        else:
                            self.assertNotIn("over the limit", r.err, r)

    def test_real_images_at_the_limit_pass(self):
        logo = sample("logo_16.bmp")  # 320 x 240
        out = self.path("logo.tvr")
        self.ok("compress", "--max-pixels", "76800", logo, out)
        self.ok("--max-pixels=76800", "decompress", out, self.path("logo.bmp"))
        self.assertEqual(read(self.path("logo.bmp")), read(logo))
        r = run("verify", "--max-pixels", "76799", out)
        self.assertFails(r, out, ": 320x240 is 76800 pixels, over the limit of 76799; --max-pixels N raises it$")

    def test_bad_values_are_usage_errors(self):
        for value in ("0", "-5", "many", str(2**32 + 1)):
            with self.subTest(value=value):
                r = run("--max-pixels", value, "info", sample("logo_16.bmp"))
                self.assertEqual(r.rc, 2, r)
                self.assertIn("--max-pixels", r.err)

    def test_help_names_the_option(self):
        for sub in ("compress", "decompress", "build-movie", "extract-movie", "extract-frame", "info", "verify",
                    "export"):
            with self.subTest(sub=sub):
                self.assertIn("--max-pixels N", self.ok(sub, "--help").text)


class TinyFilesCostLittle(ToolCase):
    """A few bytes claiming an image under the limit cost megabytes, not the
    image: the code fails at its first rows, before the pages are touched."""

    BOUND_KIB = 200 << 10  # the images below are 613 MB

    def setUp(self):
        super().setUp()
        if RUNNER:
            self.skipTest("the resident size of a program run through " + RUNNER[0] + " is not its own")
        # 14000 x 14600 at 24 bits: 613 MB of rows, just inside the library's bound.
        self.tvr = self.write("tiny.tvr", coded_bitmap(14000, 14600, 24, b"\x01\0\0\0" + END_ROW + END_ROW))
        self.tvm = self.write("tiny.tvm", movie(14000, 14600, 24, [END_ROW * 3, END_ROW * 3]))
        self.assertEqual(os.path.getsize(self.tvr), 62)

    def test_commands_fail_at_the_first_rows_without_reserving_the_image(self):
        out = self.path("out")
        cases = [
            ["decompress", self.tvr, out + ".bmp"],
            ["verify", self.tvr],
            ["export", self.tvr, out + ".png"],
            ["extract-movie", self.tvm, out],
            ["extract-frame", self.tvm, "1", out + ".bmp"],
            ["verify", self.tvm],
            ["info", self.tvm],
        ]
        for args in cases:
            with self.subTest(args=args[0:2]):
                r = run(*args)
                self.assertRegex(r.err + r.text, "damaged|does not decode", r)
                self.assertLess(peak_kib_of(args), self.BOUND_KIB, args)

    def test_a_raised_limit_costs_no_more(self):
        # 20000 x 20000 of 8 bits let through: 400 MB claimed by 56 bytes.
        big = self.write("big.tvr", coded_bitmap(20000, 20000, 8, END_ROW))
        args = ["--max-pixels", "400000000", "decompress", big, self.path("out.bmp")]
        self.assertEqual(run(*args).rc, 1)
        self.assertLess(peak_kib_of(args), self.BOUND_KIB)


if __name__ == "__main__":
    unittest.main()
