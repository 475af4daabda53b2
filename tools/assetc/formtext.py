"""Parser of the text form description (.form files) into a tree of Obj and typed values.

Grammar (see tools/assetc/README.md for the whole description):

    object Name: TClass            'inherited' and 'inline' instead of 'object' set stream flags;
      Prop = value                 an optional '[n]' after the class gives a child position
      object Child: TClass ... end
    end

Values: integers (12, -3, $FF), floats (1.5 extended, 1.5s single, 1.5d double, 1.5c currency),
strings ('it''s', #13#10, joined with +; prefixes w'' UTF-16, u'' UTF-8 tag, a'' code page 1256),
identifiers, True/False, nil/null, sets [a, b], lists ( v v ), collections < item ... end >, and
binary data {hex} or {file 'path'} or {picture 'TPngImage' 'path'} (paths relative to the form,
then to the search folders the compiler is given: generated pictures).
"""

from errors import AssetError
import os
from dataclasses import dataclass, field
from fractions import Fraction


class FormSyntaxError(AssetError):
    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: {message}")


@dataclass
class Value:
    kind: str  # int, float, string, ident, bool, null, nil, binary, set, list, collection
    value: object = None
    encoding: str = ""  # float: extended/single/double/currency; string: auto/wide/utf8/cp1256


@dataclass
class CollectionItem:
    order: object  # None or int
    props: list = field(default_factory=list)  # [(name, Value)]


@dataclass
class Obj:
    keyword: str  # object, inherited, inline
    name: str
    cls: str
    position: object = None  # None or int
    props: list = field(default_factory=list)  # [(name, Value)]
    children: list = field(default_factory=list)
    line: int = 0


@dataclass
class Token:
    kind: str  # word, int, float, string, char, punct, hex, eof
    text: str
    line: int
    suffix: str = ""
    spaced: bool = False  # white space or a comment stood before it


class Lexer:
    PUNCT = "=:[](),<>{}+"

    def __init__(self, text, path):
        self.text = text
        self.path = path
        self.pos = 0
        self.line = 1

    def error(self, message, line=None):
        raise FormSyntaxError(self.path, line or self.line, message)

    def skip_space(self):
        t = self.text
        while self.pos < len(t):
            c = t[self.pos]
            if c == "\n":
                self.line += 1
                self.pos += 1
            elif c in " \t\r":
                self.pos += 1
            elif t.startswith("//", self.pos):
                end = t.find("\n", self.pos)
                self.pos = len(t) if end < 0 else end
            else:
                break

    def next(self):
        before = self.pos
        self.skip_space()
        tok = self.lex()
        tok.spaced = self.pos_before_token != before
        return tok

    def lex(self):
        self.pos_before_token = self.pos
        t = self.text
        if self.pos >= len(t):
            return Token("eof", "", self.line)
        c = t[self.pos]
        line = self.line
        if c == "'" or (c in "wua" and t.startswith("'", self.pos + 1)):
            prefix = ""
            if c != "'":
                prefix = c
                self.pos += 1
            return Token("string", self.read_quoted(), line, prefix)
        if c == "#":
            self.pos += 1
            start = self.pos
            if t.startswith("$", self.pos):
                self.pos += 1
                while self.pos < len(t) and t[self.pos] in "0123456789abcdefABCDEF":
                    self.pos += 1
                digits = t[start + 1:self.pos]
                if not digits:
                    self.error("character code without digits")
                return Token("char", str(int(digits, 16)), line)
            while self.pos < len(t) and t[self.pos].isdigit():
                self.pos += 1
            if start == self.pos:
                self.error("character code without digits")
            return Token("char", t[start:self.pos], line)
        if c == "$" or c.isdigit() or (c == "-" and self.pos + 1 < len(t) and (t[self.pos + 1].isdigit() or t[self.pos + 1] == "$")):
            return self.read_number(line)
        if c.isalpha() or c == "_":
            start = self.pos
            while self.pos < len(t) and (t[self.pos].isalnum() or t[self.pos] in "_."):
                self.pos += 1
            return Token("word", t[start:self.pos], line)
        if c in self.PUNCT:
            self.pos += 1
            return Token("punct", c, line)
        self.error(f"unexpected character {c!r}")

    def read_quoted(self):
        t = self.text
        self.pos += 1  # opening quote
        out = []
        while True:
            if self.pos >= len(t) or t[self.pos] == "\n":
                self.error("unterminated string")
            c = t[self.pos]
            if c == "'":
                if t.startswith("'", self.pos + 1):
                    out.append("'")
                    self.pos += 2
                    continue
                self.pos += 1
                return "".join(out)
            out.append(c)
            self.pos += 1

    def read_number(self, line):
        t = self.text
        start = self.pos
        if t[self.pos] == "-":
            self.pos += 1
        if t.startswith("$", self.pos):
            self.pos += 1
            hs = self.pos
            while self.pos < len(t) and t[self.pos] in "0123456789abcdefABCDEF":
                self.pos += 1
            if hs == self.pos:
                self.error("hexadecimal number without digits")
            value = int(t[hs:self.pos], 16)
            return Token("int", str(-value if t[start] == "-" else value), line)
        while self.pos < len(t) and (t[self.pos].isdigit() or t[self.pos] in ".eE" or
                                     (t[self.pos] in "+-" and t[self.pos - 1] in "eE")):
            self.pos += 1
        text = t[start:self.pos]
        suffix = ""
        if self.pos < len(t) and t[self.pos] in "sdc" and not (self.pos + 1 < len(t) and (t[self.pos + 1].isalnum() or t[self.pos + 1] == "_")):
            suffix = t[self.pos]
            self.pos += 1
        if "." in text or "e" in text.lower() or suffix:
            return Token("float", text, line, suffix)
        return Token("int", text, line)


