"""Writes a page with its fonts inlined: each url("font:NAME") in it becomes a data URL of the font
file named NAME among the files given.   inline_fonts.py SOURCE OUT FONT..."""
import base64
import os
import re
import sys

MIME = {".ttf": "font/ttf", ".otf": "font/otf", ".woff": "font/woff", ".woff2": "font/woff2"}


def main():
    src, out, fonts = sys.argv[1], sys.argv[2], sys.argv[3:]
    by_name = {os.path.basename(f): f for f in fonts}
    text = open(src, encoding="utf-8").read()

    def inline(m):
        path = by_name.get(m.group(1))
        if not path:
            sys.exit(f"{src}: no font {m.group(1)} given")
        data = base64.b64encode(open(path, "rb").read()).decode("ascii")
        mime = MIME.get(os.path.splitext(path)[1].lower(), "application/octet-stream")
        return f'url("data:{mime};base64,{data}")'

    text = re.sub(r'url\("font:([^"]+)"\)', inline, text)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
