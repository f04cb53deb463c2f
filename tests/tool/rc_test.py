#!/usr/bin/env python3
"""End-to-end tests of `tavrel rc`: the resource script, its names and ids,
the compressed files beside it, what windres and llvm-rc make of it from
another working folder, and the inputs it refuses.

    TAVREL_TOOL=path/to/tavrel python3 rc_test.py [ClassName]
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import RUNNER, ToolCase, ball, read, run, sample  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
ENTRY = re.compile(r'^(?P<name>\w+) RCDATA "(?P<path>[^"]+)"(?: /\* IDR_(?P<macro>\w+) \*/)?$')


def entries(script):
    """(name or id, path, macro) of each RCDATA line of a script."""
    found = []
    for line in read(script).decode().splitlines():
        m = ENTRY.match(line)
        if m:
            found.append((m.group("name"), m.group("path"), m.group("macro")))
    return found


def res_entries(data):
    """{name or id: bytes} of the RCDATA entries of a .res file."""
    out, at = {}, 32  # the empty entry that opens every .res
    while at + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, at)
        p = at + 8

        def ident(p):
            if data[p:p + 2] == b"\xff\xff":
                return struct.unpack_from("<H", data, p + 2)[0], p + 4
            end = data.index(b"\0\0", p)
            end += (end - p) % 2  # the terminator of UTF-16 text starts on an even byte
            return data[p:end].decode("utf-16-le"), end + 2
        kind, p = ident(p)
        name, p = ident(p)
        if kind == 10:
            out[name] = data[at + header:at + header + size]
        at = (at + header + size + 3) & ~3
    return out


class Scripts(ToolCase):
    def inputs(self):
        """A BMP named by a digit, one named by a keyword, a compressed bitmap and a movie."""
        shutil.copy(os.path.join(FIXTURES, "rose_24.bmp"), self.path("3d.bmp"))
        shutil.copy(os.path.join(FIXTURES, "logo_8.bmp"), self.path("int.bmp"))
        self.ok("compress", sample("logo_16.bmp"), self.path("packed", "logo-16.tvr"))
        self.ok("build-movie", "-o", self.path("ball.tvm"), *[ball(i) for i in range(1, 4)])
        return [self.path("3d.bmp"), self.path("int.bmp"), self.path("packed", "logo-16.tvr"), self.path("ball.tvm")]

    def test_names_paths_and_compressed_files(self):
        files = self.inputs()
        script = self.path("res", "app.rc")
        r = self.ok("rc", "--depth", "16", *files, "-o", script)
        self.assertRegex(r.text, r"^.*app\.rc: 4 resources \(FILE_3D, INT_DATA, LOGO_16, BALL\), \d+ bytes, ")
        got = entries(script)
        self.assertEqual([name for name, _, _ in got], ["FILE_3D", "INT_DATA", "LOGO_16", "BALL"])
        # Images are compressed beside the script, as compress converts them;
        # compressed bitmaps and movies are named where they are.
        self.ok("compress", "--depth", "16", files[0], self.path("3d-16.tvr"))
        self.assertEqual(read(self.path("res", "3d.tvr")), read(self.path("3d-16.tvr")))
        wanted = [self.path("res", "3d.tvr"), self.path("res", "int.tvr"), files[2], files[3]]
        for (_, path, _), want in zip(got, wanted):
            if not RUNNER:  # under Wine the path is the Windows one
                self.assertEqual(path, os.path.realpath(want))
            self.assertNotIn("\\", path)
        self.assertEqual(read(self.path("res", "int.tvr"))[:2], b"BM")

    def test_header_gives_numeric_ids(self):
        files = self.inputs()
        script, header = self.path("app.rc"), self.path("include", "app_ids.h")
        r = self.ok("rc", *files, "-o", script, "--header", header)
        self.assertIn("ids in " + header, r.text)
        self.assertEqual([(name, macro) for name, _, macro in entries(script)],
                         [("101", "FILE_3D"), ("102", "INT_DATA"), ("103", "LOGO_16"), ("104", "BALL")])
        text = read(header).decode()
        self.assertIn("#ifndef APP_IDS_H_INCLUDED\n#define APP_IDS_H_INCLUDED\n", text)
        for line in ("#define IDR_FILE_3D 101", "#define IDR_INT_DATA 102", "#define IDR_LOGO_16 103",
                     "#define IDR_BALL 104"):
            self.assertIn(line + "\n", text)

    def test_json_report(self):
        files = self.inputs()[2:]
        r = self.ok("rc", "--json", *files, "-o", self.path("app.rc"), "--header", self.path("ids.h"))
        report = json.loads(r.out)
        self.assertEqual([(e["name"], e["kind"], e["id"], e["ok"]) for e in report],
                         [("LOGO_16", "compressed bitmap", 101, True), ("BALL", "movie", 102, True)])
        self.assertEqual(report[1]["size"], os.path.getsize(files[1]))


@unittest.skipIf(RUNNER, "the tool under Wine writes Windows paths")
class Compilers(ToolCase):
    def compile(self, compiler, script, out):
        """Runs the compiler from a folder that holds files of the same names as the script's."""
        elsewhere = self.path("elsewhere")
        os.makedirs(os.path.join(elsewhere, "res"), exist_ok=True)
        for name in ("3d.tvr", "ball.tvm"):
            with open(os.path.join(elsewhere, name), "wb") as f:
                f.write(b"not this one")
            shutil.copy(os.path.join(elsewhere, name), os.path.join(elsewhere, "res", name))
        script = os.path.relpath(script, elsewhere)
        if "windres" in os.path.basename(compiler):
            command = [compiler, "-O", "res", script, out]
        else:
            command = [compiler, "/FO", out, script]
        p = subprocess.run(command, cwd=elsewhere, capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        return res_entries(read(out))

    def test_windres_and_llvm_rc_read_the_script_from_any_folder(self):
        compilers = [c for c in (shutil.which("x86_64-w64-mingw32-windres"), shutil.which("windres"),
                                 shutil.which("llvm-rc"), shutil.which("llvm-rc-14")) if c]
        if not compilers:
            self.skipTest("no resource compiler")
        shutil.copy(os.path.join(FIXTURES, "rose_24.bmp"), self.path("3d.bmp"))
        self.ok("build-movie", "-o", self.path("ball.tvm"), *[ball(i) for i in range(1, 4)])
        for header in (False, True):
            script = self.path("res", "app%d.rc" % header)
            extra = ["--header", self.path("res", "ids%d.h" % header)] if header else []
            self.ok("rc", "-f", self.path("3d.bmp"), self.path("ball.tvm"), "-o", script, *extra)
            for compiler in compilers:
                with self.subTest(compiler=compiler, header=header):
                    got = self.compile(compiler, script, self.path("out.res"))
                    names = (101, 102) if header else ("FILE_3D", "BALL")
                    self.assertEqual(got, {names[0]: read(self.path("res", "3d.tvr")),
                                           names[1]: read(self.path("ball.tvm"))})


class Refusals(ToolCase):
    def test_names_that_clash(self):
        shutil.copy(os.path.join(FIXTURES, "rose_8.bmp"), self.path("logo.bmp"))
        self.ok("compress", self.path("logo.bmp"), self.path("other", "logo.tvr"))
        r = run("rc", self.path("logo.bmp"), self.path("other", "logo.tvr"), "-o", self.path("app.rc"))
        self.assertEqual(r.rc, 2, r)
        self.assertIn("would both be named LOGO", r.err)
        self.assertFalse(os.path.exists(self.path("app.rc")))

    def test_a_damaged_compressed_file_writes_no_script(self):
        self.ok("compress", sample("logo_16.bmp"), self.path("logo.tvr"))
        data = read(self.path("logo.tvr"))
        cut = self.write("cut.tvr", data[:len(data) // 2])
        r = run("rc", cut, "-o", self.path("app.rc"))
        self.assertFails(r, cut, "truncated|bytes")
        self.assertFalse(os.path.exists(self.path("app.rc")))

    def test_usage_errors(self):
        bmp = os.path.join(FIXTURES, "rose_8.bmp")
        cases = [
            (["rc", bmp], "-o"),
            (["rc", "-", "-o", self.path("a.rc")], "standard input"),
            (["rc", bmp, "-o", "-"], "give names"),
            (["rc", bmp, "-o", self.path("a.rc"), "--header", self.path("a.rc")], "the script itself"),
            (["rc", "--rgb555", "--depth", "8", bmp, "-o", self.path("a.rc")], "rgb555"),
        ]
        for args, hint in cases:
            with self.subTest(args=args[1:]):
                r = run(*args)
                self.assertEqual(r.rc, 2, r)
                self.assertIn(hint, r.err)

    def test_existing_outputs_need_force(self):
        bmp = os.path.join(FIXTURES, "rose_8.bmp")
        script = self.write("app.rc", b"mine")
        r = run("rc", bmp, "-o", script)
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(read(script), b"mine")
        self.ok("rc", "-f", bmp, "-o", script)
        self.assertEqual(entries(script)[0][0], "ROSE_8")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:2])
