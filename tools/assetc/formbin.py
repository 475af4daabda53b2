"""Binary form streams ("TPF0"): the encoder of parsed form descriptions and a decoder that mirrors
the program's reader (used by the checks and by 'assetc dump')."""

from errors import AssetError
import math
import struct
from fractions import Fraction

from formtext import CollectionItem, Obj, Value

MAGIC = b"TPF0"

T_NULL, T_LIST, T_INT8, T_INT16, T_INT32, T_EXTENDED, T_SHORTSTR, T_IDENT, T_FALSE, T_TRUE = range(10)
T_BINARY, T_SET, T_LONGSTR, T_NIL, T_COLLECTION, T_SINGLE, T_CURRENCY, T_DOUBLE, T_WSTRING = range(10, 19)
T_INT64, T_UTF8STR = 19, 20

MAX_DEPTH = 64


class EncodeError(AssetError):
    pass


def short_string(s):
    b = s.encode("ascii") if isinstance(s, str) else s
    if len(b) > 255:
        raise EncodeError(f"name longer than 255 bytes: {s!r}")
    return bytes([len(b)]) + b


def encode_extended(x):
    """An exact rational as the 80-bit extended float (64-bit mantissa, rounded to nearest even)."""
    if x == 0:
        return bytes(10)
    sign = 0x8000 if x < 0 else 0
    x = abs(Fraction(x))
    # Find e with 2^63 <= x * 2^(63-e) < 2^64, i.e. x in [2^e, 2^(e+1)).
    e = x.numerator.bit_length() - x.denominator.bit_length()
    if Fraction(2) ** e > x:
        e -= 1
    scaled = x * Fraction(2) ** (63 - e)
    mantissa = round(scaled)  # Python rounds halves to even
    if mantissa >= 1 << 64:
        mantissa >>= 1
        e += 1
    exponent = e + 16383
    if exponent >= 0x7FFF:
        raise EncodeError("float out of the extended range")
    if exponent <= 0:
        raise EncodeError("float too small for the extended range")
    return struct.pack("<QH", mantissa, sign | exponent)


def decode_extended(raw):
    mantissa, se = struct.unpack("<QH", raw)
    exponent = se & 0x7FFF
    if exponent == 0 and mantissa == 0:
        return 0.0
    try:
        v = math.ldexp(float(mantissa), exponent - 16446)
    except OverflowError:
        v = math.inf
    return -v if se & 0x8000 else v


def encode_int(n):
    if -128 <= n <= 127:
        return bytes([T_INT8]) + struct.pack("<b", n)
    if -32768 <= n <= 32767:
        return bytes([T_INT16]) + struct.pack("<h", n)
    if -(1 << 31) <= n < (1 << 31):
        return bytes([T_INT32]) + struct.pack("<i", n)
    if -(1 << 63) <= n < (1 << 63):
        return bytes([T_INT64]) + struct.pack("<q", n)
    raise EncodeError(f"integer out of the 64-bit range: {n}")


def utf16_units(s):
    return s.encode("utf-16-le", "surrogatepass")


