#!/usr/bin/env python3
"""End-to-end tests of what the tool's result lines and JSON reports say: the
order of a movie's frame files, the sizes of converted inputs, and "ok" on
every entry of every command.

    TAVREL_TOOL=path/to/tavrel TAVREL_SAMPLES=samples python3 summary_test.py [ClassName]
"""
import json
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import Bmp, ToolCase, build_reads, make_bmp, read, run, sample  # noqa: E402

IMAGEIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "imageio", "fixtures")


def solid(colour):
    """A 4x2 24-bit bitmap of one colour (r, g, b)."""
    r, g, b = colour
    return make_bmp(4, 2, 24, [bytes([b, g, r]) * 4] * 2)


class FrameOrder(ToolCase):
    def frames_of(self, movie):
        """Each frame's colour (r, g, b), in the movie's order."""
        os.makedirs(self.path("out"), exist_ok=True)
        report = json.loads(self.ok("--json", "extract-movie", "-f", movie, self.path("out", "f")).out)
        colours = []
        for f in report[0]["outputs"]:
            b, g, r = Bmp(read(f)).rows()[0][:3]
            colours.append((r, g, b))
        return colours

    def test_the_order_given_or_by_name(self):
        # (files given, --sort, frames expected, numbered names out of their order,
        #  the two names the line about it gives, or None for no such line)
        glob = ["g/f1.bmp", "g/f10.bmp", "g/f2.bmp"]
        cases = [
            # Folders play no part: a sort of whole paths took ord/a/outro first.
            (["ord/b/intro.bmp", "ord/b/main.bmp", "ord/a/outro.bmp"], None,
             ["ord/b/intro.bmp", "ord/b/main.bmp", "ord/a/outro.bmp"], False, None),
            (["ord/a/outro.bmp", "ord/b/main.bmp", "ord/b/intro.bmp"], None,
             ["ord/a/outro.bmp", "ord/b/main.bmp", "ord/b/intro.bmp"], False, None),
            (["ord/a/outro.bmp", "ord/b/main.bmp", "ord/b/intro.bmp"], "name",
             ["ord/b/intro.bmp", "ord/b/main.bmp", "ord/a/outro.bmp"], False, None),
            # A shell glob's order of numbered names: kept, and told unless asked for.
            (glob, None, glob, True, ("g/f10.bmp", "g/f2.bmp")),
            (glob, "given", glob, True, None),
            (glob, "name", ["g/f1.bmp", "g/f2.bmp", "g/f10.bmp"], False, None),
            (["g/f1.bmp", "g/f2.bmp", "g/f10.bmp"], None, ["g/f1.bmp", "g/f2.bmp", "g/f10.bmp"], False, None),
            # Not every name numbered: the order given is no mistake to tell of.
            (["g/f2.bmp", "ord/b/intro.bmp", "g/f1.bmp"], None, ["g/f2.bmp", "ord/b/intro.bmp", "g/f1.bmp"],
             False, None),
            # The same name in two folders keeps the order given.
            (["y/f2.bmp", "x/f1.bmp", "g/f2.bmp"], "name", ["x/f1.bmp", "y/f2.bmp", "g/f2.bmp"], False, None),
        ]
        names = sorted({n for c in cases for n in c[0]})
        colour = {n: (10 * (k + 1), 0, 0) for k, n in enumerate(names)}
        for n in names:
            self.write(n, solid(colour[n]))
        movie = self.path("m.tvm")
        for given, sort, want, out_of_order, hint in cases:
            with self.subTest(given=given, sort=sort):
                args = ["build-movie", "-f", "-o", movie] + (["--sort", sort] if sort else [])
                r = self.ok(*args, *given, cwd=self.dir)
                self.assertEqual(self.frames_of(movie), [colour[n] for n in want])
                told = ["%s: frames in the order given, %s before %s; --sort name orders them by the numbers "
                        "in their names" % (movie, *hint)] if hint else []
                self.assertEqual(r.text.splitlines()[1:], told)
                entry = json.loads(self.ok("--json", *args, *given, cwd=self.dir).out)[0]
                self.assertEqual((entry["frame_order"], entry["names_out_of_order"]), (sort or "given", out_of_order))

    def test_sort_belongs_to_the_files_of_o(self):
        base = self.path("s", "walk")
        for i in (1, 2):
            self.write("s/walk%d.BMP" % i, solid((i, 0, 0)))
        for args in (["--sort", "name", base, self.path("m.tvm")],
                     ["--sort", "size", "-o", self.path("m.tvm"), base + "1.BMP", base + "2.BMP"]):
            with self.subTest(args=args):
                r = run("build-movie", *args)
                self.assertEqual(r.rc, 2, r)
                self.assertIn("--sort", r.err)
                self.assertFalse(os.path.exists(self.path("m.tvm")))


