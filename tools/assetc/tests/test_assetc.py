"""Tests of the asset compiler: form descriptions and their encoding, the pack layout, the language
table and its check, the manifest, and the notice and certificate collectors."""

import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import emoji  # noqa: E402
import formbin  # noqa: E402
import formtext  # noqa: E402
import lang  # noqa: E402
import legal  # noqa: E402
import manifest  # noqa: E402
import names  # noqa: E402
import pack  # noqa: E402
from errors import AssetError  # noqa: E402

ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))


def compile_text(text, path="<t>"):
    root, _ = formtext.parse_form(textwrap.dedent(text), path)
    return formbin.encode_form(root)


def value_bytes(text):
    """The encoded bytes of one property value: the stream of 'object T Name = value end'."""
    data = compile_text(f"object T\n  P = {text}\nend\n")
    # TPF0, class "T", empty name, property name "P", then the value, then the two 0 bytes.
    head = b"TPF0" + b"\x01T" + b"\x00" + b"\x01P"
    assert data.startswith(head) and data.endswith(b"\x00\x00")
    return data[len(head):-2]


class FormEncoding(unittest.TestCase):
    def test_values_take_the_smallest_fitting_tag(self):
        cases = [
            ("0", b"\x02\x00"), ("-128", b"\x02\x80"), ("128", b"\x03\x80\x00"), ("-32769", b"\x04\xff\x7f\xff\xff"),
            ("$7FFFFFFF", b"\x04\xff\xff\xff\x7f"), ("2147483648", b"\x13" + struct.pack("<q", 2147483648)),
            ("True", b"\x09"), ("false", b"\x08"), ("nil", b"\x0d"), ("null", b"\x00"),
            ("alClient", b"\x07\x08alClient"), ("[a, bc]", b"\x0b\x01a\x02bc\x00"), ("[]", b"\x0b\x00"),
            ("'hi'", b"\x06\x02hi"), ("''", b"\x06\x00"), ("'it''s'", b"\x06\x04it's"),
            ("'a'#13#10'b'", b"\x06\x04a\r\nb"), ("#$41", b"\x06\x01A"),
            ("w'ab'", b"\x12\x02\x00\x00\x00a\x00b\x00"), ("u'x'", b"\x14\x01\x00\x00\x00x"),
            ("a'\u0627'", b"\x06\x01\xc7"), ("'\u0627'", b"\x06\x02\xd8\xa7"),
            ("#$D83D", b"\x12\x01\x00\x00\x00\x3d\xd8"),
            ("{00 ff}", b"\x0a\x02\x00\x00\x00\x00\xff"), ("{}", b"\x0a\x00\x00\x00\x00"),
            ("(1 'x')", b"\x01\x02\x01\x06\x01x\x00"), ("('a' 'b')", b"\x01\x06\x01a\x06\x01b\x00"),
            ("('a' + 'b')", b"\x01\x06\x02ab\x00"),
            ("1.5s", b"\x0f" + struct.pack("<f", 1.5)), ("0.1d", b"\x11" + struct.pack("<d", 0.1)),
            ("1.2345c", b"\x10" + struct.pack("<q", 12345)),
            ("1.0", b"\x05" + struct.pack("<QH", 1 << 63, 0x3FFF)),
            ("-2.5", b"\x05" + struct.pack("<QH", 0xA000000000000000, 0xC000)),
            ("0.0", b"\x05" + bytes(10)),
            ("<\n item\n  A = 1\n end\n item [4]\n end>", b"\x0e\x01\x01A\x02\x01\x00\x02\x04\x01\x00\x00"),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(value_bytes(text), expected)

    def test_long_strings_and_extended_precision(self):
        self.assertEqual(value_bytes("'" + "x" * 256 + "'")[:5], b"\x0c\x00\x01\x00\x00")
        # Pi to 64 bits of mantissa: more than a double holds.
        self.assertEqual(value_bytes("3.14159265358979323846264338327950288"),
                         b"\x05" + struct.pack("<QH", 0xC90FDAA22168C235, 0x4000))

    def test_object_flags_and_names(self):
        data = compile_text("""
            object A: TA
              object B: TB [3]
              end
              inherited C: TC
              end
              inline D: TD
              end
              object TE
              end
            end
            """)
        self.assertIn(b"\xf2\x02\x03\x02TB\x01B", data)
        self.assertIn(b"\xf1\x02TC\x01C", data)
        self.assertIn(b"\xf4\x02TD\x01D", data)
        self.assertIn(b"\x02TE\x00\x00\x00", data)
        root = formbin.decode_form(data)
        self.assertEqual([(c.keyword, c.name, c.cls, c.position) for c in root.children],
                         [("object", "B", "TB", 3), ("inherited", "C", "TC", None), ("inline", "D", "TD", None),
                          ("object", "", "TE", None)])

    def test_every_kind_fixture_round_trips_through_the_decoder(self):
        path = os.path.join(ROOT, "resources", "tests", "forms", "every_kind.form")
        root, deps = formtext.parse_form_file(path)
        self.assertEqual([os.path.basename(d) for d in deps], ["tiny.bin"])
        data = formbin.encode_form(root)
        again = formbin.encode_form(formbin.decode_form(data))
        # The decoder cannot tell a code page 1256 string from a UTF-8 one; everything else is equal.
        self.assertEqual(len(again), len(data) + len("سلام".encode()) - len("سلام".encode("cp1256")))

    def test_syntax_errors_name_the_line(self):
        cases = [
            ("object A: TA\n  Caption = 'open\nend\n", 2, "unterminated string"),
            ("object A: TA\n  Left = 1\n", 1, "has no 'end'"),
            ("object A: TA\n  Data = {0G}\nend\n", 2, "hexadecimal"),
            ("object A: TA\n  Data = {ABC}\nend\n", 2, "pairs"),
            ("object A: TA\n  Left 1\nend\n", 2, "expected '='"),
            ("object A: TA\n  object B: TB\n  end\n  Left = 1\nend\n", 4, "before child objects"),
            ("object A: TA\n  S = [a, 'b']\nend\n", 2, "identifiers only"),
            ("object A: TA\n  C = <\n  item\n  A = 1\n>\nend\n", 5, "property name"),
            ("object A: TA\nend\nobject B: TB\nend\n", 3, "after the root"),
            ("object A: TA\n  P = {file 'no-such-file'}\nend\n", 2, "cannot read"),
            ("object A.B: TA\nend\n", 1, "no dots"),
        ]
        for text, line, words in cases:
            with self.subTest(words=words):
                with self.assertRaises(formtext.FormSyntaxError) as e:
                    formtext.parse_form(text, "f.form")
                self.assertIn(f"f.form:{line}:", str(e.exception))
                self.assertIn(words, str(e.exception))

    def test_values_out_of_range_are_refused(self):
        for text in ("9223372036854775808", "1e5000", "a'\u4e2d'"):
            with self.subTest(text=text):
                with self.assertRaises(AssetError):
                    value_bytes(text)

    def test_pictures_are_found_in_search_folders(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "X.png"), "wb") as f:
                f.write(b"\x89PNG!")
            root, deps = formtext.parse_form("object A\n  P = {picture 'TPngImage' 'X.png'}\nend\n",
                                             "/nowhere/a.form", [tmp])
            self.assertEqual(root.props[0][1].value, b"\x09TPngImage\x89PNG!")
            self.assertEqual(deps, [os.path.join(tmp, "X.png")])

    def test_depfiles_name_the_source_even_without_pictures(self):
        # An empty depfile reads as missing to ninja, which then compiles the form on every build.
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "X.png"), "wb") as f:
                f.write(b"\x89PNG!")
            cases = {"plain": "object A\n  P = 1\nend\n",
                     "picture": "object A\n  P = {picture 'TPngImage' 'X.png'}\nend\n"}
            for name, text in cases.items():
                with self.subTest(form=name):
                    src = os.path.join(tmp, name + ".form")
                    with open(src, "w") as f:
                        f.write(text)
                    out = os.path.join(tmp, name + ".bin")
                    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "assetc", "assetc.py"), "form",
                                    src, out, "--search", tmp, "--depfile", out + ".d"], check=True)
                    target, _, deps = open(out + ".d").read().partition(":")
                    self.assertEqual(target, out)
                    expected = [src] + ([os.path.join(tmp, "X.png")] if name == "picture" else [])
                    self.assertEqual(deps.split(), expected)

    def test_the_build_lists_every_module_of_the_compiler(self):
        # The build names the compiler's modules instead of globbing them; a module left out of the
        # list would not rebuild the assets when it changes.
        text = open(os.path.join(ROOT, "tools", "assetc", "assetc.cmake")).read()
        listed = set(re.search(r"foreach\(_py ([^)]*)\)", text).group(1).split())
        present = {n[:-3] for n in os.listdir(os.path.join(ROOT, "tools", "assetc")) if n.endswith(".py")}
        self.assertEqual(listed, present)

    def test_decoder_rejects_what_the_reader_rejects(self):
        good = compile_text("object A: TA\n  L = (1 2)\n  C = <\n item\n end>\nend\n")
        formbin.decode_form(good)
        for n in range(len(good)):
            with self.assertRaises(formbin.DecodeError):
                formbin.decode_form(good[:n])
        with self.assertRaises(formbin.DecodeError):
            formbin.decode_form(b"TPF0\x01T\x00\x01P\x15\x00\x00")  # tag 21