def encode_string(text, encoding):
    has_lone_surrogate = any(0xD800 <= ord(c) <= 0xDFFF for c in text)
    if encoding == "wide" or (encoding == "auto" and has_lone_surrogate):
        units = utf16_units(text)
        return bytes([T_WSTRING]) + struct.pack("<I", len(units) // 2) + units
    if encoding == "cp1256":
        try:
            data = text.encode("cp1256")
        except UnicodeEncodeError as e:
            raise EncodeError(f"text not in code page 1256: {text!r}") from e
    else:
        if has_lone_surrogate:
            raise EncodeError("a lone surrogate needs a UTF-16 string (w'...')")
        data = text.encode("utf-8")
    if encoding == "utf8":
        return bytes([T_UTF8STR]) + struct.pack("<I", len(data)) + data
    if len(data) <= 255:
        return bytes([T_SHORTSTR, len(data)]) + data
    return bytes([T_LONGSTR]) + struct.pack("<I", len(data)) + data


def encode_value(v, depth=0):
    if depth > MAX_DEPTH:
        raise EncodeError("values nested too deeply")
    k = v.kind
    if k == "int":
        return encode_int(v.value)
    if k == "float":
        if v.encoding == "extended":
            return bytes([T_EXTENDED]) + encode_extended(v.value)
        if v.encoding == "single":
            return bytes([T_SINGLE]) + struct.pack("<f", float(v.value))
        if v.encoding == "double":
            return bytes([T_DOUBLE]) + struct.pack("<d", float(v.value))
        if v.encoding == "currency":
            return bytes([T_CURRENCY]) + struct.pack("<q", round(v.value * 10000))
    if k == "string":
        return encode_string(v.value, v.encoding)
    if k == "ident":
        return bytes([T_IDENT]) + short_string(v.value)
    if k == "bool":
        return bytes([T_TRUE if v.value else T_FALSE])
    if k == "null":
        return bytes([T_NULL])
    if k == "nil":
        return bytes([T_NIL])
    if k == "binary":
        return bytes([T_BINARY]) + struct.pack("<I", len(v.value)) + v.value
    if k == "set":
        return bytes([T_SET]) + b"".join(short_string(s) for s in v.value) + b"\0"
    if k == "list":
        return bytes([T_LIST]) + b"".join(encode_value(i, depth + 1) for i in v.value) + b"\0"
    if k == "collection":
        out = bytearray([T_COLLECTION])
        for item in v.value:
            if item.order is not None:
                out += encode_int(item.order)
            out.append(T_LIST)
            out += encode_props(item.props, depth + 1)
        out.append(0)
        return bytes(out)
    raise EncodeError(f"unknown value kind {k}")


def encode_props(props, depth):
    out = bytearray()
    for name, value in props:
        out += short_string(name) + encode_value(value, depth)
    out.append(0)
    return bytes(out)


def encode_object(obj, depth=0):
    if depth > MAX_DEPTH:
        raise EncodeError("objects nested too deeply")
    out = bytearray()
    flags = {"object": 0, "inherited": 1, "inline": 4}[obj.keyword]
    if obj.position is not None:
        flags |= 2
    if flags:
        out.append(0xF0 | flags)
        if obj.position is not None:
            out += encode_int(obj.position)
    out += short_string(obj.cls) + short_string(obj.name)
    out += encode_props(obj.props, depth + 1)
    for child in obj.children:
        out += encode_object(child, depth + 1)
    out.append(0)
    return bytes(out)


def encode_form(root):
    return MAGIC + encode_object(root)


# ---- decoding -------------------------------------------------------------------------------


class DecodeError(AssetError):
    pass


def decode_text(data):
    if not data:
        return ""
    try:
        return data.decode("utf-8", "strict")
    except UnicodeDecodeError:
        return data.decode("cp1256")


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.depth = 0

    def byte(self):
        if self.pos >= len(self.data):
            raise DecodeError("stream ends early")
        b = self.data[self.pos]
        self.pos += 1
        return b

    def peek(self):
        if self.pos >= len(self.data):
            raise DecodeError("stream ends early")
        return self.data[self.pos]

    def take(self, n):
        if n > len(self.data) - self.pos:
            raise DecodeError("stream ends early")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def short(self):
        return self.take(self.byte())

    def enter(self):
        self.depth += 1
        if self.depth > MAX_DEPTH:
            raise DecodeError("nested too deeply")

    def value(self):
        tag = self.byte()
        if tag in (T_NULL, T_NIL):
            return Value("null" if tag == T_NULL else "nil")
        if tag == T_LIST:
            self.enter()
            items = []
            while self.peek() != 0:
                items.append(self.value())
            self.byte()
            self.depth -= 1
            return Value("list", items)
        if tag in (T_INT8, T_INT16, T_INT32, T_INT64):
            fmt, n = {T_INT8: ("<b", 1), T_INT16: ("<h", 2), T_INT32: ("<i", 4), T_INT64: ("<q", 8)}[tag]
            return Value("int", struct.unpack(fmt, self.take(n))[0])
        if tag == T_EXTENDED:
            return Value("float", decode_extended(self.take(10)), "extended")
        if tag == T_SHORTSTR:
            return Value("string", decode_text(self.take(self.byte())), "auto")
        if tag in (T_LONGSTR, T_UTF8STR):
            return Value("string", decode_text(self.take(self.u32())), "utf8" if tag == T_UTF8STR else "auto")
        if tag == T_IDENT:
            return Value("ident", self.short().decode("latin-1"))
        if tag in (T_FALSE, T_TRUE):
            return Value("bool", tag == T_TRUE)
        if tag == T_BINARY:
            return Value("binary", self.take(self.u32()))
        if tag == T_SET:
            items = []
            while True:
                s = self.short()
                if not s:
                    return Value("set", [i.decode("latin-1") for i in items])
                items.append(s)
        if tag == T_COLLECTION:
            self.enter()
            items = []
            while self.peek() != 0:
                order = None
                if self.peek() in (T_INT8, T_INT16, T_INT32):
                    order = self.value().value
                if self.byte() != T_LIST:
                    raise DecodeError("collection item does not start with a list tag")
                item = CollectionItem(order)
                item.props = self.props()
                items.append(item)
            self.byte()
            self.depth -= 1
            return Value("collection", items)
        if tag == T_SINGLE:
            return Value("float", struct.unpack("<f", self.take(4))[0], "single")
        if tag == T_CURRENCY:
            return Value("float", struct.unpack("<q", self.take(8))[0] / 10000.0, "currency")
        if tag == T_DOUBLE:
            return Value("float", struct.unpack("<d", self.take(8))[0], "double")
        if tag == T_WSTRING:
            n = self.u32()
            return Value("string", self.take(2 * n).decode("utf-16-le", "surrogatepass"), "wide")
        raise DecodeError(f"unknown value tag {tag}")

    def props(self):
        out = []
        while self.peek() != 0:
            name = self.short().decode("latin-1")
            out.append((name, self.value()))
        self.byte()
        return out

    def obj(self):
        self.enter()
        keyword, position = "object", None
        if self.peek() >= 0xF0:
            flags = self.byte()
            if flags & 2:
                position = self.value().value
            keyword = "inherited" if flags & 1 else "inline" if flags & 4 else "object"
        cls = self.short().decode("latin-1")
        name = self.short().decode("latin-1")
        o = Obj(keyword, name, cls, position)
        o.props = self.props()
        while self.peek() != 0:
            o.children.append(self.obj())
        self.byte()
        self.depth -= 1
        return o


def decode_form(data):
    if len(data) < 4 or data[:4] != MAGIC:
        raise DecodeError("not a form stream")
    return Reader(memoryview(data)[4:].tobytes()).obj()
