#!/usr/bin/env python3
"""End-to-end tests of `tavrel update`: many images compressed into one
folder, each output rewritten only when it is out of date by the record,
outputs it did not make kept unless --force, and a failing file that leaves
the others' outputs correct.

    TAVREL_TOOL=path/to/tavrel python3 update_test.py [ClassName]
"""
import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import RUNNER, SAMPLE_BITMAPS, TOOL, Result, ToolCase, read, run, run_tool, sample  # noqa: E402

SUMMARY = re.compile(r"^(?P<dir>.+): (?P<done>\d+) of (?P<total>\d+) files? rewritten, (?P<current>\d+) up to date"
                     r"(?:, (?P<failed>\d+) failed)?, [\d.]+ s$", re.M)


class UpdateCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.inputs = []
        for name in SAMPLE_BITMAPS:
            shutil.copy(sample(name), self.path(name))
            self.inputs.append(self.path(name))
        self.out = self.path("packed")
        self.record = self.path("packed", "record.txt")

    def update(self, *args, tool=TOOL):
        command = [tool, "update", *args, "-o", self.out, "--record", self.record, *self.inputs]
        return Result(run_tool(command, capture_output=True, timeout=120))

    def counts(self, r):
        m = SUMMARY.search(r.text)
        self.assertTrue(m, r)
        return int(m.group("done")), int(m.group("current")), int(m.group("failed") or 0)

    def output(self, name):
        return self.path("packed", os.path.splitext(name)[0] + ".tvr")

    def times(self):
        return {n: os.stat(self.output(n)).st_mtime_ns for n in SAMPLE_BITMAPS}

    def changed(self, before):
        after = self.times()
        return sorted(n for n in SAMPLE_BITMAPS if after[n] != before[n])


class Changes(UpdateCase):
    def test_outputs_are_what_compress_writes(self):
        for options in ([], ["--depth", "16"]):
            r = self.update(*options)
            self.assertEqual(r.rc, 0, r)
            for name in SAMPLE_BITMAPS:
                self.ok("compress", "-f", *options, self.path(name), self.path("want.tvr"))
                self.assertEqual(read(self.output(name)), read(self.path("want.tvr")), (name, options))
        self.assertNoLeftovers(self.out)

    def test_only_what_is_out_of_date_is_rewritten(self):
        self.assertEqual(self.counts(self.update()), (3, 0, 0))
        record_time = os.stat(self.record).st_mtime_ns
        t = self.times()
        self.assertEqual(self.counts(self.update()), (0, 3, 0))
        self.assertEqual(self.changed(t), [])
        self.assertEqual(os.stat(self.record).st_mtime_ns, record_time, "a run with nothing to do wrote")

        rose, logo = self.path("rose_8.bmp"), self.path("logo_16.bmp")
        cases = [
            # what is done to the files, what is rewritten
            ("an edited input", lambda: os.utime(rose, ns=(os.stat(rose).st_atime_ns,
                                                           os.stat(rose).st_mtime_ns + 10**9)),
             ["rose_8.bmp"]),
            ("an input replaced by an older copy", lambda: os.utime(logo, ns=(0, 10**18)), ["logo_16.bmp"]),
            ("a removed output", lambda: os.remove(self.output("wizard_24.bmp")), ["wizard_24.bmp"]),
        ]
        for what, change, want in cases:
            t = self.times() if os.path.exists(self.output("wizard_24.bmp")) else None
            change()
            r = self.update()
            self.assertEqual(self.counts(r), (1, 2, 0), what)
            if t is not None:
                self.assertEqual(self.changed(t), want, what)
            self.assertTrue(os.path.exists(self.output(want[0])), what)

    def test_other_options_or_another_tool_rewrite_every_output(self):
        self.update()
        t = self.times()
        self.assertEqual(self.counts(self.update("--dither", "none")), (3, 0, 0))
        self.assertEqual(self.changed(t), sorted(SAMPLE_BITMAPS))
        self.assertEqual(self.counts(self.update("--dither", "none")), (0, 3, 0))
        self.assertEqual(self.counts(self.update()), (3, 0, 0), "dropping an option is a change too")
        if not RUNNER:  # a rebuilt program: the same tool copied, with a new time
            copy = self.path("bin", os.path.basename(TOOL))
            os.makedirs(os.path.dirname(copy))
            shutil.copy(TOOL, copy)
            if run_tool([copy, "--version"], capture_output=True).returncode == 0:  # it finds its library
                self.assertEqual(self.counts(self.update(tool=copy)), (3, 0, 0))

    def test_embed_writes_what_embed_writes(self):
        self.update()
        t = self.times()
        self.assertEqual(self.counts(self.update("--embed")), (3, 0, 0), "--embed is another recipe")
        self.assertEqual(self.changed(t), sorted(SAMPLE_BITMAPS))
        want = self.path("want")
        for name in SAMPLE_BITMAPS:
            stem = os.path.splitext(name)[0]
            self.ok("embed", self.output(name), "--name-from", self.path(name),
                    "-o", os.path.join(want, stem + ".h"), "--source", os.path.join(want, stem + ".c"))
            for suffix in (".h", ".c"):
                self.assertEqual(read(self.path("packed", stem + suffix)), read(os.path.join(want, stem + suffix)))
        # A removed header is written again, with its resource.
        os.remove(self.path("packed", "rose_8.h"))
        t = self.times()
        self.assertEqual(self.counts(self.update("--embed")), (1, 2, 0))
        self.assertEqual(self.changed(t), ["rose_8.bmp"])
        self.assertEqual(read(self.path("packed", "rose_8.h")), read(os.path.join(want, "rose_8.h")))

    def test_list_file(self):
        listing = self.write("inputs.txt", ("# the icons\n\n%s\r\n%s\n" % tuple(self.inputs[:2])).encode())
        r = run("update", "-o", self.out, "--record", self.record, "--list", listing, self.inputs[2])
        self.assertEqual(self.counts(r), (3, 0, 0))
        for name in SAMPLE_BITMAPS:
            self.assertTrue(os.path.exists(self.output(name)), name)


