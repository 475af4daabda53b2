"""The IPK1 asset pack: builder and reader.

Layout (little-endian): "IPK1", entry count N (u32), N table entries of 72 bytes (56-byte name padded
with zero bytes, u64 offset from the start of the pack, u64 size), then the data. The builder puts
the data right after the table, starts every range on a 4-byte boundary (gaps are zero bytes) and
stores identical contents once, so several names may share one range.
"""

from errors import AssetError
import os
import re
import struct

MAGIC = b"IPK1"
ENTRY_SIZE = 72
NAME_SIZE = 56
NAME_RE = re.compile(r"^[A-Z]:[!-~]+$")


class PackError(AssetError):
    pass


def check_name(name):
    if not NAME_RE.match(name):
        raise PackError(f"bad entry name {name!r}: a kind letter, a colon and printable ASCII")
    if len(name) > NAME_SIZE:
        raise PackError(f"entry name longer than {NAME_SIZE} characters: {name!r}")


def read_list(path, entries=None, seen=None):
    """Reads an entry list: 'NAME<TAB>FILE' lines and '@OTHER_LIST' includes; '#' starts a comment.
    Relative paths are taken from the list's own folder. Returns [(name, file)]."""
    entries = [] if entries is None else entries
    seen = {} if seen is None else seen
    base = os.path.dirname(os.path.abspath(path))
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line.startswith("@"):
                read_list(os.path.join(base, line[1:].strip()), entries, seen)
                continue
            parts = line.split("\t")
            if len(parts) != 2:
                raise PackError(f"{path}:{number}: expected NAME<TAB>FILE")
            name, file = parts[0].strip(), parts[1].strip()
            check_name(name)
            if name in seen:
                raise PackError(f"{path}:{number}: entry {name} listed twice (first in {seen[name]})")
            seen[name] = f"{path}:{number}"
            entries.append((name, os.path.join(base, file)))
    return entries


def build(entries):
    """entries: [(name, bytes)] -> pack bytes."""
    names = set()
    for name, _ in entries:
        check_name(name)
        if name in names:
            raise PackError(f"entry {name} given twice")
        names.add(name)
    ordered = sorted(entries, key=lambda e: e[0])
    data_start = 8 + ENTRY_SIZE * len(ordered)
    blob = bytearray()
    ranges = {}  # content -> (offset, size)
    table = bytearray()
    for name, content in ordered:
        content = bytes(content)
        if content not in ranges:
            while (data_start + len(blob)) % 4:
                blob.append(0)
            ranges[content] = (data_start + len(blob), len(content))
            blob += content
        offset, size = ranges[content]
        table += name.encode("ascii").ljust(NAME_SIZE, b"\0") + struct.pack("<QQ", offset, size)
    return MAGIC + struct.pack("<I", len(ordered)) + bytes(table) + bytes(blob)


def read(pack):
    """pack bytes -> {name: bytes}; raises PackError on anything the program would reject."""
    if len(pack) < 8 or pack[:4] != MAGIC:
        raise PackError("not an IPK1 pack")
    count = struct.unpack_from("<I", pack, 4)[0]
    if (len(pack) - 8) // ENTRY_SIZE < count:
        raise PackError("entry table runs past the end")
    out = {}
    for i in range(count):
        at = 8 + i * ENTRY_SIZE
        name = pack[at:at + NAME_SIZE].split(b"\0", 1)[0].decode("ascii")
        offset, size = struct.unpack_from("<QQ", pack, at + NAME_SIZE)
        size &= 0xFFFFFFFF
        if offset >> 32 or offset > len(pack) or size > len(pack) - offset:
            raise PackError(f"entry {name} lies outside the pack")
        out[name] = pack[offset:offset + size]
    return out


def broken_pack():
    """A pack the program must refuse: its one entry runs past the end of the data."""
    name = b"L:LANG".ljust(NAME_SIZE, b"\0")
    table = name + struct.pack("<QQ", 8 + ENTRY_SIZE, 64)
    return MAGIC + struct.pack("<I", 1) + table + b"short"