class PackLayout(unittest.TestCase):
    def test_table_then_aligned_data_with_shared_ranges(self):
        entries = [("P:B", b"abc"), ("F:A", b"12345"), ("W:C", b"abc"), ("L:E", b"")]
        data = pack.build(entries)
        self.assertEqual(data[:4], b"IPK1")
        count = struct.unpack_from("<I", data, 4)[0]
        self.assertEqual(count, 4)
        table_end = 8 + 72 * count
        rows = {}
        for i in range(count):
            at = 8 + 72 * i
            name = data[at:at + 56].rstrip(b"\0").decode()
            rows[name] = struct.unpack_from("<QQ", data, at + 56)
        self.assertEqual(min(o for o, s in rows.values()), table_end)  # data right after the table
        self.assertTrue(all(o % 4 == 0 for o, s in rows.values()))
        self.assertEqual(rows["P:B"], rows["W:C"])  # identical contents share one range
        self.assertEqual(len(data), table_end + 8 + 3)  # "12345", 3 zero bytes, "abc"; "" adds nothing
        self.assertEqual(pack.read(data), dict(entries))

    def test_names(self):
        pack.build([("P:" + "N" * 54, b"x")])
        for bad in ("P:" + "N" * 55, "p:X", "X", "P:", "P:a b", "P:\u00e9"):
            with self.subTest(name=bad), self.assertRaises(pack.PackError):
                pack.build([(bad, b"x")])
        with self.assertRaises(pack.PackError):
            pack.build([("P:A", b"1"), ("P:A", b"2")])

    def test_reader_refuses_broken_packs(self):
        good = pack.build([("L:LANG", b"abcd")])
        broken = [pack.broken_pack(), good[:20], b"IPK2" + good[4:], good[:-1],
                  good[:8] + good[8:64] + struct.pack("<QQ", 1 << 32, 1) + good[80:]]
        for data in broken:
            with self.assertRaises(pack.PackError):
                pack.read(data)

    def test_entry_lists(self):
        with tempfile.TemporaryDirectory() as tmp:
            sub = os.path.join(tmp, "sub")
            os.mkdir(sub)
            with open(os.path.join(sub, "more.list"), "w") as f:
                f.write("P:E1\tE1.png\n")
            with open(os.path.join(tmp, "pack.list"), "w") as f:
                f.write("# comment\nF:A\ta.bin\n@sub/more.list\n")
            self.assertEqual(pack.read_list(os.path.join(tmp, "pack.list")),
                             [("F:A", os.path.join(tmp, "a.bin")), ("P:E1", os.path.join(sub, "E1.png"))])
            with open(os.path.join(tmp, "dup.list"), "w") as f:
                f.write("F:A\ta\nF:A\tb\n")
            with self.assertRaisesRegex(pack.PackError, "listed twice"):
                pack.read_list(os.path.join(tmp, "dup.list"))