class Refusals(UpdateCase):
    def test_files_it_did_not_make_are_kept_without_force(self):
        os.makedirs(self.out)
        precious = self.write(os.path.join("packed", "rose_8.tvr"), b"precious")
        r = self.update()
        self.assertEqual(r.rc, 1, r)
        self.assertIn("rose_8.tvr: already exists", r.err)
        self.assertEqual(read(precious), b"precious")
        self.assertEqual(self.counts(r), (2, 0, 1))
        # An output changed since it was written is no longer the record's own.
        with open(self.output("logo_16.bmp"), "ab") as f:
            f.write(b"!")
        r = self.update()
        self.assertEqual(r.rc, 1, r)
        self.assertIn("logo_16.tvr: already exists", r.err)
        r = self.update("-f")
        self.assertEqual(self.counts(r), (2, 1, 0))
        self.ok("compress", "-f", self.path("rose_8.bmp"), self.path("want.tvr"))
        self.assertEqual(read(precious), read(self.path("want.tvr")))

    def test_a_record_that_is_no_record_is_kept_without_force(self):
        os.makedirs(self.out)
        self.write(self.record, b"my notes\n")
        r = self.update()
        self.assertEqual(r.rc, 1, r)
        self.assertIn("record.txt: is not a record of tavrel update", r.err)
        self.assertEqual(read(self.record), b"my notes\n")
        self.assertFalse(os.path.exists(self.output("rose_8.bmp")))
        self.assertEqual(self.update("-f").rc, 0)

    def test_usage_errors_before_any_work(self):
        shutil.copy(sample("rose_8.bmp"), self.path("rose_8.png"))
        cases = [
            (["-o", self.out, "--record", self.record, self.inputs[0], self.path("rose_8.png")],
             "would both be written to"),
            (["-o", self.out, "--record", self.inputs[1], self.inputs[0], self.inputs[1]], "is one of the files"),
            (["-o", self.out, "--record", self.record], "no inputs"),
            (["-o", self.out, "--record", self.record, "-"], "standard input"),
            (["-o", self.out, "--record", self.record, "--colors", "16", "--depth", "24", self.inputs[0]], ""),
        ]
        for args, reason in cases:
            r = run("update", *args)
            self.assertEqual(r.rc, 2, (args, r))
            self.assertIn(reason, r.err, args)
            self.assertFalse(os.path.exists(self.out), args)


class Failures(UpdateCase):
    def test_a_bad_file_fails_the_run_and_the_others_stay_correct(self):
        stamp = self.path("step.stamp")
        self.assertEqual(self.update("--stamp", stamp).rc, 0)
        self.assertEqual(read(stamp), b"")
        os.remove(stamp)
        good = read(self.output("logo_16.bmp"))
        rose = read(self.path("rose_8.bmp"))
        self.write("rose_8.bmp", b"not an image")
        self.write("logo_16.bmp", read(self.path("logo_16.bmp")))  # rewritten: out of date
        t = self.times()
        r = self.update()
        self.assertEqual(r.rc, 1, r)
        errors = r.err_lines()
        self.assertEqual(len(errors), 1, r)
        self.assertTrue(errors[0].startswith("tavrel: %s: " % self.path("rose_8.bmp")), r)
        self.assertEqual(self.counts(r), (1, 1, 1))
        self.assertEqual(self.changed(t), ["logo_16.bmp"])
        # The next run tries the bad file again, and only it.
        r = self.update("--stamp", stamp)
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(self.counts(r), (0, 2, 1))
        self.assertFalse(os.path.exists(stamp), "a run that failed wrote its stamp")
        self.assertEqual(read(self.output("logo_16.bmp")), good)
        # The old output of the bad file is kept whole, and no temporary is left.
        self.ok("compress", "-f", sample("rose_8.bmp"), self.path("want.tvr"))
        self.assertEqual(read(self.output("rose_8.bmp")), read(self.path("want.tvr")))
        self.assertNoLeftovers(self.out)
        self.write("rose_8.bmp", rose)
        t = self.times()
        self.assertEqual(self.counts(self.update("--stamp", stamp)), (1, 2, 0))
        self.assertEqual(self.changed(t), ["rose_8.bmp"])
        self.assertTrue(os.path.exists(stamp))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:2], verbosity=2)