class Sizes(ToolCase):
    def cases(self):
        """(input, converted) for the formats this build reads."""
        have = build_reads()
        cases = [(sample("logo_16.bmp"), False), (os.path.join(IMAGEIO, "pal4.bmp"), True)]
        if ".png" in have:
            cases.append((os.path.join(IMAGEIO, "rgba8.png"), True))
        if ".jpg" in have:
            cases.append((os.path.join(IMAGEIO, "rgb.jpg"), True))
        return cases

    def bitmap_size(self, packed):
        """The size of the bitmap a .tvr holds (a plain copy is one)."""
        back = self.path("back.bmp")
        self.ok("decompress", "-f", packed, back)
        return os.path.getsize(back)

    def test_input_file_and_bitmap_are_told_apart(self):
        for src, converted in self.cases():
            with self.subTest(src=os.path.basename(src)):
                packed = self.path("p.tvr")
                line = self.ok("compress", "-f", src, packed).text.strip()
                size, out, bitmap = os.path.getsize(src), os.path.getsize(packed), self.bitmap_size(packed)
                if converted:
                    want = "%s: %d bytes, as a bitmap %d -> %d bytes (%.1f%% of the bitmap), " % (
                        src, size, bitmap, out, 100.0 * out / bitmap)
                else:
                    self.assertEqual(bitmap, size)
                    want = "%s: %d -> %d bytes (%.1f%%), " % (src, size, out, 100.0 * out / size)
                self.assertTrue(line.startswith(want), (line, want))
                self.assertEqual("converted from" in line, converted, line)
                entry = json.loads(self.ok("--json", "compress", "-f", src, packed).out)[0]
                self.assertEqual((entry["size"], entry["bitmap_size"], entry["output_size"]), (size, bitmap, out))
                self.assertAlmostEqual(entry["ratio"], out / bitmap, places=4)

    def test_batch_total(self):
        cases = self.cases()
        files = [src for src, _ in cases]
        r = self.ok("compress", "-f", "-o", self.path("out"), *files)
        outs = [self.path("out", os.path.splitext(os.path.basename(f))[0] + ".tvr") for f in files]
        size = sum(os.path.getsize(f) for f in files)
        out = sum(os.path.getsize(f) for f in outs)
        bitmap = sum(self.bitmap_size(f) for f in outs)
        self.assertRegex(r.text.splitlines()[-1], r"^total: %d files, %d bytes, as bitmaps %d -> %d bytes "
                         r"\(%.1f%% of the bitmaps\), [\d.]+ s$" % (len(files), size, bitmap, out, 100.0 * out / bitmap))

    def test_movie_of_converted_files(self):
        frames = [os.path.join(IMAGEIO, "pal4.bmp"), os.path.join(IMAGEIO, "pal8.bmp")]
        movie = self.path("m.tvm")
        line = self.ok("build-movie", "-f", "-o", movie, *frames).text.strip()
        entry = json.loads(self.ok("--json", "build-movie", "-f", "-o", movie, *frames).out)[0]
        extracted = json.loads(self.ok("--json", "extract-movie", movie, self.path("f")).out)[0]
        size, out = sum(os.path.getsize(f) for f in frames), os.path.getsize(movie)
        bitmap = extracted["extracted_size"]
        self.assertEqual((entry["input_size"], entry["bitmap_size"], entry["size"]), (size, bitmap, out))
        self.assertRegex(line, r": 2 frames \(\d raw\), files of %d bytes, as bitmaps %d -> %d bytes \(%.1f%% of the "
                         r"bitmaps\), " % (size, bitmap, out, 100.0 * out / bitmap))
        # Frame files the library takes as they are: one figure, as for a series.
        walk = [os.path.join(SERIES, "walk%d.BMP" % i) for i in (1, 2, 3)]
        r = self.ok("build-movie", "-f", "-o", movie, *walk)
        self.assertRegex(r.text, r": 3 frames \(\d+ raw\), %d -> \d+ bytes \([\d.]+%%\), " % sum(map(os.path.getsize, walk)))