def form_of(text):
    root, _ = formtext.parse_form(textwrap.dedent(text))
    return formbin.decode_form(formbin.encode_form(root))


class LanguageTable(unittest.TestCase):
    FORM = """
        object frmLogin: TfrmLogin
          Caption = 'Login'
          object pnlTop: TPanel
            object btnOK: TButton
              Caption = 'OK'
            end
          end
          object cmb: TComboBox
            Items.Strings = ('a' 'b')
          end
          object LV: TListView
            Columns = <
              item
                Caption = 'Name'
              end>
          end
        end
        """

    def test_source_errors(self):
        cases = [
            ("TfrmA\tCaption\tA\n", "4 TAB-separated fields"),
            ("TfrmA\tCaption\tA\tB\tC\n", "4 TAB-separated fields"),
            ("TfrmA\tCaption\tA\tB\r\n", "CR line end"),
            ("TfrmA\tCaption\t\tB\n", "empty English"),
            ("TfrmA\tCaption\tA\tB\ntfrma\tCaption\tC\tD\n", "already given on line 1"),
            ("TfrmA\tbtn..Caption\tA\tB\n", "malformed property path"),
        ]
        for text, words in cases:
            with self.subTest(words=words), self.assertRaisesRegex(lang.LangError, words):
                lang.parse_source(text, "l.tsv")

    def test_compiles_rows_only_with_escapes_kept(self):
        rows = lang.parse_source("\ufeff# comment\n\nTfrmA\tCaption\tA\\+B\tأ\\^ب\nResourceStrings\tU_rsX\tX\t\n")
        self.assertEqual(lang.compile_table(rows), "TfrmA\tCaption\tA\\+B\tأ\\^ب\nResourceStrings\tU_rsX\tX\t\n".encode())

    def test_paths_are_checked_against_the_forms(self):
        forms = {"TfrmLogin": form_of(self.FORM)}
        good = ("TFRMLOGIN\tCaption\ta\tb\nTfrmLogin\tpnlTop.btnOK.Caption\ta\tb\nTfrmLogin\tcmb.Items.Strings\ta\tb\n"
                "TfrmLogin\tLV.Columns.(0).Caption\ta\tb\nResourceStrings\tAnything\ta\tb\n")
        self.assertEqual(lang.check_against_forms(lang.parse_source(good), forms), [])
        bad = ("TfrmLogin\tbtnOK.Caption\ta\tb\nTfrmLogin\tLV.Columns.(1).Caption\ta\tb\n"
               "TfrmLogin\tcmb.Items\ta\tb\nTfrmNone\tCaption\ta\tb\nTfrmLogin\tpnlTop.Caption\ta\tb\n")
        problems = lang.check_against_forms(lang.parse_source(bad), forms)
        self.assertEqual(len(problems), 5)
        self.assertIn("no compiled form has the class TfrmNone", problems[3])


