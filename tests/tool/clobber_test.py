#!/usr/bin/env python3
"""End-to-end tests of what the tool refuses to write over: a file of a kind
the command reads is never replaced, not even with --force (a shell glob
makes one input the OUT of another), while --force still replaces the
command's own outputs; and the hints for a frame file given as a base name.

    TAVREL_TOOL=path/to/tavrel TAVREL_SAMPLES=samples python3 clobber_test.py [ClassName]
"""
import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tool_test import RUNNER, SAMPLES, ToolCase, ball, read, run, sample  # noqa: E402

FIXTURES = os.path.join(HERE, "..", "imageio", "fixtures")
BALL = os.path.join(SAMPLES, "anim", "ball")


def fixture(name):
    return read(os.path.join(FIXTURES, name))


def version_text():
    return run("--version").text


# export writes PNG files with libspng and GIF files with giflib.
CAN_EXPORT_PNG = "libspng" in version_text()
CAN_EXPORT_GIF = "giflib" in version_text()


class Kinds(ToolCase):
    """Each command over existing files of every kind: refused with exit 2 whenever the command reads
    that kind, with or without --force, else the usual rule (exit 1 without --force, replaced with)."""

    def setUp(self):
        super().setUp()
        self.ok("compress", sample("logo_16.bmp"), self.path("coded.tvr"))
        self.ok("compress", sample("rose_8.bmp"), self.path("plain.tvr"))  # a plain copy: an ordinary BMP
        self.ok("build-movie", BALL, self.path("ball.tvm"))
        self.ok("build-movie", "--frames", "3", BALL, self.path("short.tvm"))  # unlike any movie made below
        for i in (1, 2):
            shutil.copy(ball(i), self.path("f%d.bmp" % i))
        self.content = {
            "png": fixture("gray8.png"),
            "jpeg": fixture("gray.jpg"),
            "gif": fixture("pal.gif"),
            "bmp": read(sample("rose_8.bmp")),
            "os2 bmp": fixture("os2v1_pal8.bmp"),  # its header has no compression field to misread
            "coded": read(self.path("coded.tvr")),
            "movie": read(self.path("short.tvm")),
            "text": b"precious notes\n",
        }

    # (command line with OUT, OUT's name, what OUT holds, exit status without and with --force)
    CASES = [
        (["compress", sample("wizard_24.bmp")], "rose.png", "png", 2, 2),
        (["compress", sample("wizard_24.bmp")], "photo.jpg", "jpeg", 2, 2),
        (["compress", sample("wizard_24.bmp")], "anim.gif", "gif", 2, 2),
        (["compress", sample("wizard_24.bmp")], "rose.bmp", "bmp", 2, 2),
        (["compress", sample("wizard_24.bmp")], "old.bmp", "os2 bmp", 2, 2),
        (["compress", sample("wizard_24.bmp")], "logo.res", "bmp", 2, 2),  # a plain copy? the name says no
        (["compress", sample("wizard_24.bmp")], "logo.tvr", "bmp", 1, 0),  # an earlier plain copy
        (["compress", sample("wizard_24.bmp")], "LOGO.TVR", "bmp", 1, 0),
        (["compress", sample("wizard_24.bmp")], "logo.tvr", "coded", 1, 0),
        (["compress", sample("wizard_24.bmp")], "logo.bmp", "coded", 1, 0),  # content decides first
        (["compress", sample("wizard_24.bmp")], "old.tvm", "movie", 1, 0),
        (["compress", sample("wizard_24.bmp")], "notes.txt", "text", 1, 0),
        (["decompress", "coded.tvr"], "other.tvr", "coded", 2, 2),
        (["decompress", "coded.tvr"], "rose.tvr", "bmp", 2, 2),  # what compress stores as a plain copy
        (["decompress", "coded.tvr"], "rose.bmp", "bmp", 1, 0),  # an earlier output
        (["decompress", "coded.tvr"], "rose.png", "png", 1, 0),
        (["build-movie", BALL], "f3.bmp", "bmp", 2, 2),
        (["build-movie", BALL], "rose.png", "png", 2, 2),
        (["build-movie", BALL], "photo.jpg", "jpeg", 2, 2),
        (["build-movie", BALL], "old.tvm", "movie", 1, 0),
        (["build-movie", BALL], "old.tvm", "coded", 1, 0),
        (["build-movie", "-o", "{out}", "f1.bmp", "f2.bmp"], "f3.bmp", "bmp", 2, 2),
        (["build-movie", "-o", "{out}", "f1.bmp", "f2.bmp"], "anim.gif", "gif", 2, 2),
        (["build-movie", "-o", "{out}", "f1.bmp", "f2.bmp"], "old.tvm", "movie", 1, 0),
        (["extract-frame", "ball.tvm", "0"], "other.tvm", "movie", 2, 2),
        (["extract-frame", "ball.tvm", "0"], "frame.bmp", "bmp", 1, 0),
        (["extract-frame", "ball.tvm", "0"], "frame.tvr", "coded", 1, 0),
        (["export", "coded.tvr"], "rose.png", "bmp", 2, 2),  # named .png, holding a BMP
        (["export", "ball.tvm"], "anim.gif", "movie", 2, 2),
        (["export", "ball.tvm"], "anim.gif", "coded", 2, 2),
    ]
    if CAN_EXPORT_PNG:
        CASES.append((["export", "coded.tvr"], "rose.png", "png", 1, 0))
    if CAN_EXPORT_GIF:
        CASES.append((["export", "ball.tvm"], "anim.gif", "gif", 1, 0))

    def command(self, args, out, force):
        line = [a.replace("{out}", out) for a in args]
        if "{out}" not in args:
            line.append(out)
        return line[:1] + (["-f"] if force else []) + line[1:]

    def test_every_command_over_every_kind(self):
        for args, out, kind, plain_rc, forced_rc in self.CASES:
            for force, want in ((False, plain_rc), (True, forced_rc)):
                line = self.command(args, out, force)
                with self.subTest(line=line, holds=kind):
                    self.write(out, self.content[kind])
                    r = run(*line, cwd=self.dir)
                    self.assertEqual(r.rc, want, r)
                    if want == 0:
                        self.assertTrue(read(self.path(out)) != self.content[kind], "not replaced")
                        continue
                    self.assertTrue(read(self.path(out)) == self.content[kind], "changed")
                    self.assertEqual(r.out, b"", r)
                    if want == 2:
                        self.assertRegex(r.err, r"%s is an? [\w /]+, which %s reads: it is not written over, "
                                                r"even with --force \(the input is [^)]+\)"
                                         % (out.replace(".", r"\."), line[0]))
                    else:
                        self.assertIn("already exists (use --force to overwrite)", r.err)
                    os.remove(self.path(out))
        self.assertNoLeftovers()

    def test_extract_movie_checks_every_frame_first(self):
        os.makedirs(self.path("f"))
        for holds, forced_rc in (("movie", 2), ("bmp", 0)):
            with self.subTest(holds=holds):
                self.write("f/w5.BMP", self.content[holds])
                r = run("extract-movie", "-f", "ball.tvm", os.path.join("f", "w"), cwd=self.dir)
                self.assertEqual(r.rc, forced_rc, r)
                if forced_rc == 2:
                    self.assertIn("w5.BMP is a movie, which extract-movie reads", r.err)
                    self.assertIn("the input is ball.tvm", r.err)
                    self.assertEqual(os.listdir(self.path("f")), ["w5.BMP"])  # not even w1.BMP was written
                    self.assertEqual(read(self.path("f", "w5.BMP")), self.content[holds])
                else:
                    self.assertEqual(read(self.path("f", "w5.BMP")), read(ball(5)))
        self.assertNoLeftovers(self.path("f"))

    @unittest.skipUnless(CAN_EXPORT_PNG, "export writes PNG files with libspng")
    def test_export_checks_every_frame_file_first(self):
        self.write("frames/ball3.png", self.content["coded"])
        r = run("export", "-f", "ball.tvm", "frames/", cwd=self.dir)
        self.assertEqual(r.rc, 2, r)
        self.assertIn("ball3.png is a compressed bitmap, which export reads", r.err)
        self.assertEqual(os.listdir(self.path("frames")), ["ball3.png"])

    def test_special_files_and_standard_output_are_still_written(self):
        r = run("compress", "-f", sample("logo_16.bmp"), "-")
        self.assertEqual((r.rc, r.out[:2]), (0, b"BM"), r)
        if os.name == "posix" and not RUNNER:
            self.ok("compress", sample("rose_8.bmp"), "/dev/null")
            self.ok("compress", "-o", "/dev/null", sample("rose_8.bmp"), sample("logo_16.bmp"))
            self.ok("extract-frame", self.path("ball.tvm"), "3", "/dev/null")


