#!/usr/bin/env python3
"""The tool's quantising end to end: palettes of fewer colours than the
source holds, the colour counts refused, and GIF previews of frames of more
than 256 colours.

    quantise_test.py [GROUP]   groups: ColourCount, GifColours
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from output_test import OutputCase, frame_rgb, gif_frames  # noqa: E402
from tool_test import Bmp, make_bmp, read, run  # noqa: E402

BARS = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0), (255, 0, 255), (255, 0, 0), (0, 0, 255),
        (0, 0, 0)]


def bmp24(width, height, colour_at):
    """A 24-bit BMP of colour_at(x, y) -> (r, g, b)."""
    rows = [bytes(v for x in range(width) for v in reversed(colour_at(x, y))) for y in range(height)]
    return make_bmp(width, height, 24, list(reversed(rows)))


def test_card(k, width=64, height=48):
    """Colour bars over the top half, a ramp of far more than 256 colours
    below them that moves with k."""
    def at(x, y):
        if y < height // 2:
            return BARS[x * len(BARS) // width]
        return ((x * 4 + k) % 256, (y - height // 2) * 10 % 256, (x * 3 + y * 7) % 256)
    return bmp24(width, height, at)


def pixels(rgb):
    return [rgb[i:i + 3] for i in range(0, len(rgb), 3)]


ELEVEN = [(250, 10, 10), (240, 20, 15), (10, 200, 10), (20, 190, 30), (10, 10, 240), (0, 30, 230),
          (255, 255, 255), (245, 250, 240), (0, 0, 0), (128, 128, 128), (120, 130, 125)]


class ColourCount(OutputCase):
    def test_counts_that_are_no_count_are_refused_by_name(self):
        src = self.write("c.bmp", bmp24(8, 8, lambda x, y: ELEVEN[(x + y) % 11]))
        for value in ("0", "abc", "1", "257", "300", "2.5", "", "-4"):
            with self.subTest(value=value):
                r = run("compress", "--colors", value, src, self.path("c.tvr"))
                self.assertEqual(r.rc, 2, r)
                self.assertIn("--colors: '%s' is no colour count: give a whole number from 2 to 256" % value,
                              r.err)
                self.assertFalse(os.path.exists(self.path("c.tvr")))

    def test_few_colours_of_a_small_palette(self):
        # 11 colours in 4 groups of near ones (and one grey pair): 4 entries,
        # each pixel on its nearest entry when undithered.
        src = self.write("c.bmp", bmp24(22, 10, lambda x, y: ELEVEN[(x + 3 * y) % 11]))
        for colours in (4, 2, 10):
            with self.subTest(colours=colours):
                tvr, back = self.path("c%d.tvr" % colours), self.path("c%d.bmp" % colours)
                r = self.ok("compress", "--colors", str(colours), "--dither", "none", src, tvr)
                self.assertIn("8-bit, %d colours, quantised" % colours, r.text)
                self.ok("decompress", tvr, back)
                out = Bmp(read(back))
                self.assertEqual(out.bits, 8)
                palette = set(pixels(frame_rgb(Bmp(out.data))))
                self.assertLessEqual(len(palette), colours)
                source = pixels(frame_rgb(Bmp(read(src))))
                for want, got in zip(source, pixels(frame_rgb(out))):
                    best = min(sum((a - b) ** 2 for a, b in zip(want, p)) for p in palette)
                    self.assertEqual(sum((a - b) ** 2 for a, b in zip(want, got)), best, (want, got))

    def test_a_movie_of_many_colours_shares_one_palette(self):
        files = [self.write("f%d.bmp" % k, test_card(k)) for k in range(3)]
        self.ok("build-movie", "-o", self.path("m.tvm"), "--colors", "64", *files)
        self.ok("extract-movie", self.path("m.tvm"), self.path("out", "m"))
        frames = [Bmp(read(self.path("out", "m%d.BMP" % k))) for k in (1, 2, 3)]
        for f in frames:
            self.assertEqual(f.bits, 8)
            self.assertEqual(f.data[54:f.offbits], frames[0].data[54:frames[0].offbits])
        # The bars are frequent colours: exact in every frame.
        for k, f in enumerate(frames):
            got = pixels(frame_rgb(f))
            for i, want in enumerate(pixels(frame_rgb(Bmp(read(files[k]))))):
                if tuple(want) in BARS:
                    self.assertEqual(got[i], want, "frame %d pixel %d" % (k, i))


class GifColours(OutputCase):
    def test_frames_of_many_colours_keep_their_frequent_colours_exact(self):
        frames = [test_card(k) for k in range(3)]
        movie = self.movie("card", frames)
        out = self.path("card.gif")
        r = self.ok("export", movie, out)
        self.assertIn("3 frames reduced to 256 colours", r.text)
        shown, _ = gif_frames(out)
        for k, data in enumerate(frames):
            want, got = pixels(frame_rgb(Bmp(data))), pixels(shown[k])
            self.assertGreater(len(set(want)), 256)
            error = 0
            for w, g in zip(want, got):
                if tuple(w) in BARS:
                    self.assertEqual(g, w, "frame %d" % k)
                error += sum(abs(a - b) for a, b in zip(w, g))
            self.assertLess(error / (3 * len(want)), 3, "frame %d: mean error" % k)


if __name__ == "__main__":
    unittest.main(verbosity=2)
