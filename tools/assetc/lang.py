"""The language table: compiling the authored TSV into L:LANG, and checking it against the forms.

Source: UTF-8, one row a line with four TAB-separated fields (form class or "ResourceStrings",
property path or resource-string name, English, Arabic). Blank lines and lines starting with '#' are
comments. In the texts, "\\+", "\\^" and "\\#10" stand for line breaks. The output holds the rows
alone, LF-terminated, in source order.
"""

from errors import AssetError
import re


RESOURCE = "ResourceStrings"
PATH_PART = re.compile(r"^(\(\d+\)|[A-Za-z_][A-Za-z0-9_]*)$")


class LangError(AssetError):
    pass


def decode_escapes(s):
    return s.replace("\\#10", "\n").replace("\\+", "\n").replace("\\^", "\n")


def parse_source(text, path="<lang>"):
    """-> [(line number, class, path, english, arabic)] with the texts still escaped."""
    if text.startswith("\ufeff"):
        text = text[1:]
    rows = []
    errors = []
    keys = {}
    for number, line in enumerate(text.split("\n"), 1):
        if line.endswith("\r"):
            errors.append(f"{path}:{number}: CR line end")
            line = line[:-1]
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 4:
            errors.append(f"{path}:{number}: expected 4 TAB-separated fields, found {len(fields)}")
            continue
        cls, prop, english, arabic = fields
        if not cls or not prop:
            errors.append(f"{path}:{number}: empty class or path")
            continue
        if not english:
            errors.append(f"{path}:{number}: empty English text")
        key = (cls.lower() if cls != RESOURCE else RESOURCE, prop)
        if key in keys:
            errors.append(f"{path}:{number}: {cls} {prop} already given on line {keys[key]}")
        keys[key] = number
        if cls != RESOURCE and not all(PATH_PART.match(p) for p in prop.split(".")):
            errors.append(f"{path}:{number}: malformed property path {prop!r}")
        rows.append((number, cls, prop, english, arabic))
    if errors:
        raise LangError("\n".join(errors))
    return rows


def compile_table(rows):
    return "".join(f"{c}\t{p}\t{e}\t{a}\n" for _, c, p, e, a in rows).encode("utf-8")


# Properties that the translation pass rewrites, and those of collection items.
TRANSLATED = {"Caption", "Hint", "TextHint", "Text"}
TRANSLATED_LISTS = {"Items.Strings", "Lines.Strings"}
TRANSLATED_ITEM = {"Caption", "Hint", "TextHint"}


def path_exists(obj, parts):
    """Whether the property path (split at '.') names a property of obj or of an object inside it."""
    props = dict()
    for name, value in obj.props:
        props.setdefault(name, value)
    # The property may be this object's own, its name itself holding dots (Items.Strings).
    for cut in range(1, len(parts) + 1):
        name = ".".join(parts[:cut])
        if name not in props:
            continue
        rest = parts[cut:]
        value = props[name]
        if not rest:
            return True
        m = re.fullmatch(r"\((\d+)\)", rest[0])
        if m and value.kind == "collection" and len(rest) >= 2:
            index = int(m.group(1))
            if index < len(value.value):
                item_props = {n for n, _ in value.value[index].props}
                if ".".join(rest[1:]) in item_props:
                    return True
    for child in obj.children:
        if child.name == parts[0] and len(parts) > 1 and path_exists(child, parts[1:]):
            return True
    return False


def check_against_forms(rows, forms):
    """forms: {root class name: root Obj}. Returns a list of problems (empty when all rows fit)."""
    by_class = {cls.lower(): root for cls, root in forms.items()}
    problems = []
    for number, cls, prop, _, _ in rows:
        if cls == RESOURCE:
            continue
        root = by_class.get(cls.lower())
        if root is None:
            problems.append(f"line {number}: no compiled form has the class {cls}")
        elif not path_exists(root, prop.split(".")):
            problems.append(f"line {number}: {cls} has no property {prop}")
    return problems