class Globs(ToolCase):
    """What a shell makes of * in a folder of images."""

    def test_the_last_image_of_a_glob_is_not_taken_for_out(self):
        logo = self.write("logo.png", fixture("gray8.png"))
        rose = self.write("rose.png", fixture("gray1.png"))
        before = read(rose)
        r = run("compress", "-f", "logo.png", "rose.png", cwd=self.dir)
        self.assertEqual(r.rc, 2, r)
        self.assertEqual(r.out, b"")
        line = r.err_lines()[0]
        self.assertIn("rose.png is a PNG image, which compress reads", line)
        self.assertIn("the input is logo.png", line)
        self.assertIn("-o DIR for many files", line)
        self.assertEqual(read(rose), before)
        self.assertEqual(sorted(os.listdir(self.dir)), ["logo.png", "rose.png"])
        self.assertTrue(os.path.exists(logo))

    def test_decompress_of_a_glob_of_compressed_files(self):
        self.ok("compress", sample("logo_16.bmp"), self.path("a.tvr"))
        self.ok("compress", sample("rose_8.bmp"), self.path("b.tvr"))  # a plain copy
        for first, second in (("a.tvr", "b.tvr"), ("b.tvr", "a.tvr")):
            before = read(self.path(second))
            r = run("decompress", "-f", first, second, cwd=self.dir)
            self.assertEqual(r.rc, 2, r)
            self.assertRegex(r.err, r"%s is an? (BMP image|compressed bitmap), which decompress reads"
                             % second.replace(".", r"\."))
            self.assertEqual(read(self.path(second)), before)

    def test_batch_refuses_before_writing_any_output(self):
        """--suffix names the outputs, and the rule follows it: an ordinary BMP named with it is an
        earlier output, a PNG never is."""
        shutil.copy(sample("rose_8.bmp"), self.path("rose.bmp"))
        shutil.copy(sample("logo_16.bmp"), self.path("logo.bmp"))
        self.write("out/logo.png", fixture("gray8.png"))
        r = run("compress", "-f", "-o", "out", "--suffix", ".png", "rose.bmp", "logo.bmp", cwd=self.dir)
        self.assertEqual(r.rc, 2, r)
        self.assertRegex(r.err, r"out[\\/]logo\.png is a PNG image, which compress reads")
        self.assertIn("the input is logo.bmp", r.err)
        self.assertEqual(os.listdir(self.path("out")), ["logo.png"])  # rose.png was not written either
        self.assertEqual(read(self.path("out", "logo.png")), fixture("gray8.png"))
        # An ordinary BMP named with the suffix given is an earlier plain copy, which --force replaces.
        for suffix in (".res", ".tvr"):
            self.write("out/rose" + suffix, read(sample("logo_16.bmp")))
            self.ok("compress", "-f", "-o", "out", "--suffix", suffix, "rose.bmp", cwd=self.dir)
            self.assertEqual(read(self.path("out", "rose" + suffix)), read(sample("rose_8.bmp")))
        self.assertNoLeftovers(self.path("out"))


