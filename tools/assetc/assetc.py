#!/usr/bin/env python3
"""assetc: the asset compiler. Turns the sources under assets/ into pack entries and the pack.

Commands (each writes its output only when it succeeded, and exits with 1 and a message otherwise):
  form SRC OUT [--depfile D] [--search DIR]  compile a form description into a form stream
  dump FORM                      print a binary form stream as a form description
  lang SRC OUT --forms BIN...    compile the language table and check its paths against the forms
  pack LIST OUT [--names F]      build the IPK1 pack from an entry list
  badpack OUT                    write a pack the program must refuse (for the broken-pack build)
  names TARGETS PACK [--quiet]   report how many of the target entry names the pack holds
  embed IN OUT SYMBOL            write a file's bytes as a C++ array (test fixtures)
  sound RECIPE OUT               render a sound recipe with sox
  emoji TABLE OUTDIR LIST        render the emoji pictures and write their entry list
  emojivideo TABLE OUTDIR LIST   encode the emoji videos with their frame indices and write their list
  caroots LIST OUT               concatenate root certificates (PEM) named by a list
  legal LIST OUT                 build the legal notices (JSON) from copyright files
  manifest MANIFEST OUT          check the asset manifest and write its entries as a CMake script
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from errors import AssetError  # noqa: E402
import formbin  # noqa: E402
import formtext  # noqa: E402
import lang  # noqa: E402
import pack  # noqa: E402


class Failure(AssetError):
    pass


def write_atomic(path, data):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    write_atomic(path, data)


def cmd_form(a):
    root, deps = formtext.parse_form_file(a.src, a.search)
    data = formbin.encode_form(root)
    formbin.decode_form(data)  # the output must read back
    write_atomic(a.out, data)
    if a.depfile:
        # The source itself leads the list: an empty depfile reads as missing to the build tool, which
        # would then compile the form again on every build.
        listed = [os.path.abspath(a.src)]
        listed += [d for d in deps if d not in listed]
        quoted = " ".join(d.replace(" ", "\\ ") for d in listed)
        write_atomic(a.depfile, f"{a.out}: {quoted}\n".encode())


def cmd_dump(a):
    with open(a.form, "rb") as f:
        root = formbin.decode_form(f.read())
    sys.stdout.write(format_object(root, 0))


def format_value(v, indent):
    pad = "  " * indent
    k = v.kind
    if k == "int":
        return str(v.value)
    if k == "float":
        suffix = {"extended": "", "single": "s", "double": "d", "currency": "c"}[v.encoding]
        text = repr(float(v.value))
        return text + suffix
    if k == "string":
        prefix = {"auto": "", "wide": "w", "utf8": "u", "cp1256": "a"}[v.encoding]
        out, plain = [], []
        for c in v.value:
            if c == "'" or c.isprintable():
                plain.append("''" if c == "'" else c)
            else:
                if plain:
                    out.append(f"{prefix}'{''.join(plain)}'")
                    plain = []
                out.append(f"#{ord(c)}")
        if plain or not out:
            out.append(f"{prefix}'{''.join(plain)}'")
        return "".join(out)
    if k == "ident":
        return v.value
    if k == "bool":
        return "True" if v.value else "False"
    if k in ("null", "nil"):
        return k
    if k == "binary":
        h = v.value.hex().upper()
        return "{" + " ".join(h[i:i + 64] for i in range(0, len(h), 64)) + "}"
    if k == "set":
        return "[" + ", ".join(v.value) + "]"
    if k == "list":
        return "(" + " ".join(format_value(i, indent + 1) for i in v.value) + ")"
    if k == "collection":
        out = ["<"]
        for item in v.value:
            out.append(f"\n{pad}  item" + (f" [{item.order}]" if item.order is not None else ""))
            for n, iv in item.props:
                out.append(f"\n{pad}    {n} = {format_value(iv, indent + 2)}")
            out.append(f"\n{pad}  end")
        out.append(">")
        return "".join(out)
    return "?"


def format_object(o, indent):
    pad = "  " * indent
    head = f"{o.name}: {o.cls}" if o.name else o.cls
    pos = f" [{o.position}]" if o.position is not None else ""
    lines = [f"{pad}{o.keyword} {head}{pos}\n"]
    for n, v in o.props:
        lines.append(f"{pad}  {n} = {format_value(v, indent + 1)}\n")
    for c in o.children:
        lines.append(format_object(c, indent + 1))
    lines.append(f"{pad}end\n")
    return "".join(lines)


def cmd_lang(a):
    with open(a.src, encoding="utf-8") as f:
        rows = lang.parse_source(f.read(), a.src)
    forms = {}
    for path in a.forms:
        with open(path, "rb") as f:
            root = formbin.decode_form(f.read())
        if root.cls.lower() in {c.lower() for c in forms}:
            raise Failure(f"two forms with the class {root.cls}")
        forms[root.cls] = root
    problems = lang.check_against_forms(rows, forms)
    if problems:
        raise Failure(f"{a.src}: rows that name no property of the compiled forms:\n  " + "\n  ".join(problems))
    write_atomic(a.out, lang.compile_table(rows))


def cmd_pack(a):
    entries = pack.read_list(a.list)
    contents = []
    missing = [f"{n} ({p})" for n, p in entries if not os.path.isfile(p)]
    if missing:
        raise Failure("entry sources missing:\n  " + "\n  ".join(missing))
    for name, path in entries:
        with open(path, "rb") as f:
            contents.append((name, f.read()))
    data = pack.build(contents)
    back = pack.read(data)
    if len(back) != len(contents) or any(back[n] != c for n, c in contents):
        raise Failure("the pack does not read back")
    write_atomic(a.out, data)
    if a.names:
        write_if_changed(a.names, "".join(f"{n}\n" for n, _ in sorted(contents)).encode())
    shared = len(contents) - len({c for _, c in contents})
    print(f"assetc: pack {os.path.basename(a.out)}: {len(contents)} entries, {len(data)} bytes"
          f"{f', {shared} sharing a range' if shared else ''}")


def cmd_badpack(a):
    write_atomic(a.out, pack.broken_pack())


def cmd_names(a):
    import names
    with open(a.pack, "rb") as f:
        entries = pack.read(f.read())
    report = names.report(names.read_targets(a.targets), entries)
    print(report)
    if a.out:
        write_atomic(a.out, (report + "\n").encode())


def cmd_embed(a):
    with open(a.input, "rb") as f:
        data = f.read()
    rows = [", ".join(f"0x{b:02X}" for b in data[i:i + 16]) for i in range(0, len(data), 16)]
    body = ",\n    ".join(rows)
    text = (f"// Generated from {os.path.basename(a.input)} by assetc embed.\n"
            f"#include <cstddef>\n#include <cstdint>\n"
            f"inline constexpr uint8_t {a.symbol}[] = {{\n    {body}\n}};\n"
            f"inline constexpr size_t {a.symbol}Size = {len(data)};\n")
    write_if_changed(a.out, text.encode())


def cmd_sound(a):
    import sounds
    write_atomic(a.out, sounds.render(a.recipe))


def cmd_emoji(a):
    import emoji
    emoji.render_all(a.table, a.outdir, a.list, a.font)


def cmd_emojivideo(a):
    import emoji_video
    emoji_video.render_all(a.table, a.outdir, a.list, a.font, a.glyphs)


def cmd_caroots(a):
    import caroots
    write_atomic(a.out, caroots.build(a.list))


def cmd_legal(a):
    import legal
    write_atomic(a.out, legal.build(a.list))


def cmd_manifest(a):
    import manifest
    write_if_changed(a.out, manifest.cmake_script(manifest.read(a.manifest)))


def main(argv):
    p = argparse.ArgumentParser(prog="assetc", description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    s = sub.add_parser("form")
    s.add_argument("src")
    s.add_argument("out")
    s.add_argument("--depfile")
    s.add_argument("--search", action="append", default=[], help="folder of generated files the form may name")
    s.set_defaults(run=cmd_form)
    s = sub.add_parser("dump")
    s.add_argument("form")
    s.set_defaults(run=cmd_dump)
    s = sub.add_parser("lang")
    s.add_argument("src")
    s.add_argument("out")
    s.add_argument("--forms", nargs="*", default=[])
    s.set_defaults(run=cmd_lang)
    s = sub.add_parser("pack")
    s.add_argument("list")
    s.add_argument("out")
    s.add_argument("--names", help="also write the entry names, one a line")
    s.set_defaults(run=cmd_pack)
    s = sub.add_parser("badpack")
    s.add_argument("out")
    s.set_defaults(run=cmd_badpack)
    s = sub.add_parser("names")
    s.add_argument("targets")
    s.add_argument("pack")
    s.add_argument("--out")
    s.set_defaults(run=cmd_names)
    s = sub.add_parser("embed")
    s.add_argument("input")
    s.add_argument("out")
    s.add_argument("symbol")
    s.set_defaults(run=cmd_embed)
    s = sub.add_parser("sound")
    s.add_argument("recipe")
    s.add_argument("out")
    s.set_defaults(run=cmd_sound)
    s = sub.add_parser("emoji")
    s.add_argument("table")
    s.add_argument("outdir")
    s.add_argument("list")
    s.add_argument("--font", default="/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")
    s.set_defaults(run=cmd_emoji)
    s = sub.add_parser("emojivideo")
    s.add_argument("table")
    s.add_argument("outdir")
    s.add_argument("list")
    s.add_argument("--font", default="/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")
    s.add_argument("--glyphs", help="the emoji table with the code points (default: emoji.tsv beside TABLE)")
    s.set_defaults(run=cmd_emojivideo)
    s = sub.add_parser("caroots")
    s.add_argument("list")
    s.add_argument("out")
    s.set_defaults(run=cmd_caroots)
    s = sub.add_parser("legal")
    s.add_argument("list")
    s.add_argument("out")
    s.set_defaults(run=cmd_legal)
    s = sub.add_parser("manifest")
    s.add_argument("manifest")
    s.add_argument("out")
    s.set_defaults(run=cmd_manifest)
    a = p.parse_args(argv)
    try:
        a.run(a)
    except AssetError as e:
        print(f"assetc {a.command}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
