"""L:LEGAL_NOTICES: the notices of the third-party code and fonts the program carries, as a JSON
array of {"title", "text"}, built from the Debian copyright files of those packages.

The list has one notice a line: the title, a TAB, the Debian package whose copyright file holds it
(/usr/share/doc/PACKAGE/copyright), and optionally a TAB and the path prefixes of the paragraphs to
keep; or, for what comes from an npm package, "file:" and the path of the package's licence file
relative to the list, taken as it stands. Paragraphs about build, test and packaging files are left out, and the full text of every
common licence the rest refers to is appended, since the program's users have no
/usr/share/common-licenses.
"""

import json
import os
import re

from errors import AssetError

DOC = "/usr/share/doc"
COMMON = "/usr/share/common-licenses"
COMMON_REF = re.compile(r"/usr/share/common-licenses/([A-Za-z0-9.+_-]+)")


# Files that build or test a library but do not end up in the program.
NOT_SHIPPED = re.compile(r"(^|/)(debian|m4|build-aux|tests?|tests_\w+|fuzzer|fuzz|examples?|docs?|tools|programs|"
                         r"external)(/|$)|(^|/)(aclocal\.m4|config\.(guess|sub)|configure(\.ac)?|install-sh|"
                         r"ltmain\.sh|missing|depcomp|compile|test-driver|Makefile(\.in|\.am)?)$")


def read_list(path):
    """-> [(title, package, [paragraph prefixes to keep, or empty for all])]"""
    out = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) not in (2, 3):
                raise AssetError(f"{path}:{number}: expected TITLE<TAB>PACKAGE[<TAB>FILES KEPT]")
            keep = parts[2].split() if len(parts) == 3 else []
            out.append((parts[0].strip(), parts[1].strip(), keep))
    return out


def copyright_file(package):
    return os.path.join(DOC, package, "copyright")


def field(paragraph, name):
    """A field of a copyright paragraph with its continuation lines, or None."""
    m = re.search(rf"^{name}:[ \t]*(.*(?:\n[ \t].*)*)", paragraph, re.M)
    return m.group(1) if m else None


def unfold(paragraph):
    lines = []
    for line in paragraph.split("\n"):
        if line.strip() == ".":
            lines.append("")
        elif line.startswith(" "):
            lines.append(line[1:])
        else:
            lines.append(line)
    return "\n".join(lines).rstrip()


def readable(text, keep=()):
    """The parts of a Debian copyright file that cover what the program contains: the paragraphs of
    shipped files (all but build, test and packaging files; only those under the keep prefixes when
    given) and the licence texts they name; continuation lines are unfolded."""
    paragraphs = [p for p in re.split(r"\n[ \t]*\n", text.strip("\n")) if p.strip()]
    if not paragraphs or not paragraphs[0].startswith("Format:"):
        return unfold(text.strip("\n"))
    header, kept, licences, used = [], [], {}, set()
    for p in paragraphs:
        files = field(p, "Files")
        if p.startswith("Format:"):
            header.append("\n".join(l for l in p.split("\n") if not l.startswith("Format:")))
            continue
        if files is None:
            name = (field(p, "License") or "").split("\n")[0].strip()
            if name:
                licences[name] = p
            continue
        patterns = files.split()
        if all(NOT_SHIPPED.search(f) for f in patterns):
            continue
        if keep and not any(f == k or f.startswith(k) for f in patterns for k in keep):
            continue
        kept.append(p)
        lic = (field(p, "License") or "").split("\n")[0]
        used.update(w.strip(",()") for w in lic.split() if w not in ("and", "or", "with"))
    out = [unfold(h) for h in header if h.strip()] + [unfold(p) for p in kept]
    out += [unfold(licences[n]) for n in licences if n in used]
    return "\n\n".join(out)


def build(list_path):
    notices = []
    for title, package, keep in read_list(list_path):
        if package.startswith("file:"):
            path = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(list_path)), package[5:]))
            try:
                with open(path, encoding="utf-8") as f:
                    notices.append({"title": title, "text": f.read().strip("\n") + "\n"})
            except OSError as e:
                raise AssetError(f"{path}: {e.strerror} (run tools/setup.sh)") from e
            continue
        path = copyright_file(package)
        try:
            with open(path, encoding="utf-8") as f:
                text = readable(f.read(), keep)
        except OSError as e:
            raise AssetError(f"{path}: {e.strerror} (install {package}: tools/setup.sh)") from e
        for name in dict.fromkeys(COMMON_REF.findall(text)):
            lic = os.path.join(COMMON, name.rstrip("."))
            if not os.path.isfile(lic):
                raise AssetError(f"{path} refers to {lic}, which is missing")
            with open(lic, encoding="utf-8") as f:
                text += f"\n\n----- {os.path.basename(lic)} -----\n\n" + f.read().strip("\n")
        notices.append({"title": title, "text": text + "\n"})
    if not notices:
        raise AssetError(f"{list_path}: no notices")
    return json.dumps(notices, ensure_ascii=False, indent=1).encode("utf-8")