class BaseNameHints(ToolCase):
    """A frame file given where the base name goes: the series searched would be f1.BMP1.BMP."""

    def test_a_frame_file_given_as_base_is_met_with_the_base_name(self):
        os.makedirs(self.path("s"))
        for i in (1, 2):
            shutil.copy(ball(i), self.path("s", "walk%d.BMP" % i))
        cases = [  # (arguments before OUT, the hint, or None for none)
            (["f1.BMP"], "'f'"),
            (["f01.bmp"], "'f'"),
            (["F7.Bmp"], "'F'"),
            ([os.path.join("s", "walk1.BMP")], "'%s'" % os.path.join("s", "walk")),
            (["--frames", "2", os.path.join("s", "walk1.BMP")], "'%s'" % os.path.join("s", "walk")),
            (["f"], None),
            (["f.bmp"], None),
            (["walk12"], None),
        ]
        for args, hint in cases:
            with self.subTest(args=args):
                r = run("build-movie", *args, "m.tvm", cwd=self.dir)
                self.assertEqual(r.rc, 1, r)
                self.assertIn("no such file", r.err)
                if hint is None:
                    self.assertNotIn("did you mean", r.err)
                else:
                    self.assertIn("did you mean the base name %s?" % hint, r.err)
                self.assertFalse(os.path.exists(self.path("m.tvm")))
        self.ok("build-movie", os.path.join("s", "walk"), "m.tvm", cwd=self.dir)

    def test_an_image_file_given_as_base_is_pointed_to_the_files_form(self):
        for name, data in (("f1.png", fixture("gray8.png")), ("logo.bmp", read(sample("rose_8.bmp")))):
            with self.subTest(name=name):
                self.write(name, data)
                r = run("build-movie", name, "m.tvm", cwd=self.dir)
                self.assertEqual(r.rc, 1, r)
                self.assertIn("%s is a file: to make a movie of files named one by one, give them after -o"
                              % name, r.err)
                self.assertFalse(os.path.exists(self.path("m.tvm")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
