"""Writes a page with its fonts inlined.   inline_fonts.py SOURCE OUT FILE...

Each url("font:NAME") in the page becomes a data URL of the font file named NAME among the files
given. Each /*css:NAME*/ becomes the text of the stylesheet NAME (a .css among the files given), in
which every url(...) format(...) source of a @font-face is inlined when its font file was given and
dropped otherwise (a face left without a source is dropped whole), so that the page never refers to a file outside itself."""
import base64
import os
import re
import sys

MIME = {".ttf": "font/ttf", ".otf": "font/otf", ".woff": "font/woff", ".woff2": "font/woff2"}


def data_url(path):
    data = base64.b64encode(open(path, "rb").read()).decode("ascii")
    mime = MIME.get(os.path.splitext(path)[1].lower(), "application/octet-stream")
    return f"data:{mime};base64,{data}"


SOURCE = re.compile(r"""url\(\s*['"]?([^'")]+)['"]?\s*\)(\s*format\([^)]*\))?""")


def inline_stylesheet(css, fonts, where):
    # A font file is embedded once: a later face of the same file (the stylesheet's aliases of
    # older family names) is dropped rather than carrying the bytes again.
    used = set()

    def face(m):
        paths = []

        def source(s):
            s = s.strip()
            u = SOURCE.fullmatch(s)
            if not u:
                return s
            path = fonts.get(os.path.basename(u.group(1)))
            if not path:
                return None
            paths.append(path)
            return f'url("{data_url(path)}"){u.group(2) or ""}'

        kept = [s for s in (source(s) for s in m.group(2).split(",")) if s]
        if not paths or all(p in used for p in paths):
            return None
        used.update(paths)
        return f"{m.group(1)}{','.join(kept)}"

    def block(m):
        body = m.group(1)
        out = re.sub(r"(src\s*:\s*)([^;}]+)", lambda s: face(s) or "src:none", body)
        return "" if "src:none" in out else "@font-face{" + out + "}"

    css = re.sub(r"@font-face\s*\{([^}]*)\}", block, css)
    if re.search(r"url\(\s*['\"]?(\.|/|http)", css):
        sys.exit(f"{where}: a stylesheet still refers to an outside file")
    return css


def main():
    src, out, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    fonts = {os.path.basename(f): f for f in files if not f.endswith(".css")}
    sheets = {os.path.basename(f): f for f in files if f.endswith(".css")}
    text = open(src, encoding="utf-8").read()

    def sheet(m):
        path = sheets.get(m.group(1))
        if not path:
            sys.exit(f"{src}: no stylesheet {m.group(1)} given")
        return inline_stylesheet(open(path, encoding="utf-8").read(), fonts, path)

    def font(m):
        path = fonts.get(m.group(1))
        if not path:
            sys.exit(f"{src}: no font {m.group(1)} given")
        return f'url("{data_url(path)}")'

    text = re.sub(r"/\*css:([^*]+)\*/", sheet, text)
    text = re.sub(r'url\("font:([^"]+)"\)', font, text)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