class Parser:
    def __init__(self, text, path, search=()):
        self.path = path
        self.base = os.path.dirname(os.path.abspath(path))
        self.search = list(search)
        self.lexer = Lexer(text, path)
        self.tok = self.lexer.next()
        self.dependencies = []  # files read through {file ...} and {picture ...}

    def error(self, message, line=None):
        raise FormSyntaxError(self.path, line or self.tok.line, message)

    def advance(self):
        tok = self.tok
        self.tok = self.lexer.next()
        return tok

    def expect_punct(self, p):
        if self.tok.kind != "punct" or self.tok.text != p:
            self.error(f"expected '{p}', found {self.tok.text or 'end of file'!r}")
        self.advance()

    def is_punct(self, p):
        return self.tok.kind == "punct" and self.tok.text == p

    def is_word(self, *words):
        return self.tok.kind == "word" and self.tok.text.lower() in words

    def parse_file(self):
        root = self.parse_object()
        if self.tok.kind != "eof":
            self.error("text after the root object")
        return root

    def parse_object(self):
        if not self.is_word("object", "inherited", "inline"):
            self.error("expected 'object'")
        keyword = self.advance().text.lower()
        line = self.tok.line
        if self.tok.kind != "word":
            self.error("expected an object name or class name")
        first = self.advance().text
        name, cls = "", first
        if self.is_punct(":"):
            self.advance()
            if self.tok.kind != "word":
                self.error("expected a class name")
            name, cls = first, self.advance().text
        for part in (name, cls):
            if "." in part:
                self.error(f"object and class names have no dots: {part!r}", line)
        position = None
        if self.is_punct("["):
            self.advance()
            if self.tok.kind != "int":
                self.error("expected a child position number")
            position = int(self.advance().text)
            self.expect_punct("]")
        obj = Obj(keyword, name, cls, position, line=line)
        while True:
            if self.tok.kind == "eof":
                self.error(f"object {name or cls} has no 'end'", line)
            if self.is_word("end"):
                self.advance()
                return obj
            if self.is_word("object", "inherited", "inline"):
                obj.children.append(self.parse_object())
                continue
            if obj.children:
                self.error("properties must come before child objects")
            obj.props.append(self.parse_property())

    def parse_property(self):
        if self.tok.kind != "word":
            self.error(f"expected a property name, found {self.tok.text!r}")
        name = self.advance().text
        if len(name.encode("ascii", "replace")) > 255:
            self.error("property name longer than 255 bytes")
        self.expect_punct("=")
        return name, self.parse_value()

    def parse_value(self):
        tok = self.tok
        if tok.kind == "int":
            self.advance()
            return Value("int", int(tok.text))
        if tok.kind == "float":
            self.advance()
            enc = {"": "extended", "s": "single", "d": "double", "c": "currency"}[tok.suffix]
            try:
                return Value("float", Fraction(tok.text), enc)
            except ValueError:
                self.error(f"bad number {tok.text!r}")
        if tok.kind in ("string", "char"):
            return self.parse_string()
        if tok.kind == "word":
            self.advance()
            low = tok.text.lower()
            if low == "true":
                return Value("bool", True)
            if low == "false":
                return Value("bool", False)
            if low == "nil":
                return Value("nil")
            if low == "null":
                return Value("null")
            return Value("ident", tok.text)
        if self.is_punct("["):
            return self.parse_set()
        if self.is_punct("("):
            self.advance()
            items = []
            while not self.is_punct(")"):
                if self.tok.kind == "eof":
                    self.error("unterminated list")
                if self.is_punct(","):
                    self.advance()
                    continue
                item = self.parse_value()
                if item.kind == "null":
                    self.error("null cannot stand inside a list")
                items.append(item)
            self.advance()
            return Value("list", items)
        if self.is_punct("<"):
            return self.parse_collection()
        if self.is_punct("{"):
            return self.parse_binary()
        self.error(f"expected a value, found {tok.text or 'end of file'!r}")

    def parse_string(self):
        parts = []
        encoding = None
        while True:
            tok = self.tok
            if tok.kind == "string":
                enc = {"": "auto", "w": "wide", "u": "utf8", "a": "cp1256"}[tok.suffix]
                if encoding not in (None, "auto") and enc not in ("auto", encoding):
                    self.error("string parts with different encodings")
                if encoding is None or encoding == "auto":
                    encoding = enc
                parts.append(tok.text)
            elif tok.kind == "char":
                code = int(tok.text)
                if code > 0x10FFFF:
                    self.error(f"character code {code} out of range")
                parts.append(chr(code))
                encoding = encoding or "auto"
            else:
                break
            self.advance()
            if self.is_punct("+"):
                self.advance()
                if self.tok.kind not in ("string", "char"):
                    self.error("expected a string after '+'")
            elif self.tok.spaced:
                break  # 'a' 'b' with space between are two values (list items)
        return Value("string", "".join(parts), encoding)

    def parse_set(self):
        self.advance()
        items = []
        while not self.is_punct("]"):
            if self.is_punct(","):
                self.advance()
                continue
            if self.tok.kind != "word":
                self.error("sets hold identifiers only")
            items.append(self.advance().text)
        self.advance()
        return Value("set", items)

    def parse_collection(self):
        self.advance()
        items = []
        while not self.is_punct(">"):
            if not self.is_word("item"):
                self.error("expected 'item' or '>'")
            line = self.advance().line
            order = None
            if self.is_punct("["):
                self.advance()
                if self.tok.kind != "int":
                    self.error("expected an item order number")
                order = int(self.advance().text)
                self.expect_punct("]")
            item = CollectionItem(order)
            while not self.is_word("end"):
                if self.tok.kind == "eof":
                    self.error("collection item has no 'end'", line)
                item.props.append(self.parse_property())
            self.advance()
            items.append(item)
        self.advance()
        return Value("collection", items)

    def parse_binary(self):
        # The current token is '{' and the lexer stands right after it: hex data are read raw.
        lexer = self.lexer
        text = lexer.text
        start = lexer.pos
        end = text.find("}", start)
        if end < 0:
            self.error("unterminated binary data")
        words = text[start:end].split()
        if words and words[0].lower() in ("file", "picture"):
            self.advance()
            return self.parse_binary_file()
        digits = "".join(words)
        if len(digits) % 2 or any(c not in "0123456789abcdefABCDEF" for c in digits):
            self.error("binary data must be pairs of hexadecimal digits")
        lexer.line += text.count("\n", start, end)
        lexer.pos = end + 1
        self.tok = lexer.next()
        return Value("binary", bytes.fromhex(digits))

    def parse_binary_file(self):
        what = self.advance().text.lower()
        prefix = b""
        if what == "picture":
            if self.tok.kind != "string":
                self.error("expected the picture's class name, for example 'TPngImage'")
            cls = self.advance().text.encode("ascii")
            prefix = bytes([len(cls)]) + cls
        if self.tok.kind != "string":
            self.error("expected a file path")
        rel = self.advance().text
        path = os.path.join(self.base, rel)
        for folder in self.search:
            if os.path.isfile(path):
                break
            path = os.path.join(folder, rel)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            self.error(f"cannot read {rel}: {e.strerror}")
        self.dependencies.append(os.path.abspath(path))
        self.expect_punct("}")
        return Value("binary", prefix + data)


def parse_form(text, path="<form>", search=()):
    """Parses a form description; returns (root Obj, list of files it read). Files named by
    {file ...} and {picture ...} are looked up beside the form, then in the search folders."""
    parser = Parser(text, path, search)
    root = parser.parse_file()
    return root, parser.dependencies


def parse_form_file(path, search=()):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return parse_form(text, path, search)
