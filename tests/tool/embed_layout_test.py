#!/usr/bin/env python3
"""embed for programs on devices: the #defines that say what each array holds,
the data in a C file of its own (--source), and the arrays' placement
(--align, --section) in GCC/clang and MSVC syntax. Every header and C file is
compiled as C99 and as C++ with warnings as errors."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from output_test import OutputCase, compilers, square_frames  # noqa: E402
from tool_test import read, run, sample  # noqa: E402

FACTS = ("WIDTH", "HEIGHT", "DEPTH", "FRAMES", "SIZE")

# Prints every macro of each array (or "-" where there is none), each array's
# address modulo its alignment, and its bytes.
PROBE = r"""
#include <stdio.h>
#include <stdint.h>
#include "%(header)s"
#define FACT(m) printf(" %%ld", (long)(m))
int main(void)
{
%(body)s
    return 0;
}
"""


def probe_body(names, align, facts):
    lines = []
    for name, has_facts in zip(names, facts):
        up = name.upper()
        lines.append('    printf("%s");' % name)
        for fact in FACTS:
            if has_facts or fact == "SIZE":
                lines.append("    FACT(%s_%s);" % (up, fact))
            else:
                lines.append("#ifdef %s_%s\n    printf(\" defined\");\n#else\n    printf(\" -\");\n#endif" % (up, fact))
        lines.append('    printf(" %%u\\n", (unsigned)(((uintptr_t)%s) %% %d));' % (name, align))
        lines.append("    fwrite(%s, 1, sizeof %s, stdout);" % (name, name))
        lines.append('    printf("\\n");')
    return "\n".join(lines)


def parse(out, names):
    arrays = {}
    for name in names:
        line, out = out.split(b"\n", 1)
        words = line.decode().split()
        assert words[0] == name, (words, name)
        size = int(words[5])
        arrays[name] = (words[1:6], int(words[6]), out[:size])
        out = out[size + 1:]
    return arrays


def cxx(cflags):
    return "-x" in cflags and "c++" in cflags


class EmbedForDevices(OutputCase):
    def inputs(self):
        packed = self.path("logo-16.tvr")
        self.ok("compress", sample("logo_16.bmp"), packed)
        movie = self.movie("sq", square_frames(3))
        data = self.write("blob.bin", bytes(range(256)) + b"\x07")
        # (file, array, facts WIDTH .. FRAMES or None for data)
        return [(packed, "logo_16_tvr", ["320", "240", "16", "1"]),
                (movie, "sq_tvm", ["24", "16", "24", "3"]),
                (sample("rose_8.bmp"), "rose_8_bmp", ["140", "92", "8", "1"]),
                (data, "blob_bin", None)]

    def build(self, cflags, sources, exe):
        r = subprocess.run(cflags + sources + ["-o", exe], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, "%s:\n%s" % (" ".join(cflags), r.stderr))
        return subprocess.run([exe], capture_output=True, check=True).stdout

    def check_arrays(self, arrays, inputs, align):
        for path, name, facts in inputs:
            got_facts, misalign, data = arrays[name]
            want = (facts or ["-"] * 4) + [str(os.path.getsize(path))]
            self.assertEqual(got_facts, want, name)
            self.assertEqual(misalign, 0, "%s is not aligned to %d bytes" % (name, align))
            self.assertEqual(data, read(path), name)

    def test_defines_say_what_each_array_holds(self):
        inputs = self.inputs()
        header = self.path("res.h")
        self.ok("embed", *[i[0] for i in inputs], "-o", header)
        text = read(header).decode()
        self.assertIn("/* logo-16.tvr: compressed bitmap, %d bytes, 320x240 16-bit */\n"
                      "#define LOGO_16_TVR_WIDTH 320\n#define LOGO_16_TVR_HEIGHT 240\n#define LOGO_16_TVR_DEPTH 16\n"
                      "#define LOGO_16_TVR_FRAMES 1\n#define LOGO_16_TVR_SIZE %d\n"
                      "TAVREL_EMBED_ALIGN static const unsigned char logo_16_tvr[%d] = {\n"
                      % ((os.path.getsize(inputs[0][0]),) * 3), text)
        names = [i[1] for i in inputs]
        src = self.write("probe.c", (PROBE % {"header": "res.h",
                                               "body": probe_body(names, 4, [i[2] for i in inputs])}).encode())
        tried = compilers()
        self.assertTrue(tried, "no C compiler found")
        for label, cflags in tried:
            out = self.build(cflags + ["-I", self.dir], [src], self.path("probe"))
            self.check_arrays(parse(out, names), inputs, 4)

    def test_source_file_holds_the_one_copy(self):
        inputs = self.inputs()[:2]
        header, source = self.path("inc", "res.h"), self.path("src", "res.c")
        r = self.ok("embed", *[i[0] for i in inputs], "-o", header, "--source", source)
        self.assertIn("res.h and %s: 2 arrays (logo_16_tvr, sq_tvm)" % source, r.text.replace(self.dir + "/inc/", ""))
        text = read(header).decode()
        self.assertIn("extern const unsigned char logo_16_tvr[LOGO_16_TVR_SIZE];\n", text)
        self.assertNotIn("= {", text)  # no data in the header
        self.assertNotIn("static", text)
        self.assertIn('#include "../inc/res.h"', read(source).decode())
        # Two files include the header; both see one array, at one address.
        unit = ("#include \"res.h\"\nconst unsigned char* %s(void);\n"
                "const unsigned char* %s(void) { return logo_16_tvr; }\n")
        a = self.write("a.c", (unit % ("from_a", "from_a")).encode())
        b = self.write("b.c", (unit % ("from_b", "from_b")).encode())
        main = self.write("main.c", (
            "#include <stdio.h>\n#include \"res.h\"\n"
            "const unsigned char* from_a(void);\nconst unsigned char* from_b(void);\n"
            "int main(void)\n{\n"
            "    printf(\"%d %d %u\", from_a() == from_b(), from_a() == logo_16_tvr, (unsigned)SQ_TVM_FRAMES);\n"
            "    fwrite(logo_16_tvr, 1, LOGO_16_TVR_SIZE, stdout);\n    return 0;\n}\n").encode())
        want = b"1 1 3" + read(inputs[0][0])
        for label, cflags in compilers():
            inc = ["-I", self.path("inc")]
            if cxx(cflags):
                # The data compiled as C (and also as C++), the program as C++.
                cc = ["gcc", "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror"]
                obj = self.path("res.o")
                for data_flags in (cc, cflags):
                    r = subprocess.run(data_flags + inc + ["-c", source, "-o", obj], capture_output=True, text=True)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    units = [f.replace(".c", ".cc") for f in (a, b, main)]
                    for f, g in zip((a, b, main), units):
                        shutil.copy(f, g)
                    link = [c for c in cflags if c not in ("-x", "c++")]
                    objs = []
                    for g in units:
                        o = g + ".o"
                        r = subprocess.run(cflags + inc + ["-c", g, "-o", o], capture_output=True, text=True)
                        self.assertEqual(r.returncode, 0, "%s:\n%s" % (label, r.stderr))
                        objs.append(o)
                    self.assertEqual(self.build(link, objs + [obj], self.path("two")), want, label)
            else:
                self.assertEqual(self.build(cflags + inc, [source, a, b, main], self.path("two")), want, label)

    def test_align_and_section_place_the_arrays(self):
        inputs = self.inputs()
        names = [i[1] for i in inputs]
        for separate in (False, True):
            header, source = self.path("placed.h"), self.path("placed.c")
            args = ["embed"] + [i[0] for i in inputs] + ["-o", header, "-f", "--align", "64",
                                                         "--section", ".rodata.tavrel"]
            if separate:
                args += ["--source", source]
            self.ok(*args)
            text = read(header).decode()
            self.assertIn("#elif defined(__GNUC__)\n"
                          "#define PLACED_H_PLACE __attribute__((aligned(64), section(\".rodata.tavrel\")%s))"
                          % ("" if separate else ", unused"), text)
            self.assertIn("#define PLACED_H_PLACE __declspec(align(64)) __declspec(allocate(\".rodata.tavrel\"))",
                          text)
            self.assertIn('#pragma section(".rodata.tavrel", read)', text)
            src = self.write("probe.c", (PROBE % {"header": "placed.h",
                                                   "body": probe_body(names, 64, [i[2] for i in inputs])}).encode())
            for label, cflags in compilers():
                units = [src] + ([source] if separate else [])
                if separate and cxx(cflags):
                    continue  # C++ with the C file: the previous test
                out = self.build(cflags + ["-I", self.dir], units, self.path("placed"))
                self.check_arrays(parse(out, names), inputs, 64)
            # The arrays are in the section, in the object file.
            if shutil.which("objdump"):
                obj = self.path("placed.o")
                subprocess.run(["cc", "-std=c99", "-c", "-I", self.dir, source if separate else src, "-o", obj],
                               check=True)
                sections = subprocess.run(["objdump", "-h", obj], capture_output=True, text=True, check=True).stdout
                row = [line.split() for line in sections.splitlines() if ".rodata.tavrel" in line]
                self.assertTrue(row, sections)
                self.assertGreaterEqual(int(row[0][2], 16), sum(os.path.getsize(i[0]) for i in inputs))
            # The MSVC branch, as clang reads it in Microsoft's mode with the
            # compiler's own branch taken.
            if shutil.which("clang"):
                for f in [header] + ([source] if separate else []):
                    r = subprocess.run(["clang", "--target=x86_64-pc-windows-msvc", "-fms-extensions", "-fsyntax-only",
                                        "-Werror", "-Wno-builtin-macro-redefined", "-U__clang__", "-x", "c", "-I",
                                        self.dir, f], capture_output=True, text=True)
                    self.assertEqual(r.returncode, 0, "%s:\n%s" % (f, r.stderr))

    def test_refusals(self):
        src = sample("rose_8.bmp")
        twin_a = self.write("a-b.bin", b"x")
        twin_b = self.write("A-b.bin", b"y")
        h = self.path("res.h")
        usage = [["embed", src, "-o", h, "--align", "3"],
                 ["embed", src, "-o", h, "--align", "8192"],
                 ["embed", src, "-o", h, "--align", "0"],
                 ["embed", src, "-o", h, "--section", "bad name"],
                 ["embed", src, "-o", h, "--section", "x" * 65],
                 ["embed", src, "-o", "-", "--source", self.path("res.c")],
                 ["embed", src, "-o", h, "--source", "-"],
                 ["embed", src, "-o", h, "--source", h],
                 ["embed", twin_a, twin_b, "-o", h],               # both define A_B_BIN_SIZE
                 ["embed", src, "--name", "RES_H_INCLUDED", "-o", h],  # the include guard
                 ["embed", src, "--name", "ROSE_SIZE", "-o", h]]       # its macros are ROSE_SIZE_SIZE ...
        for args in usage[:-1]:
            r = run(*args)
            self.assertEqual(r.rc, 2, "%s: %r" % (args, r))
        self.assertFalse(os.path.exists(h))
        self.assertFalse(os.path.exists(self.path("res.c")))
        self.ok(*usage[-1])  # ROSE_SIZE_SIZE and so on clash with nothing
        self.assertNoLeftovers()

    def test_completion_of_the_new_options(self):
        if not shutil.which("bash"):
            self.skipTest("no bash")
        script = self.write("tavrel.bash", self.ok("help", "--bash-completion").out)
        self.write("file.tvr", b"x")
        for line, want in [("tavrel embed --source fi", ["file.tvr"]), ("tavrel embed --align ", []),
                           ("tavrel embed --section ", []), ("tavrel embed --so", ["--source"])]:
            words = line.split(" ")
            prog = ("source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _tavrel; printf '%%s\\n' \"${COMPREPLY[@]}\""
                    % (script, " ".join("'%s'" % w for w in words), len(words) - 1))
            out = subprocess.run(["bash", "-c", prog], capture_output=True, text=True, cwd=self.dir)
            self.assertEqual(out.stderr, "")
            self.assertEqual(sorted(w for w in out.stdout.split("\n") if w), want, line)


if __name__ == "__main__":
    unittest.main(verbosity=2)
