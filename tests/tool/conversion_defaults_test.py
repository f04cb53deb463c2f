#!/usr/bin/env python3
"""End-to-end tests of what the conversion does by default: dithering only
where gradients would band, ordered dithering to a palette, movie frames that
stay deltas, grey images as 8-bit. Images are ImageMagick's own, made small.

    TAVREL_TOOL=path/to/tavrel python3 conversion_defaults_test.py [ClassName]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from conversion_test import READERS, TOOL, header, magick_rgba, read, run  # noqa: E402


def psnr(a, b, blur=None):
    """ImageMagick's PSNR of two images, after a Gaussian blur of sigma `blur`."""
    if blur:
        blurred = []
        for n, path in enumerate((a, b)):
            blurred.append("%s.blur%d.png" % (b, n))
            subprocess.run(["convert", path, "-blur", "0x%s" % blur, blurred[-1]], check=True)
        a, b = blurred
    p = subprocess.run(["compare", "-metric", "PSNR", a, b, "null:"], capture_output=True)
    text = p.stderr.decode().split()[0]
    return float("inf") if text == "inf" else float(text)


class Case(unittest.TestCase):
    def setUp(self):
        if ".png" not in READERS:
            self.skipTest("this build reads no PNG")
        self.dir = tempfile.mkdtemp(prefix="tavrel-defaults-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def ok(self, *args):
        rc, out, err = run(*args)
        self.assertEqual(rc, 0, (args, out, err))
        return out

    def magick(self, name, *args):
        path = self.path(name)
        subprocess.run(["convert", *args, path], check=True)
        return path

    def compressed(self, src, *options):
        """(size of the .tvr, the BMP decoded from it, the summary line)."""
        name = "%s%d" % (os.path.basename(src), len(os.listdir(self.dir)))
        packed, back = self.path(name + ".tvr"), self.path(name + ".bmp")
        line = self.ok("compress", *options, src, packed)
        self.ok("decompress", packed, back)
        return os.path.getsize(packed), back, line

    def quantiser_or_skip(self, rc, err):
        if rc == 1 and "libimagequant" in err:
            self.skipTest("no quantiser in this build")


class AutoDither(Case):
    def test_flat_art_keeps_its_runs_and_gradients_are_diffused(self):
        # Flat art: ImageMagick's logo and its 216-colour table, to 16 bits.
        art = [self.magick("logo.png", "logo:", "-crop", "240x200+330+110"),
               self.magick("netscape.png", "netscape:")]
        for src in art:
            with self.subTest(src=os.path.basename(src)):
                none, _, _ = self.compressed(src, "--depth", "16", "--dither", "none")
                auto, _, line = self.compressed(src, "--depth", "16")
                diffused, _, _ = self.compressed(src, "--depth", "16", "--dither", "diffusion")
                self.assertLessEqual(auto, none * 1.25, line)
                self.assertGreater(diffused, none * 1.25)  # what the old default cost
        # A smooth gradient bands without dithering: auto diffuses all of it.
        ramp = self.magick("ramp.png", "-size", "160x48", "gradient:#203040-#90a0c0")
        _, none, _ = self.compressed(ramp, "--depth", "16", "--dither", "none")
        _, auto, line = self.compressed(ramp, "--depth", "16")
        _, diffused, _ = self.compressed(ramp, "--depth", "16", "--dither", "diffusion")
        self.assertIn("diffusion dither on 100% (auto)", line)
        self.assertEqual(read(auto), read(diffused))
        self.assertGreater(psnr(ramp, auto, blur=1), psnr(ramp, none, blur=1) + 3)

    def test_auto_is_the_default_and_is_named(self):
        src = self.magick("rose.png", "rose:")
        default, _, line = self.compressed(src, "--depth", "16")
        auto, _, same = self.compressed(src, "--depth", "16", "--dither", "auto")
        self.assertEqual((default, line.split(", ", 1)[1]), (auto, same.split(", ", 1)[1]))
        self.assertIn("(auto)", line)
        self.assertIn("auto (the default", self.ok("compress", "--help"))
        rc, _, err = run("compress", "--dither", "sometimes", src, self.path("x.tvr"))
        self.assertEqual(rc, 2, err)


class OrderedDither(Case):
    def test_ordered_at_8_bits_beats_none_once_blurred(self):
        # A photo, scaled up so that its areas are smooth: the pattern mixes
        # nearby palette colours and after a blur is closer than none.
        src = self.magick("rose4.png", "rose:", "-scale", "200%")
        rc, _, err = run("compress", "--depth", "8", "--dither", "ordered", src, self.path("probe.tvr"))
        self.quantiser_or_skip(rc, err)
        _, ordered, _ = self.compressed(src, "--depth", "8", "--dither", "ordered")
        _, none, _ = self.compressed(src, "--depth", "8", "--dither", "none")
        self.assertGreaterEqual(psnr(src, ordered, blur=1), psnr(src, none, blur=1))
        # Flat colour the palette holds stays flat: the logo's white background.
        logo = self.magick("logo.png", "logo:", "-crop", "120x40+0+0", "+repage", "-fill", "#3a7", "-draw",
                           "rectangle 60,0 119,39", "(", "-size", "120x20", "gradient:red-blue", ")", "-append")
        _, back, _ = self.compressed(logo, "--colors", "16", "--dither", "ordered")
        top = magick_rgba(back)[:120 * 40 * 4]
        colours = {top[i:i + 3] for i in range(0, len(top), 4)}
        self.assertEqual(len(colours), 2, colours)


class MovieDeltas(Case):
    def frames(self, count=6):
        # A plasma picture with a white square moving over it.
        base = self.magick("plasma.png", "-seed", "5", "-size", "96x64", "plasma:fractal", "-depth", "8")
        files = []
        for k in range(count):
            files.append(self.magick("f%d.png" % k, base, "-fill", "white", "-draw",
                                     "rectangle %d,20 %d,31" % (4 + 12 * k, 15 + 12 * k)))
        return files

    def table(self, movie):
        return json.loads(self.ok("info", "--json", movie))[0]["frames"]

    def test_frames_change_where_their_source_changed(self):
        files = self.frames()
        self.ok("build-movie", "--depth", "24", "-o", self.path("source.tvm"), *files)
        source = [f["changed"] for f in self.table(self.path("source.tvm"))]
        for depth in ("16", "8"):
            for n, dither in enumerate(([], ["--dither", "diffusion"], ["--dither", "ordered"])):
                with self.subTest(depth=depth, dither=dither):
                    movie = self.path("m%s-%d.tvm" % (depth, n))
                    rc, out, err = run("build-movie", "--depth", depth, *dither, "-o", movie, *files)
                    self.quantiser_or_skip(rc, err)
                    self.assertEqual(rc, 0, err)
                    frames = self.table(movie)
                    self.assertEqual([f["stored"] for f in frames[1:]], ["coded"] * (len(files) - 1), out)
                    for k in range(1, len(files)):
                        self.assertLessEqual(frames[k]["changed"], source[k], (k, out))

    def test_an_automatic_key_has_a_palette_index_of_its_own(self):
        files = self.frames(3)
        movie = self.path("m.tvm")
        rc, out, err = run("build-movie", "--depth", "8", "-o", movie, *files)
        self.quantiser_or_skip(rc, err)
        self.assertEqual(rc, 0, err)
        self.assertIn("255 colours", out)
        self.assertIn("palette index 255", out)
        self.assertIn("occurs in no frame", out)
        # verify --source converts the frames the same way.
        self.ok("verify", movie, *[a for f in files for a in ("--source", f)], "--depth", "8")


class GreyImages(Case):
    def test_grey_images_become_8_bit_with_their_greys(self):
        cases = [("grey.png", ["-size", "64x32", "gradient:gray20-gray80", "-depth", "8"]),
                 ("truecolour-grey.png", ["-size", "64x32", "gradient:gray20-gray80", "-depth", "8", "-define",
                                          "png:color-type=2"]),
                 ("transparent-grey.png", ["-size", "64x32", "gradient:#404040ff-#40404000"])]
        if ".jpg" in READERS:
            cases.append(("grey.jpg", ["-size", "64x32", "gradient:gray20-gray80"]))
        for name, args in cases:
            with self.subTest(name=name):
                src = self.magick(name, *args)
                _, back, line = self.compressed(src)
                self.assertEqual(header(read(back))[1], 8, line)
                self.assertIn("8-bit grey, ", line)
                self.assertIn("compress converts it to 8-bit grey", self.ok("info", src))
                if not name.startswith("transparent") and not name.endswith(".jpg"):
                    self.assertEqual(magick_rgba(back), magick_rgba(src))

    def test_colour_keeps_24_bits(self):
        src = self.magick("almost.png", "-size", "64x32", "gradient:gray20-gray80", "-fill", "#808081", "-draw",
                          "point 3,3")
        _, back, line = self.compressed(src)
        self.assertEqual(header(read(back))[1], 24, line)


if __name__ == "__main__":
    unittest.main(verbosity=2)