class Manifest(unittest.TestCase):
    def write(self, tmp, text, files=()):
        for f in files:
            open(os.path.join(tmp, f), "w").close()
        path = os.path.join(tmp, "manifest.txt")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_missing_sources_and_bad_lines_fail(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = self.write(tmp, "F:A form a.form\nP:B svg b.svg 10x10\nW:C sound gone.sound\n"
                                   "P:D svg b.svg\nX:E made e\nF:A form a.form\n", ["a.form", "b.svg"])
            with self.assertRaises(AssetError) as e:
                manifest.read(path)
            msg = str(e.exception)
            self.assertIn("manifest.txt:3: the source of W:C is missing: gone.sound", msg)
            self.assertIn(":4: an svg entry needs its size", msg)
            self.assertIn(":5: unknown generator 'made'", msg)
            self.assertIn(":6: F:A already given on line 1", msg)
            self.assertNotIn(":1:", msg)

    def test_page_fonts_must_exist_and_are_inlined(self):
        with tempfile.TemporaryDirectory() as tmp:
            font = os.path.join(tmp, "Face.ttf")
            with open(font, "wb") as f:
                f.write(b"\x00\x01font")
            page = os.path.join(tmp, "p.html")
            with open(page, "w") as f:
                f.write('<style>@font-face{src:url("font:Face.ttf")}</style>')
            ok = self.write(tmp, f"H:P page p.html {font}\n")
            self.assertEqual(manifest.read(ok)[0][3], [font])
            # A relative font is taken from beside the manifest.
            rel = self.write(tmp, "H:P page p.html Face.ttf\n")
            self.assertEqual(manifest.read(rel)[0][3], [font])
            bad = self.write(tmp, f"H:P page p.html {font}\nH:Q page p.html {tmp}/Gone.ttf\nH:R page p.html sub/Face.ttf\n")
            with self.assertRaises(AssetError) as e:
                manifest.read(bad)
            self.assertIn(":2: the font", str(e.exception))
            self.assertIn(f":3: the font {os.path.join(tmp, 'sub', 'Face.ttf')} of H:R is missing", str(e.exception))
            out = os.path.join(tmp, "out", "p.html")
            script = os.path.join(ROOT, "assets", "pages", "inline_fonts.py")
            subprocess.run([sys.executable, script, page, out, font], check=True)
            self.assertEqual(open(out).read(), '<style>@font-face{src:url("data:font/ttf;base64,AAFmb250")}</style>')
            # A font the page names but the manifest does not give fails the build.
            self.assertNotEqual(subprocess.run([sys.executable, script, page, out], capture_output=True).returncode, 0)

    def test_page_stylesheets_are_inlined_with_only_the_given_fonts(self):
        with tempfile.TemporaryDirectory() as tmp:
            font = os.path.join(tmp, "a.ttf")
            with open(font, "wb") as f:
                f.write(b"\x00\x01font")
            css = os.path.join(tmp, "icons.css")
            with open(css, "w") as f:
                # Two faces of one file (the second is an alias), a face of a file not given, and a rule.
                f.write('@font-face{font-family:"A";src:url(../w/a.woff2) format("woff2"),url(../w/a.ttf) format("truetype")}'
                        '@font-face{font-family:"Old";src:url(../w/a.ttf) format("truetype")}'
                        '@font-face{font-family:"B";src:url(../w/b.ttf) format("truetype")}.i:before{content:"x"}')
            page = os.path.join(tmp, "p.html")
            with open(page, "w") as f:
                f.write("<style>/*css:icons.css*/</style>")
            out = os.path.join(tmp, "out", "p.html")
            script = os.path.join(ROOT, "assets", "pages", "inline_fonts.py")
            subprocess.run([sys.executable, script, page, out, css, font], check=True)
            self.assertEqual(open(out).read(), '<style>@font-face{font-family:"A";src:url("data:font/ttf;base64,AAFmb250")'
                             ' format("truetype")}.i:before{content:"x"}</style>')
            # A stylesheet the page names but the manifest does not give fails the build.
            self.assertNotEqual(subprocess.run([sys.executable, script, page, out, font], capture_output=True).returncode, 0)

    def test_real_manifest_and_script(self):
        entries = manifest.read(os.path.join(ROOT, "assets", "manifest.txt"))
        self.assertIn("L:LANG", [e[0] for e in entries])
        script = manifest.cmake_script(entries).decode()
        self.assertIn(f"set(IVRA_ASSET_COUNT {len(entries)})", script)


class Reports(unittest.TestCase):
    def test_entry_name_report(self):
        report = names.report(["F:A", "F:B", "P:C"], {"F:A": b"", "P:C": b"", "P:Z": b""})
        self.assertIn("2 of 3 listed entry names exist in the pack (F: 1/2, P: 1/1)", report)
        self.assertIn("1 further entries: P:Z", report)

    def test_the_target_list_has_the_full_pack(self):
        targets = names.read_targets(os.path.join(ROOT, "assets", "entry_names.txt"))
        self.assertEqual(len(targets), 865)
        self.assertEqual(max(len(n) for n in targets), 24)

    def test_legal_keeps_what_is_shipped(self):
        text = textwrap.dedent("""\
            Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
            Upstream-Name: lib

            Files: *
            Copyright: 2020 Someone
            License: MIT

            Files: tests/* configure
            Copyright: 2020 Other
            License: GPL-2+

            Files: debian/*
            Copyright: 2021 Packager
            License: GPL-2+

            License: MIT
             Permission is granted.
             .
             Keep this notice.

            License: GPL-2+
             See /usr/share/common-licenses/GPL-2.
            """)
        out = legal.readable(text)
        self.assertIn("Upstream-Name: lib", out)
        self.assertIn("2020 Someone", out)
        self.assertIn("Permission is granted.\n\nKeep this notice.", out)
        self.assertNotIn("Other", out)
        self.assertNotIn("Packager", out)
        self.assertNotIn("GPL", out)
        self.assertNotIn("Format:", out)
        self.assertNotIn("Someone", legal.readable(text, ["src/"]))

    def test_legal_takes_an_npm_licence_file_as_it_stands(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.makedirs(os.path.join(tmp, "pkg"))
            with open(os.path.join(tmp, "pkg", "LICENSE"), "w") as f:
                f.write("\nCopyright 2022 Font makers\nSIL Open Font License\n\n")
            lst = os.path.join(tmp, "notices.list")
            with open(lst, "w") as f:
                f.write("Face (icons)\tfile:pkg/LICENSE\n")
            self.assertEqual(json.loads(legal.build(lst)),
                             [{"title": "Face (icons)", "text": "Copyright 2022 Font makers\nSIL Open Font License\n"}])
            with open(lst, "w") as f:
                f.write("Face (icons)\tfile:pkg/GONE\n")
            with self.assertRaises(AssetError) as e:
                legal.build(lst)
            self.assertIn("GONE", str(e.exception))


class EmojiTable(unittest.TestCase):
    def test_animation_frame_counts(self):
        self.assertEqual(emoji.animation_frames("shine"), ("shine", emoji.FRAMES))
        self.assertEqual(emoji.animation_frames("shine:12"), ("shine", 12))
        self.assertEqual(emoji.animation_frames("float:1"), ("float", 1))
        for bad in ("shine:0", "shine:65", "shine:", "shine:-2", "shine:x"):
            with self.assertRaises(AssetError, msg=bad):
                emoji.animation_frames(bad)

    def test_the_pack_table_keeps_the_frame_counts_the_chat_expects(self):
        rows = {code: anim for code, _, _, anim in emoji.read_table(os.path.join(ROOT, "assets", "emoji", "emoji.tsv"))}
        self.assertEqual(emoji.animation_frames(rows[324])[1], 12)
        self.assertEqual(emoji.animation_frames(rows[321])[1], 1)
        self.assertEqual(emoji.animation_frames(rows[323])[1], 1)
        self.assertGreater(emoji.animation_frames(rows[326])[1], 1)


if __name__ == "__main__":
    unittest.main()