SERIES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "series24")


class JsonOk(ToolCase):
    def test_every_entry_says_ok(self):
        logo, rose = sample("logo_16.bmp"), sample("rose_8.bmp")
        bad = self.write("bad.bmp", b"plain text, no image of any kind, but long enough to have headers")
        base = os.path.join(SERIES, "walk")
        movie, packed = self.path("w.tvm"), self.path("logo.tvr")
        self.ok("build-movie", base, movie)
        self.ok("compress", logo, packed)
        damaged = bytearray(read(packed))
        struct.pack_into("<I", damaged, 2, len(damaged) + 9)  # bfSize past the end
        damaged = self.write("damaged.tvr", bytes(damaged))
        os.mkdir(self.path("x"))
        # (command line, exit status, "ok" of each entry)
        cases = [
            (["compress", logo, self.path("a.tvr")], 0, [True]),
            (["compress", bad, self.path("b.tvr")], 1, [False]),
            (["compress", "-o", self.path("batch"), logo, bad, rose], 1, [True, False, True]),
            (["decompress", packed, self.path("a.bmp")], 0, [True]),
            (["decompress", bad, self.path("b.bmp")], 1, [False]),
            (["build-movie", base, self.path("m.tvm")], 0, [True]),
            (["build-movie", self.path("none"), self.path("n.tvm")], 1, [False]),
            (["build-movie", "-o", self.path("o.tvm"), logo, bad], 1, [False]),
            (["extract-movie", movie, self.path("x", "f")], 0, [True]),
            (["extract-movie", bad, self.path("x", "g")], 1, [False]),
            (["extract-frame", movie, "1", self.path("f.bmp")], 0, [True]),
            (["extract-frame", movie, "9", self.path("g.bmp")], 1, [False]),
            (["info", rose, movie, packed], 0, [True, True, True]),
            (["info", bad, rose, self.path("missing.bmp")], 1, [False, True, False]),
            (["verify", movie, packed], 0, [True, True]),
            (["verify", damaged, packed, bad], 1, [False, True, False]),
            (["embed", rose, packed, "-o", self.path("r.h")], 0, [True, True]),
            (["embed", self.path("missing.bmp"), "-o", self.path("s.h")], 1, [False]),
        ]
        if os.environ.get("TAVREL_CAN_EXPORT"):
            cases += [(["export", packed, self.path("l.png")], 0, [True]),
                      (["export", bad, self.path("b.png")], 1, [False])]
        for args, rc, want in cases:
            with self.subTest(args=args[:2]):
                r = run("--json", *args)
                self.assertEqual(r.rc, rc, r)
                report = json.loads(r.out)
                self.assertEqual([e.get("ok") for e in report], want, report)
                for e in report:
                    self.assertEqual("error" in e, not e["ok"], e)
                    self.assertEqual(list(e)[:2], ["file", "ok"], e)


if __name__ == "__main__":
    unittest.main(verbosity=2)
